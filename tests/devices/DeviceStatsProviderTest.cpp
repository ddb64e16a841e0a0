// NEXA_SCSIDeviceStats and NEXA_SCSILocalDeviceSMART through the broker.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <optional>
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
using ::testing::IsEmpty;

using nexa::test::hostName;
using nexa::test::boom;
using nexa::test::sanLun;
using nexa::test::ssd;

// The device counters in the order they are reported: the adapters' order
// without the failed-blocks-read counter.
const std::vector<std::string> deviceCounters{
    "SuccessfulCommands", "FailedCommands", "BlocksRead", "BlocksWritten", "FailedBlocksWritten",
    "ReadOperations", "FailedReadOperations", "WriteOperations", "FailedWriteOperations", "ReserveOperations",
    "FailedReserveOperations", "ReservationConflicts", "TotalCommandsSplit", "TotalPAECommands", "IssueTime",
    "IssueTimeReads", "IssueTimeWrites", "LayerTime", "LayerTimeReads", "LayerTimeWrites", "QueueTime",
    "QueueTimeReads", "QueueTimeWrites", "TotalTime", "TotalTimeReads", "TotalTimeWrites", "ActiveCommands",
    "QueuedCommands", "CurrentQueueDepth", "MaxQueueDepth", "AlignmentSplits", "MaxTransferSplits",
    "PhysicalAddressExtentSplits", "ScatterGatherSizeSplits", "ForcedCopy", "ForcedSplit", "Aborts",
    "VirtualLunResets", "AbortTasks", "LunResets", "DeviceResets", "BusResets"};

// These time properties come first in every SMART instance. The tests start their expected
// property lists from this vector.
const std::vector<std::string> timeProperties{"StatisticTime", "StartStatisticTime", "SampleInterval"};

// Returns key names in path order, so callers can check key order as well as membership.
std::vector<std::string> keyNames(const nb::Instance& instance) {
    std::vector<std::string> names;
    for (const auto& [name, value] : instance.path.keys) names.push_back(name);
    return names;
}

// The properties after the keys, in the order they came.
std::vector<std::string> ownProperties(const nb::Instance& instance) {
    std::vector<std::string> names;
    for (const auto& [name, value] : instance.properties) {
        // Null values and anything that is also a path key are skipped, so the result holds only
        // the class's own non-null properties.
        if (!value.isNull && instance.path.key(name) == nullptr) names.push_back(name);
    }
    return names;
}

class DeviceStatsProviderTest : public nexa::test::ProviderFixture {
protected:
    // A SAN LUN through hyhba1 (padded name, every counter distinct: record
    // position + 1000), a local SSD with SMART readings, and a local disk
    // without them.
    static HostBuilder host() {
        HostBuilder b;
        b.hostName(hostName);
        b.fcAdapter("hyhba1").uid("fc.1:1").driver("qlnativefc", "1.0");
        b.adapter("hyhba0", S::AdapterType::sas).uid("sas.0").driver("lsi", "1.0");
        // The trailing spaces test that InstanceID is the trimmed name. The path on the next line
        // must use the same padded name to attach to this LUN.
        auto lun = b.lun(std::string(sanLun) + "  ");
        for (std::size_t i = 0; i < S::scsiStatsFields.size(); ++i)
            lun.scsiStats().*(S::scsiStatsFields[i].member) = 1000 + i;
        b.path("hyhba1:C0:T0:L0", "hyhba1", std::string(sanLun) + "  ");
        // Flags value 7 makes all three readings valid. The arguments are index, value 34, worst
        // 52 and threshold 70.
        b.lun(ssd).local().ssd().smartParameter(S::SmartRecord::driveTemperature, 34, 52, 70, 7);
        b.path("hyhba0:C0:T0:L0", "hyhba0", ssd);
        // This local disk has no SMART parameters. The tests use it for the lookup that fails
        // because the drive does not support SMART.
        b.lun("naa.local-no-smart").local();
        return b;
    }

