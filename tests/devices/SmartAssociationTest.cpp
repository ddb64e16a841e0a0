// NEXA_SCSILocalDeviceSMARTData through the broker: the pairs it lists, and
// the association operations from either end, which pair a device only with
// SMART readings that exist.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/ProviderFixture.h"
#include "tests/support/TestNames.h"

namespace {

namespace nb = nexa::broker;
namespace S = HostCtl::Storage;
using nexa::sim::HostBuilder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using nexa::test::hostName;
constexpr const char* association = "NEXA_SCSILocalDeviceSMARTData";
using nexa::test::ssd;
constexpr const char* noSmart = "naa.local-no-smart";
using nexa::test::sanLun;

// Builds one host and offers helpers that write device and SMART paths as a client does and reduce
// each operation's answer to device ids.
class SmartAssociationTest : public nexa::test::ProviderFixture {
protected:
    // A local SSD with SMART readings, a local disk without them, and a SAN
    // LUN through an FC adapter.
    void SetUp() override {
        ProviderFixture::SetUp();
        HostBuilder b;
        b.hostName(hostName);
        b.fcAdapter("hyhba1").uid("fc.1:1").driver("qlnativefc", "1.0");
        // Only this LUN gets a SMART parameter, so it is the one device that can be paired; the
        // other two LUNs stay without readings.
        b.lun(ssd).local().ssd().smartParameter(S::SmartRecord::driveTemperature, 34, 52, 70, 7);
        b.lun(noSmart).local();
        b.lun(sanLun);
        // This path through the FC adapter is what makes sanLun a SAN LUN rather than a local
        // disk.
        b.path("hyhba1:C0:T0:L0", "hyhba1", sanLun);
        install(b);
    }

    // A device path as a client writes it, of either device class.
    static nb::ObjectPath devicePath(const std::string& className, const std::string& id) {
        // Starts from the class-only path and replaces its keys; DeviceID, InstanceID and Name all
        // carry the same id, so any of them names the device.
        nb::ObjectPath path = classPath(className);
        path.keys = {{"CreationClassName", nb::Value::string(className)},
                     {"SystemCreationClassName", nb::Value::string("NEXA_HostComputerSystem")},
                     {"SystemName", nb::Value::string(hostName)},
                     {"DeviceID", nb::Value::string(id)},
                     {"InstanceID", nb::Value::string(id)},
                     {"Name", nb::Value::string(id)}};
        return path;
    }
    // A readings path keyed by InstanceID alone; given noSmart or sanLun it names readings that
    // were never built.
    static nb::ObjectPath smartPath(const std::string& id) {
        nb::ObjectPath path = classPath("NEXA_SCSILocalDeviceSMART");
        path.keys = {{"CreationClassName", nb::Value::string("NEXA_SCSILocalDeviceSMART")},
                     {"SystemCreationClassName", nb::Value::string("NEXA_HostComputerSystem")},
                     {"SystemName", nb::Value::string(hostName)},
                     {"InstanceID", nb::Value::string(id)}};
        return path;
    }

    // Prefers DeviceID and falls back to InstanceID, so it reads a device reference and a SMART
    // reference alike; with neither key it gives an empty string.
    static std::string idOf(const nb::Value& reference) {
        const nb::ObjectPath& path = reference.asReference();
        const nb::Value* id = path.key("DeviceID") != nullptr ? path.key("DeviceID") : path.key("InstanceID");
        return id != nullptr ? id->asString() : "";
    }

