// The six virtual-volume associations through the broker: the pairs each
// lists, what an unreadable or empty end does to them, and the association
// operations with their role, result-class and association-class filters.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/cask/CaskFixture.h"
#include "tests/support/TestNames.h"

namespace {

namespace nb = nexa::broker;
using nexa::sim::HostBuilder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using nexa::test::cask::hostName;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Fixture for the association tests. Every test runs on the one host that host() builds and SetUp
// installs, so each expected pair in the tests below follows from the topology described above.
class CaskAssociationTest : public nexa::test::CaskFixture {
protected:
    // c1 holds v1 and v2 and is served by pe-1 and pe-2; c2 holds v3 and is
    // served by no endpoint; pe-1 binds v1 and v3, pe-2 binds nothing.
    static HostBuilder host() {
        // The FC adapter belongs to no cask association; the last test uses it as an object that
        // no cask provider should read anything for.
        HostBuilder b;
        b.hostName(hostName);
        b.fcAdapter("hyhba1").uid("fc.2001:1001").driver("qlnativefc", "1.0");
        auto& c1 = b.caskContainer("c1");
        c1.endpoints = {"pe-1", "pe-2"};
        c1.volumes = {"v1", "v2"};
        // c2's endpoint list stays empty, so c2 appears in no
        // NEXA_CaskProtocolEndpointsOfContainer pair, while its volume v3 still pairs with it.
        b.caskContainer("c2").volumes = {"v3"};
        auto& pe1 = b.caskEndpoint("pe-1");
        pe1.containers = {"c1"};
        pe1.volumes = {"v1", "v3"};
        // pe-2 names c1 but lists no volumes, so it shows up in the endpoints-of-container pairs
        // but in no devices-on-endpoint pair.
        b.caskEndpoint("pe-2").containers = {"c1"};
        b.caskVolume("v1", "c1");
        b.caskVolume("v2", "c1");
        b.caskVolume("v3", "c2");
        return b;
    }
    void SetUp() override {
        CaskFixture::SetUp();
        install(host());
    }

