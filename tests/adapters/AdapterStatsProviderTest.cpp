// NEXA_FCAdapterStats and NEXA_FCoEAdapterStats through the broker.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/ProviderFixture.h"
#include "tests/support/TestNames.h"

namespace {

namespace nb = nexa::broker;
namespace S = HostCtl::Storage;
using nexa::sim::HostBuilder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using nexa::test::hostName;
using nexa::test::boom;
using nexa::test::allOnes;

// Checks the FC and FCoE statistics classes through the broker. Each instance is keyed by adapter
// name and UID and carries the collection time, then the SCSI counters in the order listed here,
// then the port record of its own kind in field-table order. fillCounters gives every counter a
// distinct value derived from its position, so scsiValue and fixed offsets predict each property.
// Other tests inject faults by query name to show which counters each guarded region loses, and
// show that all-ones marks six FC counters absent.
const std::vector<std::string> scsiCounters{
    "SuccessfulCommands", "FailedCommands", "BlocksRead", "FailedBlocksRead", "BlocksWritten",
    "FailedBlocksWritten", "ReadOperations", "FailedReadOperations", "WriteOperations", "FailedWriteOperations",
    "ReserveOperations", "FailedReserveOperations", "ReservationConflicts", "TotalCommandsSplit",
    "TotalPAECommands", "IssueTime", "IssueTimeReads", "IssueTimeWrites", "LayerTime", "LayerTimeReads",
    "LayerTimeWrites", "QueueTime", "QueueTimeReads", "QueueTimeWrites", "TotalTime", "TotalTimeReads",
    "TotalTimeWrites", "ActiveCommands", "QueuedCommands", "CurrentQueueDepth", "MaxQueueDepth",
    "AlignmentSplits", "MaxTransferSplits", "PhysicalAddressExtentSplits", "ScatterGatherSizeSplits",
    "ForcedCopy", "ForcedSplit", "Aborts", "VirtualLunResets", "AbortTasks", "LunResets", "DeviceResets",
    "BusResets"};

class AdapterStatsProviderTest : public nexa::test::ProviderFixture {
protected:
    // Every counter of an adapter distinct: record position + base.
    static void fillCounters(nexa::sim::AdapterBuilder a, uint64_t base) {
        // SCSI counter i holds base+i, FC port field i holds base+100+i, and FCoE port field i
        // holds base+200+i. With base 1000, for example, the third FC port field holds 1102.
        // Fields are written through the member pointers of the field tables.
        for (std::size_t i = 0; i < S::scsiStatsFields.size(); ++i)
            a.scsiStats().*(S::scsiStatsFields[i].member) = base + i;
        for (std::size_t i = 0; i < S::fcPortStatsFields.size(); ++i)
            a.fcPortStats().*(S::fcPortStatsFields[i].member) = base + 100 + i;
        for (std::size_t i = 0; i < S::fcoePortStatsFields.size(); ++i)
            a.fcoePortStats().*(S::fcoePortStatsFields[i].member) = base + 200 + i;
    }

    // hyhba2 is FC with base 1000 and a padded UID, and hyhba40 is FCoE with base 5000. A nonzero
    // fcLipCount replaces the FC lipCount after the fill.
    void installHost(uint64_t fcLipCount = 0) {
        HostBuilder b;
        b.hostName(hostName);
        auto fc = b.fcAdapter("hyhba2").uid("fc.2000:1000  ").driver("qlnativefc", "1.0");
        fillCounters(fc, 1000);
        if (fcLipCount != 0) fc.fcPortStats().lipCount = fcLipCount;
        fillCounters(b.fcoeAdapter("hyhba40").uid("fcoe.3000:4000").driver("bnx2fc", "1.0"), 5000);
        install(b);
    }

