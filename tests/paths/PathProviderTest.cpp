// NEXA_SCSIPath through the broker, and the producers both path classes share.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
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
// Both classes are served by the same producers, so the loops below check every lookup against
// each of them.
const std::vector<std::string> pathClasses{"NEXA_SCSIPath", "NEXA_SCSIPathStats"};

class PathProviderTest : public nexa::test::PathFixture {};

// The test adds a fourth path through hyhba2 whose text fields all carry trailing blanks. It
// checks the key order, the property order and each type and value.
TEST_F(PathProviderTest, PathCarriesKeysAndPropertiesInOrderWithTheirTypes) {
    HostBuilder b = host();
    auto path = b.path("hyhba2:C0:T7:L3", "hyhba2", sanLun)
                    .name("hyhba2-50060160882:0c-naa.600a0b80001  ")
                    .identifiers("fc.20000000c9a1b2c4:10000000c9a1b2c4 ", "fc.50060160882:50060161882  ")
                    .transport(S::PathTransportType::fibreChannel, "WWNN: 20:00 WWPN: 10:00  ", "WWNN: 50:06  ")
                    .state("active  ");
    path.model().plugin = "NMP ";
    // The value lies above 2^32 (0xFFFFFFFF0 is 68719476720), so MaxIOSize must keep all 64 bits.
    path.model().maxIoSize = 0xFFFFFFFF0ULL;
    install(b);
    // The path key is the padded LUN name, a dash and the runtime name, for example
    // "naa.600a0b80001  -hyhba2:C0:T7:L3".
    const std::string key = sanLun + "-hyhba2:C0:T7:L3";

    // The logs are cleared after install, so reported() at the end sees only the get.
    logs.clear();
    const nb::Instance instance = only(get(pathOf("NEXA_SCSIPath", key)));
    EXPECT_THAT(keyNames(instance),
                ElementsAre("CreationClassName", "SystemCreationClassName", "SystemName", "DeviceID"));

    struct Expected {
        const char* name;
        nb::CimType type;
        std::optional<std::string> text;
        std::optional<uint64_t> number;
    };
    // Only the key and Name and UID keep the blanks; every other string is trimmed. ChannelID,
    // TargetID and LunID come out as 0, 7 and 3, which match the C0, T7 and L3 of the runtime name
    // "hyhba2:C0:T7:L3".
    const std::vector<Expected> expected{
        {"CreationClassName", nb::CimType::String, "NEXA_SCSIPath", {}},
        {"SystemCreationClassName", nb::CimType::String, "NEXA_HostComputerSystem", {}},
        {"SystemName", nb::CimType::String, hostName, {}},
        {"DeviceID", nb::CimType::String, key, {}},
        // The key, blanks and all.
        {"Name", nb::CimType::String, key, {}},
        {"UID", nb::CimType::String, key, {}},
        {"InstanceID", nb::CimType::String, "hyhba2-50060160882:0c-naa.600a0b80001", {}},
        {"RuntimeName", nb::CimType::String, "hyhba2:C0:T7:L3", {}},
        {"AdapterIdentifier", nb::CimType::String, "fc.20000000c9a1b2c4:10000000c9a1b2c4", {}},
        {"TargetIdentifier", nb::CimType::String, "fc.50060160882:50060161882", {}},
        {"AdapterTransportDetails", nb::CimType::String, "WWNN: 20:00 WWPN: 10:00", {}},
        {"TargetTransportDetails", nb::CimType::String, "WWNN: 50:06", {}},
        {"Transport", nb::CimType::String, "fc", {}},
        {"Device", nb::CimType::String, "naa.600a0b80001", {}},
        {"Vendor", nb::CimType::String, "NETAPP", {}},
        {"Model", nb::CimType::String, "LUN C-Mode", {}},
        {"DeviceDisplayName", nb::CimType::String, "NETAPP Fibre Channel Disk", {}},
        {"Adapter", nb::CimType::String, "hyhba2", {}},
        {"ChannelID", nb::CimType::Uint32, {}, 0},
        {"TargetID", nb::CimType::Uint32, {}, 7},
        {"LunID", nb::CimType::Uint32, {}, 3},
        {"Plugin", nb::CimType::String, "NMP", {}},
        {"PathState", nb::CimType::String, "active", {}},
        {"MaxIOSize", nb::CimType::Uint64, {}, 0xFFFFFFFF0ULL},
    };
    std::vector<std::string> names;
    for (const auto& e : expected) names.emplace_back(e.name);
    // The names must match in count and order, not just as a set.
    EXPECT_THAT(propertyNames(instance), ElementsAreArray(names));
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const nb::Value* v = instance.property(e.name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, e.type);
        // For each entry only the form it gives is compared, either text or number. The type is
        // always checked.
        if (e.text) {
            EXPECT_EQ(text(instance, e.name), e.text);
        }
        if (e.number) {
            EXPECT_EQ(number(instance, e.name), e.number);
        }
    }
    EXPECT_THAT(reported(), IsEmpty());
}

