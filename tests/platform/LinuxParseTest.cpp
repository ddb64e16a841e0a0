// The parsers from system text to values, each from a table of real and odd inputs.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/linux/Parse.h"

namespace {

using namespace nexa::linuxhost;
namespace S = HostCtl::Storage;

// Each row gives the text and what both number parsers must return; together they show that
// parseNumber also takes a 0x hex prefix while parseUnsigned takes decimal only, and that both
// allow blanks and a trailing newline but reject signs and trailing words.
TEST(LinuxParse, Numbers) {
    struct Case {
        const char* text;
        std::optional<uint64_t> number;    // parseNumber
        std::optional<uint64_t> unsignedN;  // parseUnsigned
    };
    // The largest value that fits, 0xffffffffffffffff, parses, while one past it in decimal
    // (18446744073709551616) fails instead of wrapping to 0.
    const Case cases[] = {
        {"42\n", 42, 42},
        {"  7 ", 7, 7},
        {"0x1a2b", 0x1a2b, std::nullopt},
        {"0xffffffffffffffff\n", UINT64_MAX, std::nullopt},
        {"18446744073709551616", std::nullopt, std::nullopt},
        {"0x", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {"12abc", std::nullopt, std::nullopt},
        {"2048 bytes", std::nullopt, std::nullopt},
    };
    // Each failing expectation prints the row's text, so a failure names its input.
    for (const auto& c : cases) {
        EXPECT_EQ(parseNumber(c.text), c.number) << c.text;
        EXPECT_EQ(parseUnsigned(c.text), c.unsignedN) << c.text;
    }
}

// Each invalid byte becomes one '?', so output and input keep the same length: the cut pair gives
// two marks, the overlong pair two, the surrogate three and the four bytes past the range four,
// while well-formed multi-byte sequences pass unchanged.
TEST(LinuxParse, TextBecomesValidUtf8) {
    EXPECT_EQ(validUtf8("QLogic Corp."), "QLogic Corp.");
    EXPECT_EQ(validUtf8("Gr\xc3\xbcn \xe2\x82\xac"), "Gr\xc3\xbcn \xe2\x82\xac");
    EXPECT_EQ(validUtf8("Latin-1 \xfc!"), "Latin-1 ?!");
    EXPECT_EQ(validUtf8("cut \xe2\x82"), "cut ??");
    EXPECT_EQ(validUtf8("overlong \xc0\xaf"), "overlong ??");
    EXPECT_EQ(validUtf8("surrogate \xed\xa0\x80"), "surrogate ???");
    EXPECT_EQ(validUtf8("past \xf4\x90\x80\x80"), "past ????");
    // The length 6 is passed explicitly because a plain C string would end at the NUL; the NUL
    // itself counts as valid and is kept.
    EXPECT_EQ(validUtf8(std::string_view("nul\0in", 6)), std::string("nul\0in", 6));
}

// parseWwn accepts at most 16 hex digits, with or without 0x and in either case, and rejects
// longer input rather than dropping the top digit.
TEST(LinuxParse, WorldWideNames) {
    EXPECT_EQ(parseWwn("0x21000024ff5a3b10\n"), 0x21000024ff5a3b10u);
    EXPECT_EQ(parseWwn("21000024FF5A3B10"), 0x21000024ff5a3b10u);
    EXPECT_EQ(parseWwn("0x0"), 0u);
    EXPECT_EQ(parseWwn("0x121000024ff5a3b10"), std::nullopt);  // 17 digits
    EXPECT_EQ(parseWwn("unknown"), std::nullopt);
    EXPECT_EQ(parseWwn(""), std::nullopt);
    // wwnHex always gives 16 lowercase digits, so 0x10 becomes fourteen zeros followed by 10.
    EXPECT_EQ(wwnHex(0x20000024ff5a3b10u), "20000024ff5a3b10");
    EXPECT_EQ(wwnHex(0x10), "0000000000000010");
    // wwnColons writes the same 16 digits as eight bytes joined by colons.
    EXPECT_EQ(wwnColons(0x100000051e5c3a01u), "10:00:00:05:1e:5c:3a:01");
}

// Only a positive count followed by Gbit, with or without /s, gives a speed; zero and any other
// unit give none.
TEST(LinuxParse, Speeds) {
    EXPECT_EQ(parseSpeedGbit("8 Gbit\n"), 8u);
    EXPECT_EQ(parseSpeedGbit("10 Gbit/s"), 10u);
    EXPECT_EQ(parseSpeedGbit("unknown"), std::nullopt);
    EXPECT_EQ(parseSpeedGbit("Not Negotiated"), std::nullopt);
    EXPECT_EQ(parseSpeedGbit("0 Gbit"), std::nullopt);
    EXPECT_EQ(parseSpeedGbit("8 Mbit"), std::nullopt);
    // The list is split on commas and entries that do not parse are dropped, so a list of only
    // unknowns, or an empty one, yields an empty vector rather than a failure.
    EXPECT_EQ(parseSpeedList("2 Gbit, 4 Gbit, 8 Gbit\n"), (std::vector<uint32_t>{2, 4, 8}));
    EXPECT_EQ(parseSpeedList("1 Gbit, unknown, 16 Gbit"), (std::vector<uint32_t>{1, 16}));
    EXPECT_TRUE(parseSpeedList("unknown").empty());
    EXPECT_TRUE(parseSpeedList("").empty());
}

// An HCTL address needs exactly four colon-separated decimal fields, none empty; the last may
// exceed 32 bits (4294967296 is 2^32) but the first may not.
TEST(LinuxParse, DeviceAddresses) {
    EXPECT_EQ(parseHctl("3:0:1:2"), (Hctl{3, 0, 1, 2}));
    EXPECT_EQ(parseHctl("3:0:1:4294967296"), (Hctl{3, 0, 1, 4294967296u}));
    for (const char* odd : {"3:0:1", "3:0:1:2:5", "a:0:1:2", "", "3::1:2", "4294967296:0:0:0"}) {
        EXPECT_EQ(parseHctl(odd), std::nullopt) << odd;
    }
    // Only "host" followed by at least one digit gives a number.
    EXPECT_EQ(parseHostName("host12"), 12u);
    EXPECT_EQ(parseHostName("host"), std::nullopt);
    EXPECT_EQ(parseHostName("hostx"), std::nullopt);
    EXPECT_EQ(parseHostName("target1:0:0"), std::nullopt);
    // PCI addresses are hex domain:bus:device.function; the device must stay below 0x20 and the
    // function below 8, as 1f and 7 pass while 20 and 8 fail.
    EXPECT_EQ(parsePciAddress("0000:04:00.1"), (PciAddress{0, 4, 0, 1}));
    EXPECT_EQ(parsePciAddress("0001:af:1f.7"), (PciAddress{1, 0xaf, 0x1f, 7}));
    for (const char* odd : {"0000:04:00", "0000:04:20.0", "0000:04:00.8", "pci0000:00", "host3", "0000:0g:00.0"}) {
        EXPECT_EQ(parsePciAddress(odd), std::nullopt) << odd;
    }
}

// The fifteen-field line shows values indexed by position, so index 10 is the eleventh field; at
// least eleven numeric fields are required, and any non-number fails the whole line.
TEST(LinuxParse, BlockStatistics) {
    const auto stat = parseBlockStat("    5000       10    80000     1666     2000       20    48000     1000        1     2833     2666        0        0        0        0\n");
    ASSERT_TRUE(stat);
    EXPECT_EQ((*stat)[0], 5000u);
    EXPECT_EQ((*stat)[6], 48000u);
    EXPECT_EQ((*stat)[10], 2666u);
    EXPECT_TRUE(parseBlockStat("1 2 3 4 5 6 7 8 9 10 11"));  // the oldest kernels' eleven fields
    EXPECT_FALSE(parseBlockStat("1 2 3 4 5 6 7 8 9 10"));
    EXPECT_FALSE(parseBlockStat("1 2 3 4 5 x 7 8 9 10 11"));
    EXPECT_FALSE(parseBlockStat(""));
}

// Status lines of multipath maps as the device-mapper gives them: the
// kernel documentation's examples (queue-length and service-time selectors),
// then maps with two path groups and a failed path.
TEST(LinuxParse, MultipathStatusLines) {
    using P = MultipathPathStatus;
    // Each row pairs a device-mapper status line with the expected paths, in order across all
    // groups, or nullopt when the line must be rejected.
    struct Case {
        const char* line;
        std::optional<std::vector<P>> paths;
    };
    // Paths are read by count: each group states how many paths it has and how many extra values
    // follow each path, so in row one every path ends in one value and in row two in two; a
    // declared zero groups gives an empty list, not a failure.
    const Case cases[] = {
        {"0 10 multipath 2 0 0 0 1 1 E 0 2 1 8:0 A 0 0 8:16 A 0 0", std::vector<P>{{8, 0, true}, {8, 16, true}}},
        {"0 10 multipath 2 0 0 0 1 1 E 0 2 2 8:0 A 0 0 1 8:16 A 0 0 4", std::vector<P>{{8, 0, true}, {8, 16, true}}},
        {"0 8388608 multipath 2 1 0 0 2 1 A 0 1 2 8:16 A 0 0 1 E 0 1 2 8:32 F 3 0 1",
         std::vector<P>{{8, 16, true}, {8, 32, false}}},
        {"0 8388608 multipath 2 0 0 0 2 2 D 0 2 0 65:0 F 1 65:16 F 1 A 0 1 0 8:48 A 0\n",
         std::vector<P>{{65, 0, false}, {65, 16, false}, {8, 48, true}}},
        {"0 10 multipath 2 0 0 0 0 0", std::vector<P>{}},
        {"0 10 linear 8:0 2048", std::nullopt},
        {"0 10 multipath 2 0 0 0 1 1 E 0 2 1 8:0 A 0 0", std::nullopt},          // a path short
        {"0 10 multipath 2 0 0 0 1 1 E 0 2 1 8:0 A 0 0 8:16 X 0 0", std::nullopt},  // no such state
        {"0 10 multipath 2 0 0 0 1 1 Q 0 1 0 8:0 A 0", std::nullopt},             // no such group state
        {"0 10 multipath 2 0 0 0 1 1 E 0 1 0 8:0 A 0 junk", std::nullopt},
        {"0 10 multipath 2 0 0 0 1 1 E 0 1 0 8-0 A 0", std::nullopt},
        {"0 10 multipath 2 0 0 0 99999999999 1", std::nullopt},
        {"0 10 multipath", std::nullopt},
        {"", std::nullopt},
    };
    // SCOPED_TRACE attaches the line to any failure inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parseMultipathStatusLine(c.line), c.paths);
    }
    // parseMultipathStatus takes the same status without the leading start, length and target
    // name.
    EXPECT_EQ(parseMultipathStatus("2 0 0 0 1 1 A 0 1 0 253:7 F 2"), (std::vector<P>{{253, 7, false}}));
}

// Device numbers come from the third field and the mount point from the fifth; the type and source
// are the two fields after the lone dash that ends the optional fields.
TEST(LinuxParse, MountinfoLines) {
    auto entry = parseMountinfoLine("26 22 253:1 / /data rw,relatime shared:7 - xfs /dev/mapper/vg-lv rw,attr2");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->major, 253u);
    EXPECT_EQ(entry->minor, 1u);
    EXPECT_EQ(entry->mountPoint, "/data");
    EXPECT_EQ(entry->fsType, "xfs");
    EXPECT_EQ(entry->source, "/dev/mapper/vg-lv");
    // No optional fields, and an escaped blank in the mount point.
    entry = parseMountinfoLine("28 22 8:80 / /mnt/scratch\\040space rw - ext4 /dev/sdf rw");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->mountPoint, "/mnt/scratch space");
    // These lines fail: a device number without a minor, no dash separator, a relative mount
    // point, and a mount point whose escape decodes to a newline.
    for (const char* odd : {"", "no mountinfo at all", "26 22 253 / /data rw - xfs src rw",
                            "26 22 8:1 / /data rw shared:7 xfs src rw", "26 22 8:1 / relative rw - xfs src rw",
                            "26 22 8:1 / /a\\012b rw - xfs src rw"}) {
        EXPECT_FALSE(parseMountinfoLine(odd)) << odd;
    }
    // Only a backslash followed by three octal digits is decoded, so \134 becomes a backslash and
    // \011 a tab, while the short \0 at the end stays as written.
    EXPECT_EQ(unescapeMountField("a\\134b\\011c\\0"), "a\\b\tc\\0");
}

