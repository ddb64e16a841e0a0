// NEXA_FCAdapterStatisticalData and NEXA_FCoEAdapterStatisticalData through
// the broker: the pairs they list, and the association operations with
// their role, result-role, result-class and association-class filters.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/ProviderFixture.h"
#include "tests/support/TestNames.h"

namespace {

namespace nb = nexa::broker;
using nexa::sim::HostBuilder;
using ::testing::ElementsAre;

using nexa::test::hostName;

// Two FC adapters and one FCoE adapter on one host give each association class a known set of
// pairs. Stderr is captured for each test and discarded in TearDown, which keeps provider output
// out of the test log.
class AdapterAssociationTest : public nexa::test::ProviderFixture {
protected:
    void SetUp() override {
        ProviderFixture::SetUp();
        HostBuilder b;
        b.hostName(hostName);
        // hyhba1 and hyhba2 are the FC pairs the tests expect, in this order; hyhba3 is the only
        // FCoE adapter.
        b.fcAdapter("hyhba1").uid("fc.2001:1001").driver("qlnativefc", "1.0");
        b.fcAdapter("hyhba2").uid("fc.2002:1002").driver("qlnativefc", "1.0");
        b.fcoeAdapter("hyhba3").uid("fcoe.2003:1003").driver("bnx2fc", "1.0");
        install(b);
        testing::internal::CaptureStderr();
    }
    void TearDown() override {
        testing::internal::GetCapturedStderr();
        ProviderFixture::TearDown();
    }

    // Finds the adapter by DeviceID among the broker's enumerated names, so the path carries
    // exactly the keys the provider produces. When none matches it throws, which fails the test
    // with the device named.
    nb::ObjectPath adapter(const std::string& device) {
        for (const auto& path : enumerateNames("NEXA_FCAdapter").paths)
            if (path.key("DeviceID")->asString() == device) return path;
        throw std::runtime_error("no adapter " + device);
    }
    // Statistics are keyed by InstanceID, which holds the same device name as the adapter's
    // DeviceID.
    nb::ObjectPath statistics(const std::string& device) {
        for (const auto& path : enumerateNames("NEXA_FCAdapterStats").paths)
            if (path.key("InstanceID")->asString() == device) return path;
        throw std::runtime_error("no statistics " + device);
    }

