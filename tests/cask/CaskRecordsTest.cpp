// The kernel records of module "cask" decoded from their bytes: every field at
// its offset, little-endian; text fields bounded by their width and the
// record's end; records shorter than their size refused. The code-to-text
// tables are tested through the providers.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cask/CaskRecords.h"
#include "tests/cask/RecordBytes.h"
#include "tests/support/TestNames.h"

namespace {

namespace cask = nexa::cask;
using nexa::test::RecordBytes;

using nexa::test::allOnes;

// Each field gets a distinct value, so a wrong offset or byte order shows up. put writes the
// lowest byte first, so 0x0102030405060708 at offset 0 is stored as 08 07 … 01 and reads back
// unchanged only if the decoder reads little-endian.
TEST(CaskRecords, FieldsAreReadAtTheirOffsetsLittleEndian) {
    const auto container =
        cask::decodeContainer(RecordBytes(16).put<uint64_t>(0, 0x0102030405060708).put<uint64_t>(8, allOnes));
    ASSERT_TRUE(container);
    EXPECT_EQ(container->endpoints, 0x0102030405060708u);
    EXPECT_EQ(container->volumes, allOnes);

    // The 0xEE fill makes every byte not set here non-zero, so the zero at 24 is the only thing
    // ending the 8-character name written at 16. The backend sits at 144, the last four bytes of
    // the 149-byte record.
    const auto endpoint = cask::decodeEndpoint(RecordBytes(149, 0xEE)
                                                   .put<uint64_t>(0, 3)
                                                   .put<uint64_t>(8, 4)
                                                   .text(16, "naa.6000")
                                                   .put<uint8_t>(24, 0)
                                                   .put<uint32_t>(144, 0x0DEADEB1));
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->containers, 3u);
    EXPECT_EQ(endpoint->volumes, 4u);
    EXPECT_EQ(endpoint->name, "naa.6000");
    EXPECT_EQ(endpoint->backend, 0x0DEADEB1u);

    // The container text starts at 4 and is ended by the zero at 8. The numbers follow at 68, 72,
    // 76 and 84, so the 8-byte idle field at 76 is read from an offset that is not a multiple of
    // 8.
    const auto volume = cask::decodeVolume(RecordBytes(86, 0xEE)
                                               .put<uint32_t>(0, 4)
                                               .text(4, "sc-1")
                                               .put<uint8_t>(8, 0)
                                               .put<uint32_t>(68, 0x0DEADEB0)
                                               .put<uint32_t>(72, 0xFFFFFFFF)
                                               .put<uint64_t>(76, 0x1122334455667788)
                                               .put<uint8_t>(84, 0xA5));
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->type, 4u);
    EXPECT_EQ(volume->container, "sc-1");
    EXPECT_EQ(volume->backend, 0x0DEADEB0u);
    // An all-ones openCount checks that all 32 bits are kept and none is lost to a narrower read.
    EXPECT_EQ(volume->openCount, 0xFFFFFFFFu);
    EXPECT_EQ(volume->idle, 0x1122334455667788u);
    EXPECT_EQ(volume->unbindReady, 0xA5u);

    // The record is zero-filled, so each text ends at the byte after it: the endpoint runs from 4
    // and the secondary id from 132.
    const auto bind = cask::decodeBind(
        RecordBytes(2197).put<uint32_t>(0, 0x0BEDBAE3).text(4, "pe-1").text(132, "naa.6000:0x0001"));
    ASSERT_TRUE(bind);
    EXPECT_EQ(bind->state, 0x0BEDBAE3u);
    EXPECT_EQ(bind->endpoint, "pe-1");
    EXPECT_EQ(bind->secondaryId, "naa.6000:0x0001");
}

