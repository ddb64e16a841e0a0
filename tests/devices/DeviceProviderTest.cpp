// NEXA_SCSIDevice and NEXA_SCSILocalDevice through the broker, on simulated hosts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/HostLoader.h"
#include "tests/support/ProviderFixture.h"
#include "tests/support/TestNames.h"

namespace {

namespace nb = nexa::broker;
using nexa::sim::HostBuilder;
using nexa::sim::LunBuilder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using nexa::test::hostName;
using nexa::test::boom;
using nexa::test::sanLun;

// Collects a string-array property as a vector. A missing or null property gives an empty vector,
// so callers can compare the no-adapter case with an empty ElementsAre(). The array and String
// type checks run only when a value is present, so an absent property never fails the test here.
std::vector<std::string> texts(const nb::Instance& instance, const std::string& name) {
    std::vector<std::string> values;
    const nb::Value* v = instance.property(name);
    if (v == nullptr || v->isNull) return values;
    EXPECT_TRUE(v->isArray) << name;
    EXPECT_EQ(v->type, nb::CimType::String) << name;
    for (const auto& e : v->elements()) values.push_back(e.asString());
    return values;
}

class DeviceProviderTest : public nexa::test::ProviderFixture {
protected:
    // A host with two FC adapters and a local SAS adapter.
    static HostBuilder adapters() {
        // hyhba1 and hyhba2 are FC adapters and hyhba0 is the SAS adapter. Later tests place paths
        // on hyhba0 to change how a LUN is classed, so the adapter types matter as well as the
        // names.
        HostBuilder b;
        b.hostName(hostName);
        b.fcAdapter("hyhba1").uid("fc.1:1").driver("qlnativefc", "1.0");
        b.fcAdapter("hyhba2").uid("fc.2:2").driver("qlnativefc", "1.0");
        b.adapter("hyhba0", HostCtl::Storage::AdapterType::sas).uid("sas.0").driver("lsi", "1.0");
        return b;
    }

    // A SAN LUN reached through hyhba1.
    static LunBuilder sanDisk(HostBuilder& b, const std::string& name) {
        auto lun = b.lun(name);
        // luns.size() is read after b.lun has added this LUN, so the first SAN disk gets L1, the
        // second L2, and so on, and path names stay distinct. Every path goes through hyhba1,
        // which is why the tests expect AdapterDeviceID to be {"hyhba1"}.
        b.path("hyhba1:C0:T0:L" + std::to_string(b.model().luns.size()), "hyhba1", name);
        return lun;
    }

