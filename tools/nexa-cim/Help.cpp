/*
 * Builds nexa-cim's help and its answers to a word that names no verb. verbExamples is the one
 * table of examples: addVerbHelp puts each verb's example into its --help footer, and nexaCimDocs
 * hands the same table to the manual page and completion settings. A word that is no verb gets a
 * suggestion. The suggestion comes first from a fixed map of other clients' words, else from the
 * nearest visible verb name. printHelp and explainMissingVerb both end in unknownVerb, so an
 * unknown word reads the same from "help WORD" and from a failed parse.
 */
#include "tools/nexa-cim/Help.h"

#include "broker/MofReader.h"
#include "tools/nexa-cim/Classes.h"

#include <iostream>
#include <map>

namespace nexa::tool {

namespace {

// Several examples below share this path. The outer single quotes let a shell pass the inner
// double quotes through unchanged.
constexpr const char* kAdapterPath =
    R"('NEXA_FCAdapter.CreationClassName="NEXA_FCAdapter",SystemCreationClassName="NEXA_HostComputerSystem",)"
    R"(SystemName="hykhost01.lab.local",DeviceID="hyhba1"')";

// Words other WBEM clients use for our verbs, for the suggestion only.
const std::map<std::string, std::string> kOtherClientsWords{
    {"list", "classes"}, {"ls", "classes"},   {"ecn", "classes"},   {"nc", "classes"},  {"ec", "classes"},
    {"gc", "describe"},  {"show", "describe"}, {"get", "gi"},        {"enumerate", "ei"}, {"invoke", "cm"},
    {"call", "cm"},      {"ni", "ein"},       {"assoc", "ai"},      {"refs", "ri"},     {"version", "--version"},
    // cimcli's short verbs.
    {"a", "ai"},         {"an", "ain"},       {"r", "ri"},          {"rn", "rin"},      {"im", "cm"}};

// Only the verbs visibleVerbs yields, so the hidden class-names verb is never suggested or listed.
std::vector<std::string> verbNames(const CLI::App& app) {
    std::vector<std::string> names;
    // The names keep visibleVerbs' order, which is also the order verbList prints them in.
    for (const CLI::App* verb : visibleVerbs(app)) names.push_back(verb->get_name());
    return names;
}

// The word is lowercased before the map lookup, so "LS" finds "classes". A map hit wins over the
// nearest name. An empty string means neither gave a candidate, and unknownVerb then prints no
// "did you mean".
std::string suggestion(const CLI::App& app, const std::string& word) {
    if (const auto other = kOtherClientsWords.find(broker::mof::lowerCase(word)); other != kOtherClientsWords.end()) return other->second;
    return nearestName(word, verbNames(app)).value_or("");
}

// `what` is "verb" from printHelp and "command" from explainMissingVerb. The verb list and the
// pointer to help follow in both cases.
void unknownVerb(const CLI::App& app, const std::string& what, const std::string& word, std::ostream& err) {
    err << app.get_name() << ": unknown " << what << " \"" << word << "\"";
    if (const std::string near = suggestion(app, word); !near.empty()) err << "; did you mean " << near << "?";
    err << "\n" << "verbs: " << verbList(app) << "\n"
        << "See '" << app.get_name() << " help VERB' or '" << app.get_name() << " --help'.\n";
}

}  // namespace

// A function-local static, built on first use and shared by addVerbHelp and nexaCimDocs. Keys must
// equal the verbs' CLI11 names, because addVerbHelp finds each example by get_name().
const std::map<std::string, std::string>& verbExamples() {
    static const std::map<std::string, std::string> examples{
        {"ei", "--output table --properties DeviceID,PortSpeed ei NEXA_FCAdapter"},
        {"ein", "ein NEXA_FCoEAdapter"},
        {"gi", std::string("gi ") + kAdapterPath},
        {"ai", std::string("ai ") + kAdapterPath + " --result-class NEXA_FCAdapterStats"},
        {"ain", std::string("ain ") + kAdapterPath},
        {"ri", std::string("ri ") + kAdapterPath + " --role ManagedElement"},
        {"rin", std::string("rin ") + kAdapterPath},
        {"cm", R"(cm 'NEXA_Service.SystemCreationClassName="NEXA_HostComputerSystem",SystemName="hykhost01.lab.local",)"
               R"(Name="NEXA_Service",CreationClassName="NEXA_Service"' GetVMToDeviceMapping --access-file ~/.nexa-access)"},
        {"check-schema", "--host examples/lab02-storage.json check-schema --strict"},
        {"summary", "--host linux summary"},
        {"vm-map", "--host linux --where VM=web01 vm-map --access-file /etc/nexa-cim/access-value"},
        {"watch", "watch --event hyhba1,1600000000,7 --broker openpegasus"},
        {"dump-host", "dump-host --output myhost.json"},
        {"capture-root", "capture-root /tmp/myhost-root"},
        {"raise", "raise hyhba1,1600000000,7"},
        {"classes", "classes"},
        {"describe", "describe NEXA_Service"},
        {"help", "help ei"},
    };
    return examples;
}

CLI::App* addHelpCommand(CLI::App& app, std::string& topic) {
    auto* verb = app.add_subcommand("help", "show the help of nexa-cim, or of one verb");
    verb->add_option("VERB", topic, "the verb to explain");
    return verb;
}

CLI::App* addClassNamesCommand(CLI::App& app) {
    auto* verb = app.add_subcommand("class-names", "print the names of the classes served, one a line");
    // An empty group hides the verb from the help listing. addVerbHelp's filter also skips
    // empty-group subcommands, so this verb gets no footer.
    verb->group("");
    return verb;
}

void addVerbHelp(CLI::App& app) {
    // The global option lines are taken once, before the loop. Options added after this call are
    // missing from every footer.
    const std::string globals = optionLines(app);
    // Only subcommands with a non-empty group get a footer, which excludes the hidden ones such as
    // class-names.
    for (CLI::App* verb : app.get_subcommands([](CLI::App* v) { return !v->get_group().empty(); })) {
        std::string footer = "Global options (before or after the verb):\n" + globals;
        if (const auto example = verbExamples().find(verb->get_name()); example != verbExamples().end())
            footer += "\nExample:\n  " + app.get_name() + " " + example->second;
        verb->footer(footer);
    }
}

std::string verbList(const CLI::App& app) {
    std::string out;
    // The separator goes before every name but the first. For example, verbs ei and gi give "ei,
    // gi".
    for (const auto& name : verbNames(app)) out += (out.empty() ? "" : ", ") + name;
    return out;
}

int printHelp(const CLI::App& app, const std::string& topic, std::ostream& out, std::ostream& err) {
    if (topic.empty()) {
        // App::help() would show the help of the verb parsed, "help" itself.
        out << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
        return 0;
    }
    // Only visible verbs are searched, so "help class-names" is answered as an unknown verb.
    for (const CLI::App* verb : visibleVerbs(app)) {
        if (verb->get_name() == topic) {
            out << verb->help(app.get_name());
            return 0;
        }
    }
    unknownVerb(app, "verb", topic, err);
    // Matches kBadInput's value; an unknown topic is bad input.
    return 2;
}

int explainMissingVerb(const CLI::App& app, const std::vector<std::string>& args, std::ostream& err) {
    // Walks the arguments as the parser would, skipping options and their values, and judges only
    // the first plain word.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Everything after "--" is positional, so the scan stops there and ends in "a verb is
        // needed".
        if (arg == "--") break;
        // A lone "-" fails the size check and is treated as a word.
        if (arg.size() > 1 && arg.front() == '-') {
            // A "--opt=value" carries its own value, so the next argument is not skipped.
            if (arg.find('=') != std::string::npos) continue;
            const CLI::Option* option = app.get_option_no_throw(arg);
            // An option that takes a value consumes the next argument. In "--host linux summary",
            // "linux" is skipped and "summary" is judged. An option the app does not know yields
            // no option, so nothing is skipped.
            if (option && takesValue(*option)) ++i;
            continue;
        }
        // Hidden verbs count here too. When the word is a real verb, the failure lies elsewhere,
        // and -1 leaves CLI11's message to stand.
        for (const CLI::App* verb : app.get_subcommands([](const CLI::App*) { return true; }))
            if (verb->get_name() == arg) return -1;
        unknownVerb(app, "command", arg, err);
        return 2;
    }
    // Reached when the arguments hold only options, option values, or words after "--".
    err << app.get_name() << ": a verb is needed, one of: " << verbList(app) << "\n"
        << "See '" << app.get_name() << " help VERB' or '" << app.get_name() << " --help'.\n";
    return 2;
}