// Slots 0 to 120 hold 1000 plus their offset, which is 16 slots. decodeStats must return the 15
// that are not 56, in offset order. Neither 56's marker nor the 0xFF bytes from 128 to 231 may
// appear among the counters.
TEST(CaskRecords, StatisticsSkipOffset56AndEverythingFrom128) {
    // Each 8-byte slot holds its own offset, the unread ones a marker.
    RecordBytes bytes(232, 0xFF);
    for (std::size_t offset = 0; offset < 128; offset += 8) bytes.put<uint64_t>(offset, 1000 + offset);
    // This is written after the loop, so slot 56 differs from the pattern. Were it read, 0xBAD
    // would show among the counters.
    bytes.put<uint64_t>(56, 0xBAD);
    const auto stats = cask::decodeStats(bytes);
    ASSERT_TRUE(stats);
    std::vector<uint64_t> expected;
    for (std::size_t offset = 0; offset < 128; offset += 8)
        if (offset != 56) expected.push_back(1000 + offset);
    // Comparing whole vectors also checks that exactly 15 counters come back.
    EXPECT_EQ(std::vector<uint64_t>(stats->counters.begin(), stats->counters.end()), expected);
}

// The 128-character name fills offsets 16 to 143 with no zero after it, and byte 144 starts the
// backend's 0x41 bytes. The decoder must stop at the width rather than take those. The
// 64-character container likewise ends at 68, where 0x42 bytes begin.
TEST(CaskRecords, TextWithoutNulIsCutAtItsWidth) {
    const std::string name(128, 'n');
    const auto endpoint = cask::decodeEndpoint(RecordBytes(149, 0).text(16, name).put<uint32_t>(144, 0x41414141));
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->name, name);

    const std::string container(64, 'c');
    const auto volume = cask::decodeVolume(RecordBytes(86, 0).text(4, container).put<uint32_t>(68, 0x42424242));
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->container, container);

    // The secondary id runs to the record's end.
    const std::string secondary(2197 - 132, 's');
    // The endpoint's 128 'p's fill 4 to 131 and meet the secondary id directly. The 2065 's'
    // characters then reach the record's last byte, so no zero ends them.
    const auto bind = cask::decodeBind(RecordBytes(2197, 0).text(4, std::string(128, 'p')).text(132, secondary));
    ASSERT_TRUE(bind);
    EXPECT_EQ(bind->endpoint, std::string(128, 'p'));
    EXPECT_EQ(bind->secondaryId, secondary);
}

// For every record type, empty input and input one byte short are refused. The exact size and 7
// extra bytes both decode.
TEST(CaskRecords, ShortRecordsAreRefusedAndLongerOnesReadAtTheSameOffsets) {
    // Each lambda turns its decoder's optional into a bool, so all five record types share one
    // loop.
    struct Case {
        const char* what;
        std::size_t size;
        bool (*decodes)(const std::vector<uint8_t>&);
    };
    const std::vector<Case> cases{
        {"container", 16, [](const std::vector<uint8_t>& b) { return cask::decodeContainer(b).has_value(); }},
        {"endpoint", 149, [](const std::vector<uint8_t>& b) { return cask::decodeEndpoint(b).has_value(); }},
        {"volume", 86, [](const std::vector<uint8_t>& b) { return cask::decodeVolume(b).has_value(); }},
        {"bind", 2197, [](const std::vector<uint8_t>& b) { return cask::decodeBind(b).has_value(); }},
        {"statistics", 232, [](const std::vector<uint8_t>& b) { return cask::decodeStats(b).has_value(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.decodes({}));
        EXPECT_FALSE(c.decodes(std::vector<uint8_t>(c.size - 1, 0x41)));
        EXPECT_TRUE(c.decodes(std::vector<uint8_t>(c.size, 0x41)));
        EXPECT_TRUE(c.decodes(std::vector<uint8_t>(c.size + 7, 0x41)));
    }
    // This container is 8 bytes longer than 16. The 9 at offset 16 lies past the fields and must
    // not be read, and volumes comes from the zeros at 8.
    const auto longer = cask::decodeContainer(RecordBytes(24).put<uint64_t>(0, 5).put<uint64_t>(16, 9));
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->endpoints, 5u);
    EXPECT_EQ(longer->volumes, 0u);
}

}  // namespace