    // Builds the four keys in the order the provider emits them on its own instances. DeviceID is
    // last, and the missing-key check later depends on that when it drops the key with pop_back.
    static nb::ObjectPath devicePath(const std::string& className, const std::string& deviceId) {
        nb::ObjectPath path = classPath(className);
        path.keys.emplace_back("CreationClassName", nb::Value::string(className));
        path.keys.emplace_back("SystemCreationClassName", nb::Value::string("NEXA_HostComputerSystem"));
        path.keys.emplace_back("SystemName", nb::Value::string(hostName));
        path.keys.emplace_back("DeviceID", nb::Value::string(deviceId));
        return path;
    }
};

TEST_F(DeviceProviderTest, DeviceCarriesKeysAndPropertiesInOrderWithTheirTypes) {
    HostBuilder b = adapters();
    // The trailing spaces on the name, display name, vendor, product, revision and second uid
    // exercise trimming. The expected table below holds each value without them.
    auto lun = sanDisk(b, "naa.600a0b80001  ")
                   .displayName("NETAPP Fibre Channel Disk  ")
                   .vendor("NETAPP  ")
                   .product("LUN C-Mode      ")
                   .revision("9800 ")
                   .capacity(2097152, 512)
                   .uids({"naa.600a0b80001", "hyl.0200000000600a0b80001  "});
    auto& m = lun.model();
    m.owningPlugin = "NMP  ";
    m.devfsPath = "/hykfs/devices/disks/naa.600a0b80001";
    m.deviceType = "Direct-Access ";
    m.partitionTableType = 1;
    m.scsiLevel = 6;
    m.availability = 3;
    m.state = 1;
    m.status = "on  ";
    m.thinProvisioningStatus = 258;  // cut to eight bits: 2
    m.ssd = true;
    m.reserved = true;
    m.settableDisplayName = false;
    m.hwAccelState = 1;
    m.hwAccelAts = 2;
    m.hwAccelClone = 3;
    m.hwAccelZero = 4;
    m.hwAccelDelete = 5;
    m.queueFullSampleSize = 32;
    m.queueFullThreshold = 8;
    // install runs after every model edit, so the provider sees the finished model.
    install(b);

    const nb::Instance device = only(enumerate("NEXA_SCSIDevice"));
    std::vector<std::string> keyNames;
    for (const auto& [name, value] : device.path.keys) keyNames.push_back(name);
    // The path carries the four device keys first, then InstanceID and Name. The path key list is
    // compared in full, so an extra or reordered key fails.
    EXPECT_THAT(keyNames, ElementsAre("CreationClassName", "SystemCreationClassName", "SystemName", "DeviceID",
                                      "InstanceID", "Name"));
    EXPECT_EQ(device.path.key("DeviceID")->asString(), sanLun);
    EXPECT_EQ(device.path.key("InstanceID")->asString(), sanLun);
    // The Name key takes the display name with its trailing spaces removed.
    EXPECT_EQ(device.path.key("Name")->asString(), "NETAPP Fibre Channel Disk");

    // An entry may set text, number or neither. AdapterDeviceID sets neither, so only its type is
    // checked in the loop, and its array content is checked after the loop.
    struct Expected {
        const char* name;
        nb::CimType type;
        std::optional<std::string> text;
        std::optional<uint64_t> number;
    };
    // Lists every property in emitted order. Worked values: Size is in mebibytes, 2097152 blocks ×
    // 512 bytes = 1073741824 bytes = 1024. Partition code 1 becomes "MBR". MultipathPlugin repeats
    // the trimmed OwningPlugin. OtherUIDs leaves out the uid equal to the device ID and keeps only
    // the trimmed second one.
    const std::vector<Expected> expected{
        {"CreationClassName", nb::CimType::String, "NEXA_SCSIDevice", {}},
        {"SystemCreationClassName", nb::CimType::String, "NEXA_HostComputerSystem", {}},
        {"SystemName", nb::CimType::String, hostName, {}},
        {"DeviceID", nb::CimType::String, sanLun, {}},
        {"InstanceID", nb::CimType::String, sanLun, {}},
        {"Name", nb::CimType::String, "NETAPP Fibre Channel Disk", {}},
        {"AdapterDeviceID", nb::CimType::String, {}, {}},
        {"OwningPlugin", nb::CimType::String, "NMP", {}},
        {"MultipathPlugin", nb::CimType::String, "NMP", {}},
        {"DevfsPath", nb::CimType::String, "/hykfs/devices/disks/naa.600a0b80001", {}},
        {"Vendor", nb::CimType::String, "NETAPP", {}},
        {"Model", nb::CimType::String, "LUN C-Mode", {}},
        {"Revision", nb::CimType::String, "9800", {}},
        {"DeviceType", nb::CimType::String, "Direct-Access", {}},
        {"PartitionTableType", nb::CimType::String, "MBR", {}},
        {"SCSIVersion", nb::CimType::Uint8, {}, 6},
        {"DeviceAvailability", nb::CimType::Uint8, {}, 3},
        {"IsAccessible", nb::CimType::Uint8, {}, 1},
        {"State", nb::CimType::Uint8, {}, 1},
        {"Status", nb::CimType::String, "on", {}},
        {"NumberOfBlocks", nb::CimType::Uint64, {}, 2097152},
        {"BlockSize", nb::CimType::Uint64, {}, 512},
        {"Size", nb::CimType::Uint64, {}, 1024},
        {"ThinProvisioningStatus", nb::CimType::Uint8, {}, 2},
        {"IsSSD", nb::CimType::Uint8, {}, 1},
        {"IsPseudo", nb::CimType::Uint8, {}, 0},
        {"IsReserved", nb::CimType::Uint8, {}, 1},
        {"IsRemovable", nb::CimType::Uint8, {}, 0},
        {"IsProtocolEndpoint", nb::CimType::Uint8, {}, 0},
        {"IsOffline", nb::CimType::Uint8, {}, 0},
        {"IsPerenniallyReserved", nb::CimType::Uint8, {}, 0},
        {"HasSettableDisplayName", nb::CimType::Uint8, {}, 0},
        {"HWACState", nb::CimType::Uint8, {}, 1},
        {"HWACATSStatus", nb::CimType::Uint8, {}, 2},
        {"HWACCloneStatus", nb::CimType::Uint8, {}, 3},
        {"HWACZeroStatus", nb::CimType::Uint8, {}, 4},
        {"HWACDeleteStatus", nb::CimType::Uint8, {}, 5},
        {"QueueFullSampleSize", nb::CimType::Uint32, {}, 32},
        {"QueueFullThreshold", nb::CimType::Uint32, {}, 8},
        {"OtherUIDs", nb::CimType::String, "hyl.0200000000600a0b80001", {}},
    };
    std::vector<std::string> names;
    for (const auto& e : expected) names.emplace_back(e.name);
    // The names are compared as an ordered list, so a missing, extra or reordered property fails
    // before the per-property checks run.
    EXPECT_THAT(propertyNames(device), ElementsAreArray(names));
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const nb::Value* v = device.property(e.name);
        // ASSERT ends only this loop iteration's checks. SCOPED_TRACE still names the property in
        // the failure output.
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, e.type);
        if (e.text) {
            EXPECT_EQ(text(device, e.name), e.text);
        }
        if (e.number) {
            EXPECT_EQ(number(device, e.name), e.number);
        }
    }
    EXPECT_THAT(texts(device, "AdapterDeviceID"), ElementsAre("hyhba1"));
    // A full model produces no error log lines.
    EXPECT_THAT(logs.texts(LOG_ERR), ElementsAre());
}

