// NEXA_SCSIPathStats through the broker.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "PathFixture.h"
#include "tests/support/TestNames.h"

namespace {

namespace nb = nexa::broker;
namespace S = HostCtl::Storage;
using nexa::sim::HostBuilder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using nexa::test::boom;

// The counters in the order they are reported: the devices' order.
const std::vector<std::string> pathCounters{
    "SuccessfulCommands", "FailedCommands", "BlocksRead", "BlocksWritten", "FailedBlocksWritten",
    "ReadOperations", "FailedReadOperations", "WriteOperations", "FailedWriteOperations", "ReserveOperations",
    "FailedReserveOperations", "ReservationConflicts", "TotalCommandsSplit", "TotalPAECommands", "IssueTime",
    "IssueTimeReads", "IssueTimeWrites", "LayerTime", "LayerTimeReads", "LayerTimeWrites", "QueueTime",
    "QueueTimeReads", "QueueTimeWrites", "TotalTime", "TotalTimeReads", "TotalTimeWrites", "ActiveCommands",
    "QueuedCommands", "CurrentQueueDepth", "MaxQueueDepth", "AlignmentSplits", "MaxTransferSplits",
    "PhysicalAddressExtentSplits", "ScatterGatherSizeSplits", "ForcedCopy", "ForcedSplit", "Aborts",
    "VirtualLunResets", "AbortTasks", "LunResets", "DeviceResets", "BusResets"};

// Properties that lead every stats instance in reported order; they stay even when the device is
// gone, but a path with no transport also loses the two transport details (the hyhba3 case).
const std::vector<std::string> identifying{"StatisticTime", "AdapterIdentifier", "TargetIdentifier",
                                           "AdapterTransportDetails", "TargetTransportDetails"};

// Properties filled from the device the path leads to; they come between the identifying
// properties and the counters, and they are absent in the cases whose expected lists leave them
// out.
const std::vector<std::string> ofTheDevice{"Device", "DeviceDisplayName", "Adapter", "ChannelID", "TargetID",
                                           "LunID",  "Plugin",            "State",   "MaxIOSize"};

// Concatenates the lists in the order given, so the expected property order follows the argument
// order; for example, joined({{"a"}, {"b", "c"}}) gives a, b, c.
std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class PathStatsProviderTest : public nexa::test::PathFixture {
protected:
    // The host with a path through hyhba2 whose counters are all distinct
    // (record position + 1000) and whose texts are padded.
    static HostBuilder statsHost() {
        HostBuilder b = host();
        // Each text here ends in blanks; the first test expects them trimmed in the reported
        // strings.
        auto path = b.path("hyhba2:C0:T7:L3", "hyhba2", sanLun)
                        .identifiers("fc.20000000c9a1b2c4:10000000c9a1b2c4 ", "fc.50060160882:50060161882  ")
                        .transport(S::PathTransportType::fibreChannel, "WWPN: 10:00  ", "WWPN: 50:06  ")
                        .state("standby  ");
        path.model().maxIoSize = 524288;
        // Sets every SCSI stats field through its member pointer, giving the field at position i
        // the value 1000 + i: field 0 is 1000 and field 5 is 1005. Because every value is
        // distinct, a counter reported under the wrong name cannot match.
        for (std::size_t i = 0; i < S::scsiStatsFields.size(); ++i)
            path.scsiStats().*(S::scsiStatsFields[i].member) = 1000 + i;
        return b;
    }

    // Mirrors the numbering in statsHost by finding the name's position in scsiStatsFields; an
    // unknown name fails the test and yields 0.
    static uint64_t counterValue(const std::string& name) {
        for (std::size_t i = 0; i < S::scsiStatsFields.size(); ++i)
            if (S::scsiStatsFields[i].name == name) return 1000 + i;
        ADD_FAILURE() << name;
        return 0;
    }
};

TEST_F(PathStatsProviderTest, StatsCarryKeysTimeIdentityAndCountersInOrder) {
    install(statsHost());
    // The InstanceID is the device name, a dash, then the path name.
    const std::string key = sanLun + "-hyhba2:C0:T7:L3";
    // The enumeration is bracketed by wall-clock seconds; StatisticTime must fall between before
    // and after.
    const uint64_t before = static_cast<uint64_t>(std::time(nullptr));
    const nb::Result listed = enumerate("NEXA_SCSIPathStats");
    const uint64_t after = static_cast<uint64_t>(std::time(nullptr));
    const nb::Instance* stats = find(listed, "InstanceID", key);
    ASSERT_NE(stats, nullptr);

    EXPECT_THAT(keyNames(*stats),
                ElementsAre("CreationClassName", "SystemCreationClassName", "SystemName", "InstanceID"));
    EXPECT_EQ(stats->path.key("CreationClassName")->asString(), "NEXA_SCSIPathStats");
    // The path's DeviceID, character for character.
    EXPECT_NE(find(enumerate("NEXA_SCSIPath"), "DeviceID", key), nullptr);

    // The whole own property list is checked in order: identifying, then device, then counters.
    EXPECT_THAT(ownProperties(*stats), ElementsAreArray(joined({identifying, ofTheDevice, pathCounters})));
    const nb::Value* time = stats->property("StatisticTime");
    ASSERT_NE(time, nullptr);
    ASSERT_EQ(time->type, nb::CimType::DateTime);
    // An absolute timestamp rather than an interval, with whole seconds only, so micros is a
    // multiple of 1000000.
    EXPECT_FALSE(time->asDateTime().interval);
    EXPECT_EQ(time->asDateTime().micros % 1000000, 0u);
    EXPECT_GE(time->asDateTime().micros / 1000000, before);
    EXPECT_LE(time->asDateTime().micros / 1000000, after);

    struct Expected {
        const char* name;
        nb::CimType type;
        std::optional<std::string> text;
        std::optional<uint64_t> number;
    };
    // Texts are the padded statsHost values with the trailing blanks removed; ChannelID, TargetID
    // and LunID (0, 7, 3) match C0:T7:L3 in the path name.
    const std::vector<Expected> expected{
        {"AdapterIdentifier", nb::CimType::String, "fc.20000000c9a1b2c4:10000000c9a1b2c4", {}},
        {"TargetIdentifier", nb::CimType::String, "fc.50060160882:50060161882", {}},
        {"AdapterTransportDetails", nb::CimType::String, "WWPN: 10:00", {}},
        {"TargetTransportDetails", nb::CimType::String, "WWPN: 50:06", {}},
        {"Device", nb::CimType::String, "naa.600a0b80001", {}},
        {"DeviceDisplayName", nb::CimType::String, "NETAPP Fibre Channel Disk", {}},
        {"Adapter", nb::CimType::String, "hyhba2", {}},
        {"ChannelID", nb::CimType::Uint32, {}, 0},
        {"TargetID", nb::CimType::Uint32, {}, 7},
        {"LunID", nb::CimType::Uint32, {}, 3},
        {"Plugin", nb::CimType::String, "NMP", {}},
        {"State", nb::CimType::String, "standby", {}},
        {"MaxIOSize", nb::CimType::Uint64, {}, 524288},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const nb::Value* v = stats->property(e.name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, e.type);
        // Only the optional that the case sets is compared, so string and number properties share
        // one table.
        if (e.text) {
            EXPECT_EQ(text(*stats, e.name), e.text);
        }
        if (e.number) {
            EXPECT_EQ(number(*stats, e.name), e.number);
        }
    }
    // Every counter must be a Uint64 and carry the value statsHost gave its field.
    for (const auto& name : pathCounters) {
        EXPECT_EQ(number(*stats, name), counterValue(name)) << name;
        EXPECT_EQ(stats->property(name)->type, nb::CimType::Uint64) << name;
    }
    // FailedBlocksWritten is a counter, but no FailedBlocksRead is reported.
    EXPECT_FALSE(has(*stats, "FailedBlocksRead"));
    // No error may be logged on the successful path.
    EXPECT_THAT(reported(), IsEmpty());
}

TEST_F(PathStatsProviderTest, WithoutDeviceOnlyTheIdentifyingPropertiesAndCounters) {
    HostBuilder b = statsHost();
    // Both added paths lead to naa.gone; the expected lists below show that their stats carry no
    // device properties.
    b.path("hyhba1:C0:T9:L8", "hyhba1", "naa.gone").identifiers("fc.a:b", "fc.c:d");
    // Without transport, the expected list for hyhba3 drops AdapterTransportDetails and
    // TargetTransportDetails.
    b.path("hyhba3:C0:T9:L9", "hyhba3", "naa.gone").noTransport();
    install(b);
    struct Case {
        std::string key;
        std::vector<std::string> properties;
    };
    const std::vector<Case> cases{
        {"-hyhba1:C0:T9:L8", joined({identifying, pathCounters})},
        {"-hyhba3:C0:T9:L9", joined({{"StatisticTime", "AdapterIdentifier", "TargetIdentifier"}, pathCounters})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const nb::Result listed = enumerate("NEXA_SCSIPathStats");
        const nb::Instance* stats = find(listed, "InstanceID", c.key);
        ASSERT_NE(stats, nullptr);
        EXPECT_THAT(ownProperties(*stats), ElementsAreArray(c.properties));
        // The path class reports the adapter and the numbers of the same path.
        const nb::Instance path = only(get(pathOf("NEXA_SCSIPath", c.key)));
        EXPECT_TRUE(has(path, "Adapter"));
        EXPECT_TRUE(has(path, "MaxIOSize"));
        // Getting the stats by object path must return exactly the case's key as its InstanceID.
        EXPECT_THAT(ownKeys(get(pathOf("NEXA_SCSIPathStats", c.key)), "NEXA_SCSIPathStats"), ElementsAre(c.key));
    }
    EXPECT_THAT(reported(), IsEmpty());
}

TEST_F(PathStatsProviderTest, FillFailureKeepsWhatWasSet) {
    struct Case {
        const char* query;
        std::string object;
        std::vector<std::string> properties;
    };
    // Each case makes one query throw boom for one object, and the instance keeps only the
    // properties set before the throw. A GetStats failure loses every counter; a GetDisplayName
    // failure on the padded device name leaves the identifying properties and Device; a
    // GetTargetIdentifier failure leaves only StatisticTime and AdapterIdentifier.
    const std::vector<Case> cases{
        {"GetStats", "hyhba2:C0:T7:L3", joined({identifying, ofTheDevice})},
        {"GetDisplayName", "naa.600a0b80001  ", joined({identifying, {"Device"}})},
        {"GetTargetIdentifier", "hyhba2:C0:T7:L3", {"StatisticTime", "AdapterIdentifier"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // The host is installed again for each case before the fault is armed.
        install(statsHost());
        nexa::faults::faults().throwOn(c.query, boom, c.object);
        // Clearing the logs means reported() holds only what this case's get produced.
        logs.clear();
        const nb::Instance stats = only(get(pathOf("NEXA_SCSIPathStats", sanLun + "-hyhba2:C0:T7:L3")));
        EXPECT_THAT(ownProperties(stats), ElementsAreArray(c.properties));
        // No blank before the colon in this class's line.
        const std::string error = "err: Exception in NEXA_SCSIPathStats::populateObjectProperties: ";
        // Exactly one error line is logged: the fixed prefix followed by the thrown text.
        EXPECT_THAT(reported(), ElementsAre(error + boom));
    }
}

}  // namespace
