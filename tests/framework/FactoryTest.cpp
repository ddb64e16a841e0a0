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
#include "platform/log/Log.h"
#include "tests/support/ElfFile.h"

namespace {

using nexa::test::TestBroker;
using InstanceFactory = CMPIInstanceMI*(const CMPIBroker*, const CMPIContext*, CMPIStatus*);
using AssociationFactory = CMPIAssociationMI*(const CMPIBroker*, const CMPIContext*, CMPIStatus*);

// The trace a factory writes to stderr on each call; the sharing test checks its tail equals
// typeid(kelInt::CmpiBaseMI*).name().
const std::string kTraceLine = "--- _Create_InstanceMI() PN6kelInt10CmpiBaseMIE\n";

TEST(FactoryTable, ProviderLibraryExportsExactlyTheFactories) {
    std::set<std::string> expected;
// Each table entry becomes the symbol Class_Create_KindMI; an entry (NEXA_TestElement, Instance)
// would give NEXA_TestElement_Create_InstanceMI.
#define NEXA_FACTORY(Class, Kind) expected.insert(#Class "_Create_" #Kind "MI");
#include "FactoryTable.inc"
#undef NEXA_FACTORY
    // And the two records whose addresses the kernel management interface is given.
    expected.insert({"nexaMgmtSig", "nexaCallbacks"});
    // Equality of sets: any missing factory or any extra exported symbol fails.
    EXPECT_EQ(nexa::test::ElfFile(nexa::test::libraryPath("nexa_providers")).exportedSymbols(), expected);
}

// Calls a factory of the test library inside a broker request, as a broker does.
template <class Fn, class Record = std::remove_pointer_t<std::invoke_result_t<Fn*, const CMPIBroker*, const CMPIContext*, CMPIStatus*>>>
Record* callFactory(TestBroker& broker, const char* symbol, CMPIStatus* status = nullptr) {
    // Record is the pointee of Fn's return type, so InstanceFactory gives CMPIInstanceMI and
    // AssociationFactory gives CMPIAssociationMI.
    Fn* factory = broker.symbol<Fn>(symbol);
    EXPECT_NE(factory, nullptr) << symbol;
    Record* record = nullptr;
    // The factory runs inside a request so it has a live broker and context, as when the broker
    // loads a provider.
    broker->runAsProvider([&](const CMPIBroker* b, const CMPIContext* ctx, const CMPIResult* result) {
        CMPIStatus rc{CMPI_RC_OK, nullptr};
        record = factory(b, ctx, &rc);
        // The status is copied out only when the caller asks for it.
        if (status != nullptr) *status = rc;
        // The request's result is closed explicitly before the request returns.
        result->ft->returnDone(result);
    });
    return record;
}

TEST(Factory, RepeatedInstanceFactoryCallsShareOneObject) {
    TestBroker broker;
    // The counter is read first and later compared as a difference, so only constructions made by
    // this test count.
    const int constructionsBefore = broker.symbol<int()>("nexaTestConstructions")();

    testing::internal::CaptureStderr();
    // Starts as FAILED, so OK afterwards shows the factory set it.
    CMPIStatus status{CMPI_RC_ERR_FAILED, nullptr};
    CMPIInstanceMI* first = callFactory<InstanceFactory>(broker, "NEXA_TestElement_Create_InstanceMI", &status);
    CMPIInstanceMI* second = callFactory<InstanceFactory>(broker, "NEXA_TestElement_Create_InstanceMI");
    const std::string trace = testing::internal::GetCapturedStderr();

    ASSERT_NE(first, nullptr);
    EXPECT_EQ(status.rc, CMPI_RC_OK);
    // Both the record and its handle are the same, so the second call made no new provider object.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->hdl, second->hdl);
    EXPECT_EQ(first->ft->ftVersion, 200);
    EXPECT_EQ(first->ft->miVersion, 200);
    EXPECT_STREQ(first->ft->miName, "instanceNEXA_TestElement");
    EXPECT_EQ(broker.symbol<int()>("nexaTestConstructions")(), constructionsBefore + 1);
    // One initialization for two calls: the shared object is initialized once.
    EXPECT_EQ(broker.symbol<int()>("nexaTestInitializations")(), 1);
    // The trace is written on every call, including the second that reuses the object.
    EXPECT_EQ(trace, kTraceLine + kTraceLine);
    // The use count goes up per record handed out, here two.
    EXPECT_EQ(broker.symbol<int(const char*)>("nexaTestUseCount")("NEXA_TestElement"), 2);
    EXPECT_EQ(kTraceLine, std::string("--- _Create_InstanceMI() ") + typeid(kelInt::CmpiBaseMI*).name() + "\n");
}

// A tool that runs the library in its own process turns the trace off.
TEST(Factory, TraceLineIsWrittenOnlyWhileShown) {
    TestBroker broker;
    // false first, then true, so the loop ends with the trace shown.
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        nexa::showFactoryTrace(shown);
        testing::internal::CaptureStderr();
        EXPECT_NE(callFactory<InstanceFactory>(broker, "NEXA_TestElement_Create_InstanceMI"), nullptr);
        const std::string trace = testing::internal::GetCapturedStderr();
        EXPECT_EQ(trace, shown ? kTraceLine : "");
    }
    // Leaves the trace shown, as the other tests' captured stderr expects the line.
    nexa::showFactoryTrace(true);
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
    // Two kinds of record for one class carry one handle and cause one construction.
    EXPECT_EQ(instanceMI->hdl, associationMI->hdl);
    EXPECT_STREQ(associationMI->ft->miName, "associationNEXA_TestAssoc");
    EXPECT_EQ(broker.symbol<int()>("nexaTestConstructions")(), constructionsBefore + 1);
    EXPECT_EQ(trace, kTraceLine);  // only the instance factory writes it
    EXPECT_EQ(broker.symbol<int(const char*)>("nexaTestUseCount")("NEXA_TestAssoc"), 2);
}