TEST_F(DeviceProviderTest, AdapterDeviceIdNamesEachAdapterOnceInPathOrder) {
    struct Case {
        std::vector<std::string> pathAdapters;
        std::vector<std::string> expected;
    };
    // Adapter names that differ only by letter case or trailing spaces count once, and first
    // appearance sets the order. The last case has no paths at all and expects no AdapterDeviceID.
    const std::vector<Case> cases{
        {{"hyhba1", "HYHBA1", "hyhba2"}, {"hyhba1", "hyhba2"}},
        {{"hyhba2", "hyhba1", "hyhba2"}, {"hyhba2", "hyhba1"}},
        {{"hyhba1  ", "hyhba2", "hyhba1"}, {"hyhba1", "hyhba2"}},
        {{"hyhba2", "Hyhba2  ", "HYHBA2"}, {"hyhba2"}},
        {{}, {}},
    };
    // All cases share one host. Each case's LUN is named by its case index, so the lookups below
    // can rebuild the name from i.
    HostBuilder b = adapters();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "naa.6000" + std::to_string(i);
        b.lun(name);
        for (std::size_t p = 0; p < cases[i].pathAdapters.size(); ++p) {
            // T uses the path's position and L the case index, so no two path names collide,
            // within a case or across cases.
            b.path(cases[i].pathAdapters[p] + ":C0:T" + std::to_string(p) + ":L" + std::to_string(i),
                   cases[i].pathAdapters[p], name);
        }
    }
    install(b);
    // A LUN without paths is not listed; get-instance takes it all the same.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "naa.6000" + std::to_string(i);
        SCOPED_TRACE(name);
        // The lookup is by key, so even the pathless LUN of the last case is fetched.
        const nb::Instance device = only(get(devicePath("NEXA_SCSIDevice", name)));
        EXPECT_THAT(texts(device, "AdapterDeviceID"), ElementsAreArray(cases[i].expected));
        // The statistics class is keyed by InstanceID instead of DeviceID. It must report the same
        // de-duplicated adapter list as the device.
        nb::ObjectPath statsPath = classPath("NEXA_SCSIDeviceStats");
        statsPath.keys = {{"CreationClassName", nb::Value::string("NEXA_SCSIDeviceStats")},
                          {"SystemCreationClassName", nb::Value::string("NEXA_HostComputerSystem")},
                          {"SystemName", nb::Value::string(hostName)},
                          {"InstanceID", nb::Value::string(name)}};
        const nb::Instance stats = only(get(statsPath));
        EXPECT_THAT(texts(stats, "AdapterDeviceID"), ElementsAreArray(cases[i].expected));
    }
}

