// The three read operations through the dispatchers, property lists, and
// what a dispatcher does with an exception that is not a CMPI status.

#include <gtest/gtest.h>

#include "TestBroker.h"
#include "platform/cmpi/NexaCmpi.h"
#include "platform/log/Log.h"

namespace {

using nexa::broker::Result;
using nexa::test::path;
using nexa::test::TestBroker;

// Path text of element1 with both keys, used as a getInstance, deleteInstance and association
// source.
const char* kElement1 = "NEXA_TestElement.CreationClassName=\"NEXA_TestElement\",Name=\"element1\"";

class SimpleInstanceMITest : public testing::Test {
protected:
    // Stderr is captured for every test and the capture is thrown away at teardown, keeping
    // provider output out of the test log.
    void SetUp() override { testing::internal::CaptureStderr(); }
    void TearDown() override { testing::internal::GetCapturedStderr(); }
    // Calls an entry point of the test provider library that sets how many elements it yields.
    // With 0, getInstance of "all" finds nothing.
    void setElementCount(int n) { broker.symbol<void(int)>("nexaTestSetElementCount")(n); }

    TestBroker broker;
};

TEST_F(SimpleInstanceMITest, EnumerateInstanceNamesReturnsPathsOnly) {
    // A names-only enumeration returns paths and no instances, here element1 then element2.
    const Result result = broker->enumerateInstanceNames(path("NEXA_TestElement"));
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_TRUE(result.instances.empty());
    ASSERT_EQ(result.paths.size(), 2u);
    EXPECT_EQ(result.paths[0].key("Name")->asString(), "element1");
    EXPECT_EQ(result.paths[1].key("Name")->asString(), "element2");
}

TEST_F(SimpleInstanceMITest, EnumerateInstancesWithoutPropertyListKeepsEverything) {
    const Result result = broker->enumerateInstances(path("NEXA_TestElement"));
    ASSERT_TRUE(result.ok()) << result.message;
    ASSERT_EQ(result.instances.size(), 2u);
    EXPECT_EQ(result.instances[1].property("Value")->asUnsigned(), 2u);
    EXPECT_EQ(result.instances[1].property("Label")->asString(), "label2");
    EXPECT_EQ(result.instances[1].property("Name")->asString(), "element2");
}

TEST_F(SimpleInstanceMITest, PropertyListIsAppliedAfterTheProducer) {
    const std::vector<std::string> properties{"Label"};
    // Enumeration and getInstance must both keep Label, drop Value and keep the path's keys. The
    // ASSERTs end the whole test at the first failing result.
    for (const Result& result : {broker->enumerateInstances(path("NEXA_TestElement"), &properties),
                                 broker->getInstance(path(kElement1), &properties)}) {
        ASSERT_TRUE(result.ok()) << result.message;
        ASSERT_FALSE(result.instances.empty());
        const auto& instance = result.instances[0];
        EXPECT_NE(instance.property("Label"), nullptr);
        EXPECT_EQ(instance.property("Value"), nullptr);
        EXPECT_NE(instance.path.key("Name"), nullptr);
    }
}

// Name="all" makes the producer yield both elements, and getInstance passes on every instance it
// gets. Once it yields none, the answer is CMPI_RC_ERR_NOT_FOUND.
TEST_F(SimpleInstanceMITest, GetInstanceReturnsWhatTheProducerYields) {
    const char* all = "NEXA_TestElement.CreationClassName=\"NEXA_TestElement\",Name=\"all\"";
    Result result = broker->getInstance(path(all));
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(result.instances.size(), 2u);

    setElementCount(0);
    result = broker->getInstance(path(all));
    EXPECT_EQ(result.rc, CMPI_RC_ERR_NOT_FOUND) << result.message;
    EXPECT_TRUE(result.instances.empty());
}

// An exception that is not a CMPI status becomes CMPI_RC_ERR_FAILED with a message naming the
// operation. The exception's own text goes only to the error log.
TEST_F(SimpleInstanceMITest, DispatcherTurnsForeignExceptionIntoFailedStatus) {
    nexa::LogCapture log;
    const Result result = broker->enumerateInstances(path("NEXA_TestThrower"));
    EXPECT_EQ(result.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(result.message, "Unhandled exception in enumInstances");
    EXPECT_TRUE(log.contains(LOG_ERR, "Unhandled exception in enumInstances: not a CMPI status"));
    // The provider is still usable afterwards.
    EXPECT_TRUE(broker->enumerateInstanceNames(path("NEXA_TestElement")).ok());
}

// A CMPI status thrown by the operation keeps its code and message as the answer, and nothing is
// logged at LOG_ERR.
TEST_F(SimpleInstanceMITest, CmpiStatusRaisedByAnOperationBecomesItsStatus) {
    nexa::LogCapture log;
    const Result result = broker->getInstance(path("NEXA_TestThrower.Name=\"x\""));
    EXPECT_EQ(result.rc, CMPI_RC_ERR_ACCESS_DENIED);
    EXPECT_EQ(result.message, "thrower refuses");
    // A status the provider raises is an answer, not an unhandled error.
    EXPECT_TRUE(log.texts(LOG_ERR).empty());
}

// Operations the provider does not implement answer CMPI_RC_ERR_NOT_SUPPORTED instead of failing.
TEST_F(SimpleInstanceMITest, UnsupportedInstanceOperationsAnswerNotSupported) {
    EXPECT_EQ(broker->deleteInstance(path(kElement1)).rc, CMPI_RC_ERR_NOT_SUPPORTED);
    EXPECT_EQ(broker->execQuery(path("NEXA_TestElement"), "SELECT * FROM NEXA_TestElement").rc,
              CMPI_RC_ERR_NOT_SUPPORTED);
}

TEST_F(SimpleInstanceMITest, SparseBrokerTablesDoNotCrashTheWrapper) {
    // A second broker built with sparseTables; the wrapper must still enumerate both elements
    // through it.
    TestBroker sparse(nexa::broker::BrokerOptions{.sparseTables = true});
    const Result result = sparse->enumerateInstances(path("NEXA_TestElement"));
    EXPECT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(result.instances.size(), 2u);
}

TEST_F(SimpleInstanceMITest, AssociationOperationsGoThroughDoReferences) {
    // References from element1 return the single NEXA_TestAssoc instance, while associators and
    // associatorNames return the other end, element2.
    const Result references = broker->references(path(kElement1));
    ASSERT_TRUE(references.ok()) << references.message;
    ASSERT_EQ(references.instances.size(), 1u);
    EXPECT_EQ(references.instances[0].path.className, "NEXA_TestAssoc");

    const Result associators = broker->associators(path(kElement1));
    ASSERT_TRUE(associators.ok()) << associators.message;
    ASSERT_EQ(associators.instances.size(), 1u);
    EXPECT_EQ(associators.instances[0].property("Name")->asString(), "element2");

    const Result names = broker->associatorNames(path(kElement1));
    ASSERT_TRUE(names.ok()) << names.message;
    ASSERT_EQ(names.paths.size(), 1u);
    EXPECT_EQ(names.paths[0].key("Name")->asString(), "element2");

    // A result role names the end that comes back (this provider does not
    // filter by role itself).
    nexa::broker::Broker::AssociationFilter filter;
    // With Antecedent as the result role, the answer is element1, the source itself, and not
    // element2.
    filter.resultRole = "Antecedent";
    const Result byRole = broker->associatorNames(path(kElement1), filter);
    ASSERT_TRUE(byRole.ok()) << byRole.message;
    ASSERT_EQ(byRole.paths.size(), 1u);
    EXPECT_EQ(byRole.paths[0].key("Name")->asString(), "element1");
}

}  // namespace
