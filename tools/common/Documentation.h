#pragma once
// A tool's manual page and bash completion, written from its CLI11 command
// line itself (verbs, options, their help text and footer), so that neither
// can drift from what the tool accepts. The build runs the tool with the
// hidden --help-man and --help-completion options to write them.

#include <CLI/CLI.hpp>

#include <map>
#include <string>
#include <vector>

namespace nexa::tool {

struct ToolDocs {
    std::string version;
    // One example command line per verb (the key "": a tool without verbs).
    std::map<std::string, std::string> examples;
    std::vector<std::string> seeAlso;  // "wbemcli(1)", ...
    // Completion of option values: "--opt" or "VERB --opt" to a word list,
    // which may hold "@file" (file names too), or to "@classes" (the class
    // names) or "@properties" (the properties of the verb's class).
    std::map<std::string, std::string> values;
    // The ENVIRONMENT and FILES sections: a variable or path, and what it does.
    std::vector<std::pair<std::string, std::string>> environment;
    std::vector<std::pair<std::string, std::string>> files;
    // Verbs whose first argument is a class name or an object path.
    std::vector<std::string> classVerbs;
    // Verbs whose first argument is another verb.
    std::vector<std::string> verbVerbs;
    // The hidden verb that prints the class names, one a line.
    std::string classNamesVerb;
    // The hidden verb that prints a class's property names ("VERB CLASS"),
    // and the one that prints its method names ("VERB CLASS") or a method's
    // input arguments as "NAME=" ("VERB CLASS METHOD").
    std::string propertyNamesVerb;
    std::string methodNamesVerb;
    // The verb whose arguments are PATH METHOD NAME=VALUE...
    std::string methodVerb;
};

// The verbs a user sees (hidden ones left out), in the order they were added.
std::vector<const CLI::App*> visibleVerbs(const CLI::App& app);
// The options a user sees, without positionals.
std::vector<const CLI::Option*> visibleOptions(const CLI::App& app);
// "--host FILE" / "--json": an option's names and the text of its value.
std::string optionSynopsis(const CLI::Option& option);
// Whether the option takes a value (a flag takes none).
bool takesValue(const CLI::Option& option);
// One line per visible option but --help: synopsis padded to `width`, then the help text.
std::string optionLines(const CLI::App& app, std::size_t width = 22);

// The roff source of the tool's section 1 page.
std::string manPage(const CLI::App& app, const ToolDocs& docs);
// A bash script that completes the tool's verbs, options and values.
std::string bashCompletion(const CLI::App& app, const ToolDocs& docs);

// Adds the hidden flags --help-man and --help-completion, which print the
// page or the script and end the parse with CLI::Success. `docs` is read
// when the flag is met, so it may still be filled after this call.
void addDocumentationFlags(CLI::App& app, const ToolDocs& docs);

}  // namespace nexa::tool