// Fibre Channel and FCoE map to "fc" and "fcoe". Any other code, including negative ones, gives
// "unknown" and one error that names the code. A path with no transport description leaves all
// three transport properties null and logs nothing.
TEST_F(PathProviderTest, TransportCodesAndAMissingDescription) {
    struct Case {
        std::optional<int> type;  // none: no transport description
        std::optional<std::string> transport;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases{
        {S::PathTransportType::fibreChannel, "fc", {}},
        {S::PathTransportType::fcoe, "fcoe", {}},
        {1, "unknown", {"err: NEXA_SCSIPath::populateObjectProperties - unsupported transport type 1"}},
        {S::PathTransportType::iscsi, "unknown",
         {"err: NEXA_SCSIPath::populateObjectProperties - unsupported transport type 4"}},
        {-7, "unknown", {"err: NEXA_SCSIPath::populateObjectProperties - unsupported transport type -7"}},
        {std::nullopt, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type ? std::to_string(*c.type) : "no transport");
        HostBuilder b = host();
        auto path = b.path("hyhba2:C0:T7:L3", "hyhba2", sanLun);
        if (c.type) {
            path.transport(*c.type, "adapter side", "target side");
        } else {
            path.noTransport();
        }
        // Each case installs a fresh host, so the path's transport from the previous case does not
        // carry over.
        install(b);
        for (const std::string& cls : pathClasses) {
            SCOPED_TRACE(cls);
            logs.clear();
            const nb::Instance instance = only(get(pathOf(cls, sanLun + "-hyhba2:C0:T7:L3")));
            EXPECT_EQ(text(instance, "AdapterTransportDetails"),
                      c.type ? std::optional<std::string>("adapter side") : std::nullopt);
            EXPECT_EQ(text(instance, "TargetTransportDetails"),
                      c.type ? std::optional<std::string>("target side") : std::nullopt);
            // The statistics class reports no transport of its own.
            const bool pathClass = cls == "NEXA_SCSIPath";
            // Only NEXA_SCSIPath sets Transport and logs the unsupported-code error. The
            // statistics class fetched by the same key sets neither.
            EXPECT_EQ(text(instance, "Transport"), pathClass ? c.transport : std::nullopt);
            EXPECT_EQ(reported(), pathClass ? c.errors : std::vector<std::string>{});
            // The rest of the instance is there all the same.
            EXPECT_EQ(text(instance, "Device"), "naa.600a0b80001");
        }
    }
}

// The path names a device, "naa.gone", that is not among the host's LUNs. Its key therefore starts
// with the dash, and only Device, Vendor, Model and DeviceDisplayName are missing.
TEST_F(PathProviderTest, PathWithoutDeviceLacksOnlyTheDeviceProperties) {
    HostBuilder b = host();
    b.path("hyhba1:C0:T9:L8", "hyhba1", "naa.gone").identifiers("fc.a:b", "fc.c:d");
    install(b);
    const std::string key = "-hyhba1:C0:T9:L8";
    const nb::Result listed = enumerate("NEXA_SCSIPath");
    const nb::Instance* instance = find(listed, "DeviceID", key);
    ASSERT_NE(instance, nullptr);
    EXPECT_THAT(ownProperties(*instance),
                ElementsAre("Name", "UID", "InstanceID", "RuntimeName", "AdapterIdentifier", "TargetIdentifier",
                            "AdapterTransportDetails", "TargetTransportDetails", "Transport", "Adapter", "ChannelID",
                            "TargetID", "LunID", "Plugin", "PathState", "MaxIOSize"));
    EXPECT_EQ(text(*instance, "Name"), key);
    EXPECT_EQ(text(*instance, "Adapter"), "hyhba1");
    // Its key finds it again.
    EXPECT_THAT(ownKeys(get(pathOf("NEXA_SCSIPath", key)), "NEXA_SCSIPath"), ElementsAre(key));
    EXPECT_THAT(reported(), IsEmpty());
}

// Filling stops at the first failing host query, and the properties set before it stay on the
// instance. A failure in GetName, for example, leaves only Name and UID, since both were set from
// the key.
TEST_F(PathProviderTest, FillFailureKeepsWhatWasSet) {
    struct Case {
        const char* query;
        std::vector<std::string> properties;
    };
    const std::vector<Case> cases{
        {"GetName", {"Name", "UID"}},
        {"GetTransportType",
         {"Name", "UID", "InstanceID", "RuntimeName", "AdapterIdentifier", "TargetIdentifier",
          "AdapterTransportDetails", "TargetTransportDetails"}},
        {"GetMaxIoSize",
         {"Name", "UID", "InstanceID", "RuntimeName", "AdapterIdentifier", "TargetIdentifier",
          "AdapterTransportDetails", "TargetTransportDetails", "Transport", "Device", "Vendor", "Model",
          "DeviceDisplayName", "Adapter", "ChannelID", "TargetID", "LunID", "Plugin", "PathState"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        install(host());
        // The fault is tied to the one path's runtime name, so the other queries and paths still
        // answer.
        nexa::faults::faults().throwOn(c.query, boom, "hyhba1:C0:T0:L3");
        logs.clear();
        const nb::Instance instance = only(get(pathOf("NEXA_SCSIPath", sanLun + "-hyhba1:C0:T0:L3")));
        EXPECT_THAT(ownProperties(instance), ElementsAreArray(c.properties));
        // The single error line is compared as the provider spells it, including the doubled
        // parenthesis.
        EXPECT_THAT(reported(), ElementsAre(std::string("err: Exception in populatePathProperties()) : ") + boom));
    }
}

// ---- the producers of both classes ----

TEST_F(PathProviderTest, EnumerationAndGetInstanceByPathKeyOrDeviceName) {
    HostBuilder b = host();
    // A device name that holds the adapter mark itself.
    const std::string marked = "eui.00a0-hyhba9-01";
    b.lun(marked);
    b.path("hyhba2:C0:T4:L1", "hyhba2", marked);
    // This path's device is missing from the host, so its key is just the dash and the runtime
    // name.
    b.path("hyhba2:C0:T9:L8", "hyhba2", "naa.gone");
    install(b);
    const std::string fc = sanLun + "-hyhba1:C0:T0:L3";
    const std::string sas = sanLun + "-hyhba0:C0:T5:L3";
    const std::string fcoe = sanLun + "-hyhba3:C0:T1:L3";
    const std::string markedKey = marked + "-hyhba2:C0:T4:L1";
    const std::string goneKey = "-hyhba2:C0:T9:L8";
    struct Case {
        std::string key;
        std::vector<std::string> found;
        std::string runtimeName;  // the pathName trace of the statistics class; empty: none
    };
    // A path key finds its path even through the SAS adapter. A device name returns only the FC
    // and FCoE paths, in host order. The unpadded LUN name finds nothing, because keys keep the
    // blanks.
    const std::vector<Case> cases{
        {fc, {fc}, "hyhba1:C0:T0:L3"},
        {fcoe, {fcoe}, "hyhba3:C0:T1:L3"},
        // By its key a path is found whatever its adapter.
        {sas, {sas}, "hyhba0:C0:T5:L3"},
        {goneKey, {goneKey}, "hyhba2:C0:T9:L8"},
        // A device name: every supported path of the device, in its order.
        {sanLun, {fc, fcoe}, ""},
        {markedKey, {markedKey}, "hyhba2:C0:T4:L1"},
        // Split at its own mark, the bare name is a runtime name no path has.
        {marked, {}, "hyhba9-01"},
        {sanLun + "-hyhba1:C0:T0:L4", {}, "hyhba1:C0:T0:L4"},
        {"naa.none", {}, ""},
        {"naa.600a0b80001", {}, ""},
    };
    for (const std::string& cls : pathClasses) {
        SCOPED_TRACE(cls);
        logs.clear();
        // Enumeration lists the supported paths in host order.
        EXPECT_THAT(ownKeys(enumerate(cls), cls), ElementsAre(fc, fcoe, markedKey, goneKey));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key);
            logs.clear();
            const nb::Result result = get(pathOf(cls, c.key));
            // An empty answer must come back as not found, never as an OK with no instances.
            EXPECT_EQ(result.rc, c.found.empty() ? CMPI_RC_ERR_NOT_FOUND : CMPI_RC_OK) << result.message;
            EXPECT_THAT(ownKeys(result, cls), ElementsAreArray(c.found));
            for (const auto& instance : result.instances)
                EXPECT_EQ(instance.path.key("CreationClassName")->asString(), cls);
            EXPECT_THAT(reported(), IsEmpty());
            // Every get traces its filter. Only the statistics class also traces the runtime name
            // it split from the key, and only when the key yields one.
            EXPECT_TRUE(logs.contains(LOG_DEBUG, cls + "::getInstances - filter " + pathOf(cls, c.key).toString()));
            const bool traced = cls == "NEXA_SCSIPathStats" && !c.runtimeName.empty();
            EXPECT_EQ(logs.count(LOG_DEBUG, cls + "::getInstances - pathName " + c.runtimeName), traced ? 1u : 0u);
        }
    }
}

// Only the last key varies between paths, so a wrong SystemName or CreationClassName makes the
// request fail. It logs both the key error and the unhandled-exception line.
TEST_F(PathProviderTest, AFilterWithOtherFixedKeysFindsNothing) {
    install(host());
    for (const std::string& cls : pathClasses) {
        for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                 {"SystemName", "esx2.example.com"}, {"CreationClassName", "NEXA_SCSIDevice"}}) {
            SCOPED_TRACE(cls + " " + key);
            logs.clear();
            const nb::Result result = get(withKey(pathOf(cls, sanLun + "-hyhba1:C0:T0:L3"), key, value));
            EXPECT_EQ(result.rc, CMPI_RC_ERR_NOT_FOUND);
            EXPECT_THAT(
                reported(),
                ElementsAre("err: " + cls + "::getInstances: One of the keys or key values not provided or correct",
                            "err: Exception in getInstances(): Unhandled Exception"));
        }
    }
}