    // Reduces either end of an association to its device name: adapters carry DeviceID and
    // statistics carry InstanceID. A reference with neither key yields an empty string, which then
    // fails the equality checks.
    static std::string deviceOf(const nb::Value& reference) {
        const nb::ObjectPath& path = reference.asReference();
        const nb::Value* id = path.key("DeviceID") != nullptr ? path.key("DeviceID") : path.key("InstanceID");
        return id != nullptr ? id->asString() : "";
    }
};

TEST_F(AdapterAssociationTest, ListsOneAssociationPerAdapterWithItsStatistics) {
    struct Case {
        const char* className;
        std::vector<std::string> devices;
        const char* pairingLine;
    };
    // Each case names the devices expected in enumeration order and the debug line its provider
    // writes when pairing.
    for (const Case& c : {Case{"NEXA_FCAdapterStatisticalData", {"hyhba1", "hyhba2"},
                               "NEXA_FCAdapterStatisticalData::makeAssociations"},
                          Case{"NEXA_FCoEAdapterStatisticalData", {"hyhba3"},
                               "NEXA_FoECAdapterStatisticalData::makeAssociations"}}) {
        SCOPED_TRACE(c.className);
        // The logs are cleared for each case, so the checks below see only this class's
        // enumeration, including its provider's load line.
        logs.clear();
        const nb::Result names = enumerateNames(c.className);
        ASSERT_TRUE(names.ok()) << names.message;
        std::vector<std::string> devices;
        for (const nb::ObjectPath& path : names.paths) {
            std::vector<std::string> keys;
            for (const auto& [name, value] : path.keys) keys.push_back(name);
            // The keys must come in this order, ManagedElement then Stats; being present is not
            // enough.
            EXPECT_THAT(keys, ElementsAre("ManagedElement", "Stats"));
            // Both references of one association must point to the same device.
            EXPECT_EQ(deviceOf(*path.key("ManagedElement")), deviceOf(*path.key("Stats")));
            devices.push_back(deviceOf(*path.key("ManagedElement")));
        }
        EXPECT_EQ(devices, c.devices);
        EXPECT_TRUE(logs.contains(LOG_DEBUG, c.pairingLine));
        EXPECT_TRUE(logs.contains(LOG_DEBUG, std::string("Loading ") + c.className));
        EXPECT_TRUE(logs.texts(LOG_ERR).empty());
    }
}

// The whole-class enumeration's trace: the statistics' keys, then the
// adapters' keys, then the pairing line and one line per association.
TEST_F(AdapterAssociationTest, EnumerationTracesBothEndsThenThePairing) {
    logs.clear();
    ASSERT_TRUE(enumerate("NEXA_FCAdapterStatisticalData").ok());
    const std::vector<std::string> debug = logs.texts(LOG_DEBUG);
    // Only the lines from getInstances onward are compared, so earlier loading messages do not
    // matter; from there the trace must match exactly, line for line.
    const auto start = std::find(debug.begin(), debug.end(), "NEXA_AssociationMI::getInstances");
    ASSERT_NE(start, debug.end());
    const std::string keyLine = "NEXA_InstanceMI::populateObjectKeys - key/value pair: ";
    std::vector<std::string> expected{"NEXA_AssociationMI::getInstances"};
    // The statistics come first and then the adapters, one for each FC adapter, and each is traced
    // with its three keys; hyhba3 is FCoE and adds nothing to this class.
    for (const char* end : {"NEXA_FCAdapterStats", "NEXA_FCAdapterStats", "NEXA_FCAdapter", "NEXA_FCAdapter"}) {
        expected.push_back(keyLine + "CreationClassName/" + end);
        expected.push_back(keyLine + "SystemCreationClassName/NEXA_HostComputerSystem");
        expected.push_back(keyLine + "SystemName/" + hostName);
    }
    expected.push_back("NEXA_FCAdapterStatisticalData::makeAssociations");
    // One makeAssociation line for each association: hyhba1 and hyhba2.
    expected.push_back("NEXA_AssociationMI::makeAssociation");
    expected.push_back("NEXA_AssociationMI::makeAssociation");
    EXPECT_EQ(std::vector<std::string>(start, debug.end()), expected);
}

TEST_F(AdapterAssociationTest, ReferencesFollowTheRoleOfTheSourceEnd) {
    const char* cls = "NEXA_FCAdapterStatisticalData";
    struct Case {
        const char* from;
        const char* role;
        std::size_t found;
    };
    // A null role and an empty role both mean no filter. Role names match ignoring case. Naming
    // the role of the other end finds nothing.
    for (const Case& c : {Case{"adapter", nullptr, 1}, Case{"adapter", "", 1}, Case{"adapter", "ManagedElement", 1},
                          Case{"adapter", "managedELEMENT", 1}, Case{"adapter", "Stats", 0},
                          Case{"statistics", "stats", 1}, Case{"statistics", "ManagedElement", 0}}) {
        SCOPED_TRACE(std::string(c.from) + " role " + (c.role != nullptr ? c.role : "(none)"));
        // hyhba2 is the source from either end, so each association found must pair hyhba2 with
        // itself.
        const nb::ObjectPath source = std::string(c.from) == "adapter" ? adapter("hyhba2") : statistics("hyhba2");
        // The null case is passed as an empty string, so the broker call never receives a null
        // role.
        const nb::Result refs = checked([&] { return broker().references(source, cls, c.role != nullptr ? c.role : ""); });
        ASSERT_TRUE(refs.ok()) << refs.message;
        ASSERT_EQ(refs.instances.size(), c.found);
        if (c.found == 1) {
            EXPECT_EQ(deviceOf(*refs.instances[0].path.key("ManagedElement")), "hyhba2");
            EXPECT_EQ(deviceOf(*refs.instances[0].path.key("Stats")), "hyhba2");
        }
        const nb::Result names = checked([&] { return broker().referenceNames(source, cls, c.role != nullptr ? c.role : ""); });
        ASSERT_TRUE(names.ok()) << names.message;
        EXPECT_EQ(names.paths.size(), c.found);
    }
}

TEST_F(AdapterAssociationTest, AssociatorsFilterByResultClassResultRoleAndAssociationClass) {
    struct Case {
        const char* what;
        nb::Broker::AssociationFilter filter;
        std::size_t found;
    };
    // In these cases the first filter field is the association class, the second the result class
    // and the fourth the result role. A superclass of the result class or of the association class
    // still matches.
    const std::vector<Case> cases{
        {"no filter", {}, 1},
        {"result class of the other end", {"", "NEXA_FCAdapterStats", "", ""}, 1},
        {"a superclass of the other end", {"", "NEXA_StatisticalData", "", ""}, 1},
        {"a result class matching neither end", {"", "NEXA_FCoEAdapterStats", "", ""}, 0},
        {"the source's own class", {"", "NEXA_FCAdapter", "", ""}, 0},
        {"result role of the other end", {"", "", "", "Stats"}, 1},
        {"result role of the source end", {"", "", "", "ManagedElement"}, 0},
        {"the association class", {"NEXA_FCAdapterStatisticalData", "", "", ""}, 1},
        {"its superclass", {"NEXA_ElementStatisticalData", "", "", ""}, 1},
        {"another association class", {"NEXA_FCoEAdapterStatisticalData", "", "", ""}, 0},
        {"an unrelated association class", {"NEXA_Component", "", "", ""}, 0},
    };
    // hyhba1 has exactly one statistics object, so each matching filter yields one result and each
    // other filter yields none.
    const nb::ObjectPath source = adapter("hyhba1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const nb::Result instances = checked([&] { return broker().associators(source, c.filter); });
        ASSERT_TRUE(instances.ok()) << instances.message;
        ASSERT_EQ(instances.instances.size(), c.found);
        if (c.found == 1) {
            EXPECT_EQ(instances.instances[0].path.className, "NEXA_FCAdapterStats");
            EXPECT_EQ(instances.instances[0].path.key("InstanceID")->asString(), "hyhba1");
            // Associators return full instances, so a statistics property is present and not only
            // the keys.
            EXPECT_TRUE(instances.instances[0].property("SuccessfulCommands") != nullptr);
        }
        const nb::Result names = checked([&] { return broker().associatorNames(source, c.filter); });
        ASSERT_TRUE(names.ok()) << names.message;
        EXPECT_EQ(names.paths.size(), c.found);
    }
    EXPECT_TRUE(logs.texts(LOG_ERR).empty());
}

TEST_F(AdapterAssociationTest, SourcePathIsMatchedByItsKeys) {
    const char* cls = "NEXA_FCAdapterStatisticalData";
    // A source with an extra key still matches; one with another SystemName matches nothing,
    // without an error; one in another namespace matches, and the answer follows it there.
    nb::ObjectPath superset = adapter("hyhba1");
    superset.keys.emplace_back("Extra", nb::Value::string("ignored"));
    nb::ObjectPath otherSystem = withKey(adapter("hyhba1"), "SystemName", "esx2.example.com");
    nb::ObjectPath otherNamespace = adapter("hyhba1");
    otherNamespace.nameSpace = "root/other";

    const nb::Result bySuperset = checked([&] { return broker().referenceNames(superset, cls); });
    ASSERT_TRUE(bySuperset.ok()) << bySuperset.message;
    EXPECT_EQ(bySuperset.paths.size(), 1u);

    logs.clear();
    const nb::Result byOtherSystem = checked([&] { return broker().referenceNames(otherSystem, cls); });
    ASSERT_TRUE(byOtherSystem.ok()) << byOtherSystem.message;
    EXPECT_TRUE(byOtherSystem.paths.empty());

    // The association lives in the namespace of its antecedent.
    const nb::Result inOther = checked([&] { return broker().referenceNames(otherNamespace, cls); });
    ASSERT_TRUE(inOther.ok()) << inOther.message;
    // Exactly one association is found, and both its own namespace and its ManagedElement
    // reference carry the source's namespace.
    ASSERT_EQ(inOther.paths.size(), 1u);
    EXPECT_EQ(inOther.paths[0].nameSpace, "root/other");
    EXPECT_EQ(inOther.paths[0].key("ManagedElement")->asReference().nameSpace, "root/other");
}

TEST_F(AdapterAssociationTest, ProvidersAnswerNothingForObjectsThatAreNoneOfTheirEnds) {
    // No association class named: the broker asks every association provider.
    nb::ObjectPath fcoe = enumerateNames("NEXA_FCoEAdapter").paths.at(0);
    const nb::Result names = checked([&] { return broker().associatorNames(fcoe); });
    ASSERT_TRUE(names.ok()) << names.message;
    ASSERT_EQ(names.paths.size(), 1u);
    EXPECT_EQ(names.paths[0].className, "NEXA_FCoEAdapterStats");
}

// An adapter without a UID: its statistics carry the key AdapterUid = "",
// which OpenPegasus (and so the embedded broker) hands back as a null
// string with the key bit, at the top of the path and inside a reference.
TEST_F(AdapterAssociationTest, AnEmptyUidKeyFindsTheStatisticsAndTheirAssociations) {
    // Each pass installs a host with a single adapter of that kind and an empty UID, so exactly
    // one statistics object is listed.
    for (const char* cls : {"NEXA_FCAdapter", "NEXA_FCoEAdapter"}) {
        SCOPED_TRACE(cls);
        const std::string kind = std::string(cls) == "NEXA_FCAdapter" ? "FC" : "FCoE";
        const std::string statsClass = std::string(cls) + "Stats";
        const std::string association = std::string(cls) + "StatisticalData";
        HostBuilder b;
        b.hostName(hostName);
        if (kind == "FC") b.fcAdapter("hyhba7").uid("").driver("qlnativefc", "1.0");
        else b.fcoeAdapter("hyhba7").uid("").driver("bnx2fc", "1.0");
        install(b);
        const nb::Result listed = enumerateNames(statsClass);
        ASSERT_EQ(listed.paths.size(), 1u);
        const nb::ObjectPath stats = listed.paths[0];
        // The key must stay in the path and read back as empty; dropping it fails the test.
        ASSERT_NE(stats.key("AdapterUid"), nullptr);
        ASSERT_EQ(stats.key("AdapterUid")->asString(), "");

        logs.clear();
        // Getting the statistics by the listed path shows that the null-valued key is matched back
        // to the empty UID.
        const nb::Result got = get(stats);
        ASSERT_TRUE(got.ok()) << got.message;
        ASSERT_EQ(got.instances.size(), 1u);
        EXPECT_EQ(got.instances[0].path.key("InstanceID")->asString(), "hyhba7");

        struct Operation {
            const char* what;
            std::function<nb::Result()> run;
        };
        const std::vector<Operation> operations{
            {"associators", [&] { return broker().associators(stats); }},
            {"associator names", [&] { return broker().associatorNames(stats); }},
            {"references", [&] { return broker().references(stats, association); }},
            {"reference names", [&] { return broker().referenceNames(stats, association); }},
        };
        for (const Operation& op : operations) {
            SCOPED_TRACE(op.what);
            const nb::Result r = checked(op.run);
            ASSERT_TRUE(r.ok()) << r.message;
            // Associator operations fill instances and name operations fill paths, so the sum
            // counts one result either way.
            EXPECT_EQ(r.instances.size() + r.paths.size(), 1u);
        }

        // The association's own path holds the empty key inside its reference.
        const nb::Result names = enumerateNames(association);
        ASSERT_EQ(names.paths.size(), 1u);
        // The association is fetched by its own enumerated path, which must still resolve to the
        // statistics of hyhba7.
        const nb::Result association1 = get(names.paths[0]);
        ASSERT_TRUE(association1.ok()) << association1.message;
        ASSERT_EQ(association1.instances.size(), 1u);
        EXPECT_EQ(deviceOf(*association1.instances[0].path.key("Stats")), "hyhba7");
        EXPECT_TRUE(logs.texts(LOG_ERR).empty());
    }
}

}  // namespace
