// NEXA_Datastore through the broker.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devices/NEXA_Datastore.h"
#include "platform/faults/Faults.h"
#include "platform/registry/Registry.h"
#include "platform/sim/HostLoader.h"
#include "tests/support/ProviderFixture.h"
#include "tests/support/TestNames.h"

namespace {

namespace nb = nexa::broker;
using nexa::sim::HostBuilder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using nexa::test::hostName;
using nexa::test::boom;

// A null ExtentDisks yields an empty list, the same as a datastore with no extents. A missing one
// also fails the test through the EXPECT_NE. Otherwise the value must be a string array.
std::vector<std::string> extentDisks(const nb::Instance& store) {
    std::vector<std::string> disks;
    const nb::Value* v = store.property("ExtentDisks");
    EXPECT_NE(v, nullptr);
    if (v == nullptr || v->isNull) return disks;
    EXPECT_TRUE(v->isArray);
    EXPECT_EQ(v->type, nb::CimType::String);
    for (const auto& e : v->elements()) disks.push_back(e.asString());
    return disks;
}

class DatastoreProviderTest : public nexa::test::ProviderFixture {
protected:
    // Two SAN LUNs through an FC adapter (one with a padded name) and a local
    // disk; the datastores are the caller's.
    static HostBuilder luns() {
        // "naa.6001  " carries trailing blanks that the provider is expected to drop, so it is
        // reported as "naa.6001". "t10.local" is marked local, which the tests below treat as an
        // unsupported extent.
        HostBuilder b;
        b.hostName(hostName);
        b.fcAdapter("hyhba1").uid("fc.1:1").driver("qlnativefc", "1.0");
        b.lun("naa.6001  ");
        b.path("hyhba1:C0:T0:L1", "hyhba1", "naa.6001  ");
        b.lun("naa.6002");
        b.path("hyhba1:C0:T0:L2", "hyhba1", "naa.6002");
        b.lun("t10.local").local();
        return b;
    }