// The FC path's runtime name cannot be read, so its key cannot be built and that path is skipped
// with a warning. The number in the warning tells the kind of lookup: 3 for enumeration, 1 for a
// path key and 2 for a device name.
TEST_F(PathProviderTest, APathWhoseInstanceCannotBeBuiltIsLeftOut) {
    const std::string fc = sanLun + "-hyhba1:C0:T0:L3";
    const std::string fcoe = sanLun + "-hyhba3:C0:T1:L3";
    const std::string keyError = std::string("err: Exception in NEXA_Util::getKey()) : ") + boom;
    struct Case {
        const char* what;
        bool byKey;
        std::string key;
        std::vector<std::string> found;
        std::string warning;  // after the class name
    };
    const std::vector<Case> cases{
        {"enumeration", false, "", {fcoe}, "::getInstance(3) - Exception happened"},
        {"path key", true, fc, {}, "::getInstance(1) - Exception for " + fc},
        {"device name", true, sanLun, {fcoe}, "::getInstance(2) - Exception for " + sanLun},
    };
    for (const std::string& cls : pathClasses) {
        for (const Case& c : cases) {
            SCOPED_TRACE(cls + " " + c.what);
            install(host());
            // The FC path's key cannot be read.
            nexa::faults::faults().throwOn("GetRuntimeName", boom, "hyhba1:C0:T0:L3");
            logs.clear();
            const nb::Result result = c.byKey ? get(pathOf(cls, c.key)) : enumerate(cls);
            EXPECT_EQ(result.rc, c.found.empty() ? CMPI_RC_ERR_NOT_FOUND : CMPI_RC_OK) << result.message;
            EXPECT_THAT(ownKeys(result, cls), ElementsAreArray(c.found));
            // The key error always comes first, then one warning from the lookup that skipped the
            // path.
            EXPECT_THAT(reported(), ElementsAre(keyError, "warning: " + cls + c.warning));
        }
    }
}

