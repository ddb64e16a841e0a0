// The pieces of nexa-cim's views: sizes, --where, the VM table, the hints
// for missing sources and the table that fits a terminal.

#include "tools/nexa-cim/Hints.h"
#include "tools/nexa-cim/Output.h"
#include "tools/nexa-cim/Terminal.h"
#include "tools/nexa-cim/Views.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace nexa;
using nexa::tool::WhereTerm;

// Each unit is 1024 of the one below, with at most one decimal, and a zero decimal is dropped
// (256G). 976773168 × 512 bytes is about 465.76 GiB, which shows as 465.8G. 1023.96G rounds to
// 1024.0 and stays "1024G" rather than becoming 1T. 1.04G rounds to "1G", and UINT64_MAX gives
// 16E.
TEST(HumanSize, PrintsAsLsblkDoes) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases{
        {0, "0B"},
        {512, "512B"},
        {1023, "1023B"},
        {1024, "1K"},
        {1536, "1.5K"},
        {std::uint64_t{256} << 30, "256G"},
        {976773168ULL * 512, "465.8G"},       // a 500 GB disk
        {(std::uint64_t{1} << 40) * 3 / 2, "1.5T"},
        {(std::uint64_t{1} << 30) * 1023 + (std::uint64_t{1} << 30) * 96 / 100, "1024G"},  // .96 rounds up
        {(std::uint64_t{1} << 30) + (std::uint64_t{1} << 30) / 25, "1G"},                 // .04 rounds down
        {UINT64_MAX, "16E"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(tool::humanSize(bytes), text) << bytes;
}

// The first '=' ends the property name, and a '!' just before it makes the term unequal. The rest
// is the value, which may contain '=' or be empty. A missing operator or an empty name throws
// std::invalid_argument.
TEST(Where, ParsesBothFormsAndRefusesTheRest) {
    const WhereTerm equal = tool::parseWhere("PortState=Online");
    EXPECT_EQ(equal.property, "PortState");
    EXPECT_EQ(equal.value, "Online");
    EXPECT_TRUE(equal.equal);
    const WhereTerm unequal = tool::parseWhere("Vendor!=A=B");
    EXPECT_EQ(unequal.property, "Vendor");
    EXPECT_EQ(unequal.value, "A=B");
    EXPECT_FALSE(unequal.equal);
    EXPECT_EQ(tool::parseWhere("Model=").value, "");
    for (const char* bad : {"PortState", "=x", "!=x", ""}) EXPECT_THROW(tool::parseWhere(bad), std::invalid_argument) << bad;
}

// matches finds the property or key by name without case and compares the value's printed text
// case-sensitively. Every term must hold. A property the instance lacks compares as empty text, so
// "Missing=" holds and "Missing!=" fails.
TEST(Where, ComparesTheValueAsPrintedAndAllTermsMustHold) {
    broker::Instance adapter;
    adapter.path.className = "NEXA_FCAdapter";
    adapter.path.keys = {{"DeviceID", broker::Value::string("hyhba1")}};
    adapter.properties = {{"PortSpeed", broker::Value::unsignedInt(broker::CimType::Uint32, 16)},
                          {"PortState", broker::Value::string("Online")}};
    // Parses each text into a term and tests all of them against the one adapter.
    const auto holds = [&](std::vector<std::string> texts) {
        std::vector<WhereTerm> terms;
        for (const auto& text : texts) terms.push_back(tool::parseWhere(text));
        return tool::matches(adapter, terms);
    };
    EXPECT_TRUE(holds({"PortSpeed=16"}));
    EXPECT_TRUE(holds({"portstate=Online", "DeviceID=hyhba1"}));  // names in any case, keys too
    EXPECT_FALSE(holds({"PortState=online"}));                     // values as printed
    EXPECT_FALSE(holds({"PortSpeed=16", "PortState!=Online"}));
    EXPECT_TRUE(holds({"Missing="}));
    EXPECT_FALSE(holds({"Missing!="}));
    // The path overload sees only the keys, so a term on an ordinary property fails there.
    EXPECT_TRUE(tool::matches(adapter.path, {tool::parseWhere("DeviceID=hyhba1")}));
    EXPECT_FALSE(tool::matches(adapter.path, {tool::parseWhere("PortState=Online")}));  // a path has keys only
}

// vmMapRows splits each line on commas only, so "42 1d" stays one field, and it puts a heading row
// first. A line without four fields goes whole into the first column, with the other three left
// empty, and is counted in odd.
TEST(VmMap, SplitsFourFieldsAndKeepsAnOddLineWhole) {
    std::size_t odd = 0;
    const auto rows = tool::vmMapRows({"web01,42 1d,/v/web01.vmx,naa.1", "bad,line"}, odd);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_THAT(rows[0], testing::ElementsAre("VM", "UUID", "ConfigFile", "LUN"));
    EXPECT_THAT(rows[1], testing::ElementsAre("web01", "42 1d", "/v/web01.vmx", "naa.1"));
    EXPECT_THAT(rows[2], testing::ElementsAre("bad,line", "", "", ""));
    EXPECT_EQ(odd, 1u);

    std::vector<std::string> unknown;
    // Column names are matched without case ("lun" finds LUN), and the heading row is always kept.
    const auto kept = tool::keepRows(rows, {tool::parseWhere("lun=naa.1")}, unknown);
    EXPECT_THAT(unknown, testing::IsEmpty());
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1][0], "web01");
    // A name that is no column is reported in unknown, and then no data row survives, so only the
    // heading row is left.
    const auto none = tool::keepRows(rows, {tool::parseWhere("Disk=naa.1")}, unknown);
    EXPECT_THAT(unknown, testing::ElementsAre("Disk"));
    EXPECT_EQ(none.size(), 1u);
}