    // The four association operations from `source`, each answer as the
    // device ids of the pairs (associators: of the other end).
    std::vector<std::vector<std::string>> fromOneEnd(const nb::ObjectPath& source) {
        // Answers stay in the order associators, associatorNames, references, referenceNames, one
        // list per operation even when empty, so there are always four.
        std::vector<std::vector<std::string>> answers;
        // Only the association class is set in each filter; the other three fields are empty.
        const std::vector<std::function<nb::Result()>> operations{
            [&] { return broker().associators(source, {association, "", "", ""}); },
            [&] { return broker().associatorNames(source, {association, "", "", ""}); },
            [&] { return broker().references(source, association); },
            [&] { return broker().referenceNames(source, association); },
        };
        for (const auto& operation : operations) {
            const nb::Result result = checked(operation);
            EXPECT_TRUE(result.ok()) << result.message;
            std::vector<std::string> ids;
            for (const auto& instance : result.instances) {
                // An association instance carries a Stats reference and is reduced to the
                // readings' id; an associated end has no Stats key and is read by its InstanceID,
                // which device and SMART paths both carry.
                const nb::Value* stats = instance.path.key("Stats");
                ids.push_back(stats != nullptr ? idOf(*stats) : instance.path.key("InstanceID")->asString());
            }
            // Name-only operations fill paths instead of instances and are reduced the same way.
            for (const auto& path : result.paths)
                ids.push_back(path.key("Stats") != nullptr ? idOf(*path.key("Stats")) : path.key("InstanceID")->asString());
            answers.push_back(ids);
        }
        return answers;
    }
};

// Only ssd has readings, so enumerating association names must give exactly one pair, with a local
// device as ManagedElement and ssd's readings as Stats.
TEST_F(SmartAssociationTest, ListsTheOneDeviceWithReadings) {
    const nb::Result names = enumerateNames(association);
    ASSERT_TRUE(names.ok()) << names.message;
    ASSERT_EQ(names.paths.size(), 1u);
    EXPECT_EQ(idOf(*names.paths[0].key("ManagedElement")), ssd);
    EXPECT_EQ(names.paths[0].key("ManagedElement")->asReference().className, "NEXA_SCSILocalDevice");
    EXPECT_EQ(idOf(*names.paths[0].key("Stats")), ssd);
    EXPECT_EQ(names.paths[0].keys.size(), 2u);
}

// A local device has three own keys that each name it; the first that finds
// readings ends the search, so it still gets one association.
TEST_F(SmartAssociationTest, EachOperationFromADeviceFindsOnlyReadingsThatExist) {
    struct Case {
        const char* what;
        nb::ObjectPath source;
        std::size_t found;
    };
    const std::vector<Case> cases{
        {"local device with readings", devicePath("NEXA_SCSILocalDevice", ssd), 1},
        {"local device without readings", devicePath("NEXA_SCSILocalDevice", noSmart), 0},
        {"SAN LUN addressed as a local device", devicePath("NEXA_SCSILocalDevice", sanLun), 0},
        {"readings of the device", smartPath(ssd), 1},
        {"readings a device without them cannot have", smartPath(noSmart), 0},
        {"readings of a SAN LUN", smartPath(sanLun), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared per case, so the error check below sees only this case's log lines.
        logs.clear();
        for (const auto& ids : fromOneEnd(c.source)) {
            // Every operation must agree on the count: one result from either end of ssd, none
            // from any other source.
            ASSERT_EQ(ids.size(), c.found);
            if (c.found == 1) {
                // From the device end this is the readings' id, from the readings end the device's
                // id; both are ssd.
                EXPECT_EQ(ids[0], ssd);
            }
        }
        // Nothing is asked of a drive that has no readings to give.
        EXPECT_THAT(logs.texts(LOG_ERR), IsEmpty());
    }
}

TEST_F(SmartAssociationTest, GetInstanceFindsTheAssociationItsPathNames) {
    // at(0) throws if the enumeration is empty, so the test fails instead of reading past the end.
    const nb::ObjectPath listed = enumerateNames(association).paths.at(0);
    nb::ObjectPath other = listed;
    // Only ManagedElement is swapped for the device without readings; Stats still names ssd's
    // readings, making a pair that does not exist.
    for (auto& [name, value] : other.keys)
        if (name == "ManagedElement") value = nb::Value::reference(devicePath("NEXA_SCSILocalDevice", noSmart));
    struct Case {
        const char* what;
        nb::ObjectPath path;
        bool found;
    };
    const std::vector<Case> cases{
        {"the listed association", listed, true},
        {"a device paired with readings not its own", other, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logs.clear();
        const nb::Result result = get(c.path);
        // A listed pair must be OK; the mismatched pair must be NOT_FOUND, not some other failure.
        EXPECT_EQ(result.rc, c.found ? CMPI_RC_OK : CMPI_RC_ERR_NOT_FOUND) << result.message;
        ASSERT_EQ(result.instances.size(), c.found ? 1u : 0u);
        if (c.found) {
            // The returned path must be the very path that was listed, and its Stats must still
            // name ssd.
            EXPECT_TRUE(result.instances[0].path.sameAs(listed)) << result.instances[0].path.toString();
            EXPECT_EQ(idOf(*result.instances[0].path.key("Stats")), ssd);
        }
    }
}

}  // namespace