// Each line must hold a mount point and exactly three numbers; lines with too few, non-numeric or
// extra fields are dropped without failing the rest, surrounding blanks are ignored, and mount
// points are unescaped as in mountinfo.
TEST(LinuxParse, CapturedUsage) {
    const auto usage = parseCapturedUsage("/ 4096 1000 250\n"
                                          "  /mnt/scratch\\040space   512 80 8  \n"
                                          "/short 4096 1000\n"
                                          "/words 4096 many 1\n"
                                          "/extra 4096 1 1 1\n"
                                          "/last 1 2 3");
    EXPECT_EQ(usage, (std::map<std::string, FsUsage>{{"/", {4096, 1000, 250}},
                                                      {"/mnt/scratch space", {512, 80, 8}},
                                                      {"/last", {1, 2, 3}}}));
    EXPECT_TRUE(parseCapturedUsage("").empty());
}

// Trailing blanks and the newline are trimmed but inner runs of blanks are kept; input that is
// only blanks, or that holds a control byte, gives an empty name.
TEST(LinuxParse, LunNames) {
    EXPECT_EQ(lunNameFromWwid("naa.600a0b800026d63a000000004e6c3d25\n"), "naa.600a0b800026d63a000000004e6c3d25");
    EXPECT_EQ(lunNameFromWwid("t10.ATA     Samsung SSD 860 EVO 500GB      S3Z1    \n"),
              "t10.ATA     Samsung SSD 860 EVO 500GB      S3Z1");
    EXPECT_EQ(lunNameFromWwid("   \n"), "");
    // The literal is split so that the hex escape stops at 01 and does not take the following ab
    // as digits.
    EXPECT_EQ(lunNameFromWwid("naa.60\x01" "ab"), "");
    // The digit after mpath- selects the prefix: 3 gives naa. and 2 gives eui., and the digit
    // itself is dropped; any other prefix, an empty rest or another leading digit gives an empty
    // name.
    EXPECT_EQ(lunNameFromMpathUuid("mpath-36006016012a04200b3c1d4e5f6a7b800"), "naa.6006016012a04200b3c1d4e5f6a7b800");
    EXPECT_EQ(lunNameFromMpathUuid("mpath-2002538b471b1d2e4"), "eui.002538b471b1d2e4");
    EXPECT_EQ(lunNameFromMpathUuid("LVM-Xq2m9T0xW4cJd1Kf8p3Rz7Ba6Yh5Ne0u"), "");
    EXPECT_EQ(lunNameFromMpathUuid("mpath-"), "");
    EXPECT_EQ(lunNameFromMpathUuid("mpath-9abc"), "");
}