TEST(Factory, ProviderThatCannotStartLeavesNoRecordAndSaysWhy) {
    struct Case {
        int mode;
        const char* reason;
    };
    // Start-failure modes 1 and 2 each give the reason that follows the provider name in the
    // message.
    for (const Case& c : {Case{1, "host description unusable"}, Case{2, "initialize failed"}}) {
        SCOPED_TRACE(c.reason);
        // A fresh broker per case, so a provider left by one case cannot hide the other's failure.
        TestBroker broker;
        nexa::LogCapture log;
        broker.symbol<void(int)>("nexaTestSetStartFailure")(c.mode);
        auto* factory = broker.symbol<InstanceFactory>("NEXA_TestFailing_Create_InstanceMI");
        CMPIInstanceMI* record = nullptr;
        CMPIStatus rc{CMPI_RC_OK, nullptr};
        std::string message;
        broker->runAsProvider([&](const CMPIBroker* b, const CMPIContext* ctx, const CMPIResult* result) {
            record = factory(b, ctx, &rc);
            // The message is read only when the factory set one; otherwise it stays empty and the
            // comparison fails.
            if (rc.msg != nullptr) message = rc.msg->ft->getCharPtr(rc.msg, nullptr);
            result->ft->returnDone(result);
        });
        const std::string expected = std::string("Cannot start provider NEXA_TestFailing: ") + c.reason;
        EXPECT_EQ(record, nullptr);
        EXPECT_EQ(rc.rc, CMPI_RC_ERR_FAILED);
        EXPECT_EQ(message, expected);
        // The same text is logged exactly once at error level.
        EXPECT_EQ(log.texts(LOG_ERR), std::vector<std::string>{expected});
        // Neither a provider object nor a use is left behind after a failed start.
        EXPECT_EQ(broker.symbol<int(const char*)>("nexaTestHasProvider")("NEXA_TestFailing"), 0);
        EXPECT_EQ(broker.symbol<int(const char*)>("nexaTestUseCount")("NEXA_TestFailing"), 0);

        // The broker reports the reason with the failed load.
        const auto failed = broker->enumerateInstances(nexa::test::path("NEXA_TestFailing"));
        // The broker's own failure carries the reason somewhere in its message, not necessarily
        // alone.
        EXPECT_EQ(failed.rc, CMPI_RC_ERR_FAILED);
        EXPECT_NE(failed.message.find(expected), std::string::npos) << failed.message;
        EXPECT_FALSE(broker->isLoaded("NEXA_TestFailing", nexa::broker::MIKind::Instance));

        // Nothing half-made stays behind: once the cause is gone, it starts.
        broker.symbol<void(int)>("nexaTestSetStartFailure")(0);
        // Stderr is captured only to keep the trace line of the successful start out of the
        // output.
        testing::internal::CaptureStderr();
        EXPECT_TRUE(broker->enumerateInstances(nexa::test::path("NEXA_TestFailing")).ok());
        testing::internal::GetCapturedStderr();
        // One use after the retry: the failed attempt counted none.
        EXPECT_EQ(broker.symbol<int(const char*)>("nexaTestUseCount")("NEXA_TestFailing"), 1);
    }
}

