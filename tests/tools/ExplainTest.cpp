// How nexa-cim explains itself and prints for people: the class verbs, the
// answer to a word that is no verb, help and version, the output formats,
// and the manual pages and completion written at build time.

#include "tests/install/InstallSupport.h"
#include "tests/support/FactoryClasses.h"
#include "tools/nexa-cim/Classes.h"
#include "tools/nexa-cim/Output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nexa::broker::Value;
using ::testing::HasSubstr;
using ::testing::Not;

// Reads the whole file into a string. When the file cannot be opened, the stream yields no
// characters and the result is empty, so the HasSubstr checks below fail instead of the test
// stopping.
std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits at '\n' with getline, so a trailing newline adds no empty last line: "a\nb\n" gives {"a",
// "b"}, and empty text gives no lines. A '\r' stays part of its line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// ---- pieces on their own ----

TEST(Csv, QuotesWhatWouldSplitAFieldOrALine) {
    // Each text paired with the exact CSV field it must become. A field is wrapped in double
    // quotes when it holds a comma, a quote, a newline, a CR, or a leading or trailing space.
    // Inner quotes are doubled, so say "hi" becomes "say ""hi""". Plain and empty text pass
    // through unchanged.
    const struct {
        std::string text, field;
    } cases[] = {
        {"hyhba1", "hyhba1"},
        {"", ""},
        {"4, 8, 16", "\"4, 8, 16\""},
        {R"(say "hi")", R"("say ""hi""")"},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {" padded", "\" padded\""},
        {"trailing ", "\"trailing \""},
    };
    // The input is streamed after a failure so the report names the case that broke.
    for (const auto& c : cases) EXPECT_EQ(nexa::tool::csvField(c.text), c.field) << c.text;
    // csvTable joins the fields of a row with commas and ends every row with '\n'. An empty last
    // field therefore leaves the row as "1,".
    EXPECT_EQ(nexa::tool::csvTable({{"a", "b,c"}, {"1", ""}}), "a,\"b,c\"\n1,\n");
}

// A spreadsheet would run these as formulas: quoted behind a single quote,
// while numbers, negative ones too, stay numbers.
TEST(Csv, QuotesWhatASpreadsheetWouldTakeForAFormula) {
    // A field starting with =, +, -, @, a tab or a CR gets a single quote inside double quotes,
    // whatever else it holds. A whole number keeps its sign: -42, +7, -0.5 and -1.5e-3 pass
    // untouched, while "-" and "-1e" are not complete numbers and are quoted. An '=' that is not
    // first, as in a=b, changes nothing.
    const struct {
        std::string text, field;
    } cases[] = {
        {"=HYPERLINK(\"http://x\")", R"c("'=HYPERLINK(""http://x"")")c"},
        {"+cmd|' /C calc'!A0", R"("'+cmd|' /C calc'!A0")"},
        {"-2+3", R"("'-2+3")"},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\t=1", "\"'\t=1\""},
        {"\r=1", "\"'\r=1\""},
        {"-", R"("'-")"},
        {"-1e", R"("'-1e")"},
        {"-42", "-42"},
        {"+7", "+7"},
        {"-0.5", "-0.5"},
        {"-1.5e-3", "-1.5e-3"},
        {"a=b", "a=b"},
        {"naa.6001-2", "naa.6001-2"},
    };
    for (const auto& c : cases) EXPECT_EQ(nexa::tool::csvField(c.text), c.field) << c.text;
}

TEST(Table, AlignsByCharactersAndEscapesControlCharacters) {
    // The literal is split after \x9b because a hex escape would otherwise swallow the following
    // '2' as another hex digit.
    const std::string table = nexa::tool::alignedTable(
        {{"Name", "Size"}, {"caf\xc3\xa9", "1"}, {"a\nb\x1b", "22"}, {"c\xc2\x9b" "2K", "3"}});
    // Widths count characters after escaping. café is 5 bytes but 4 characters, so it gets 9
    // spaces to fill 11 plus the 2-space gap. The widest cell, c\xc2\x9b2K, is 1 + 4 + 4 + 2 = 11
    // characters, which also sets the rule at 11 dashes. The last column is not padded.
    EXPECT_EQ(table,
              "Name         Size\n"
              "-----------  ----\n"
              "caf\xc3\xa9         1\n"
              "a\\nb\\x1b     22\n"
              "c\\xc2\\x9b2K  3\n");
}

// cellText joins array elements with ", ". A null value of any type becomes an empty cell, a
// boolean is upper case, and a string keeps its quotes without escaping.
TEST(Cells, ArraysReadAsListsAndNullIsEmpty) {
    const Value speeds = Value::array(nexa::broker::CimType::Uint32,
                                      {Value::unsignedInt(nexa::broker::CimType::Uint32, 8),
                                       Value::unsignedInt(nexa::broker::CimType::Uint32, 16)});
    EXPECT_EQ(nexa::tool::cellText(speeds), "8, 16");
    EXPECT_EQ(nexa::tool::cellText(Value::array(nexa::broker::CimType::String, {Value::string("a"), Value::string("b c")})),
              "a, b c");
    EXPECT_EQ(nexa::tool::cellText(Value::null(nexa::broker::CimType::String)), "");
    EXPECT_EQ(nexa::tool::cellText(Value::boolean(true)), "TRUE");
    EXPECT_EQ(nexa::tool::cellText(Value::string("plain \"text\"")), "plain \"text\"");
}

TEST(NearestName, FindsTheClassMeant) {
    // The candidates differ only by a prefix, a few letters or a suffix, so each case shows which
    // of several close names wins.
    const std::vector<std::string> known{"NEXA_FCAdapter", "NEXA_FCoEAdapter", "NEXA_FCAdapterStats", "NEXA_Service"};
    const struct {
        std::string typed, meant;
    } cases[] = {
        {"FCAdapter", "NEXA_FCAdapter"},          {"nexa_fcadapter", "NEXA_FCAdapter"},
        {"NEXA_FCAdaptr", "NEXA_FCAdapter"},      {"FCAdapterStat", "NEXA_FCAdapterStats"},
        {"service", "NEXA_Service"},              {"NEXA_FCoEAdaptor", "NEXA_FCoEAdapter"},
        {"Zebra", ""},                            {"Datastore", ""},
        {"", ""},
    };
    // The match ignores case and a missing NEXA_ prefix, and it tolerates a one-letter slip or a
    // dropped final letter. Names far from every candidate, and the empty name, give no match,
    // which value_or turns into "".
    for (const auto& c : cases)
        EXPECT_EQ(nexa::tool::nearestName(c.typed, known).value_or(""), c.meant) << c.typed;
}

// Every row of the factory table must appear among the served classes and carry that row's kind in
// lower case. The whole list must also be ordered by name.
TEST(Classes, ServedAreTheFactoryTableWithEachKind) {
    const auto& served = nexa::tool::servedClasses();
    for (const auto& row : nexa::test::factoryRows()) {
        const auto found = std::find_if(served.begin(), served.end(), [&](const auto& c) { return c.name == row.className; });
        ASSERT_NE(found, served.end()) << row.className;
        std::string kind = row.kind;
        std::transform(kind.begin(), kind.end(), kind.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_NE(std::find(found->kinds.begin(), found->kinds.end(), kind), found->kinds.end()) << row.className;
    }
    // std::is_sorted with < on std::string is byte order, so upper-case letters sort before
    // lower-case ones.
    EXPECT_TRUE(std::is_sorted(served.begin(), served.end(), [](const auto& a, const auto& b) { return a.name < b.name; }));
}

// The text form reads like MOF. Inherited keys carry [Key], arrays end in [], and each method
// parameter sits on its own 8-space-indented line with its description comment directly above it.
TEST(Classes, DescriptionHasInheritedKeysAndMethodParameters) {
    const auto& schema = nexa::broker::Schema::builtIn();
    const std::string fc = nexa::tool::describeClass(schema, *schema.findClass("NEXA_FCAdapter"));
    EXPECT_THAT(fc, HasSubstr("class NEXA_FCAdapter : "));
    EXPECT_THAT(fc, HasSubstr("    [Key] string DeviceID;"));
    EXPECT_THAT(fc, HasSubstr("uint32 SupportedPortSpeeds[];"));
    const std::string service = nexa::tool::describeClass(schema, *schema.findClass("NEXA_Service"));
    EXPECT_THAT(service, HasSubstr("GetAdapterEvents(\n        // The access value.\n        [IN, Required] uint64 Signature,\n"
                                   "        // Name of the adapter.\n        [IN, Required] string AdapterName,"));
    EXPECT_THAT(service, HasSubstr("[OUT] string AdapterEvents[]);"));
    // In the JSON form an association is flagged with a boolean, and each property says whether it
    // is a key. Here the first property is one.
    const auto json = nexa::tool::describeJson(schema, *schema.findClass("NEXA_FCAdapterStatisticalData"));
    EXPECT_TRUE(json["association"].get<bool>());
    EXPECT_EQ(json["properties"][0]["key"], true);
}

// A person reading describe learns units, value meanings and formats from
// the schema's Descriptions, each above what it describes, at most 80 columns.
TEST(Classes, DescriptionCarriesTheSchemasDescriptions) {
    // Each case names a class and a fragment its description must contain. Every line must fit in
    // 80 columns, measured in bytes by size().
    const auto& schema = nexa::broker::Schema::builtIn();
    struct Case {
        const char* cls;
        const char* part;
    };
    const Case cases[] = {
        {"NEXA_Service", "        // YYYY-MM-DD HH:MM:SS.\n        [IN, Required] string StartTime,"},
        {"NEXA_FCAdapter", "    // Largest frame the port accepts, in bytes.\n    uint32 MaxFrameSize;"},
        {"NEXA_SCSILocalDeviceSMART", "0 = passed"},
        {"NEXA_SCSIAdapter", "// A SCSI host bus adapter: "},
    };
    for (const auto& c : cases) {
        const std::string text = nexa::tool::describeClass(schema, *schema.findClass(c.cls));
        EXPECT_THAT(text, HasSubstr(c.part)) << c.cls;
        for (const auto& line : lines(text)) EXPECT_LE(line.size(), 80u) << c.cls << ": " << line;
    }
    const auto json = nexa::tool::describeJson(schema, *schema.findClass("NEXA_Service"));
    // The ASSERT pins the method order, so the parameter index below refers to GetAdapterEvents
    // and not to another method.
    const auto& events = json["methods"][1];
    ASSERT_EQ(events["name"], "GetAdapterEvents");
    EXPECT_THAT(events["parameters"][2]["description"].get<std::string>(), HasSubstr("YYYY-MM-DD HH:MM:SS"));
    // The JSON qualifiers hold only Required, not the IN shown in the text form.
    EXPECT_EQ(events["parameters"][2]["qualifiers"].dump(), R"(["Required"])");
    EXPECT_THAT(json["description"].get<std::string>(), HasSubstr("service object"));
}

// NEXA_SCSIAdapter has no provider of its own, yet a broker lists every
// adapter under it: classes names it and says how it is served.
TEST(Classes, BaseClassesAreServedThroughTheirSubclasses) {
    const auto& served = nexa::tool::servedClasses();
    // The lookup returns nullptr for a missing class, so the ASSERT can stop the test before any
    // dereference.
    const auto find = [&](const char* name) {
        const auto it = std::find_if(served.begin(), served.end(), [&](const auto& c) { return c.name == name; });
        return it == served.end() ? nullptr : &*it;
    };
    const auto* adapter = find("NEXA_SCSIAdapter");
    ASSERT_NE(adapter, nullptr);
    EXPECT_TRUE(adapter->throughSubclasses);
    // A base class served through its subclasses is listed only as an instance class, never with
    // method or indication kinds.
    EXPECT_EQ(adapter->kinds, std::vector<std::string>{"instance"});
    ASSERT_NE(find("NEXA_FCAdapter"), nullptr);
    EXPECT_FALSE(find("NEXA_FCAdapter")->throughSubclasses);
    // An indication's base is not enumerated: only instance classes count.
    for (const auto& cls : served) {
        if (!cls.throughSubclasses) continue;
        EXPECT_NE(std::find(cls.kinds.begin(), cls.kinds.end(), "instance"), cls.kinds.end()) << cls.name;
    }
}

TEST(Paths, TablesHaveAColumnPerKeyAndAClassColumnWhenClassesMix) {
    // Two paths of different classes with different key sets. The second has an extra key whose
    // value contains a comma.
    nexa::broker::ObjectPath a;
    a.className = "NEXA_FCAdapter";
    a.keys = {{"DeviceID", Value::string("hyhba1")}};
    nexa::broker::ObjectPath b;
    b.className = "NEXA_FCoEAdapter";
    b.keys = {{"DeviceID", Value::string("hyhba3")}, {"Extra", Value::string("x,y")}};
    // Mixed classes add a leading class column, and the key columns are the union of key names,
    // here DeviceID then Extra. A path without a key gets an empty cell, and x,y is quoted.
    EXPECT_EQ(nexa::tool::renderPaths({a, b}, nexa::tool::OutputFormat::Csv),
              "class,DeviceID,Extra\nNEXA_FCAdapter,hyhba1,\nNEXA_FCoEAdapter,hyhba3,\"x,y\"\n");
    // A single class needs no class column.
    EXPECT_EQ(nexa::tool::renderPaths({a}, nexa::tool::OutputFormat::Table), "DeviceID\n--------\nhyhba1\n");
    // An empty list renders as nothing at all, not as a header and rule.
    EXPECT_EQ(nexa::tool::renderPaths({}, nexa::tool::OutputFormat::Table), "");
}

// ---- the tool ----

class Tool : public ::testing::Test {
protected:
    // One temporary folder serves the whole suite. It holds the tool's log and is the working
    // folder for the completion runs.
    static void SetUpTestSuite() { work_ = nexa::test::makeTemporaryFolder("nexa-explain"); }
    static void TearDownTestSuite() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing during teardown.
        fs::remove_all(work_, ec);
    }
    // Standard output and error together, as the user sees them.
    static nexa::test::Outcome tool(std::vector<std::string> args) {
        // The built binary under NEXA_BINARY_DIR is always run, whatever nexa-cim sits on PATH.
        args.insert(args.begin(), std::string(NEXA_BINARY_DIR) + "/nexa-cim");
        return nexa::test::run(args, work_ / "tool.log");
    }
    static inline fs::path work_;
};

// An adapter's full object path with its four keys in the order the tool prints them. The ei and
// gi cases expect it verbatim after "// root/cimv2:".
const std::string kAdapter1 =
    R"(NEXA_FCAdapter.CreationClassName="NEXA_FCAdapter",SystemCreationClassName="NEXA_HostComputerSystem",)"
    R"(SystemName="hykhost01.lab.local",DeviceID="hyhba1")";
const std::string kService =
    R"(NEXA_Service.SystemCreationClassName="NEXA_HostComputerSystem",SystemName="hykhost01.lab.local",)"
    R"(Name="NEXA_Service",CreationClassName="NEXA_Service")";

// Each case gives the arguments, the exit status and a substring that some single line of the
// output must contain. Usage errors, such as an unknown verb, an unknown class or a format that
// does not fit the verb, end with status 2. Successful runs end with 0. A class name may differ in
// case, as in nexa_service, but a missing prefix is reported with a suggestion.
TEST_F(Tool, AnswersEachCaseWithTheLineAUserMustSee) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string line;  // a line of the output holds this
    } cases[] = {
        {{"EI", "NEXA_FCAdapter"}, 2, R"(nexa-cim: unknown command "EI"; did you mean ei?)"},
        {{"list"}, 2, R"(nexa-cim: unknown command "list"; did you mean classes?)"},
        {{"an", kAdapter1}, 2, R"(nexa-cim: unknown command "an"; did you mean ain?)"},
        {{"rn", kAdapter1}, 2, R"(nexa-cim: unknown command "rn"; did you mean rin?)"},
        {{"im", "NEXA_Service", "GetVMToDeviceMapping"}, 2, R"(nexa-cim: unknown command "im"; did you mean cm?)"},
        // Short options as cimcli and pywbemcli take them.
        {{"-n", "bogus", "ein", "NEXA_FCAdapter"}, 2, R"(invalid namespace "bogus")"},
        {{"-o", "csv", "ein", "NEXA_FCAdapter"}, 0, "CreationClassName,SystemCreationClassName,SystemName,DeviceID"},
        {{"--host", "x.json", "frobnicate"}, 2, "verbs: ei, ein, gi, ai, ain, ri, rin, cm, "},
        {{}, 2, "nexa-cim: a verb is needed, one of: ei, ein, "},
        {{"--version"}, 0, NEXA_PROJECT_VERSION},
        {{"help"}, 0, "Usage: nexa-cim [OPTIONS]"},
        {{"help", "describe"}, 0, "Usage: nexa-cim describe [OPTIONS] CLASS"},
        {{"help", "bogus"}, 2, R"(nexa-cim: unknown verb "bogus")"},
        {{"classes"}, 0, "NEXA_Service                           instance, method"},
        {{"classes"}, 0, "NEXA_FCAdapterStatisticalData          instance, association"},
        {{"classes"}, 0, "NEXA_AdapterIndication                 indication"},
        {{"classes"}, 0, "NEXA_SCSIAdapter                       instance (through its subclasses)"},
        {{"--output", "json", "classes"}, 0, "\"throughSubclasses\": true"},
        {{"--output", "csv", "classes"}, 0, "NEXA_Service,\"instance, method\""},
        {{"describe", "FCAdapter"}, 2, "nexa-cim: unknown class FCAdapter; did you mean NEXA_FCAdapter?"},
        {{"describe", "nexa_service"}, 0, "class NEXA_Service : NEXA_ManagedElement {"},
        {{"describe", "NEXA_Service"}, 0, "        [IN, Required] string StartTime,"},
        {{"--output", "table", "describe", "NEXA_Service"}, 2,
         "nexa-cim: --output table applies to ei, ein, gi, ai, ain, ri, rin, classes and vm-map, not to describe"},
        {{"--output", "json", "describe", "NEXA_Service"}, 0, "  \"name\": \"NEXA_Service\","},
        {{"ei", "FCAdapter"}, 2, "nexa-cim: unknown class FCAdapter; did you mean NEXA_FCAdapter?"},
        {{"gi", "NEXA_FCAdaptr.DeviceID=\"hyhba1\""}, 2, "did you mean NEXA_FCAdapter?"},
        {{"ai", kAdapter1, "--result-class", "FCAdapterStats"}, 2,
         "nexa-cim: unknown class FCAdapterStats; did you mean NEXA_FCAdapterStats?"},
        {{"ei", "NEXA_FCAdapter"}, 0, "// root/cimv2:" + kAdapter1},
        {{"--output", "mof", "gi", kAdapter1}, 0, "// root/cimv2:" + kAdapter1},
        {{"--output", "table", "--properties", "DeviceID,PortSpeed", "ei", "NEXA_FCAdapter"}, 0, "DeviceID  PortSpeed"},
        {{"--output", "table", "--properties", "DeviceID,SupportedPortSpeeds", "ei", "NEXA_FCAdapter"}, 0,
         "hyhba1    4, 8, 16"},
        {{"--output", "csv", "--properties", "DeviceID,SupportedPortSpeeds", "ei", "NEXA_FCAdapter"}, 0,
         "hyhba1,\"4, 8, 16\""},
        {{"--output", "csv", "ein", "NEXA_FCAdapter"}, 0,
         "NEXA_FCAdapter,NEXA_HostComputerSystem,hykhost01.lab.local,hyhba1"},
        {{"--output", "table", "ain", kAdapter1}, 0, "NEXA_FCAdapterStats  NEXA_HostComputerSystem  hykhost01.lab.local  hyhba1"},
        {{"--output", "json", "ein", "NEXA_FCAdapter"}, 0, "  \"root/cimv2:NEXA_FCAdapter."},
        {{"--count", "ein", "NEXA_FCAdapter"}, 0, "2"},
        {{"--count", "ei", "NEXA_FCoEAdapter"}, 0, "1"},
        {{"--output", "table", "cm", kService, "GetVMToDeviceMapping"}, 2,
         "nexa-cim: --output table applies to ei, ein, gi, ai, ain, ri, rin, classes and vm-map, not to cm"},
        {{"--count", "check-schema"}, 2, "nexa-cim: --count applies to ei, ein, gi, ai, ain, ri, rin and vm-map, not to check-schema"},
        {{"--json", "--output", "csv", "ein", "NEXA_FCAdapter"}, 2, "--json excludes --output"},
        {{"--output", "xml", "ein", "NEXA_FCAdapter"}, 2, "--output: xml not in {mof,json,table,csv}"},
        {{"ei", "--help"}, 0, "Global options (before or after the verb):"},
        {{"ei", "--help"}, 0, "  -o,--output FORMAT    mof (default), json, table"},
        {{"ei", "--help"}, 0, "  nexa-cim --output table --properties DeviceID,PortSpeed ei NEXA_FCAdapter"},
    };
    for (const auto& c : cases) {
        const auto run = tool(c.args);
        std::string shown;
        // Rebuilds the command line so a failure message shows what was run.
        for (const auto& a : c.args) shown += " " + a;
        EXPECT_EQ(run.status, c.status) << shown << "\n" << run.output;
        const auto all = lines(run.output);
        // A line that merely contains the wanted text counts, so a prefix such as "nexa-cim: " or
        // the padding around it does not matter.
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.find(c.line) != std::string::npos; }))
            << shown << "\nwanted a line with: " << c.line << "\ngot:\n" << run.output;
    }
}

TEST_F(Tool, TableHasARowPerInstanceUnderAHeaderAndARule) {
    // The expected output is exact: a header, a rule as wide as each header, then one row per
    // adapter. DeviceID sets the first column to 8 characters plus a 2-space gap.
    const auto run = tool({"--output", "table", "--properties", "DeviceID,PortSpeed", "ei", "NEXA_FCAdapter"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(lines(run.output), (std::vector<std::string>{"DeviceID  PortSpeed", "--------  ---------",
                                                           "hyhba1    16", "hyhba2    32"}));
}

TEST_F(Tool, ClassNamesForTheCompletionAreTheServedClasses) {
    // The completion script uses this hidden verb. Its output must be exactly the served class
    // names, one per line, in the same sorted order.
    const auto run = tool({"class-names"});
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::string> expected;
    for (const auto& cls : nexa::tool::servedClasses()) expected.push_back(cls.name);
    EXPECT_EQ(lines(run.output), expected);
}

// The visible verbs, as the tool names them to a user who typed none.
std::vector<std::string> verbsOf(const std::string& output) {
    // rfind(..., 0) only tests whether the line starts with "verbs: ". The remainder is split at
    // commas and each piece loses its leading spaces, so "verbs: ei, ein" gives {"ei", "ein"}. No
    // such line gives an empty list.
    for (const auto& line : lines(output)) {
        if (line.rfind("verbs: ", 0) != 0) continue;
        std::vector<std::string> verbs;
        for (auto& verb : nexa::test::split(line.substr(7), ',')) {
            verb.erase(0, verb.find_first_not_of(' '));
            verbs.push_back(verb);
        }
        return verbs;
    }
    return {};
}

TEST_F(Tool, EveryVerbsHelpListsTheGlobalOptionsAndAnExample) {
    const auto verbs = verbsOf(tool({"nothing-such"}).output);
    // Requiring at least 15 verbs keeps the loop below from passing vacuously if the verb line
    // were not found.
    ASSERT_GE(verbs.size(), 15u);
    for (const auto& verb : verbs) {
        const auto run = tool({verb, "--help"});
        EXPECT_EQ(run.status, 0) << verb;
        EXPECT_THAT(run.output, HasSubstr("  --host ")) << verb;
        EXPECT_THAT(run.output, HasSubstr("  --log LEVEL ")) << verb;
        EXPECT_THAT(run.output, HasSubstr("Example:\n  nexa-cim ")) << verb;
    }
}

TEST_F(Tool, ManPagesAndCompletionAreWrittenAndNameEveryVerb) {
    // The manual pages and the completion script are build outputs, found in the tools folder next
    // to the binary's own folder.
    const fs::path build = fs::path(NEXA_BINARY_DIR).parent_path() / "tools";
    const std::string page = readFile(build / "nexa-cim" / "nexa-cim.1");
    const std::string completion = readFile(build / "nexa-cim" / "nexa-cim.bash");
    const std::string genHost = readFile(build / "nexa-gen-host" / "nexa-gen-host.1");
    EXPECT_THAT(page, HasSubstr(".TH NEXA\\-CIM 1 "));
    EXPECT_THAT(page, HasSubstr(".SH EXIT STATUS\n"));
    EXPECT_THAT(genHost, HasSubstr(".B \\-n,\\-\\-size"));
    EXPECT_THAT(genHost, HasSubstr(".BR nexa\\-cim (1)"));
    EXPECT_TRUE(fs::is_regular_file(build / "nexa-cim" / "nexa-cim.1.gz"));
    EXPECT_TRUE(fs::is_regular_file(build / "nexa-gen-host" / "nexa-gen-host.1.gz"));
    const auto verbs = verbsOf(tool({"nothing-such"}).output);
    ASSERT_GE(verbs.size(), 15u);
    std::string verbWords;
    for (const auto& verb : verbs) {
        std::string roffName;
        // roff needs "\-" for a hyphen that must print as one, so check-schema is looked for as
        // check\-schema after a ".B" line start.
        for (char c : verb) roffName += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_THAT(page, HasSubstr("\n.B " + roffName)) << verb;
        verbWords += (verbWords.empty() ? "" : " ") + verb;
    }
    // The completion offers exactly the visible verbs, joined by single spaces in the order the
    // tool lists them.
    EXPECT_THAT(completion, HasSubstr("compgen -W \"" + verbWords + "\""));
    EXPECT_THAT(completion, HasSubstr("complete -F _nexa_cim nexa-cim"));
}

// A copied example must not break at a hyphen; the page says which variables
// and files the tool and its library read.
TEST_F(Tool, ManPagesDoNotHyphenateAndNameTheEnvironmentAndFiles) {
    const fs::path build = fs::path(NEXA_BINARY_DIR).parent_path() / "tools";
    const std::string page = readFile(build / "nexa-cim" / "nexa-cim.1");
    const std::string genHost = readFile(build / "nexa-gen-host" / "nexa-gen-host.1");
    // ".nh" on its own line turns hyphenation off for the rest of each page.
    for (const std::string* text : {&page, &genHost}) EXPECT_THAT(*text, HasSubstr("\n.nh\n"));
    EXPECT_THAT(page, Not(HasSubstr("on a simulated host")));
    // Variables are searched only between the ENVIRONMENT and FILES headings, and files only after
    // FILES, so a name mentioned elsewhere on the page does not count.
    const std::size_t environment = page.find(".SH ENVIRONMENT\n");
    const std::size_t files = page.find(".SH FILES\n");
    ASSERT_NE(environment, std::string::npos);
    ASSERT_NE(files, std::string::npos);
    for (const char* variable : {"NEXA_HOST", "NEXA_LIBVIRT_URI", "NEXA_SIM_EVENTS", "NEXA_MGMT_INTERFACE",
                                 "NEXA_SMARTCTL", "NEXA_FC_EVENT_HISTORY"})
        EXPECT_THAT(page.substr(environment, files - environment), HasSubstr(".B \\%" + std::string(variable) + "\n"))
            << variable;
    for (const char* file : {"/etc/nexa\\-cim/host", "/etc/nexa\\-cim/access\\-value"})
        EXPECT_THAT(page.substr(files), HasSubstr(".B \\%" + std::string(file) + "\n")) << file;
    // The generator's page must state its default size.
    EXPECT_THAT(genHost, HasSubstr("(default: 1000)"));
}

// The script as bash runs it: the words typed so far, the words offered.
TEST_F(Tool, CompletionOffersVerbsOptionsValuesAndClasses) {
    // Each case sources the built script in bash, sets COMP_WORDS and COMP_CWORD as bash does
    // while completing, calls _nexa_cim, and prints COMPREPLY in brackets. An empty offering
    // therefore shows as "[]".
    const std::string script = (fs::path(NEXA_BINARY_DIR).parent_path() / "tools/nexa-cim/nexa-cim.bash").string();
    const struct {
        // A trailing space here means a new, still empty word is being typed. The program appends
        // '' so that word exists in COMP_WORDS.
        std::string words;  // after "nexa-cim"; the last one is being typed
        std::string offered;
    } cases[] = {
        {"ch", "check-schema"},
        {"--host x.json de", "describe"},
        {"ei NEXA_FCAdapterSt", "NEXA_FCAdapterStatisticalData NEXA_FCAdapterStats"},
        {"ai P --result-class NEXA_Serv", "NEXA_Service"},
        {"ei NEXA_FCAdapter --out", "--output"},
        {"--output c", "csv"},
        {"--log d", "debug"},
        {"watch --broker o", "openpegasus"},
        {"help wa", "watch"},
        {"ei NEXA_FCAdapter NEXA_", ""},
        {"--host l", "linux linux:"},
        {"--host ba", "bash.log"},
        {"--host -", "-"},
        {"ei NEXA_FCAdapter --properties Vend", "Vendor VendorSpecificId"},
        {"ei NEXA_FCAdapter --properties DeviceID,PortS", "DeviceID,PortSpeed DeviceID,PortState"},
        {"cm NEXA_Service Get", "GetVMToDeviceMapping GetAdapterEvents"},
        {"cm root/cimv2:NEXA_Service GetAdapterEvents St", "StartTime="},
    };
    for (const auto& c : cases) {
        // In the work folder, whose one file (the log) is what a file name offers.
        const std::string program = "cd '" + work_.string() + "' || exit 1; PATH='" + std::string(NEXA_BINARY_DIR) +
                                    "':$PATH; source '" + script +
                                    "'; COMP_WORDS=(nexa-cim " + c.words + (c.words.back() == ' ' ? "''" : "") +
                                    "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _nexa_cim; echo \"[${COMPREPLY[*]}]\"";
        // The run's own output goes to bash.log in the work folder, which is why that name appears
        // among the offered file names.
        const auto run = nexa::test::run({"/bin/bash", "-c", program}, work_ / "bash.log");
        EXPECT_EQ(run.status, 0) << c.words << run.output;
        // Completion must print only the bracketed reply. A second class after ei offers nothing,
        // a property list keeps the part before the last comma, and method parameters are offered
        // with a trailing '='.
        EXPECT_EQ(run.output, "[" + c.offered + "]\n") << c.words;
    }
}

}  // namespace
