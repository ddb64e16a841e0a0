/*
 * Writes a CLI11 tool's roff manual page and its bash completion script from the parsed
 * command-line definition. Visibility rests on the option or verb group: anything in the empty
 * group is left out. manPage walks the global options, each visible verb with its own options and
 * example, then the footer, ENVIRONMENT, FILES and SEE ALSO, escaping all text through roff.
 * bashCompletion first collects verb names and every option that takes a value. It then emits one
 * shell function that scans the typed words, completes option values from ToolDocs.values, then
 * option names, verbs and the first arguments. addDocumentationFlags wires both writers to hidden
 * flags that print and end the parse.
 */
#include "tools/common/Documentation.h"

#include <algorithm>
#include <iostream>
#include <sstream>

namespace nexa::tool {

// A flag expects zero values, so any minimum above zero means the option reads a value.
bool takesValue(const CLI::Option& option) { return option.get_expected_min() > 0; }

namespace {

// An explicit option text wins. A flag gets "". CLI11's generic "TEXT", or no type name at all,
// becomes "VALUE", while other type names such as "INT" are kept.
std::string valueText(const CLI::Option& option) {
    if (!option.get_option_text().empty()) return option.get_option_text();
    if (!takesValue(option)) return "";
    std::string type = option.get_type_name();
    if (type.empty() || type == "TEXT") type = "VALUE";
    return type;
}

std::vector<const CLI::Option*> positionals(const CLI::App& app) {
    return app.get_options([](const CLI::Option* o) { return o->get_positional(); });
}

// "VERB ARG [ARGS...]" as a usage line shows the verb's arguments.
std::string argumentsText(const CLI::App& verb) {
    std::string out;
    for (const CLI::Option* arg : positionals(verb)) {
        std::string name = arg->get_name(true, false);
        // A positional that accepts more than one value gets "...", and an optional one is
        // bracketed. For example, a required "path" and an optional list "names" give " path
        // [names...]".
        if (arg->get_expected_max() > 1) name += "...";
        out += " " + (arg->get_required() ? name : "[" + name + "]");
    }
    return out;
}

// Text as roff reads it: backslashes and hyphens escaped, no line starting
// with a control character.
std::string roff(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        // Only a character right after a newline, or the very first one, counts as a line start,
        // so a dot in mid-line is left as it is.
        lineStart = c == '\n';
    }
    return out;
}

std::string upper(std::string text) {
    // The cast keeps negative chars out of std::toupper, where they would be undefined behaviour.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

void manOptions(std::ostringstream& out, const std::vector<const CLI::Option*>& options) {
    for (const CLI::Option* option : options) {
        const std::string value = valueText(*option);
        // Each option becomes a .TP tagged paragraph: names in bold, the value in italics (\fI …
        // \fR back to roman), and the description as its body.
        out << ".TP\n.B " << roff(option->get_name(false, true)) << (value.empty() ? "" : " \\fI" + roff(value) + "\\fR")
            << "\n" << roff(option->get_description()) << "\n";
    }
}

// The footer's "Heading:" lines become sections, the indented lines below
// them paragraphs.
void manFooter(std::ostringstream& out, const std::string& footer) {
    std::istringstream lines(footer);
    std::string line;
    bool inParagraph = false;
    while (std::getline(lines, line)) {
        // A heading is a non-empty, unindented line ending in ':', so "Exit status:" becomes ".SH
        // EXIT STATUS". An unindented line without the colon is treated as paragraph text.
        if (!line.empty() && line.front() != ' ' && line.back() == ':') {
            out << ".SH " << roff(upper(line.substr(0, line.size() - 1))) << "\n";
            inParagraph = false;
            continue;
        }
        const std::size_t start = line.find_first_not_of(' ');
        // A blank or all-space line ends the paragraph, so the next text line opens a new .PP.
        if (start == std::string::npos) {
            inParagraph = false;
            continue;
        }
        if (!inParagraph) out << ".PP\n";
        inParagraph = true;
        out << roff(line.substr(start)) << "\n";
    }
}

std::string words(const std::vector<std::string>& list) {
    std::string out;
    // Joins with single spaces; an empty list gives "".
    for (const auto& word : list) out += (out.empty() ? "" : " ") + word;
    return out;
}

// A shell function name from the tool's name.
std::string functionName(const std::string& tool) {
    // For example, "nexa-cim" becomes "_nexa_cim", because bash function names cannot hold '-'.
    std::string out = "_";
    for (char c : tool) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

std::string completionWords(const std::string& value, const ToolDocs& docs) {
    // The returned lines sit inside a case arm of the script. @classes and @properties run the
    // tool itself (COMP_WORDS[0]) with a hidden verb and drop its errors, so a failing tool offers
    // nothing.
    if (value == "@file") return "            COMPREPLY=($(compgen -f -- \"$cur\")); compopt -o filenames 2>/dev/null\n";
    if (value == "@classes")
        return "            COMPREPLY=($(compgen -W \"$(\"${COMP_WORDS[0]}\" " + docs.classNamesVerb +
               " 2>/dev/null)\" -- \"$cur\"))\n";
    // A list of names: the last one typed after a comma is completed.
    if (value == "@properties")
        return "            local done=${cur%${cur##*,}}\n"
               "            COMPREPLY=($(compgen -P \"$done\" -W \"$(\"${COMP_WORDS[0]}\" " + docs.propertyNamesVerb +
               " \"$class\" 2>/dev/null)\" -- \"${cur##*,}\"))\n";
    // Words, and file names when the list holds @file.
    std::string listed;
    bool files = false;
    std::istringstream in(value);
    // The value is split on whitespace, and @file may stand anywhere in the list; file names are
    // then added after the listed words.
    for (std::string word; in >> word;) {
        if (word == "@file")
            files = true;
        else
            listed += (listed.empty() ? "" : " ") + word;
    }
    std::string out = "            COMPREPLY=($(compgen -W \"" + listed + "\" -- \"$cur\"))\n";
    if (files)
        out += "            COMPREPLY+=($(compgen -f -- \"$cur\")); compopt -o filenames 2>/dev/null\n";
    // "linux:" is completed without a space after it: a folder follows.
    if (listed.find(": ") != std::string::npos || (!listed.empty() && listed.back() == ':'))
        out += "            [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *: ]] && compopt -o nospace 2>/dev/null\n";
    return out;
}

}  // namespace

std::vector<const CLI::App*> visibleVerbs(const CLI::App& app) {
    // Hidden verbs are those in the empty group.
    return app.get_subcommands([](const CLI::App* verb) { return !verb->get_group().empty(); });
}

std::vector<const CLI::Option*> visibleOptions(const CLI::App& app) {
    return app.get_options([](const CLI::Option* o) { return !o->get_positional() && !o->get_group().empty(); });
}

std::string optionSynopsis(const CLI::Option& option) {
    const std::string value = valueText(option);
    return option.get_name(false, true) + (value.empty() ? "" : " " + value);
}

std::string optionLines(const CLI::App& app, std::size_t width) {
    std::string out;
    for (const CLI::Option* option : visibleOptions(app)) {
        // The help option is left out of these lines.
        if (option == app.get_help_ptr()) continue;
        const std::string synopsis = optionSynopsis(*option);
        // Pads the synopsis to width, with at least one space. With width 22, "--json" (6
        // characters) is followed by 16 spaces, and a synopsis of 22 or more characters gets one
        // space.
        out += "  " + synopsis + std::string(synopsis.size() < width ? width - synopsis.size() : 1, ' ') +
               option->get_description() + "\n";
    }
    return out;
}

std::string manPage(const CLI::App& app, const ToolDocs& docs) {
    std::ostringstream out;
    const std::string name = app.get_name();
    // ".\"" starts a roff comment line, so this note never shows on the page.
    out << ".\\\" Written by " << name << " --help-man; edit the tool's help text instead.\n";
    // The .TH fields are the upper-cased name, section 1, an empty date, the source "name version"
    // and the manual title.
    out << ".TH " << upper(roff(name)) << " 1 \"\" \"" << roff(name) << " " << roff(docs.version) << "\" \"User Commands\"\n";
    // No hyphenation: a path or command copied from the page must not break.
    out << ".nh\n";
    out << ".SH NAME\n" << roff(name) << " \\- " << roff(app.get_description()) << "\n";
    const auto verbs = visibleVerbs(app);
    // The synopsis names VERB and ARGUMENTS only when there are visible verbs.
    out << ".SH SYNOPSIS\n.B " << roff(name) << "\n[\\fIOPTIONS\\fR]";
    if (!verbs.empty()) out << " \\fIVERB\\fR [\\fIARGUMENTS\\fR]";
    out << "\n.SH DESCRIPTION\n" << roff(app.get_description()) << "\n";
    out << ".SH OPTIONS\n";
    manOptions(out, visibleOptions(app));
    if (!verbs.empty()) {
        out << ".SH VERBS\n";
        for (const CLI::App* verb : verbs) {
            out << ".TP\n.B " << roff(verb->get_name()) << roff(argumentsText(*verb)) << "\n"
                << roff(verb->get_description()) << "\n";
            const auto options = visibleOptions(*verb);
            // Drops the verb's --help, which the global options already describe.
            std::vector<const CLI::Option*> own;
            for (const CLI::Option* option : options)
                if (option != verb->get_help_ptr()) own.push_back(option);
            if (!own.empty()) {
                out << ".RS\n";
                manOptions(out, own);
                out << ".RE\n";
            }
            // Examples are keyed by the verb name, and \% stops roff from hyphenating the example
            // line.
            if (const auto example = docs.examples.find(verb->get_name()); example != docs.examples.end())
                out << ".IP\nExample:\n.B \\%" << roff(name + " " + example->second) << "\n";
        }
    } else if (const auto example = docs.examples.find(""); example != docs.examples.end()) {
        // A tool without verbs takes its example from the key "".
        out << ".SH EXAMPLE\n.B \\%" << roff(name + " " + example->second) << "\n";
    }
    manFooter(out, app.get_footer());
    // Writes nothing, not even the heading, for an empty list.
    const auto section = [&out](const char* heading, const std::vector<std::pair<std::string, std::string>>& entries) {
        if (entries.empty()) return;
        out << ".SH " << heading << "\n";
        for (const auto& [what, text] : entries) out << ".TP\n.B \\%" << roff(what) << "\n" << roff(text) << "\n";
    };
    section("ENVIRONMENT", docs.environment);
    section("FILES", docs.files);
    if (!docs.seeAlso.empty()) {
        out << ".SH SEE ALSO\n";
        for (std::size_t i = 0; i < docs.seeAlso.size(); ++i) {
            const std::string& ref = docs.seeAlso[i];
            // The part before '(' is bold, and the "(1)" part is roman through .BR. A reference
            // without '(' is all bold. Every entry but the last gets a comma. The parenthesised
            // part is not passed through roff.
            const std::size_t paren = ref.find('(');
            out << ".BR " << roff(ref.substr(0, paren)) << " " << ref.substr(paren == std::string::npos ? ref.size() : paren)
                << (i + 1 < docs.seeAlso.size() ? "," : "") << "\n";
        }
    }
    return out.str();
}

// Value-taking options are gathered from every non-positional option, hidden ones too, so the
// generated scan still steps over their values.
std::string bashCompletion(const CLI::App& app, const ToolDocs& docs) {
    const std::string name = app.get_name();
    const std::string function = functionName(name);
    std::vector<std::string> verbNames;
    std::vector<std::string> valueOptions;  // "--opt" and "VERB --opt" that take a value
    const auto optionNames = [](const CLI::App& scope) {
        std::vector<std::string> names;
        for (const CLI::Option* option : visibleOptions(scope)) {
            // The global --help stands for every verb's.
            if (scope.get_parent() && option == scope.get_help_ptr()) continue;
            for (const auto& l : option->get_lnames()) names.push_back("--" + l);
            for (const auto& s : option->get_snames()) names.push_back("-" + s);
        }
        return names;
    };
    // The prefix "VERB " scopes an option to that verb, and "" makes it global.
    const auto addValueOptions = [&](const CLI::App& scope, const std::string& prefix) {
        for (const CLI::Option* option : scope.get_options([](const CLI::Option* o) { return !o->get_positional(); })) {
            if (!takesValue(*option)) continue;
            for (const auto& l : option->get_lnames()) valueOptions.push_back(prefix + "--" + l);
            for (const auto& s : option->get_snames()) valueOptions.push_back(prefix + "-" + s);
        }
    };
    addValueOptions(app, "");
    for (const CLI::App* verb : visibleVerbs(app)) {
        verbNames.push_back(verb->get_name());
        addValueOptions(*verb, verb->get_name() + " ");
    }

    std::ostringstream out;
    out << "# bash completion for " << name << ", written by " << name
        << " --help-completion; edit the tool's help text instead.\n";
    out << function << "() {\n";
    out << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n";
    out << "    local verb= arguments=0 first= second= class word i\n";
    // Find the verb and how many arguments it has so far, stepping over
    // option values.
    out << "    for ((i = 1; i < COMP_CWORD; i++)); do\n";
    out << "        word=${COMP_WORDS[i]}\n";
    // "$verb $word" is matched against "VERB --opt" for a scoped option, and against "* --opt" for
    // a global one, which also matches before any verb (" --opt"). A match skips the next word as
    // the option's value.
    out << "        case \"$verb $word\" in\n";
    for (const auto& option : valueOptions) {
        const bool scoped = option.find(' ') != std::string::npos;
        out << "            " << (scoped ? "\"" + option + "\"" : "*\" " + option + "\"") << ") ((i++)); continue ;;\n";
    }
    out << "        esac\n";
    out << "        case $word in\n";
    out << "            -*) ;;\n";
    // The first word that is not an option is the verb, and later ones are arguments. The first
    // and second arguments are kept for the class and method lookups.
    out << "            *) if [[ -z $verb ]]; then verb=$word; else\n";
    out << "                   ((arguments++)); ((arguments == 1)) && first=$word; ((arguments == 2)) && second=$word; fi ;;\n";
    out << "        esac\n";
    out << "    done\n";
    // The class of the first argument: a class name or an object path,
    // with or without a namespace before it.
    out << "    class=${first%%.*}; class=${class##*:}\n";
    // The value of an option.
    out << "    case \"$verb $prev\" in\n";
    // Scoped entries are written first, because a bash case takes the first match, so "VERB --opt"
    // wins over a global "--opt".
    std::vector<std::pair<std::string, std::string>> scopedFirst;
    for (const auto& [option, value] : docs.values)
        if (option.find(' ') != std::string::npos) scopedFirst.emplace_back(option, value);
    for (const auto& [option, value] : docs.values)
        if (option.find(' ') == std::string::npos) scopedFirst.emplace_back(option, value);
    for (const auto& [option, value] : scopedFirst) {
        const bool scoped = option.find(' ') != std::string::npos;
        out << "        " << (scoped ? "\"" + option + "\"" : "*\" " + option + "\"") << ")\n"
            << completionWords(value, docs) << "            return ;;\n";
    }
    // A value option without a ToolDocs entry completes nothing, rather than falling through to
    // option or verb names. Entries written above match first.
    for (const auto& option : valueOptions) {
        const bool scoped = option.find(' ') != std::string::npos;
        out << "        " << (scoped ? "\"" + option + "\"" : "*\" " + option + "\"") << ") return ;;\n";
    }
    out << "    esac\n";
    // Options: the verb's own and the global ones.
    out << "    if [[ $cur == -* ]]; then\n";
    // The global option names, followed by the current verb's own.
    out << "        local options=\"" << words(optionNames(app)) << "\"\n";
    out << "        case $verb in\n";
    for (const CLI::App* verb : visibleVerbs(app)) {
        const auto own = optionNames(*verb);
        if (!own.empty()) out << "            " << verb->get_name() << ") options+=\" " << words(own) << "\" ;;\n";
    }
    out << "        esac\n";
    out << "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n";
    out << "        return\n";
    out << "    fi\n";
    // Until a verb is typed, only verb names are offered.
    if (!verbNames.empty()) {
        out << "    if [[ -z $verb ]]; then\n";
        out << "        COMPREPLY=($(compgen -W \"" << words(verbNames) << "\" -- \"$cur\"))\n";
        out << "        return\n";
        out << "    fi\n";
        if (!docs.methodVerb.empty() && !docs.methodNamesVerb.empty()) {
            // PATH METHOD NAME=VALUE...: the class's methods, then the method's arguments.
            out << "    if [[ $verb == " << docs.methodVerb << " ]] && ((arguments >= 1)); then\n";
            out << "        if ((arguments == 1)); then\n";
            out << "            COMPREPLY=($(compgen -W \"$(\"${COMP_WORDS[0]}\" " << docs.methodNamesVerb
                << " \"$class\" 2>/dev/null)\" -- \"$cur\"))\n";
            out << "        else\n";
            out << "            COMPREPLY=($(compgen -W \"$(\"${COMP_WORDS[0]}\" " << docs.methodNamesVerb
                << " \"$class\" \"$second\" 2>/dev/null)\" -- \"$cur\"))\n";
            out << "            compopt -o nospace 2>/dev/null\n";
            out << "        fi\n";
            out << "        return\n";
            out << "    fi\n";
        }
        // From here on, only the first argument is completed.
        out << "    ((arguments == 0)) || return\n";
        out << "    case $verb in\n";
        if (!docs.classVerbs.empty())
            out << "        " << [&] {
                std::string alternatives;
                // Joined with '|' into one case pattern, so "a|b)" matches either verb.
                for (const auto& verb : docs.classVerbs) alternatives += (alternatives.empty() ? "" : "|") + verb;
                return alternatives;
            }() << ")\n" << completionWords("@classes", docs) << "            ;;\n";
        if (!docs.verbVerbs.empty()) {
            std::string alternatives;
            for (const auto& verb : docs.verbVerbs) alternatives += (alternatives.empty() ? "" : "|") + verb;
            // The verb names are passed through completionWords as a plain word list.
            out << "        " << alternatives << ")\n" << completionWords(words(verbNames), docs) << "            ;;\n";
        }
        out << "    esac\n";
    }
    out << "}\n";
    out << "complete -F " << function << " " << name << "\n";
    return out.str();
}

void addDocumentationFlags(CLI::App& app, const ToolDocs& docs) {
    // The group "" keeps both flags out of the visible options, the page and the completion lists.
    // The callbacks hold app and docs by reference, so both must outlive the parse. Throwing
    // CLI::Success ends the parse after printing.
    app.add_flag_callback(
           "--help-man",
           [&app, &docs] {
               std::cout << manPage(app, docs) << std::flush;
               throw CLI::Success();
           },
           "print the manual page (roff)")
        ->group("");
    app.add_flag_callback(
           "--help-completion",
           [&app, &docs] {
               std::cout << bashCompletion(app, docs) << std::flush;
               throw CLI::Success();
           },
           "print the bash completion script")
        ->group("");
}

}  // namespace nexa::tool