TEST(Factory, FirstCallsOnTwoThreadsMakeOneObject) {
    TestBroker broker;
    const int constructionsBefore = broker.symbol<int()>("nexaTestConstructions")();
    // A slow construction: without the lock both threads would make one.
    broker.symbol<void(int)>("nexaTestSetConstructionDelay")(50);
    testing::internal::CaptureStderr();
    // Zero-initialized so an unset record reads as null.
    CMPIInstanceMI* records[2] = {};
    std::thread a([&] { records[0] = callFactory<InstanceFactory>(broker, "NEXA_TestElement_Create_InstanceMI"); });
    std::thread b([&] { records[1] = callFactory<InstanceFactory>(broker, "NEXA_TestElement_Create_InstanceMI"); });
    a.join();
    b.join();
    testing::internal::GetCapturedStderr();
    // Both threads must get the same record, and only one construction may happen.
    EXPECT_EQ(records[0], records[1]);
    EXPECT_EQ(broker.symbol<int()>("nexaTestConstructions")(), constructionsBefore + 1);
    // Two uses, one per thread's call.
    EXPECT_EQ(broker.symbol<int(const char*)>("nexaTestUseCount")("NEXA_TestElement"), 2);
}

TEST(Factory, CleanupDeletesTheObjectOnlyAfterTheLastRecord) {
    TestBroker broker;
    auto destructions = broker.symbol<int()>("nexaTestDestructions");
    auto useCount = broker.symbol<int(const char*)>("nexaTestUseCount");
    testing::internal::CaptureStderr();
    CMPIInstanceMI* instanceMI = callFactory<InstanceFactory>(broker, "NEXA_TestAssoc_Create_InstanceMI");
    CMPIAssociationMI* associationMI =
        callFactory<AssociationFactory>(broker, "NEXA_TestAssoc_Create_AssociationMI");
    testing::internal::GetCapturedStderr();
    ASSERT_NE(instanceMI, nullptr);
    ASSERT_NE(associationMI, nullptr);
    const int before = destructions();

    // Generic over both record kinds, whose function tables both have cleanup; 0 marks a
    // non-terminating cleanup.
    auto cleanup = [&](auto* mi) {
        // Starts as FAILED, so OK shows cleanup ran and returned success.
        CMPIStatus rc{CMPI_RC_ERR_FAILED, nullptr};
        broker->runAsProvider([&](const CMPIBroker*, const CMPIContext* ctx, const CMPIResult* result) {
            rc = mi->ft->cleanup(mi, ctx, 0);
            result->ft->returnDone(result);
        });
        return rc.rc;
    };
    EXPECT_EQ(cleanup(instanceMI), CMPI_RC_OK);
    EXPECT_EQ(destructions(), before);  // the association record still uses it
    EXPECT_EQ(useCount("NEXA_TestAssoc"), 1);
    // The last record is released: only now is the object destroyed and the count back to zero.
    EXPECT_EQ(cleanup(associationMI), CMPI_RC_OK);
    EXPECT_EQ(destructions(), before + 1);
    EXPECT_EQ(useCount("NEXA_TestAssoc"), 0);
}

TEST(Factory, ProviderThatRefusesToUnloadStaysUntilTheBrokerTerminates) {
    TestBroker broker;
    // From here the test provider refuses non-terminating unloads.
    broker.symbol<void(int)>("nexaTestSetNeverUnload")(1);
    auto constructions = broker.symbol<int()>("nexaTestConstructions");
    auto useCount = broker.symbol<int(const char*)>("nexaTestUseCount");
    testing::internal::CaptureStderr();
    // This request loads the provider, making the first construction.
    ASSERT_TRUE(broker->enumerateInstanceNames(nexa::test::path("NEXA_TestElement")).ok());

    // A non-terminating cleanup: the provider refuses, so it stays loaded and keeps its use.
    broker->cleanup(false);
    EXPECT_TRUE(broker->isLoaded("NEXA_TestElement", nexa::broker::MIKind::Instance));
    EXPECT_EQ(useCount("NEXA_TestElement"), 1);
    ASSERT_TRUE(broker->enumerateInstanceNames(nexa::test::path("NEXA_TestElement")).ok());
    // Still one construction: the second request reused the loaded object instead of loading anew.
    EXPECT_EQ(constructions(), 1);

    // A terminating cleanup is not refused and releases the last use.
    EXPECT_TRUE(broker->cleanup(true).ok());
    EXPECT_EQ(useCount("NEXA_TestElement"), 0);
    testing::internal::GetCapturedStderr();
}

}  // namespace