// Six colon-separated hex pairs are lowercased and the newline is dropped; five pairs or a non-hex
// character give an empty string.
TEST(LinuxParse, MacAddresses) {
    EXPECT_EQ(normalizedMac("00:1B:21:AA:BB:C0\n"), "00:1b:21:aa:bb:c0");
    EXPECT_EQ(normalizedMac("00:1b:21:aa:bb"), "");
    EXPECT_EQ(normalizedMac("00:1b:21:aa:bb:cg"), "");
    // The two 24-bit halves are written first then second, as six bytes.
    EXPECT_EQ(fabricProvidedMac(0x0efc00, 0x0a0c01), "0e:fc:00:0a:0c:01");
}

// The string inside the attribute table is skipped without failing the answer; rows never read
// stay zero with flags 0.
TEST(LinuxParse, SmartctlAtaAnswer) {
    std::string why;
    const auto record = parseSmartctlJson(R"({
        "smartctl": {"exit_status": 0},
        "smart_status": {"passed": false},
        "ata_smart_attributes": {"table": [
            {"id": 1, "value": 110, "worst": 99, "thresh": 6, "raw": {"value": 12345}},
            {"id": 5, "value": 100, "worst": 100, "thresh": 10, "raw": {"value": 8}},
            {"id": 233, "value": 97, "worst": 97, "thresh": 0, "raw": {"value": 0}},
            {"id": 177, "value": 50, "worst": 50, "thresh": 0, "raw": {"value": 0}},
            {"id": 242, "value": 99, "worst": 99, "thresh": 0, "raw": {"value": 9000000}},
            "not an attribute"]},
        "power_on_time": {"hours": 21432}, "power_cycle_count": 87, "temperature": {"current": 34}})", why);
    ASSERT_TRUE(record) << why;
    const auto& p = record->parameters;
    // Attribute 5 keeps its raw count 8 and threshold 10 but not its worst of 100, so its flags
    // are 5 instead of all, while attribute 1 keeps its normalized 110 instead of its raw 12345.
    constexpr uint8_t all = 7, value = 1;
    struct Expected {
        int index;
        int64_t value, worst, threshold;
        uint8_t flags;
    };
    const Expected expected[] = {
        {S::SmartRecord::healthStatus, 1, 0, 0, value},
        {S::SmartRecord::mediaWearoutIndicator, 97, 97, 0, all},  // 233 comes before 177
        {S::SmartRecord::poweronHours, 21432, 0, 0, value},
        {S::SmartRecord::powerCycleCount, 87, 0, 0, value},
        {S::SmartRecord::reallocatedSectorCount, 8, 0, 10, 5},
        {S::SmartRecord::rawReadErrorRate, 110, 99, 6, all},
        {S::SmartRecord::driveTemperature, 34, 0, 0, value},
        {S::SmartRecord::readSectorsTotCount, 9000000, 0, 0, value},
        {S::SmartRecord::writeSectorsTotCount, 0, 0, 0, 0},
        {S::SmartRecord::initialBadBlockCount, 0, 0, 0, 0},
    };
    // SCOPED_TRACE names the record index on any failure.
    for (const auto& e : expected) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(p[e.index].value, e.value);
        EXPECT_EQ(p[e.index].worst, e.worst);
        EXPECT_EQ(p[e.index].threshold, e.threshold);
        EXPECT_EQ(p[e.index].flags, e.flags);
    }
}