// Log lines captured during a run, which sources the command needs, whether it runs as root, and
// the hints expected.
struct HintCase {
    std::string name;
    std::vector<LogCapture::Line> lines;
    tool::NeededSources needed;
    bool root;
    std::vector<std::string> hints;
};

class SourceHints : public testing::TestWithParam<HintCase> {};

TEST_P(SourceHints, TellOnceWhatToDo) {
    const HintCase& c = GetParam();
    // sourceHints turns captured log lines into advice for the user.
    EXPECT_EQ(tool::sourceHints(c.lines, c.needed, c.root), c.hints);
}

// Two disks fail for the same reason, so the hint must not repeat.
const LogCapture::Line kNoSmartctl{LOG_INFO, "No SMART data for /dev/sda: no smartctl at /usr/sbin/smartctl"};
const LogCapture::Line kNoSmartctlB{LOG_INFO, "No SMART data for /dev/sdb: no smartctl at /usr/sbin/smartctl"};
const LogCapture::Line kRefused{LOG_INFO, "No SMART data for /dev/sda: smartctl could not open or ask the device "
                                          "(exit status 2)"};
const LogCapture::Line kNoLibvirt{LOG_WARNING, "Linux host: no virtual machines from qemu:///system: Failed to "
                                               "connect socket to '/var/run/libvirt/libvirt-sock-ro': No such file"};
const LogCapture::Line kBadUri{LOG_WARNING, "Linux host: no virtual machines: libvirt URI ssh://h/system refused: "
                                            "a host: only local connections are read"};
const std::string kInstall = "nexa-cim: no SMART data: smartctl is not installed (no /usr/sbin/smartctl); install "
                             "smartmontools";
const std::string kStart = "nexa-cim: no virtual machines: libvirt did not answer at qemu:///system; start libvirtd "
                           "(systemctl start libvirtd)";

// A missing smartctl is reported once, however many disks hit it. Hints appear only for sources
// the command needs: the first flag covers SMART and the second virtual machines. A refused device
// advises root only for a non-root user. A silent libvirt gets the start advice, and a non-root
// user is also told to run as root. A refused URI is reported even for root, and unrelated lines
// give no hints.
INSTANTIATE_TEST_SUITE_P(
    Lines, SourceHints,
    testing::Values(HintCase{"NoSmartctlOncePerRun", {kNoSmartctl, kNoSmartctlB}, {true, false}, false, {kInstall}},
                    HintCase{"SmartNotNeeded", {kNoSmartctl, kNoLibvirt}, {false, false}, false, {}},
                    HintCase{"RefusedDeviceAsUser", {kRefused}, {true, false}, false,
                             {"nexa-cim: no SMART data: smartctl cannot open the disks without root's rights; run "
                              "as root"}},
                    HintCase{"RefusedDeviceAsRoot", {kRefused}, {true, false}, true, {}},
                    HintCase{"NoLibvirtAsUser", {kNoLibvirt}, {false, true}, false, {kStart + ", or run as root"}},
                    HintCase{"NoLibvirtAsRoot", {kNoLibvirt, kNoSmartctl}, {false, true}, true, {kStart}},
                    HintCase{"RefusedUri", {kBadUri}, {false, true}, true,
                             {"nexa-cim: no virtual machines: the libvirt URI ssh://h/system is refused; give a "
                              "local one in NEXA_LIBVIRT_URI"}},
                    HintCase{"OtherLinesSayNothing",
                             {{LOG_WARNING, "Linux host: disk sdc left out: its name is taken"}},
                             {true, true},
                             false,
                             {}}),
    [](const testing::TestParamInfo<HintCase>& info) { return info.param.name; });

