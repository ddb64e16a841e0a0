#pragma once
// How nexa-cim explains itself: one example per verb, each verb's --help
// listing the global options too, the "help" verb, the answer to a word that
// is no verb, and what its manual page and bash completion are written from.

#include "tools/common/Documentation.h"

#include <CLI/CLI.hpp>

#include <iosfwd>
#include <string>
#include <vector>

namespace nexa::tool {

// One example command line per verb, without the tool's name.
const std::map<std::string, std::string>& verbExamples();

// Adds "help [VERB]"; VERB goes to `topic`.
CLI::App* addHelpCommand(CLI::App& app, std::string& topic);
// Adds the hidden "class-names" verb the completion asks for class names.
CLI::App* addClassNamesCommand(CLI::App& app);

// Gives every visible verb a footer with the global options and its example;
// call once all verbs and options are in place.
void addVerbHelp(CLI::App& app);

// The visible verbs' names, separated by ", ".
std::string verbList(const CLI::App& app);

// "help" prints the tool's help, "help VERB" the verb's; an unknown VERB is
// named, with the verbs, on `err` (status 2).
int printHelp(const CLI::App& app, const std::string& topic, std::ostream& out, std::ostream& err);

// After a failed parse that found no verb: when the first word that is not
// an option or an option's value names no verb, says so with the nearest
// verb and the list of verbs, and answers 2; else -1 (CLI11's own message
// stands). `args` are the arguments in order, without the tool's name.
int explainMissingVerb(const CLI::App& app, const std::vector<std::string>& args, std::ostream& err);

// The manual page's and completion's settings for nexa-cim.
ToolDocs nexaCimDocs(const std::string& version, const std::vector<std::string>& logLevels);

}  // namespace nexa::tool