// Wear is 100 minus percentage_used (3 gives 97), and media errors become the read error count.
TEST(LinuxParse, SmartctlNvmeAnswer) {
    std::string why;
    const auto record = parseSmartctlJson(R"({"smart_status": {"passed": true},
        "nvme_smart_health_information_log": {"percentage_used": 3, "media_errors": 2,
            "data_units_read": 1000, "data_units_written": 9223372036854776},
        "temperature": {"current": 41}})", why);
    ASSERT_TRUE(record) << why;
    const auto& p = record->parameters;
    EXPECT_EQ(p[S::SmartRecord::mediaWearoutIndicator].value, 97);
    EXPECT_EQ(p[S::SmartRecord::readErrorCount].value, 2);
    // Data units are multiplied by 1000, so 1000 becomes 1000000, and the written count
    // 9223372036854776 would reach 9223372036854776000, which is past INT64_MAX.
    EXPECT_EQ(p[S::SmartRecord::readSectorsTotCount].value, 1000000);
    // A count that would overflow the record is left out, not wrapped.
    EXPECT_EQ(p[S::SmartRecord::writeSectorsTotCount].flags, 0);
    EXPECT_EQ(p[S::SmartRecord::driveTemperature].value, 41);
}

// Each answer must fail and give a reason: empty or non-JSON text, a top-level array, a nonzero
// exit status even when a health field is present, no SMART fields at all, and fields of the wrong
// type.
TEST(LinuxParse, SmartctlAnswersWithoutData) {
    const char* answers[] = {
        "",
        "not json",
        "[1, 2]",
        R"({"smartctl": {"exit_status": 2}, "smart_status": {"passed": true}})",
        R"({"smartctl": {"exit_status": 0}, "device": {"name": "/dev/sda"}})",
        R"({"smart_status": {"passed": "yes"}, "temperature": {"current": "hot"}, "power_on_time": {"hours": -1.5}})",
    };
    // why is fresh for every answer, so a reason left over from an earlier answer cannot satisfy
    // the check.
    for (const char* answer : answers) {
        std::string why;
        EXPECT_FALSE(parseSmartctlJson(answer, why)) << answer;
        EXPECT_FALSE(why.empty()) << answer;
    }
}

}  // namespace
