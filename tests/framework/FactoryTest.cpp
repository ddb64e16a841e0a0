// The exported factories: one provider object per class, shared by the
// factories of that class, the trace line, the use count and the exact list
// of exported symbols.

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <typeinfo>

#include "TestBroker.h"
#include "platform/cmpi/NexaCmpi.h"
#include "platform/kelint/CmpiProviders.h"
#include "tests/support/ElfFile.h"

namespace {

using nexa::test::TestBroker;
using InstanceFactory = CMPIInstanceMI*(const CMPIBroker*, const CMPIContext*, CMPIStatus*);
using AssociationFactory = CMPIAssociationMI*(const CMPIBroker*, const CMPIContext*, CMPIStatus*);

const std::string kTraceLine = "--- _Create_InstanceMI() PN6kelInt10CmpiBaseMIE\n";

TEST(FactoryTable, ProviderLibraryExportsExactlyTheFactories) {
    std::set<std::string> expected;
#define NEXA_FACTORY(Class, Kind) expected.insert(#Class "_Create_" #Kind "MI");
#include "FactoryTable.inc"
#undef NEXA_FACTORY
    EXPECT_EQ(nexa::test::ElfFile(nexa::test::libraryPath("nexa_providers")).exportedSymbols(), expected);
}

// Calls a factory of the test library inside a broker request, as a broker does.
template <class Fn, class Record = std::remove_pointer_t<std::invoke_result_t<Fn*, const CMPIBroker*, const CMPIContext*, CMPIStatus*>>>
Record* callFactory(TestBroker& broker, const char* symbol, CMPIStatus* status = nullptr) {
    Fn* factory = broker.symbol<Fn>(symbol);
    EXPECT_NE(factory, nullptr) << symbol;
    Record* record = nullptr;
    broker->runAsProvider([&](const CMPIBroker* b, const CMPIContext* ctx, const CMPIResult* result) {
        CMPIStatus rc{CMPI_RC_OK, nullptr};
        record = factory(b, ctx, &rc);
        if (status != nullptr) *status = rc;
        result->ft->returnDone(result);
    });
    return record;
}

TEST(Factory, RepeatedInstanceFactoryCallsShareOneObject) {
    TestBroker broker;
    const int constructionsBefore = broker.symbol<int()>("nexaTestConstructions")();

    testing::internal::CaptureStderr();
    CMPIStatus status{CMPI_RC_ERR_FAILED, nullptr};
    CMPIInstanceMI* first = callFactory<InstanceFactory>(broker, "NEXA_TestElement_Create_InstanceMI", &status);
    CMPIInstanceMI* second = callFactory<InstanceFactory>(broker, "NEXA_TestElement_Create_InstanceMI");
    const std::string trace = testing::internal::GetCapturedStderr();

    ASSERT_NE(first, nullptr);
    EXPECT_EQ(status.rc, CMPI_RC_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->hdl, second->hdl);
    EXPECT_EQ(first->ft->ftVersion, 200);
    EXPECT_EQ(first->ft->miVersion, 200);
    EXPECT_STREQ(first->ft->miName, "instanceNEXA_TestElement");
    EXPECT_EQ(broker.symbol<int()>("nexaTestConstructions")(), constructionsBefore + 1);
    EXPECT_EQ(broker.symbol<int()>("nexaTestInitializations")(), 1);
    EXPECT_EQ(trace, kTraceLine + kTraceLine);
    EXPECT_EQ(broker.symbol<int(const char*)>("nexaTestUseCount")("NEXA_TestElement"), 2);
    EXPECT_EQ(kTraceLine, std::string("--- _Create_InstanceMI() ") + typeid(kelInt::CmpiBaseMI*).name() + "\n");
}

TEST(Factory, InstanceAndAssociationFactoriesOfOneClassShareTheObject) {
    TestBroker broker;
    const int constructionsBefore = broker.symbol<int()>("nexaTestConstructions")();

    testing::internal::CaptureStderr();
    CMPIInstanceMI* instanceMI = callFactory<InstanceFactory>(broker, "NEXA_TestAssoc_Create_InstanceMI");
    CMPIAssociationMI* associationMI =
        callFactory<AssociationFactory>(broker, "NEXA_TestAssoc_Create_AssociationMI");
    const std::string trace = testing::internal::GetCapturedStderr();

    ASSERT_NE(instanceMI, nullptr);
    ASSERT_NE(associationMI, nullptr);
    EXPECT_EQ(instanceMI->hdl, associationMI->hdl);
    EXPECT_STREQ(associationMI->ft->miName, "associationNEXA_TestAssoc");
    EXPECT_EQ(broker.symbol<int()>("nexaTestConstructions")(), constructionsBefore + 1);
    EXPECT_EQ(trace, kTraceLine);  // only the instance factory writes it
    EXPECT_EQ(broker.symbol<int(const char*)>("nexaTestUseCount")("NEXA_TestAssoc"), 2);
}

TEST(Factory, FirstCallsOnTwoThreadsMakeOneObject) {
    TestBroker broker;
    const int constructionsBefore = broker.symbol<int()>("nexaTestConstructions")();
    testing::internal::CaptureStderr();
    CMPIInstanceMI* records[2] = {};
    std::thread a([&] { records[0] = callFactory<InstanceFactory>(broker, "NEXA_TestElement_Create_InstanceMI"); });
    std::thread b([&] { records[1] = callFactory<InstanceFactory>(broker, "NEXA_TestElement_Create_InstanceMI"); });
    a.join();
    b.join();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(records[0], records[1]);
    EXPECT_EQ(broker.symbol<int()>("nexaTestConstructions")(), constructionsBefore + 1);
    EXPECT_EQ(broker.symbol<int(const char*)>("nexaTestUseCount")("NEXA_TestElement"), 2);
}

TEST(Factory, CleanupDeletesTheObjectOnlyAfterTheLastRecord) {
    TestBroker broker;
    ASSERT_TRUE(broker->enumerateInstanceNames(nexa::test::path("NEXA_TestAssoc")).ok());
    ASSERT_TRUE(broker->referenceNames(nexa::test::path(
                        "NEXA_TestElement.CreationClassName=\"NEXA_TestElement\",Name=\"element1\""))
                    .ok());
    EXPECT_EQ(broker.symbol<int(const char*)>("nexaTestUseCount")("NEXA_TestAssoc"), 2);
    EXPECT_TRUE(broker->cleanup(false).ok());
    EXPECT_EQ(broker.symbol<int(const char*)>("nexaTestUseCount")("NEXA_TestAssoc"), 0);
}

TEST(Factory, ProviderThatRefusesToUnloadStaysUntilTheBrokerTerminates) {
    TestBroker broker;
    broker.symbol<void(int)>("nexaTestSetNeverUnload")(1);
    auto constructions = broker.symbol<int()>("nexaTestConstructions");
    auto useCount = broker.symbol<int(const char*)>("nexaTestUseCount");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(broker->enumerateInstanceNames(nexa::test::path("NEXA_TestElement")).ok());

    broker->cleanup(false);
    EXPECT_TRUE(broker->isLoaded("NEXA_TestElement", nexa::broker::MIKind::Instance));
    EXPECT_EQ(useCount("NEXA_TestElement"), 1);
    ASSERT_TRUE(broker->enumerateInstanceNames(nexa::test::path("NEXA_TestElement")).ok());
    EXPECT_EQ(constructions(), 1);

    EXPECT_TRUE(broker->cleanup(true).ok());
    EXPECT_EQ(useCount("NEXA_TestElement"), 0);
    testing::internal::GetCapturedStderr();
}

}  // namespace