    static nb::ObjectPath statsPath(const std::string& className, const std::string& instanceId) {
        nb::ObjectPath path = classPath(className);
        path.keys = {{"CreationClassName", nb::Value::string(className)},
                     {"SystemCreationClassName", nb::Value::string("NEXA_HostComputerSystem")},
                     {"SystemName", nb::Value::string(hostName)},
                     {"InstanceID", nb::Value::string(instanceId)}};
        return path;
    }

    // Rebuilds the value that host() gave the named counter. A name absent from the field table
    // fails the test and returns 0.
    static uint64_t counterValue(const std::string& name) {
        for (std::size_t i = 0; i < S::scsiStatsFields.size(); ++i)
            if (S::scsiStatsFields[i].name == name) return 1000 + i;
        ADD_FAILURE() << name;
        return 0;
    }

    static std::optional<int64_t> reading(const nb::Instance& instance, const std::string& name) {
        const nb::Value* v = instance.property(name);
        if (v == nullptr || v->isNull) return std::nullopt;
        // Every SMART reading is expected as Sint64. A missing or null reading returns nullopt, so
        // callers can test absence with the same comparison.
        EXPECT_EQ(v->type, nb::CimType::Sint64) << name;
        return v->asSigned();
    }
};

TEST_F(DeviceStatsProviderTest, StatsCarryTimeAdaptersAndCountersInOrder) {
    install(host());
    // The enumeration is bracketed by two clock reads, so StatisticTime can be checked against a
    // range without a fixed clock.
    const uint64_t before = static_cast<uint64_t>(std::time(nullptr));
    const nb::Instance stats = only(enumerate("NEXA_SCSIDeviceStats"));
    const uint64_t after = static_cast<uint64_t>(std::time(nullptr));

    EXPECT_THAT(keyNames(stats),
                ElementsAre("CreationClassName", "SystemCreationClassName", "SystemName", "InstanceID"));
    EXPECT_EQ(stats.path.key("CreationClassName")->asString(), "NEXA_SCSIDeviceStats");
    // The same text as the device's DeviceID: the padded name trimmed.
    const nb::Instance device = only(enumerate("NEXA_SCSIDevice"));
    EXPECT_EQ(stats.path.key("InstanceID")->asString(), sanLun);
    // Statistics and device instances of one LUN share the same identifier text.
    EXPECT_EQ(stats.path.key("InstanceID")->asString(), device.path.key("DeviceID")->asString());

    std::vector<std::string> expected{"StatisticTime", "AdapterDeviceID"};
    expected.insert(expected.end(), deviceCounters.begin(), deviceCounters.end());
    // After StatisticTime and AdapterDeviceID, the counters follow in the order of deviceCounters.
    EXPECT_THAT(ownProperties(stats), ElementsAreArray(expected));

    const nb::Value* time = stats.property("StatisticTime");
    ASSERT_NE(time, nullptr);
    ASSERT_EQ(time->type, nb::CimType::DateTime);
    // The datetime is a timestamp, not an interval.
    EXPECT_FALSE(time->asDateTime().interval);
    // Whole seconds only: the microsecond part is always 0.
    EXPECT_EQ(time->asDateTime().micros % 1000000, 0u);
    EXPECT_GE(time->asDateTime().micros / 1000000, before);
    EXPECT_LE(time->asDateTime().micros / 1000000, after);

    const nb::Value* adapters = stats.property("AdapterDeviceID");
    ASSERT_NE(adapters, nullptr);
    ASSERT_EQ(adapters->elements().size(), 1u);
    EXPECT_EQ(adapters->elements()[0].asString(), "hyhba1");

    for (const auto& name : deviceCounters) {
        EXPECT_EQ(number(stats, name), counterValue(name)) << name;
        EXPECT_EQ(stats.property(name)->type, nb::CimType::Uint64) << name;
    }
    // The failed-blocks-read counter exists in the adapter record but is never reported.
    EXPECT_FALSE(has(stats, "FailedBlocksRead"));
    EXPECT_THAT(logs.texts(LOG_ERR), IsEmpty());
}