    // All four keys are filled, with the test host's name as SystemName, so a case changes only
    // DeviceID, or one other key through withKey.
    static nb::ObjectPath storePath(const std::string& id) {
        nb::ObjectPath path = classPath("NEXA_Datastore");
        path.keys = {{"CreationClassName", nb::Value::string("NEXA_Datastore")},
                     {"SystemCreationClassName", nb::Value::string("NEXA_HostComputerSystem")},
                     {"SystemName", nb::Value::string(hostName)},
                     {"DeviceID", nb::Value::string(id)}};
        return path;
    }
};

// Trailing blanks given to the host are dropped in the instance: "ds-1  " becomes "ds-1",
// "san-ds01  " becomes "san-ds01" and "HYKFS  " becomes "HYKFS". Both the key and property names
// must come in the order checked.
TEST_F(DatastoreProviderTest, DatastoreCarriesKeysAndPropertiesInOrder) {
    HostBuilder b = luns();
    auto& store = b.datastore("ds-1  ", "san-ds01  ", {"naa.6002", "naa.6001  "});
    store.type = "HYKFS  ";
    store.blockSize = 1048576;
    store.totalBlocks = 786432;
    store.blocksUsed = 402113;
    store.majorVersion = 6;
    store.minorVersion = 82;
    install(b);

    const nb::Instance ds = only(enumerate("NEXA_Datastore"));
    std::vector<std::string> keyNames;
    for (const auto& [name, value] : ds.path.keys) keyNames.push_back(name);
    EXPECT_THAT(keyNames, ElementsAre("CreationClassName", "SystemCreationClassName", "SystemName", "DeviceID"));
    EXPECT_EQ(ds.path.key("DeviceID")->asString(), "ds-1");
    EXPECT_THAT(propertyNames(ds),
                ElementsAre("CreationClassName", "SystemCreationClassName", "SystemName", "DeviceID", "Type",
                            "BlockSize", "TotalBlocks", "BlocksUsed", "VolumeName", "MajorVersion", "MinorVersion",
                            "ExtentDisks"));
    EXPECT_EQ(text(ds, "Type"), "HYKFS");
    EXPECT_EQ(text(ds, "VolumeName"), "san-ds01");
    // Each number is checked for its CIM type as well as its value: block figures are Uint64 and
    // versions Uint32.
    struct Number {
        const char* name;
        nb::CimType type;
        uint64_t value;
    };
    for (const Number& n : {Number{"BlockSize", nb::CimType::Uint64, 1048576},
                            Number{"TotalBlocks", nb::CimType::Uint64, 786432},
                            Number{"BlocksUsed", nb::CimType::Uint64, 402113},
                            Number{"MajorVersion", nb::CimType::Uint32, 6},
                            Number{"MinorVersion", nb::CimType::Uint32, 82}}) {
        EXPECT_EQ(ds.property(n.name)->type, n.type) << n.name;
        EXPECT_EQ(number(ds, n.name), n.value) << n.name;
    }
    // Extent order, each device's DeviceID.
    EXPECT_THAT(extentDisks(ds), ElementsAre("naa.6002", "naa.6001"));
    EXPECT_THAT(logs.texts(LOG_ERR), IsEmpty());
}

// A datastore is left out when any extent is a local LUN or a device the host does not have, as
// with "naa.gone". A datastore with no extents is still listed, with an empty ExtentDisks.
TEST_F(DatastoreProviderTest, DatastoreWithAnUnsupportedExtentIsLeftOut) {
    struct Case {
        const char* id;
        std::vector<std::string> extents;
        bool listed;
        std::vector<std::string> disks;
        const char* unsupported;
    };
    const std::vector<Case> cases{
        {"ds-san", {"naa.6001  ", "naa.6002"}, true, {"naa.6001", "naa.6002"}, nullptr},
        {"ds-mixed", {"naa.6002", "t10.local"}, false, {}, "t10.local"},
        {"ds-nfs", {}, true, {}, nullptr},
        {"ds-gone", {"naa.6002", "naa.gone"}, false, {}, "naa.gone"},
        {"ds-last", {"naa.6002"}, true, {"naa.6002"}, nullptr},
        // The message names the device as the host does, blanks and all.
        {"ds-padded-local", {"t10.padded  "}, false, {}, "t10.padded  "},
    };
    HostBuilder b = luns();
    // A padded local LUN checks that the message keeps the device's blanks rather than the trimmed
    // name.
    b.lun("t10.padded  ").local();
    for (const Case& c : cases) b.datastore(c.id, c.id, c.extents);
    install(b);

    // Clearing here keeps the install's lines out of the comparison below.
    logs.clear();
    const nb::Result result = enumerate("NEXA_Datastore");
    ASSERT_TRUE(result.ok()) << result.message;
    std::vector<std::string> listed, debugLines;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        if (c.listed) listed.push_back(c.id);
        const nb::Instance* ds = find(result, "DeviceID", c.id);
        ASSERT_EQ(ds != nullptr, c.listed);
        if (ds != nullptr) {
            EXPECT_THAT(extentDisks(*ds), ElementsAreArray(c.disks));
        }
        // Each left-out datastore should log two debug lines, from populateObjectProperties and
        // then from getInstances with exception 7. The expected lines are built in case order.
        if (c.unsupported != nullptr) {
            const std::string message = std::string("lun ") + c.unsupported + " not supported";
            debugLines.push_back("NEXA_Datastore::populateObjectProperties - " + message);
            debugLines.push_back("NEXA_Datastore::getInstances - exception 7, " + message);
        }
    }
    std::vector<std::string> order;
    for (const auto& ds : result.instances) order.push_back(ds.path.key("DeviceID")->asString());
    // Listed datastores keep the order they were added to the host, with the left-out ones simply
    // skipped.
    EXPECT_EQ(order, listed);
    std::vector<std::string> datastoreLines;
    // rfind at position 0 tests for a prefix. Only lines with these two prefixes are collected,
    // each must be debug, and together they must equal debugLines exactly.
    for (const auto& line : logs.lines()) {
        if (line.text.rfind("NEXA_Datastore::populateObjectProperties", 0) == 0 ||
            line.text.rfind("NEXA_Datastore::getInstances - exception", 0) == 0) {
            EXPECT_EQ(line.priority, LOG_DEBUG) << line.text;
            datastoreLines.push_back(line.text);
        }
    }
    EXPECT_EQ(datastoreLines, debugLines);
    EXPECT_THAT(logs.texts(LOG_ERR), IsEmpty());
}