    // Reduces an association end to its id: the DeviceID key when the referenced path has one,
    // otherwise InstanceID (the stats classes). A missing, null or non-reference value, or a path
    // with neither key, gives "(none)", so a bad end shows up as a mismatch in the expected pairs.
    static std::string idOf(const nb::Value* reference) {
        if (reference == nullptr || reference->isNull || reference->type != nb::CimType::Reference) return "(none)";
        const nb::ObjectPath& path = reference->asReference();
        const nb::Value* id = path.key("DeviceID") != nullptr ? path.key("DeviceID") : path.key("InstanceID");
        return id != nullptr ? id->asString() : "(none)";
    }
    // Turns association paths into (antecedent id, dependent id) pairs in the order the broker
    // returned them, so ElementsAreArray checks order as well as content. For example, a
    // DevicesOnContainer path with GroupComponent c1 and PartComponent v2 becomes {"c1", "v2"}.
    static Pairs pairs(const std::vector<nb::ObjectPath>& associations, const std::string& antecedentKey,
                       const std::string& dependentKey) {
        Pairs out;
        for (const auto& path : associations) out.emplace_back(idOf(path.key(antecedentKey)), idOf(path.key(dependentKey)));
        return out;
    }
    // Builds a full four-key path for a cask object on this host. A class whose name contains
    // "Stats" gets InstanceID as its id key and any other class gets DeviceID, as in the idKey
    // column of caskClasses().
    static nb::ObjectPath objectPath(const std::string& cls, const std::string& id) {
        nb::ObjectPath path = classPath(cls);
        path.keys.emplace_back("SystemCreationClassName", nb::Value::string("NEXA_HostComputerSystem"));
        path.keys.emplace_back("SystemName", nb::Value::string(hostName));
        path.keys.emplace_back("CreationClassName", nb::Value::string(cls));
        // objectPath("NEXA_CaskContainerStats", "c1") ends with InstanceID=c1, and
        // objectPath("NEXA_CaskDevice", "v3") ends with DeviceID=v3.
        path.keys.emplace_back(cls.find("Stats") != std::string::npos ? "InstanceID" : "DeviceID", nb::Value::string(id));
        return path;
    }
};

// Each row gives an association class, its two reference key names, the class each end must
// reference, and the pairs this host yields, in the order enumeration must return them.
TEST_F(CaskAssociationTest, EachClassPairsEveryAntecedentWithTheDependentsItNames) {
    struct Case {
        const char* cls;
        const char* antecedentKey;
        const char* antecedentClass;
        const char* dependentKey;
        const char* dependentClass;
        Pairs expected;
    };
    const std::vector<Case> cases{
        {"NEXA_CaskStatsForContainer", "ManagedElement", "NEXA_CaskContainer", "Stats", "NEXA_CaskContainerStats",
         {{"c1", "c1"}, {"c2", "c2"}}},
        {"NEXA_CaskStatsForProtocolEndpoint", "ManagedElement", "NEXA_CaskProtocolEndpoint", "Stats",
         "NEXA_CaskProtocolEndpointStats", {{"pe-1", "pe-1"}, {"pe-2", "pe-2"}}},
        {"NEXA_CaskStatsForDevice", "ManagedElement", "NEXA_CaskDevice", "Stats", "NEXA_CaskDeviceStats",
         {{"v1", "v1"}, {"v2", "v2"}, {"v3", "v3"}}},
        {"NEXA_CaskDevicesOnContainer", "GroupComponent", "NEXA_CaskContainer", "PartComponent", "NEXA_CaskDevice",
         {{"c1", "v1"}, {"c1", "v2"}, {"c2", "v3"}}},
        {"NEXA_CaskDevicesOnProtocolEndpoint", "GroupComponent", "NEXA_CaskProtocolEndpoint", "PartComponent",
         "NEXA_CaskDevice", {{"pe-1", "v1"}, {"pe-1", "v3"}}},
        // c2 has no endpoint and takes part in none.
        {"NEXA_CaskProtocolEndpointsOfContainer", "GroupComponent", "NEXA_CaskContainer", "PartComponent",
         "NEXA_CaskProtocolEndpoint", {{"c1", "pe-1"}, {"c1", "pe-2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        // Logs are cleared per case so the "Loading" and warning checks see only what this class's
        // enumeration produced.
        logs.clear();
        const nb::Result names = enumerateNames(c.cls);
        ASSERT_TRUE(names.ok()) << names.message;
        EXPECT_THAT(pairs(names.paths, c.antecedentKey, c.dependentKey), ElementsAreArray(c.expected));
        // Enumeration must log the loading of both end classes' providers.
        EXPECT_TRUE(logs.contains(LOG_DEBUG, std::string("Loading ") + c.antecedentClass));
        EXPECT_TRUE(logs.contains(LOG_DEBUG, std::string("Loading ") + c.dependentClass));
        EXPECT_THAT(logs.texts(LOG_WARNING), IsEmpty());
        for (const nb::ObjectPath& association : names.paths) {
            SCOPED_TRACE(association.toString());
            std::vector<std::string> keyNames;
            // The keys must be exactly the two reference keys, antecedent first, with no system or
            // creation-class keys of their own.
            for (const auto& [name, value] : association.keys) keyNames.push_back(name);
            EXPECT_THAT(keyNames, ElementsAre(c.antecedentKey, c.dependentKey));
            EXPECT_EQ(association.key(c.antecedentKey)->asReference().className, c.antecedentClass);
            EXPECT_EQ(association.key(c.dependentKey)->asReference().className, c.dependentClass);
            // Each dependent reference carries the namespace root/cimv2.
            EXPECT_EQ(association.key(c.dependentKey)->asReference().nameSpace, "root/cimv2");
            // A get-instance answers the one association its path names.
            const nb::Result fetched = get(association);
            ASSERT_TRUE(fetched.ok()) << fetched.message;
            ASSERT_EQ(fetched.instances.size(), 1u);
            // The returned path must match the requested one, so every enumerated name can be
            // fetched back as itself.
            EXPECT_TRUE(fetched.instances[0].path.sameAs(association));
        }
    }
}

// c2 and v1 each exist on the host, but v1 lies in c1, so the pair names no association and the
// get reports not found instead of building an instance from two valid ends.
TEST_F(CaskAssociationTest, GetInstanceOfAPairThatIsNoAssociationFindsNothing) {
    nb::ObjectPath path = classPath("NEXA_CaskDevicesOnContainer");
    path.keys.emplace_back("GroupComponent", nb::Value::reference(objectPath("NEXA_CaskContainer", "c2")));
    path.keys.emplace_back("PartComponent", nb::Value::reference(objectPath("NEXA_CaskDevice", "v1")));
    EXPECT_EQ(get(path).rc, CMPI_RC_ERR_NOT_FOUND);
    // Erasing GroupComponent leaves a path with only its PartComponent key, which must also give
    // not found.
    path.keys.erase(path.keys.begin());
    EXPECT_EQ(get(path).rc, CMPI_RC_ERR_NOT_FOUND);
}

// A get-instance reads the partner its path names and no other: c1's other
// volume, whose record cannot be read, costs no read and no warning.
TEST_F(CaskAssociationTest, GetInstanceReadsOnlyThePartnerItsPathNames) {
    // Node 5012 is the NEXA_CaskDevice info node in caskClasses(); failing it for v2 makes only
    // v2's record unreadable.
    nexa::faults::faults().failSysinfo(5012, {"v2"});
    struct Case {
        const char* volume;
        CMPIrc rc;
        std::vector<std::string> warnings;
    };
    // v1 is found with no warning although v2 sits in the same container, so the get does not read
    // c1's other volumes; v2 is the named partner, so its failed read warns and the pair is not
    // found.
    const std::vector<Case> cases{
        {"v1", CMPI_RC_OK, {}},
        {"v2", CMPI_RC_ERR_NOT_FOUND, {"NEXA_CaskDevice: Failed to get info for v2"}},
        // Ids compare exactly, as the references themselves do.
        {"V1", CMPI_RC_ERR_NOT_FOUND, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        nb::ObjectPath path = classPath("NEXA_CaskDevicesOnContainer");
        path.keys.emplace_back("GroupComponent", nb::Value::reference(objectPath("NEXA_CaskContainer", "c1")));
        path.keys.emplace_back("PartComponent", nb::Value::reference(objectPath("NEXA_CaskDevice", c.volume)));
        logs.clear();
        const nb::Result fetched = get(path);
        EXPECT_EQ(fetched.rc, c.rc) << fetched.message;
        if (c.rc == CMPI_RC_OK) {
            ASSERT_EQ(fetched.instances.size(), 1u);
            // On success, the single instance's path must equal the requested path.
            EXPECT_TRUE(fetched.instances[0].path.sameAs(path));
        }
        // Warnings are compared as the whole list, so an extra read of v2 in the v1 or V1 case
        // would show as an unexpected warning.
        EXPECT_THAT(logs.texts(LOG_WARNING), ElementsAreArray(c.warnings));
    }
}

TEST_F(CaskAssociationTest, AnIdWhoseRecordCannotBeReadGivesNoAssociation) {
    nexa::faults::faults().failSysinfo(5012, {"v2"});
    logs.clear();
    const nb::Result names = enumerateNames("NEXA_CaskDevicesOnContainer");
    ASSERT_TRUE(names.ok()) << names.message;
    // Only c1-v2 drops; c1-v1 and c2-v3 remain, so one unreadable dependent costs just its own
    // pair.
    EXPECT_THAT(pairs(names.paths, "GroupComponent", "PartComponent"),
                ElementsAre(std::pair<std::string, std::string>{"c1", "v1"}, std::pair<std::string, std::string>{"c2", "v3"}));
    // The device read for v2 warns exactly once.
    EXPECT_THAT(logs.texts(LOG_WARNING), ElementsAre("NEXA_CaskDevice: Failed to get info for v2"));
}

// Each case fails one or two kernel reads, given as (node, id), and states the pairs and warnings
// that enumeration and instance enumeration must then produce.
TEST_F(CaskAssociationTest, AnEndWhoseRecordCannotBeReadTakesOnlyItsOwnPairsWithIt) {
    struct Read {
        uint32_t node;
        const char* id;
    };
    struct Case {
        const char* cls;
        std::vector<Read> failed;
        Pairs expected;
        std::vector<std::string> warnings;
    };
    // The end-class nodes are those in caskClasses(). Failing 5024 for c2 loses the c2-c2 pair
    // with a warning from NEXA_CaskContainer; failing 5025 for c1 instead loses c1-c1 with a
    // warning from the container stats class.
    const std::vector<Case> cases{
        {"NEXA_CaskStatsForContainer", {{5024, "c2"}}, {{"c1", "c1"}},
         {"NEXA_CaskContainer: Failed to get info for c2"}},
        {"NEXA_CaskStatsForContainer", {{5025, "c1"}}, {{"c2", "c2"}},
         {"NEXA_CaskContainerStats: Failed to get info for c1"}},
        {"NEXA_CaskStatsForProtocolEndpoint", {{5018, "pe-2"}}, {{"pe-1", "pe-1"}},
         {"NEXA_CaskProtocolEndpointStats: Failed to get info for pe-2"}},
        {"NEXA_CaskStatsForDevice", {{5012, "v1"}}, {{"v2", "v2"}, {"v3", "v3"}},
         {"NEXA_CaskDevice: Failed to get info for v1"}},
        {"NEXA_CaskStatsForDevice", {{5013, "v3"}}, {{"v1", "v1"}, {"v2", "v2"}},
         {"NEXA_CaskDeviceStats: Failed to get info for v3"}},
        // A volume whose bind record cannot be read is still answered, so it still pairs.
        {"NEXA_CaskDevicesOnContainer", {{5014, "v1"}}, {{"c1", "v1"}, {"c1", "v2"}, {"c2", "v3"}}, {}},
        // A list that cannot be read names nothing, without a warning.
        {"NEXA_CaskDevicesOnContainer", {{5026, "c1"}}, {{"c2", "v3"}}, {}},
        // Every antecedent is read before any dependent.
        {"NEXA_CaskDevicesOnContainer", {{5012, "v1"}, {5024, "c2"}}, {{"c1", "v2"}},
         {"NEXA_CaskContainer: Failed to get info for c2", "NEXA_CaskDevice: Failed to get info for v1"}},
        {"NEXA_CaskDevicesOnProtocolEndpoint", {{5017, "pe-1"}}, {},
         {"NEXA_CaskProtocolEndpoint: Failed to get info for pe-1"}},
        {"NEXA_CaskDevicesOnProtocolEndpoint", {{5012, "v3"}}, {{"pe-1", "v1"}},
         {"NEXA_CaskDevice: Failed to get info for v3"}},
        {"NEXA_CaskProtocolEndpointsOfContainer", {{5017, "pe-2"}}, {{"c1", "pe-1"}},
         {"NEXA_CaskProtocolEndpoint: Failed to get info for pe-2"}},
        {"NEXA_CaskProtocolEndpointsOfContainer", {{5027, "c1"}}, {}, {}},
    };
    for (const Case& c : cases) {
        // The trace names the class and the first failed read, because several cases share a
        // class.
        SCOPED_TRACE(std::string(c.cls) + ", first failed read " + std::to_string(c.failed.front().node) + " " +
                     c.failed.front().id);
        // Faults from the previous case would otherwise still be set and remove more pairs than
        // the case lists.
        nexa::faults::faults().clear();
        for (const Read& read : c.failed) nexa::faults::faults().failSysinfo(read.node, {read.id});
        // The stats associations use ManagedElement and Stats, and the other three use
        // GroupComponent and PartComponent; a class name containing "StatsFor" tells them apart,
        // as in the first test's table.
        const bool statistics = std::string(c.cls).find("StatsFor") != std::string::npos;
        const char* antecedentKey = statistics ? "ManagedElement" : "GroupComponent";
        const char* dependentKey = statistics ? "Stats" : "PartComponent";
        logs.clear();
        const nb::Result names = enumerateNames(c.cls);
        ASSERT_TRUE(names.ok()) << names.message;
        EXPECT_THAT(pairs(names.paths, antecedentKey, dependentKey), ElementsAreArray(c.expected));
        // Warnings are compared in order, which is what holds the read-order case to its
        // antecedent-first sequence.
        EXPECT_THAT(logs.texts(LOG_WARNING), ElementsAreArray(c.warnings));
        // The instances answer the same pairs.
        const nb::Result instances = enumerate(c.cls);
        ASSERT_TRUE(instances.ok()) << instances.message;
        // The instance paths are gathered so the same pairs() helper applies to both answers.
        std::vector<nb::ObjectPath> paths;
        for (const auto& instance : instances.instances) paths.push_back(instance.path);
        EXPECT_THAT(pairs(paths, antecedentKey, dependentKey), ElementsAreArray(c.expected));
    }
    // Leaves no fault set once the test ends.
    nexa::faults::faults().clear();
}

// v3 is the PartComponent of exactly one DevicesOnProtocolEndpoint pair, (pe-1, v3), so each role
// either finds that pair or nothing.
TEST_F(CaskAssociationTest, ReferencesOfAVolumeFollowItsRole) {
    const char* cls = "NEXA_CaskDevicesOnProtocolEndpoint";
    struct Case {
        const char* role;
        Pairs expected;
    };
    // An empty role means no filter, and "partcomponent" matches despite its case. GroupComponent
    // names the other end's role, and an unknown role matches no end; both give an empty,
    // successful result.
    for (const Case& c : {Case{"", {{"pe-1", "v3"}}}, Case{"PartComponent", {{"pe-1", "v3"}}},
                          Case{"partcomponent", {{"pe-1", "v3"}}}, Case{"GroupComponent", {}}, Case{"Bogus", {}}}) {
        SCOPED_TRACE(std::string("role ") + c.role);
        const nb::Result refs = checked([&] { return broker().references(objectPath("NEXA_CaskDevice", "v3"), cls, c.role); });
        ASSERT_TRUE(refs.ok()) << refs.message;
        std::vector<nb::ObjectPath> paths;
        for (const auto& instance : refs.instances) paths.push_back(instance.path);
        EXPECT_THAT(pairs(paths, "GroupComponent", "PartComponent"), ElementsAreArray(c.expected));
        const nb::Result names =
            checked([&] { return broker().referenceNames(objectPath("NEXA_CaskDevice", "v3"), cls, c.role); });
        ASSERT_TRUE(names.ok()) << names.message;
        // Names and instances must give the same pairs for every role.
        EXPECT_THAT(pairs(names.paths, "GroupComponent", "PartComponent"), ElementsAreArray(c.expected));
    }
}

// The filter's four fields are used here as association class, result class, role and result role,
// in that order.
TEST_F(CaskAssociationTest, AssociatorsOfAContainerFilterByResultClassRoleAndAssociationClass) {
    struct Case {
        const char* what;
        nb::Broker::AssociationFilter filter;
        bool found;
    };
    const std::vector<Case> cases{
        {"the statistics class", {"NEXA_CaskStatsForContainer", "NEXA_CaskContainerStats", "", ""}, true},
        {"a superclass of it", {"NEXA_CaskStatsForContainer", "NEXA_CaskStats", "", ""}, true},
        {"the association's superclass", {"NEXA_ElementStatisticalData", "NEXA_CaskContainerStats", "", ""}, true},
        {"roles of the two ends", {"NEXA_CaskStatsForContainer", "", "ManagedElement", "Stats"}, true},
        {"another statistics class", {"NEXA_CaskStatsForContainer", "NEXA_CaskDeviceStats", "", ""}, false},
        {"the container's own class", {"NEXA_CaskStatsForContainer", "NEXA_CaskContainer", "", ""}, false},
        {"the role of the other end", {"NEXA_CaskStatsForContainer", "", "Stats", ""}, false},
        {"a role of neither end", {"NEXA_CaskStatsForContainer", "", "GroupComponent", ""}, false},
        {"a result role of neither end", {"NEXA_CaskStatsForContainer", "", "", "PartComponent"}, false},
        {"another association class", {"NEXA_CaskStatsForDevice", "", "", ""}, false},
    };
    // Every case starts from c1, whose only partner through NEXA_CaskStatsForContainer is its own
    // stats object.
    const nb::ObjectPath container = objectPath("NEXA_CaskContainer", "c1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const nb::Result found = checked([&] { return broker().associators(container, c.filter); });
        ASSERT_TRUE(found.ok()) << found.message;
        if (!c.found) {
            EXPECT_THAT(found.instances, IsEmpty());
            continue;
        }
        // A match must be one full instance, the c1 stats object with its counters, not just a
        // path.
        const nb::Instance statistics = only(found);
        EXPECT_EQ(statistics.path.className, "NEXA_CaskContainerStats");
        EXPECT_EQ(statistics.path.key("InstanceID")->asString(), "c1");
        EXPECT_TRUE(has(statistics, "TotalCommandsSent"));
    }
    // No error is logged across all cases, including the filters that match nothing.
    EXPECT_THAT(logs.texts(LOG_ERR), IsEmpty());
}

TEST_F(CaskAssociationTest, OnlyTheAssociationsAnObjectIsAnEndOfAnswerForIt) {
    // No association class named: the broker asks every association provider.
    const nb::Result volume = checked([&] { return broker().referenceNames(objectPath("NEXA_CaskDevice", "v1")); });
    ASSERT_TRUE(volume.ok()) << volume.message;
    std::vector<std::string> classes;
    // UnorderedElementsAre is used because the test leaves the order in which the broker asks the
    // providers open.
    for (const auto& path : volume.paths) classes.push_back(path.className);
    EXPECT_THAT(classes, ::testing::UnorderedElementsAre("NEXA_CaskStatsForDevice", "NEXA_CaskDevicesOnContainer",
                                                         "NEXA_CaskDevicesOnProtocolEndpoint"));

    // An object that is no end of any of them costs them no kernel read: with
    // every list failing, a read would leave a warning.
    for (uint32_t listNode : {5023u, 5016u, 5005u}) nexa::faults::faults().failSysinfo(listNode);
    // This is the first FC adapter path on the host, an end of no cask association.
    const nb::ObjectPath adapter = enumerateNames("NEXA_FCAdapter").paths.at(0);
    logs.clear();
    const nb::Result names = checked([&] { return broker().associatorNames(adapter); });
    ASSERT_TRUE(names.ok()) << names.message;
    // Only the adapter's own statistics associate with it.
    ASSERT_EQ(names.paths.size(), 1u);
    EXPECT_EQ(names.paths[0].className, "NEXA_FCAdapterStats");
    // No warning means no cask list was read for the adapter.
    EXPECT_THAT(logs.texts(LOG_WARNING), IsEmpty());
}

}  // namespace