    // Inverts fillCounters for one SCSI counter by finding its position in the field table. An
    // unknown name records a test failure and returns 0.
    static uint64_t scsiValue(const std::string& name, uint64_t base) {
        for (std::size_t i = 0; i < S::scsiStatsFields.size(); ++i)
            if (S::scsiStatsFields[i].name == name) return base + i;
        ADD_FAILURE() << name;
        return 0;
    }
};

TEST_F(AdapterStatsProviderTest, FcStatsCarryKeysTimeAndCountersInOrder) {
    installHost();
    // Seconds taken before and after the enumeration bound the StatisticTime checked below.
    const uint64_t before = static_cast<uint64_t>(std::time(nullptr));
    const nb::Result result = enumerate("NEXA_FCAdapterStats");
    const uint64_t after = static_cast<uint64_t>(std::time(nullptr));
    const nb::Instance& stats = only(result);

    std::vector<std::string> keyNames;
    for (const auto& [name, value] : stats.path.keys) keyNames.push_back(name);
    EXPECT_THAT(keyNames,
                ElementsAre("CreationClassName", "SystemCreationClassName", "SystemName", "InstanceID", "AdapterUid"));
    EXPECT_EQ(stats.path.key("CreationClassName")->asString(), "NEXA_FCAdapterStats");
    EXPECT_EQ(stats.path.key("InstanceID")->asString(), "hyhba2");
    // The key UID is trimmed of the padding installHost gives it.
    EXPECT_EQ(stats.path.key("AdapterUid")->asString(), "fc.2000:1000");

    const nb::Value* time = stats.property("StatisticTime");
    ASSERT_NE(time, nullptr);
    ASSERT_EQ(time->type, nb::CimType::DateTime);
    EXPECT_FALSE(time->asDateTime().interval);
    // StatisticTime is an absolute time in whole seconds, so its microseconds part is zero.
    EXPECT_EQ(time->asDateTime().micros % 1000000, 0u);
    EXPECT_GE(time->asDateTime().micros / 1000000, before);
    EXPECT_LE(time->asDateTime().micros / 1000000, after);

    // Expected order: the five keys, StatisticTime, the SCSI counters, then the FC port fields in
    // table order.
    std::vector<std::string> expected{"CreationClassName", "SystemCreationClassName", "SystemName", "InstanceID",
                                      "AdapterUid", "StatisticTime"};
    expected.insert(expected.end(), scsiCounters.begin(), scsiCounters.end());
    for (const auto& field : S::fcPortStatsFields) expected.emplace_back(field.name);
    EXPECT_THAT(propertyNames(stats), ElementsAreArray(expected));

    for (const auto& name : scsiCounters) {
        EXPECT_EQ(number(stats, name), scsiValue(name, 1000)) << name;
        EXPECT_EQ(stats.property(name)->type, nb::CimType::Uint64) << name;
    }
    for (std::size_t i = 0; i < S::fcPortStatsFields.size(); ++i) {
        const std::string name(S::fcPortStatsFields[i].name);
        // FC port field i holds 1100+i, since the base is 1000.
        EXPECT_EQ(number(stats, name), 1100 + i) << name;
        EXPECT_EQ(stats.property(name)->type, nb::CimType::Uint64);
    }
    EXPECT_THAT(logs.texts(LOG_ERR), ElementsAre());
}

TEST_F(AdapterStatsProviderTest, FcoeStatsReportThePortRecordInOrder) {
    installHost();
    const nb::Instance& stats = only(enumerate("NEXA_FCoEAdapterStats"));
    EXPECT_EQ(stats.path.key("InstanceID")->asString(), "hyhba40");
    EXPECT_EQ(stats.path.key("AdapterUid")->asString(), "fcoe.3000:4000");
    const auto names = propertyNames(stats);
    std::vector<std::string> port;
    for (const auto& field : S::fcoePortStatsFields) port.emplace_back(field.name);
    ASSERT_GE(names.size(), port.size());
    // The FCoE port record ends the property list. Its base is 5000, so field i holds 5200+i.
    EXPECT_EQ(std::vector<std::string>(names.end() - static_cast<long>(port.size()), names.end()), port);
    for (std::size_t i = 0; i < port.size(); ++i) EXPECT_EQ(number(stats, port[i]), 5200 + i) << port[i];
    EXPECT_EQ(number(stats, "SuccessfulCommands"), scsiValue("SuccessfulCommands", 5000));
}

TEST_F(AdapterStatsProviderTest, AllOnesMeansAbsentForSixFcCountersOnly) {
    HostBuilder b;
    b.hostName(hostName);
    auto fc = b.fcAdapter("hyhba2").uid("fc.2000:1000").driver("qlnativefc", "1.0");
    // Every port field of both adapters is set to all ones.
    for (const auto& field : S::fcPortStatsFields) fc.fcPortStats().*(field.member) = allOnes;
    auto fcoe = b.fcoeAdapter("hyhba40").uid("fcoe.3000:4000").driver("bnx2fc", "1.0");
    for (const auto& field : S::fcoePortStatsFields) fcoe.fcoePortStats().*(field.member) = allOnes;
    install(b);

    const nb::Instance& fcStats = only(enumerate("NEXA_FCAdapterStats"));
    const std::vector<std::string> unavailable{"LipCount",      "ErrorFrames",    "DumpedFrames",
                                               "InputRequests", "OutputRequests", "ControlRequests"};
    for (const auto& field : S::fcPortStatsFields) {
        const std::string name(field.name);
        const bool dropped = std::find(unavailable.begin(), unavailable.end(), name) != unavailable.end();
        // The six listed FC counters are dropped when all ones; every other FC field, and every
        // FCoE field, reports the value as it is.
        EXPECT_EQ(number(fcStats, name), dropped ? std::nullopt : std::optional<uint64_t>(allOnes)) << name;
    }

    const nb::Instance& fcoeStats = only(enumerate("NEXA_FCoEAdapterStats"));
    for (const auto& field : S::fcoePortStatsFields) {
        EXPECT_EQ(number(fcoeStats, std::string(field.name)), allOnes) << field.name;
    }
}

TEST_F(AdapterStatsProviderTest, GetInstanceSelectsByInstanceIdOnly) {
    installHost();
    const nb::ObjectPath fcPath = onlyPath("NEXA_FCAdapterStats");
    const nb::ObjectPath fcoePath = onlyPath("NEXA_FCoEAdapterStats");
    std::string shouting = hostName;
    // Casting to unsigned char keeps toupper defined for every byte.
    for (char& c : shouting) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const char* what;
        nb::ObjectPath path;
        std::size_t found;
    };
    // AdapterUid is not compared, so a wrong one still finds the adapter. SystemName and
    // CreationClassName match regardless of case. An InstanceID of the other kind, or an unknown
    // one, gives NOT_FOUND without any error line.
    const std::vector<Case> cases{
        {"own adapter", fcPath, 1},
        {"wrong AdapterUid", withKey(fcPath, "AdapterUid", "fc.dead:beef"), 1},
        {"FCoE adapter's InstanceID", withKey(fcPath, "InstanceID", "hyhba40"), 0},
        {"unknown adapter", withKey(fcPath, "InstanceID", "hyhba9"), 0},
        {"fixed keys in another letter case",
         withKey(withKey(fcPath, "SystemName", shouting), "CreationClassName", "nexa_fcadapterstats"), 1},
        {"FC adapter's InstanceID on the FCoE class", withKey(fcoePath, "InstanceID", "hyhba2"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logs.clear();
        const nb::Result result = get(c.path);
        EXPECT_EQ(result.rc, c.found != 0 ? CMPI_RC_OK : CMPI_RC_ERR_NOT_FOUND) << result.message;
        EXPECT_EQ(result.instances.size(), c.found);
        EXPECT_THAT(logs.texts(LOG_ERR), ElementsAre());
    }
}

TEST_F(AdapterStatsProviderTest, HostLibraryFailureEndsOnlyItsGuardedRegion) {
    struct Case {
        const char* className;
        const char* query;
        std::string line;
        std::vector<std::string> present, absent;
    };
    const std::string msg = boom;
    // A failed SCSI read keeps StatisticTime but loses the SCSI and port counters after it. A
    // failed port read keeps the SCSI counters and loses only the port record.
    const std::vector<Case> cases{
        {"NEXA_FCAdapterStats", "GetStats", "Exception in populateObjectProperties() : " + msg, {"StatisticTime"},
         {"SuccessfulCommands", "TxFrames"}},
        {"NEXA_FCAdapterStats", "GetFcPortStats", "Exception in populateObjectSpecificProperties() : " + msg,
         {"StatisticTime", "BusResets"}, {"TxFrames"}},
        {"NEXA_FCoEAdapterStats", "GetFcoePortStats", "Exception in populateObjectSpecificProperties() : " + msg,
         {"BusResets"}, {"TxFrames", "ControlRequests"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // Each case installs the host again before setting its fault, and clears the logs after
        // both.
        installHost();
        nexa::faults::faults().throwOn(c.query, boom);
        logs.clear();
        const nb::Instance& stats = only(enumerate(c.className));
        EXPECT_THAT(logs.texts(LOG_ERR), ElementsAre(c.line));
        for (const auto& name : c.present) EXPECT_TRUE(has(stats, name)) << name;
        for (const auto& name : c.absent) EXPECT_FALSE(has(stats, name)) << name;
    }
}

TEST_F(AdapterStatsProviderTest, FailedKeyLeavesThePathWithoutAdapterUid) {
    installHost();
    // The UID read behind the AdapterUid key fails for hyhba2, while InstanceID stays in the path.
    nexa::faults::faults().throwOn("GetUid", boom, "hyhba2");
    const nb::Result result = enumerateNames("NEXA_FCAdapterStats");
    EXPECT_THAT(logs.texts(LOG_ERR), ElementsAre(std::string("Exception in populateObjectSpecificKeys() : ") + boom));
    // The instance still goes out, its path without "AdapterUid".
    ASSERT_TRUE(result.ok()) << result.message;
    ASSERT_EQ(result.paths.size(), 1u);
    EXPECT_NE(result.paths[0].key("InstanceID"), nullptr);
    EXPECT_EQ(result.paths[0].key("AdapterUid"), nullptr);
}

}  // namespace