TEST_F(DeviceStatsProviderTest, KeyPathTakesAnyLunEnumerationOnlyAdmittedOnes) {
    install(host());
    struct Case {
        const char* className;
        const char* instanceId;
        bool listed;
        bool fetched;
    };
    // Enumeration lists only LUNs each class admits. Lookup by key fetches any existing LUN, even
    // one the class would not list, and gives NOT_FOUND only for an unknown name.
    const std::vector<Case> cases{
        {"NEXA_SCSIDeviceStats", sanLun, true, true},
        {"NEXA_SCSIDeviceStats", ssd, false, true},
        {"NEXA_SCSIDeviceStats", "naa.none", false, false},
        {"NEXA_SCSILocalDeviceSMART", ssd, true, true},
        {"NEXA_SCSILocalDeviceSMART", sanLun, false, true},
        {"NEXA_SCSILocalDeviceSMART", "naa.local-no-smart", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className) + " " + c.instanceId);
        EXPECT_EQ(find(enumerate(c.className), "InstanceID", c.instanceId) != nullptr, c.listed);
        logs.clear();
        const nb::Result result = get(statsPath(c.className, c.instanceId));
        EXPECT_EQ(result.rc, c.fetched ? CMPI_RC_OK : CMPI_RC_ERR_NOT_FOUND) << result.message;
        EXPECT_EQ(result.instances.size(), c.fetched ? 1u : 0u);
        // Both classes run the statistics producer and its texts.
        EXPECT_EQ(logs.count(LOG_DEBUG, "Loading getInstances()"), 1u);
        EXPECT_TRUE(logs.contains(LOG_DEBUG, "NEXA_SCSIDeviceStats::getInstances - filter " +
                                                 statsPath(c.className, c.instanceId).toString()));
    }
    logs.clear();
    // A wrong SystemName on the SMART class gives the same two error lines as the statistics
    // class.
    EXPECT_EQ(get(withKey(statsPath("NEXA_SCSILocalDeviceSMART", ssd), "SystemName", "esx2")).rc,
              CMPI_RC_ERR_NOT_FOUND);
    EXPECT_THAT(logs.texts(LOG_ERR),
                ElementsAre("NEXA_SCSIDeviceStats::getInstances: One of the keys or key values not provided or correct",
                            "Exception in getInstances(): Unhandled Exception"));
}

