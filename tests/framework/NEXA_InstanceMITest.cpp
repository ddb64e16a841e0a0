// The keyed instance base: fixed keys, filter checks, key order and the
// keyed producer's answers and log lines.

#include <gtest/gtest.h>

#include "InProcess.h"
#include "framework/NEXA_InstanceMI.h"
#include "platform/faults/Faults.h"
#include "platform/log/Log.h"
#include "platform/registry/Registry.h"
#include "platform/sim/HostBuilder.h"

namespace {

using kelInt::CmpiData;
using kelInt::CmpiObjectPath;
using nexa::LogCapture;
using nexa::test::path;

// A concrete keyed provider whose two fill hooks do nothing, so only the base's own key handling
// is exercised. CmpiBaseMI is initialized here because it is a virtual base.
class Probe : public NEXA_InstanceMI {
public:
    Probe(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), NEXA_InstanceMI(broker, ctx) {}
    void populateObjectSpecificKeys(const void*, const kelInt::CmpiContext&, CmpiObjectPath&) override {}
    void populateObjectProperties(const void*, const kelInt::CmpiContext&, kelInt::CmpiInstance&) override {}
};

TEST(NEXA_InstanceMI, AddKeyRulesAndLogLines) {
    nexa::test::InProcess request;
    request.run([](const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx) {
        // The capture starts before the probe is built, so the base's loading line is the first
        // debug text.
        LogCapture log;
        Probe probe(broker, ctx);
        probe.addKey("CreationClassName", "NEXA_TestKeyed");
        // An empty value is rejected and logged with the pair as name/value.
        probe.addKey("SystemName", "");
        // A null name and, on the next line, a null value are each rejected with "invalid
        // parameter" and no pair text.
        probe.addKey(nullptr, "x");
        probe.addKey("SystemName", static_cast<const char*>(nullptr));
        probe.addKey("CreationClassName", "Other");  // replaces, same size

        // Rejected calls leave the map untouched, and the second CreationClassName replaces the
        // first instead of being added.
        EXPECT_EQ(probe.getKeys(), (std::map<std::string, std::string>{{"CreationClassName", "Other"}}));
        EXPECT_EQ(log.texts(LOG_ERR),
                  (std::vector<std::string>{"NEXA_InstanceMI::addKey - invalid key/value pair: SystemName/",
                                            "NEXA_InstanceMI::addKey - invalid parameter",
                                            "NEXA_InstanceMI::addKey - invalid parameter"}));
        // Only accepted calls log a map size. Both log size 1, because the second replaces the
        // first.
        EXPECT_EQ(log.texts(LOG_DEBUG),
                  (std::vector<std::string>{"Loading NEXA_InstanceMI", "NEXA_InstanceMI::addKey - map size 1",
                                            "NEXA_InstanceMI::addKey - map size 1"}));
    });
}

TEST(NEXA_InstanceMI, VerifyFilterKeysComparesFixedKeysIgnoringCase) {
    nexa::test::InProcess request;
    request.run([](const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx) {
        Probe probe(broker, ctx);
        probe.addKey("SystemCreationClassName", "NEXA_HostComputerSystem");
        probe.addKey("SystemName", "hykhost01.lab.local");
        probe.addKey("CreationClassName", "NEXA_TestKeyed");

        auto filter = [](const char* creationClass, const char* systemName) {
            CmpiObjectPath p("root/cimv2", "NEXA_TestKeyed");
            p.setKey("CreationClassName", CmpiData(creationClass));
            p.setKey("SystemCreationClassName", CmpiData("NEXA_HostComputerSystem"));
            if (systemName != nullptr) p.setKey("SystemName", CmpiData(systemName));
            return p;
        };
        const CmpiObjectPath sameInOtherCase = filter("nexa_testkeyed", "HYKHOST01.LAB.LOCAL");
        const CmpiObjectPath otherClass = filter("NEXA_FCAdapter", "hykhost01.lab.local");
        const CmpiObjectPath noSystemName = filter("NEXA_TestKeyed", nullptr);

        // No filter at all is accepted.
        EXPECT_TRUE(probe.verifyFilterKeys(nullptr));
        // The class and host names differ from the fixed keys only in case, and the filter is
        // still accepted.
        EXPECT_TRUE(probe.verifyFilterKeys(&sameInOtherCase));
        // One fixed key with another value rejects the whole filter.
        EXPECT_FALSE(probe.verifyFilterKeys(&otherClass));
        // Every fixed key must be present: SystemName is missing, so the filter is rejected even
        // though every key it does give matches.
        EXPECT_FALSE(probe.verifyFilterKeys(&noSystemName));
    });
}

// Through the broker, on the test library's keyed provider.
class KeyedProducer : public testing::Test {
protected:
    // host is declared before broker, so it is built first and destroyed last.
    KeyedProducer() : host(makeHost()) {}
    static nexa::model::HostModel makeHost() {
        nexa::sim::HostBuilder b;
        b.hostName("hykhost01.lab.local");
        // The trailing spaces are removed from the answered DeviceID ("hyhba0"). hyhba2 is an FCoE
        // adapter and is left out of the answers, which hold two paths.
        b.fcAdapter("hyhba0  ");
        b.fcAdapter("hyhba1");
        b.fcoeAdapter("hyhba2");
        return b.build();
    }
    // Whatever the providers write to stderr is captured and thrown away.
    void SetUp() override { testing::internal::CaptureStderr(); }
    void TearDown() override { testing::internal::GetCapturedStderr(); }