// At width 24, DeviceID takes 8 columns plus a 2-blank gap, leaving 14 for Model. The 36-character
// model is cut to 13 characters plus '~', the heading rule has 14 dashes, and cutCells counts that
// one cell. The last column is not padded.
TEST(FittedTable, NarrowsTheWidestColumnsAndCountsTheCutCells) {
    const std::vector<std::vector<std::string>> rows{
        {"DeviceID", "Model"}, {"hyhba1", "QLE2692 Dual Port 16Gb Fibre Channel"}, {"hyhba2", "LPe32002"}};
    tool::TableLayout layout;
    layout.width = 24;
    const std::string text = tool::alignedTable(rows, &layout);
    EXPECT_EQ(text,
              "DeviceID  Model\n"
              "--------  --------------\n"
              "hyhba1    QLE2692 Dual ~\n"
              "hyhba2    LPe32002\n");
    EXPECT_EQ(layout.cutCells, 1u);

    // Without a width nothing is cut. Without headings the first row is dropped and the widths
    // come from data rows only, so the gap follows the 6-character "hyhba1". csvTable also leaves
    // out that row.
    tool::TableLayout bare;
    bare.headings = false;
    EXPECT_EQ(tool::alignedTable(rows, &bare), "hyhba1  QLE2692 Dual Port 16Gb Fibre Channel\nhyhba2  LPe32002\n");
    EXPECT_EQ(bare.cutCells, 0u);
    EXPECT_EQ(tool::csvTable(rows, &bare), "hyhba1,QLE2692 Dual Port 16Gb Fibre Channel\nhyhba2,LPe32002\n");
}

// With defaultColumns, a class-specific column list replaces the instance's properties and may
// name columns the instance lacks. Without a layout, the columns are the instance's properties in
// their order.
TEST(FittedTable, StartsWithTheClassColumnsOnlyWhenAsked) {
    broker::Instance path;
    path.path.className = "NEXA_SCSIPath";
    path.path.keys = {{"CreationClassName", broker::Value::string("NEXA_SCSIPath")},
                      {"DeviceID", broker::Value::string("naa.1-hyhba1:C0:T0:L0")}};
    path.properties = {{"CreationClassName", broker::Value::string("NEXA_SCSIPath")},
                       {"RuntimeName", broker::Value::string("hyhba1:C0:T0:L0")},
                       {"PathState", broker::Value::string("active")}};
    tool::TableLayout layout;
    layout.defaultColumns = true;
    const std::string useful = tool::renderInstances({path}, tool::OutputFormat::Table, nullptr, &layout);
    EXPECT_EQ(useful.substr(0, useful.find('\n')),
              "RuntimeName      Device  Adapter  PathState  Transport  TargetIdentifier");
    const std::string all = tool::renderInstances({path}, tool::OutputFormat::Table, nullptr);
    EXPECT_EQ(all.substr(0, all.find('\n')), "CreationClassName  RuntimeName      PathState");
}

// A null variable gives the default "less -FRX", and an empty one means no pager. Other text is
// split on blanks and tabs only, so ';' is an ordinary word and not a shell operator.
TEST(Pager, SplitsPagerOnBlanksWithoutAShell) {
    EXPECT_THAT(tool::pagerCommand(nullptr), testing::ElementsAre("less", "-FRX"));
    EXPECT_THAT(tool::pagerCommand(""), testing::IsEmpty());
    EXPECT_THAT(tool::pagerCommand("  most\t-s  ; x"), testing::ElementsAre("most", "-s", ";", "x"));
}

// Text shorter than the height is written directly, and the pager is not needed. Three lines at
// height 2 need the pager, and because it cannot start, the text is still written unchanged.
TEST(Pager, ShortTextGoesStraightOut) {
    std::ostringstream out;
    tool::showPaged("a\nb\n", 24, {"/nonexistent-pager"}, out);
    EXPECT_EQ(out.str(), "a\nb\n");
    std::ostringstream unstartable;
    tool::showPaged("1\n2\n3\n", 2, {"/nonexistent-pager"}, unstartable);
    EXPECT_EQ(unstartable.str(), "1\n2\n3\n");
}

}  // namespace