ToolDocs nexaCimDocs(const std::string& version, const std::vector<std::string>& logLevels) {
    ToolDocs docs;
    docs.version = version;
    docs.examples = verbExamples();
    docs.seeAlso = {"nexa-gen-host(1)", "wbemcli(1)"};
    std::string levels;
    // The log levels are joined by single spaces, in the order given, into the value list for
    // --log.
    for (const auto& level : logLevels) levels += (levels.empty() ? "" : " ") + level;
    docs.values = {{"--host", "linux linux: demo - @file"},
                   {"--properties", "@properties"},
                   {"--library", "@file"},
                   {"--log", levels},
                   {"--output", "mof json table csv"},
                   {"-o", "mof json table csv"},
                   {"--namespace", "root/cimv2"},
                   {"-n", "root/cimv2"},
                   {"--assoc-class", "@classes"},
                   {"--result-class", "@classes"},
                   {"dump-host --output", "@file"},
                   {"dump-host -o", "@file"},
                   {"capture-root --from", "@file"},
                   {"cm --access-file", "@file"},
                   {"raise --events", "@file"},
                   {"watch --broker", "sfcb openpegasus"}};
    // Each name here must match a verb registered on the app. The docs rely on these names and do
    // not check them against the app.
    docs.classVerbs = {"ei", "ein", "gi", "ai", "ain", "ri", "rin", "cm", "describe"};
    docs.verbVerbs = {"help"};
    docs.classNamesVerb = "class-names";
    docs.propertyNamesVerb = "property-names";
    docs.methodNamesVerb = "method-names";
    docs.methodVerb = "cm";
    docs.environment = {
        {"NEXA_HOST", "the host the library serves when --host is not given: a host description file, demo, linux "
                      "or linux:FOLDER (NEXA_SIM_HOST, the older name, is read when NEXA_HOST is unset)"},
        {"NEXA_LIBVIRT_URI", "the libvirt connection the Linux host asks for the virtual machines (default: "
                             "qemu:///system; for linux:FOLDER the domains its capture holds; none: no virtual "
                             "machines); capture-root asks it too"},
        {"NEXA_SIM_EVENTS", "the FIFO from which the provider reads adapter events, and to which raise writes"},
        {"NEXA_MGMT_INTERFACE", "the network interface whose IPv4 address the Linux host reports as its management "
                                "address (default: the interface of the default route)"},
        {"NEXA_SMARTCTL", "the smartctl program the Linux host runs for SMART readings (default: /usr/sbin/smartctl)"},
        {"NEXA_FC_EVENT_HISTORY", "how many Fibre Channel events the Linux host keeps per adapter for "
                                  "GetAdapterEvents (1 to 1000000)"},
    };
    docs.files = {
        {"/etc/nexa-cim/host", "the host the library serves, one line as NEXA_HOST takes it, when neither NEXA_HOST "
                               "nor --host gives one"},
        {"/etc/nexa-cim/access-value", "the access value that the methods' Signature argument must match; of its "
                                       "owner alone (umask 077; echo VALUE > /etc/nexa-cim/access-value)"},
    };
    return docs;
}

}  // namespace nexa::tool