    // Gives the object path text with the two fixed keys that never change. `rest` adds SystemName
    // and DeviceID, or leaves them out.
    static std::string keyed(const std::string& rest) {
        return "NEXA_TestKeyed.CreationClassName=\"NEXA_TestKeyed\",SystemCreationClassName=\"NEXA_HostComputerSystem\"" +
               rest;
    }

    nexa::registry::ScopedHost host;
    nexa::test::TestBroker broker;
};

TEST_F(KeyedProducer, EnumerationSetsFixedKeysInMapOrderThenOwnKeys) {
    const long before = nexa::registry::liveObjects();
    const auto result = broker->enumerateInstanceNames(path("NEXA_TestKeyed"));
    ASSERT_TRUE(result.ok()) << result.message;
    // An unchanged count shows the provider released every host object it took during the
    // enumeration.
    EXPECT_EQ(nexa::registry::liveObjects(), before);
    ASSERT_EQ(result.paths.size(), 2u);
    std::vector<std::string> order;
    for (const auto& [name, value] : result.paths[0].keys) order.push_back(name);
    // The fixed keys come out sorted by name, the order of a std::map: CreationClassName,
    // SystemCreationClassName, SystemName. The adapter's own DeviceID follows them.
    EXPECT_EQ(order, (std::vector<std::string>{"CreationClassName", "SystemCreationClassName", "SystemName",
                                               "DeviceID"}));
    EXPECT_EQ(result.paths[0].key("DeviceID")->asString(), "hyhba0");
    EXPECT_EQ(result.paths[0].key("SystemName")->asString(), "hykhost01.lab.local");
}

TEST_F(KeyedProducer, GetInstanceAnswers) {
    struct Case {
        std::string path;
        std::size_t instances;
        std::vector<std::string> errors;
    } cases[] = {
        {keyed(",SystemName=\"HYKHOST01.lab.local\",DeviceID=\"hyhba1\""), 1, {}},
        // Matching fixed keys but no own key: nothing, and no error.
        {keyed(",SystemName=\"hykhost01.lab.local\""), 0, {}},
        // Own key of an object of another kind.
        {keyed(",SystemName=\"hykhost01.lab.local\",DeviceID=\"hyhba2\""), 0, {}},
        {keyed(",SystemName=\"otherhost\",DeviceID=\"hyhba1\""),
         0,
         {"NEXA_TestKeyed::getInstances: One of the keys or key values not provided or correct",
          "Exception in getInstances(): Unhandled Exception"}},
        // A filter lacking a fixed key selects nothing.
        {keyed(",DeviceID=\"hyhba1\""),
         0,
         {"NEXA_TestKeyed::getInstances: One of the keys or key values not provided or correct",
          "Exception in getInstances(): Unhandled Exception"}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const long before = nexa::registry::liveObjects();
        // The before and after counts must match in every case, including the ones that fail.
        const auto result = broker->getInstance(path(c.path));
        // A get-instance that finds nothing says so.
        EXPECT_EQ(result.rc, c.instances != 0 ? CMPI_RC_OK : CMPI_RC_ERR_NOT_FOUND) << c.path << ": " << result.message;
        EXPECT_EQ(result.instances.size(), c.instances) << c.path;
        EXPECT_EQ(log.texts(LOG_ERR), c.errors) << c.path;
        EXPECT_EQ(nexa::registry::liveObjects(), before) << c.path;
    }
}

TEST_F(KeyedProducer, HostErrorEndsTheEnumerationEarly) {
    LogCapture log;
    // The fault fires only for hyhba1.
    nexa::faults::faults().throwOn("GetName", "adapter gone", "hyhba1");
    const auto result = broker->enumerateInstances(path("NEXA_TestKeyed"));
    ASSERT_TRUE(result.ok()) << result.message;
    // hyhba1's own key fails in its guarded step; its instance is still built.
    ASSERT_EQ(result.instances.size(), 2u);
    // The second instance is hyhba1. Its DeviceID was never set because its key step threw, but
    // the instance is still in the answer.
    EXPECT_EQ(result.instances[1].path.key("DeviceID"), nullptr);
    EXPECT_TRUE(log.contains(LOG_ERR, "Exception in populateObjectSpecificKeys() : adapter gone"));

    // A host error outside the fill steps ends the enumeration: the instances
    // built before it are the answer.
    nexa::faults::faults().clear();
    log.clear();
    // Adapter-type reads fail only for hyhba1. hyhba0's instance is built before the enumeration
    // ends.
    nexa::faults::faults().throwOn("GetAdapterType", "adapter gone", "hyhba1");
    const long before = nexa::registry::liveObjects();
    const auto prefix = broker->enumerateInstances(path("NEXA_TestKeyed"));
    EXPECT_EQ(nexa::registry::liveObjects(), before);
    ASSERT_TRUE(prefix.ok()) << prefix.message;
    ASSERT_EQ(prefix.instances.size(), 1u);
    EXPECT_EQ(prefix.instances[0].path.key("DeviceID")->asString(), "hyhba0");
    EXPECT_EQ(log.texts(LOG_ERR), std::vector<std::string>{"Exception in getInstances() : adapter gone"});

    nexa::faults::faults().clear();
    nexa::faults::faults().throwOn("GetFibreChannelAdapters", "storage offline");
    const auto failed = broker->enumerateInstances(path("NEXA_TestKeyed"));
    // The failure is logged, not returned: the call still reports success, with no instances.
    EXPECT_TRUE(failed.ok());
    EXPECT_TRUE(failed.instances.empty());
    EXPECT_TRUE(log.contains(LOG_ERR, "Exception in getInstances() : storage offline"));
}

}  // namespace