// Size comes from the model's byte count, not from blocks × block size. numberOfBlocks is fixed at
// 7 so that a block-based calculation would give a different answer.
TEST_F(DeviceProviderTest, CodesAndSizesAreConverted) {
    struct Case {
        int partitionType;
        uint64_t bytes;
        const char* partitionText;
        uint64_t mebibytes;
    };
    // Sizes are floored to whole mebibytes. 1048575 bytes gives 0, 1572863 (1.5 MiB less one byte)
    // gives 1, and 5×1048576−1 gives 4. Partition codes 3 and −1 fall outside 0–2 and give
    // "Unknown", as does 0.
    const std::vector<Case> cases{
        {0, 1048575, "Unknown", 0}, {1, 1048576, "MBR", 1},          {2, 1572863, "GPT", 1},
        {3, 2048, "Unknown", 0},    {-1, 5 * 1048576 - 1, "Unknown", 4},
    };
    HostBuilder b = adapters();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto& m = sanDisk(b, "naa.6000" + std::to_string(i)).model();
        m.partitionTableType = cases[i].partitionType;
        m.size = cases[i].bytes;
        m.numberOfBlocks = 7;
    }
    install(b);
    const nb::Result result = enumerate("NEXA_SCSIDevice");
    // Every case LUN has a path through hyhba1, so all of them are listed.
    ASSERT_EQ(result.instances.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // Each device is found by DeviceID, so the test does not depend on enumeration order.
        const nb::Instance* device = find(result, "DeviceID", "naa.6000" + std::to_string(i));
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(text(*device, "PartitionTableType"), cases[i].partitionText);
        EXPECT_EQ(number(*device, "Size"), cases[i].mebibytes);
    }
}

TEST_F(DeviceProviderTest, NameAndOtherUidsFollowWhatTheLunHas) {
    struct Case {
        const char* lun;
        std::optional<std::string> displayName;
        std::vector<std::string> uids;
        const char* deviceId;
        const char* name;
        std::optional<std::string> otherUids;
    };
    // In the first case the trimmed display name becomes Name. In the second and third, Name falls
    // back to the trimmed device ID. OtherUIDs is absent when the only uid is the device ID
    // itself, or when no uids are set.
    const std::vector<Case> cases{
        {"naa.60001  ", "Disk One  ", {}, "naa.60001", "Disk One", {}},
        {"naa.60002  ", {}, {"naa.60002", "hyl.2  ", "hyl.3"}, "naa.60002", "naa.60002", "hyl.2"},
        {"naa.60003", {}, {"naa.60003"}, "naa.60003", "naa.60003", {}},
    };
    HostBuilder b = adapters();
    for (const Case& c : cases) {
        auto lun = sanDisk(b, c.lun);
        if (c.displayName) lun.displayName(*c.displayName);
        // uids is called only for non-empty lists, so the first LUN keeps whatever uids the
        // builder gives by default.
        if (!c.uids.empty()) lun.uids(c.uids);
    }
    // A display name the LUN does not mark as meaningful is not used.
    b.model().luns[1].displayName = "stale name";
    install(b);
    const nb::Result result = enumerate("NEXA_SCSIDevice");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lun);
        const nb::Instance* device = find(result, "DeviceID", c.deviceId);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->path.key("InstanceID")->asString(), c.deviceId);
        EXPECT_EQ(device->path.key("Name")->asString(), c.name);
        // text returns an optional, so the empty cases check that OtherUIDs is absent, not that it
        // is an empty string.
        EXPECT_EQ(text(*device, "OtherUIDs"), c.otherUids);
    }
    EXPECT_THAT(logs.texts(LOG_ERR), ElementsAre());
}