TEST_F(DeviceStatsProviderTest, StatsFailuresAreLoggedWithTheClassName) {
    struct Case {
        const char* query;
        std::string error;
        std::vector<std::string> properties;
        bool keyed;
    };
    const std::string msg = boom;
    // A GetStats failure drops the counters but keeps time and adapters. A GetPaths failure also
    // drops AdapterDeviceID. A GetName failure drops the InstanceID key but keeps every property,
    // counters included.
    const std::vector<Case> cases{
        {"GetStats", "Exception in NEXA_SCSIDeviceStats::populateObjectProperties : " + msg,
         {"StatisticTime", "AdapterDeviceID"}, true},
        {"GetPaths", "Exception in NEXA_SCSIDeviceStats::populateObjectProperties : " + msg, {"StatisticTime"}, true},
        {"GetName", "Exception in NEXA_SCSIDeviceStats::populateObjectSpecificKeys : " + msg,
         std::vector<std::string>{"StatisticTime", "AdapterDeviceID"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        install(host());
        // The fault is tied to the padded name, since that is the name the host knows this LUN by.
        nexa::faults::faults().throwOn(c.query, boom, std::string(sanLun) + "  ");
        logs.clear();
        // The admission asks for the paths, the lookup of a padded name for
        // the name: each case takes the way its query does not block.
        const bool byKey = std::string(c.query) != "GetName";
        const nb::Instance stats =
            only(byKey ? get(statsPath("NEXA_SCSIDeviceStats", sanLun)) : enumerate("NEXA_SCSIDeviceStats"));
        EXPECT_THAT(logs.texts(LOG_ERR), ElementsAre(c.error));
        // The key is missing only when the name query failed.
        EXPECT_EQ(stats.path.key("InstanceID") != nullptr, c.keyed);
        std::vector<std::string> expected = c.properties;
        // Without the key, the counters are still reported after the time and adapter properties.
        if (!c.keyed) expected.insert(expected.end(), deviceCounters.begin(), deviceCounters.end());
        EXPECT_THAT(ownProperties(stats), ElementsAreArray(expected));
    }
}

TEST_F(DeviceStatsProviderTest, SmartClassStartsAsTheStatisticsClass) {
    install(host());
    logs.clear();
    const nb::Instance smart = only(enumerate("NEXA_SCSILocalDeviceSMART"));
    std::vector<std::string> loading;
    for (const auto& line : logs.texts(LOG_DEBUG))
        if (line.rfind("Loading ", 0) == 0) loading.push_back(line);
    // The SMART class logs the loading of each of its bases in turn before its own.
    EXPECT_THAT(loading, ElementsAre("Loading NEXA_InstanceMI", "Loading NEXA_SCSIDeviceStats",
                                     "Loading NEXA_SCSILocalDeviceSMART"));
    EXPECT_THAT(keyNames(smart),
                ElementsAre("CreationClassName", "SystemCreationClassName", "SystemName", "InstanceID"));
    EXPECT_EQ(smart.path.key("CreationClassName")->asString(), "NEXA_SCSILocalDeviceSMART");
    // Paired with the local device whose DeviceID is this InstanceID.
    const nb::Result locals = enumerate("NEXA_SCSILocalDevice");
    const nb::Instance* local = find(locals, "DeviceID", ssd);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(smart.path.key("InstanceID")->asString(), local->path.key("DeviceID")->asString());
    // Both interval properties are always Sint32 zero.
    for (const char* zero : {"StartStatisticTime", "SampleInterval"}) {
        const nb::Value* v = smart.property(zero);
        ASSERT_NE(v, nullptr) << zero;
        EXPECT_EQ(v->type, nb::CimType::Sint32) << zero;
        EXPECT_EQ(v->asSigned(), 0) << zero;
    }
    EXPECT_EQ(smart.property("StatisticTime")->type, nb::CimType::DateTime);
    // The reading order is Value, Threshold, Worst, which differs from the builder's argument
    // order of value, worst, threshold.
    EXPECT_THAT(ownProperties(smart), ElementsAre("StatisticTime", "StartStatisticTime", "SampleInterval",
                                                  "DriveTemperature.Value", "DriveTemperature.Threshold",
                                                  "DriveTemperature.Worst"));
    EXPECT_EQ(reading(smart, "DriveTemperature.Value"), 34);
    EXPECT_EQ(reading(smart, "DriveTemperature.Worst"), 52);
    EXPECT_EQ(reading(smart, "DriveTemperature.Threshold"), 70);
}

TEST_F(DeviceStatsProviderTest, ValidityFlagsChooseTheReadings) {
    struct Case {
        uint8_t flags;
        std::vector<std::string> readings;
    };
    // Bit 0 selects Value, bit 1 Worst and bit 2 Threshold, and higher bits are ignored. 8 sets
    // only bit 3 and gives nothing. 0xF9 is 11111001, whose low three bits are 001, so only Value
    // appears.
    const std::vector<Case> cases{
        {0, {}},
        {1, {".Value"}},
        {2, {".Worst"}},
        {4, {".Threshold"}},
        {5, {".Value", ".Threshold"}},
        {7, {".Value", ".Threshold", ".Worst"}},
        {8, {}},
        {0xF9, {".Value"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.flags));
        HostBuilder b;
        b.hostName(hostName);
        // The extreme int64 values check that the readings pass through unchanged.
        b.lun(ssd).local().smartParameter(S::SmartRecord::poweronHours, -21432, INT64_MIN, INT64_MAX, c.flags);
        install(b);
        const nb::Instance smart = only(enumerate("NEXA_SCSILocalDeviceSMART"));
        std::vector<std::string> expected = timeProperties;
        for (const auto& suffix : c.readings) expected.push_back("PoweronHours" + suffix);
        EXPECT_THAT(ownProperties(smart), ElementsAreArray(expected));
        // Each reading is compared only when the flags produced it.
        if (has(smart, "PoweronHours.Value")) {
            EXPECT_EQ(reading(smart, "PoweronHours.Value"), -21432);
        }
        if (has(smart, "PoweronHours.Worst")) {
            EXPECT_EQ(reading(smart, "PoweronHours.Worst"), INT64_MIN);
        }
        if (has(smart, "PoweronHours.Threshold")) {
            EXPECT_EQ(reading(smart, "PoweronHours.Threshold"), INT64_MAX);
        }
    }
}

TEST_F(DeviceStatsProviderTest, EntriesAreNamedByTheirPosition) {
    struct Entry {
        std::size_t index;
        int64_t value, worst, threshold;
        uint8_t flags;
    };
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::vector<std::string> properties;
        std::vector<std::pair<std::string, int64_t>> values;
    };
    // Indexes 0, 1, 8 and 12 have names of their own, and 13 through 18 all share
    // InvalidParameter. When a later entry reuses a name, it overwrites only the readings its
    // flags mark: entry 17 with flags 1 replaces Value 11 with 21 and leaves Threshold 13 and
    // Worst 12. A zero reading with its flag set is still reported.
    const std::vector<Case> cases{
        {"only entries 0 and 8",
         {{0, 0, 0, 0, 1}, {8, 34, 52, 70, 7}},
         {"HealthStatus.Value", "DriveTemperature.Value", "DriveTemperature.Threshold", "DriveTemperature.Worst"},
         {{"HealthStatus.Value", 0}, {"DriveTemperature.Value", 34}}},
        {"first and last named entries",
         {{1, 97, 96, 10, 7}, {12, 3, 0, 0, 1}},
         {"MediaWearoutIndicator.Value", "MediaWearoutIndicator.Threshold", "MediaWearoutIndicator.Worst",
          "InitialBadBlockCount.Value"},
         {{"MediaWearoutIndicator.Worst", 96}, {"InitialBadBlockCount.Value", 3}}},
        {"entry 13, the first without a name of its own",
         {{13, 31, 32, 33, 7}},
         {"InvalidParameter.Value", "InvalidParameter.Threshold", "InvalidParameter.Worst"},
         {{"InvalidParameter.Value", 31}, {"InvalidParameter.Threshold", 33}, {"InvalidParameter.Worst", 32}}},
        {"entries 12 and 13 keep their own names",
         {{12, 3, 0, 0, 1}, {13, 31, 32, 33, 1}},
         {"InitialBadBlockCount.Value", "InvalidParameter.Value"},
         {{"InitialBadBlockCount.Value", 3}, {"InvalidParameter.Value", 31}}},
        {"entry 15",
         {{15, 11, 12, 13, 7}},
         {"InvalidParameter.Value", "InvalidParameter.Threshold", "InvalidParameter.Worst"},
         {{"InvalidParameter.Value", 11}, {"InvalidParameter.Threshold", 13}, {"InvalidParameter.Worst", 12}}},
        {"entries 15 and 17: the later one overwrites",
         {{15, 11, 12, 13, 7}, {17, 21, 22, 23, 1}},
         {"InvalidParameter.Value", "InvalidParameter.Threshold", "InvalidParameter.Worst"},
         {{"InvalidParameter.Value", 21}, {"InvalidParameter.Threshold", 13}, {"InvalidParameter.Worst", 12}}},
        {"last entry", {{18, -5, 0, 0, 1}}, {"InvalidParameter.Value"}, {{"InvalidParameter.Value", -5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostBuilder b;
        b.hostName(hostName);
        auto lun = b.lun(ssd).local();
        for (const Entry& e : c.entries) lun.smartParameter(e.index, e.value, e.worst, e.threshold, e.flags);
        install(b);
        const nb::Instance smart = only(enumerate("NEXA_SCSILocalDeviceSMART"));
        std::vector<std::string> expected = timeProperties;
        expected.insert(expected.end(), c.properties.begin(), c.properties.end());
        EXPECT_THAT(ownProperties(smart), ElementsAreArray(expected));
        // Only the listed readings are compared. The property list above already fixed which
        // readings exist.
        for (const auto& [name, value] : c.values) EXPECT_EQ(reading(smart, name), value) << name;
    }
}

TEST_F(DeviceStatsProviderTest, UnreadableSmartDataHidesTheDriveButNotItsInstance) {
    install(host());
    // A throwing SMART query keeps the drive out, silently.
    nexa::faults::faults().throwOn("GetSmartData", boom, ssd);
    logs.clear();
    const nb::Result listed = enumerate("NEXA_SCSILocalDeviceSMART");
    EXPECT_TRUE(listed.ok()) << listed.message;
    // The listing still succeeds, but the drive with the failing query is left out.
    EXPECT_THAT(listed.instances, IsEmpty());
    EXPECT_THAT(logs.texts(LOG_ERR), IsEmpty());
    // No log line at any level carries the thrown text.
    for (const auto& line : logs.lines()) EXPECT_EQ(line.text.find(boom), std::string::npos) << line.text;

    // Asked by key, a drive without SMART data still gives its time properties.
    nexa::faults::faults().clear();
    logs.clear();
    // This drive has no SMART data. Asked by key, it still yields an instance with only the time
    // properties, and logs one error saying SMART is unsupported.
    const nb::Instance smart = only(get(statsPath("NEXA_SCSILocalDeviceSMART", "naa.local-no-smart")));
    EXPECT_THAT(ownProperties(smart), ElementsAreArray(timeProperties));
    EXPECT_THAT(logs.texts(LOG_ERR), ElementsAre("Exception in populateDeviceProperties()) : "
                                                 "Device naa.local-no-smart does not support SMART"));
}

// OpenPegasus drops every property the schema does not declare, with a
// warning for each: the dotted readings are not sent to it. Its clients see
// what they saw before.
TEST_F(DeviceStatsProviderTest, ReadingsAreNotSentToABrokerThatDropsUndeclaredProperties) {
    struct Case {
        const char* brokerName;
        bool readings;
    };
    // Only the first broker name gets the dotted readings. The other two names are the brokers
    // that drop undeclared properties.
    const Case cases[] = {{"nexa embedded broker", true}, {"Pegasus", false}, {"OpenPegasus", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brokerName);
        nb::BrokerOptions options;
        options.brokerName = c.brokerName;
        // The broker restarts with this case's name before the host is installed. The provider
        // therefore reads the name while each case's enumeration runs.
        startBroker(options);
        install(host());
        logs.clear();
        const nb::Instance smart = only(enumerate("NEXA_SCSILocalDeviceSMART"));
        std::vector<std::string> expected = timeProperties;
        if (c.readings) {
            for (const char* suffix : {".Value", ".Threshold", ".Worst"})
                expected.push_back(std::string("DriveTemperature") + suffix);
        }
        EXPECT_THAT(ownProperties(smart), ElementsAreArray(expected));
        // Withholding the readings leaves the keys, the InstanceID value and the time properties
        // unchanged.
        EXPECT_EQ(keyNames(smart),
                  (std::vector<std::string>{"CreationClassName", "SystemCreationClassName", "SystemName", "InstanceID"}));
        EXPECT_EQ(smart.path.key("InstanceID")->asString(), ssd);
        EXPECT_EQ(*smart.property("StartStatisticTime"), nb::Value::signedInt(nb::CimType::Sint32, 0));
        EXPECT_THAT(logs.texts(LOG_ERR), IsEmpty());
        // The drive's instance by key answers alike.
        const nb::Instance byKey = only(get(statsPath("NEXA_SCSILocalDeviceSMART", ssd)));
        EXPECT_THAT(ownProperties(byKey), ElementsAreArray(expected));
    }
}

}  // namespace