// A host query that fails outside one path ends the answer with no instances. Enumeration still
// returns OK, while a get returns not found.
TEST_F(PathProviderTest, AHostFailureOutsideOnePathEndsTheAnswer) {
    struct Case {
        const char* query;
        bool byKey;
        std::string key;
        std::size_t lines;  // the admission of each listed path fails on its own
    };
    // GetAdapterType during enumeration fails once for each of the host's three paths, which gives
    // three lines. A get by device name stops at the first one.
    const std::vector<Case> cases{
        {"GetPaths", false, "", 1},
        {"GetAdapterType", false, "", 3},
        {"GetPath", true, sanLun + "-hyhba1:C0:T0:L3", 1},
        {"GetLun", true, sanLun, 1},
        {"GetAdapterType", true, sanLun, 1},
    };
    for (const std::string& cls : pathClasses) {
        for (const Case& c : cases) {
            SCOPED_TRACE(cls + " " + c.query);
            install(host());
            // With no runtime name given, the fault hits every call of that query.
            nexa::faults::faults().throwOn(c.query, boom);
            logs.clear();
            const nb::Result result = c.byKey ? get(pathOf(cls, c.key)) : enumerate(cls);
            EXPECT_EQ(result.rc, c.byKey ? CMPI_RC_ERR_NOT_FOUND : CMPI_RC_OK) << result.message;
            EXPECT_THAT(result.instances, IsEmpty());
            EXPECT_EQ(reported(),
                      std::vector<std::string>(c.lines, std::string("err: Exception in getInstances() : ") + boom));
        }
    }
}

// Each class's first request logs two loading lines, first the shared instance provider and then
// its own, in that order.
TEST_F(PathProviderTest, LoadingLines) {
    install(host());
    for (const std::string& cls : pathClasses) {
        SCOPED_TRACE(cls);
        logs.clear();
        ASSERT_TRUE(enumerateNames(cls).ok());
        std::vector<std::string> loading;
        // rfind with position 0 only tests whether the line starts with "Loading ".
        for (const auto& line : logs.texts(LOG_DEBUG))
            if (line.rfind("Loading ", 0) == 0) loading.push_back(line);
        EXPECT_THAT(loading, ElementsAre("Loading NEXA_InstanceMI", "Loading " + cls));
    }
}

}  // namespace