TEST_F(DeviceProviderTest, EachClassListsTheLunsItsAdmissionTestAccepts) {
    struct Case {
        const char* lun;
        bool device;
        bool local;
    };
    // naa.san-ssd is admitted by both classes. A lowercase SATP name is not admitted. A local flag
    // with deviceKind 5 admits to neither class. A LUN whose first path is on the SAS adapter is
    // admitted by neither, even though its second path is FC.
    const std::vector<Case> cases{
        {"naa.san", true, false},          {"naa.san-ssd", true, true},     {"naa.local-flag", false, true},
        {"naa.satp-local", false, true},   {"naa.kel-satp-local", false, true},
        {"naa.satp-lower", false, false},  {"naa.kind5-local", false, false},
        {"naa.first-path-sas", false, false},
    };
    HostBuilder b = adapters();
    sanDisk(b, "naa.san");
    sanDisk(b, "naa.san-ssd").ssd();
    sanDisk(b, "naa.local-flag").local();
    // This LUN's only path is on the SAS adapter hyhba0, and its SATP name is upper case.
    b.lun("naa.satp-local").satp("SATP_LOCAL");
    b.path("hyhba0:C0:T0:L1", "hyhba0", "naa.satp-local");
    // This LUN has no path at all. Its SATP name ending in SATP_LOCAL is what the local class
    // accepts.
    b.lun("naa.kel-satp-local").satp("KEL_SATP_LOCAL");
    b.lun("naa.satp-lower").satp("satp_local");
    sanDisk(b, "naa.kind5-local").local().deviceKind(5);
    b.lun("naa.first-path-sas");
    b.path("hyhba0:C0:T0:L3", "hyhba0", "naa.first-path-sas");
    b.path("hyhba1:C0:T9:L3", "hyhba1", "naa.first-path-sas");
    install(b);

    const nb::Result devices = enumerate("NEXA_SCSIDevice");
    const nb::Result locals = enumerate("NEXA_SCSILocalDevice");
    // Both listings must succeed before their contents are checked.
    ASSERT_TRUE(devices.ok() && locals.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lun);
        EXPECT_EQ(find(devices, "DeviceID", c.lun) != nullptr, c.device);
        const nb::Instance* local = find(locals, "DeviceID", c.lun);
        EXPECT_EQ(local != nullptr, c.local);
        if (local != nullptr) {
            // A LUN listed by the local class carries the local class name, not the device class
            // name, in its key.
            EXPECT_EQ(local->path.key("CreationClassName")->asString(), "NEXA_SCSILocalDevice");
        }
    }
}