// A lookup matches DeviceID after trailing blanks are dropped from both sides. " ds 1" and " ds 1
// " both find the store, while the leading and inner blanks must match. A wrong SystemName gives
// not-found with two error lines. An unsupported extent gives not-found with one error line,
// unlike the debug lines seen when listing.
TEST_F(DatastoreProviderTest, GetInstanceLooksTheIdentifierUp) {
    HostBuilder b = luns();
    b.datastore(" ds 1  ", "one", {"naa.6001  "});
    b.datastore("ds-local", "local", {"t10.local"});
    install(b);
    struct Case {
        const char* what;
        nb::ObjectPath path;
        bool found;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases{
        {"blanks in front and inside stay", storePath(" ds 1"), true, {}},
        {"padded identifier", storePath(" ds 1  "), true, {}},
        {"unknown identifier", storePath("ds-none"), false, {}},
        {"empty identifier", storePath(""), false, {}},
        {"other system",
         withKey(storePath(" ds 1"), "SystemName", "esx2.example.com"),
         false,
         {"NEXA_Datastore::getInstances: One of the keys or key values not provided or correct",
          "Exception in getInstances(): Unhandled Exception"}},
        // The status of an unsupported extent is caught for the listing only.
        {"unsupported extent", storePath("ds-local"), false, {"Exception in getInstances(): Unhandled Exception"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logs.clear();
        const nb::Result result = get(c.path);
        EXPECT_EQ(result.rc, c.found ? CMPI_RC_OK : CMPI_RC_ERR_NOT_FOUND) << result.message;
        ASSERT_EQ(result.instances.size(), c.found ? 1u : 0u);
        EXPECT_THAT(logs.texts(LOG_ERR), ElementsAreArray(c.errors));
        // Every get logs the requested path's text as a debug filter line, found or not.
        EXPECT_TRUE(logs.contains(LOG_DEBUG, "NEXA_Datastore::getInstances: filter - " + c.path.toString()));
        if (c.found) {
            // Whichever form was asked for, the instance carries the trimmed " ds 1".
            EXPECT_EQ(result.instances.front().path.key("DeviceID")->asString(), " ds 1");
        }
    }
}

// Each case makes one host query throw boom, for the named object or, when the object is empty, in
// general. The test then checks the error lines and which datastores remain. Enumeration itself
// still reports success.
TEST_F(DatastoreProviderTest, HostLibraryFailures) {
    struct Case {
        const char* query;
        const char* object;
        std::vector<std::string> errors;
        std::vector<std::string> listed;
    };
    const std::string msg = boom;
    const std::vector<Case> cases{
        {"GetDatastores", "", {"Exception in getInstances() : " + msg}, {}},
        // A failure while building one datastore costs that datastore only.
        {"GetType", "ds-2", {"Exception in getInstances() : " + msg}, {"ds-1", "ds-3"}},
        {"GetExtents", "ds-1", {"Exception in getInstances() : " + msg}, {"ds-2", "ds-3"}},
        {"GetDevice", "naa.6002", {"Exception in getInstances() : " + msg}, {"ds-1", "ds-3"}},
        // Only the key is lost; the listing goes on.
        {"GetId", "ds-2", {"Exception in populateObjectSpecificKeys() : " + msg}, {"ds-1", "", "ds-3"}},
    };
    // Each case builds and installs its host anew before arming its fault.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        HostBuilder b = luns();
        b.datastore("ds-1", "one", {"naa.6001  "});
        b.datastore("ds-2", "two", {"naa.6002"});
        b.datastore("ds-3", "three", {});
        install(b);
        nexa::faults::faults().throwOn(c.query, boom, c.object);
        logs.clear();
        const nb::Result result = enumerate("NEXA_Datastore");
        EXPECT_TRUE(result.ok()) << result.message;
        EXPECT_THAT(logs.texts(LOG_ERR), ElementsAreArray(c.errors));
        std::vector<std::string> listed;
        // A datastore whose GetId failed stays in the listing without a DeviceID key and is
        // recorded as "". Its VolumeName "two" shows that it is ds-2.
        for (const auto& ds : result.instances) {
            const nb::Value* id = ds.path.key("DeviceID");
            listed.push_back(id != nullptr ? id->asString() : "");
            if (id == nullptr) {
                EXPECT_EQ(text(ds, "VolumeName"), "two");
            }
        }
        EXPECT_EQ(listed, c.listed);
    }
}

TEST_F(DatastoreProviderTest, DemoHostHasInterestingDatastores) {
    // The demo host's datastore on the local SSD is left out; the others,
    // one without extents among them, are listed.
    nexa::registry::ScopedHost demo(nexa::sim::demoHost());
    const nb::Result result = enumerate("NEXA_Datastore");
    ASSERT_TRUE(result.ok()) << result.message;
    // Both flags fold over every instance. The demo host must give at least one datastore with no
    // extents and one with more than one.
    bool withoutExtents = false, severalExtents = false;
    for (const auto& ds : result.instances) {
        const auto disks = extentDisks(ds);
        withoutExtents = withoutExtents || disks.empty();
        severalExtents = severalExtents || disks.size() > 1;
    }
    EXPECT_TRUE(withoutExtents);
    EXPECT_TRUE(severalExtents);
    // The local SSD is named exactly as the host gives it, blanks and underscores included. Its
    // debug line must appear once, which matches the one datastore left out.
    EXPECT_EQ(logs.count(LOG_DEBUG, "NEXA_Datastore::getInstances - exception 7, lun "
                                    "t10.ATA_____Samsung_SSD_860_EVO_500GB_______________S3Z1NB0K123456W_____"
                                    " not supported"),
              1u);
}

// A datastore left out for an unsupported extent is expected (a debug
// line); one left out for any other status is an error.
TEST(DatastoreLeftOut, OnlyAnUnsupportedExtentIsExpected) {
    struct Case {
        CMPIrc rc;
        int priority;
    };
    const Case cases[] = {
        {CMPI_RC_ERR_NOT_SUPPORTED, LOG_DEBUG},
        {CMPI_RC_ERR_FAILED, LOG_ERR},
        {CMPI_RC_ERR_NOT_FOUND, LOG_ERR},
        {CMPI_RC_ERR_TYPE_MISMATCH, LOG_ERR},
    };
    // Each case checks one status code. CMPI_RC_ERR_NOT_SUPPORTED is code 7, the "exception 7"
    // seen in the listing tests.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rc);
        // A capture made per case holds only this call's output, so the comparison demands exactly
        // one line.
        nexa::LogCapture logs;
        NEXA_Datastore::reportLeftOut(kelInt::CmpiStatus(c.rc, "lun t10.x not supported"));
        // The expected line carries the numeric status and then the status message after
        // "exception ", with the priority chosen by the case.
        EXPECT_EQ(logs.lines(), (std::vector<nexa::LogCapture::Line>{
                                    {c.priority, "NEXA_Datastore::getInstances - exception " +
                                                     std::to_string(static_cast<int>(c.rc)) + ", lun t10.x not supported"}}));
    }
}

}  // namespace