// The listing asks the host for offline LUNs too: each LUN class lists them.
TEST_F(DeviceProviderTest, OfflineLunsAreListedByEveryLunClass) {
    HostBuilder b = adapters();
    sanDisk(b, "naa.san-offline").offline();
    sanDisk(b, "naa.san-online");
    // The offline local LUN has one SMART parameter, so it can appear in the SMART class as well
    // as the local device class.
    b.lun("t10.local-offline").local().offline().smartParameter(HostCtl::Storage::SmartRecord::driveTemperature, 30,
                                                                40, 60, 1);
    install(b);
    struct Case {
        const char* className;
        const char* key;
        std::vector<std::string> listed;
        bool reportsOffline;  // has "IsOffline"
    };
    // Each class lists offline and online LUNs alike, in the order they were built. Only the two
    // device classes carry IsOffline.
    const std::vector<Case> cases{
        {"NEXA_SCSIDevice", "DeviceID", {"naa.san-offline", "naa.san-online"}, true},
        {"NEXA_SCSIDeviceStats", "InstanceID", {"naa.san-offline", "naa.san-online"}, false},
        {"NEXA_SCSILocalDevice", "DeviceID", {"t10.local-offline"}, true},
        {"NEXA_SCSILocalDeviceSMART", "InstanceID", {"t10.local-offline"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        const nb::Result result = enumerate(c.className);
        ASSERT_TRUE(result.ok()) << result.message;
        std::vector<std::string> listed;
        for (const auto& instance : result.instances) {
            const std::string id = instance.path.key(c.key)->asString();
            listed.push_back(id);
            if (c.reportsOffline) {
                // Only naa.san-online reports 0. Both offline LUNs, SAN and local, report 1.
                EXPECT_EQ(number(instance, "IsOffline"), id == "naa.san-online" ? 0u : 1u) << id;
            }
        }
        // The comparison is ordered, so enumeration must keep the order the LUNs were built in.
        EXPECT_EQ(listed, c.listed);
    }
}

TEST_F(DeviceProviderTest, GetInstanceTakesAnyLunOfThatNameUnderTheClassAsked) {
    HostBuilder b = adapters();
    sanDisk(b, sanLun).vendor("NETAPP  ");
    b.lun("naa.local").local();
    install(b);
    // The SAN LUN is not in the local listing. The local-class lookup by key below still finds it.
    EXPECT_EQ(find(enumerate("NEXA_SCSILocalDevice"), "DeviceID", sanLun), nullptr);

    struct Case {
        const char* className;
        std::string deviceId;
        bool found;
    };
    // Lookup by key ignores which class admits the LUN. It matches the device ID exactly: the
    // upper-case spelling, an unknown name and an empty ID all give NOT_FOUND.
    const std::vector<Case> cases{
        {"NEXA_SCSILocalDevice", sanLun, true},
        {"NEXA_SCSIDevice", "naa.local", true},
        {"NEXA_SCSIDevice", "NAA.600A0B80001", false},
        {"NEXA_SCSIDevice", "naa.none", false},
        {"NEXA_SCSIDevice", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className) + " " + c.deviceId);
        // Logs are cleared for each case, so each lookup's error lines are checked on their own.
        logs.clear();
        const nb::Result result = get(devicePath(c.className, c.deviceId));
        EXPECT_EQ(result.rc, c.found ? CMPI_RC_OK : CMPI_RC_ERR_NOT_FOUND) << result.message;
        ASSERT_EQ(result.instances.size(), c.found ? 1u : 0u);
        // A failed lookup is not logged as an error.
        EXPECT_THAT(logs.texts(LOG_ERR), ElementsAre());
        if (!c.found) continue;
        const nb::Instance& device = result.instances.front();
        EXPECT_EQ(device.path.key("CreationClassName")->asString(), c.className);
        EXPECT_EQ(device.path.key("DeviceID")->asString(), c.deviceId);
    }
    // Fetched under the local class, the SAN LUN still reports its vendor with the padding
    // trimmed.
    EXPECT_EQ(text(only(get(devicePath("NEXA_SCSILocalDevice", sanLun))), "Vendor"), "NETAPP");

    nb::ObjectPath noDeviceId = devicePath("NEXA_SCSIDevice", sanLun);
    // Drops DeviceID, the last key. A path without it gives NOT_FOUND and logs no error.
    noDeviceId.keys.pop_back();
    logs.clear();
    EXPECT_EQ(get(noDeviceId).rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_THAT(logs.texts(LOG_ERR), ElementsAre());
}

TEST_F(DeviceProviderTest, LocalDeviceKeepsTheDeviceClassLogTexts) {
    HostBuilder b = adapters();
    sanDisk(b, sanLun).local();
    install(b);
    struct Case {
        const char* className;
        std::vector<std::string> loading;
    };
    const std::vector<Case> cases{
        {"NEXA_SCSIDevice", {"Loading NEXA_InstanceMI", "Loading NEXA_SCSIDevice"}},
        {"NEXA_SCSILocalDevice",
         {"Loading NEXA_InstanceMI", "Loading NEXA_SCSIDevice", "Loading NEXA_SCSILocalDevice"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        logs.clear();
        const nb::ObjectPath path = devicePath(c.className, sanLun);
        ASSERT_TRUE(get(path).ok());
        std::vector<std::string> loading;
        // rfind with start position 0 is a prefix test: only lines beginning with "Loading " are
        // kept.
        for (const auto& line : logs.texts(LOG_DEBUG))
            if (line.rfind("Loading ", 0) == 0) loading.push_back(line);
        EXPECT_THAT(loading, ElementsAreArray(c.loading));
        // The filter line names NEXA_SCSIDevice even when the local class is asked.
        EXPECT_TRUE(logs.contains(LOG_DEBUG, "NEXA_SCSIDevice::getInstances - filter " + path.toString()));

        logs.clear();
        // withKey swaps the host name for another one. The lookup fails with exactly two error
        // lines, both worded for the device class.
        EXPECT_EQ(get(withKey(path, "SystemName", "esx2.example.com")).rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_THAT(logs.texts(LOG_ERR),
                    ElementsAre("NEXA_SCSIDevice::getInstances: One of the keys or key values not provided or correct",
                                "Exception in getInstances(): Unhandled Exception"));
    }
}

TEST_F(DeviceProviderTest, HostLibraryFailureEndsOnlyItsGuardedRegion) {
    struct Case {
        const char* query;
        std::vector<std::string> errors;
        std::vector<std::string> present, absent;
        bool listed = true;
    };
    const std::string msg = boom;
    // Each query that throws removes only the properties its guarded region sets. A GetName
    // failure leaves out the three ID keys, while adapters, vendor and uids survive. A GetVendor
    // failure leaves out Vendor, Model and OtherUIDs but keeps DevfsPath. A GetLuns failure lists
    // no instances.
    const std::vector<Case> cases{
        {"GetName",
         {"Exception in populateObjectSpecificKeys() : " + msg},
         {"AdapterDeviceID", "Vendor", "OtherUIDs"},
         {"DeviceID", "InstanceID", "Name"}},
        {"HasDisplayName",
         {"Exception in populateObjectSpecificKeys() : " + msg},
         {"DeviceID", "InstanceID", "OtherUIDs"},
         {"Name"}},
        {"GetVendor",
         {"Exception in populateDeviceProperties()) : " + msg},
         {"Name", "AdapterDeviceID", "DevfsPath"},
         {"Vendor", "Model", "OtherUIDs"}},
        {"GetUids", {"Exception in populateDeviceProperties()) : " + msg}, {"QueueFullThreshold"}, {"OtherUIDs"}},
        {"GetLuns", {"Exception in getInstances() : " + msg}, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        HostBuilder b = adapters();
        // The display name and second uid make Name and OtherUIDs present unless a query fails.
        sanDisk(b, sanLun).displayName("Disk").uids({sanLun, "hyl.1"});
        install(b);
        // Only the LUN's own queries fail; the list query has no object name.
        nexa::faults::faults().throwOn(c.query, boom, c.listed ? sanLun : "");
        logs.clear();
        const nb::Result result = enumerate("NEXA_SCSIDevice");
        // The broker call reports success even when the list query throws. The failure shows only
        // in the log and in the missing instances.
        EXPECT_TRUE(result.ok()) << result.message;
        EXPECT_THAT(logs.texts(LOG_ERR), ElementsAreArray(c.errors));
        ASSERT_EQ(result.instances.size(), c.listed ? 1u : 0u);
        if (!c.listed) continue;
        const nb::Instance& device = result.instances.front();
        for (const auto& name : c.present) EXPECT_TRUE(has(device, name)) << name;
        for (const auto& name : c.absent) EXPECT_FALSE(has(device, name)) << name;
    }
}

class StorageExample : public nexa::test::ProviderFixture {};

TEST_F(StorageExample, EveryDeviceClassHasTheExpectedInstances) {
    // The host file stays installed for the lifetime of this ScopedHost, so all lookups below read
    // it.
    const nexa::registry::ScopedHost example(
        nexa::sim::loadHostFile(std::string(NEXA_SOURCE_DIR) + "/examples/lab02-storage.json"));
    const std::string san1 = "naa.600a098038304b6c2f5d4e7a31323801", san2 = "naa.6006016012a04200b3c1d4e5f6a7b802";
    const std::string ssd = "t10.ATA_____INTEL_SSDSC2KB480G8______________________PHYF8123004P480BGN__";
    const std::string disk = "naa.5000c500b2c3d4e5";
    struct Case {
        const char* className;
        const char* key;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"NEXA_SCSIDevice", "DeviceID", {san1, san2}},
        {"NEXA_SCSILocalDevice", "DeviceID", {ssd, disk}},
        {"NEXA_SCSIDeviceStats", "InstanceID", {san1, san2}},
        {"NEXA_SCSILocalDeviceSMART", "InstanceID", {ssd}},
        {"NEXA_Datastore", "DeviceID", {"64a1f0c2-5e7d9b10-3c2a-0025b5a20001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        const nb::Result result = enumerate(c.className);
        EXPECT_TRUE(result.ok()) << result.message;
        std::vector<std::string> ids;
        for (const nb::Instance& instance : result.instances) {
            const nb::Value* id = instance.path.key(c.key);
            ids.push_back(id != nullptr && !id->isNull ? id->asString() : "<none>");
        }
        EXPECT_EQ(ids, c.ids);
    }
    // The datastore on the local SSD is the one left out.
    EXPECT_EQ(logs.count(LOG_DEBUG, "NEXA_Datastore::getInstances - exception 7, lun "
                                    "t10.ATA_____INTEL_SSDSC2KB480G8______________________PHYF8123004P480BGN__"
                                    " not supported"),
              1u);
    EXPECT_THAT(logs.texts(LOG_ERR), ElementsAre());
}

}  // namespace
