// The kernel callback, the provider object and its thread compiled in, for
// what no client can see or bring about at will: the one current event
// between two callbacks, events while no thread runs, a provider whose
// thread never started, and an event stored while the thread was busy.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "broker/Broker.h"
#include "indication/IndicationState.h"
#include "indication/NEXA_AdapterIndication.h"
#include "platform/kmgmt/MgmtEvents.h"
#include "platform/log/Log.h"

namespace nexa::indication {
namespace {

// The event record as the kernel passes it: longer than what is read.
struct KernelEvent {
    uint64_t time;
    int32_t word;
    uint32_t eventId;
    unsigned char rest[48];
};

// The callback as the kernel interface finds it, through the record.
void kernelCalls(const char* adapterName, const KernelEvent& event) {
    nexaCallbacks.callback(0, 0, adapterName, &event);
}

class CallbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        currentEvent = std::make_unique<CurrentEvent>();  // as the thread makes it
        eventPending = false;
    }
    void TearDown() override {
        currentEvent.reset();
        eventPending = false;
    }
    nexa::LogCapture logs;
};

TEST_F(CallbackTest, TwoEventsBeforeTheThreadTakesEitherLeaveOnlyTheSecond) {
    const std::string forty = "hyhba-0123456789abcdefghijklmnopqrstuvwx";
    kernelCalls(forty.c_str(), {1600000000, -5, 17, {}});
    EXPECT_EQ(std::string(currentEvent->adapterName), forty.substr(0, 31));
    EXPECT_EQ(currentEvent->adapterName[31], '\0');

    kernelCalls("hyhba2", {1700000000, 3, 18, {}});
    EXPECT_EQ(currentEvent->time, 1700000000u);
    EXPECT_EQ(currentEvent->word, 3);
    EXPECT_EQ(currentEvent->eventId, 18u);
    // Nothing of the longer first name is left behind the second.
    char expected[32] = "hyhba2";
    EXPECT_EQ(std::memcmp(currentEvent->adapterName, expected, sizeof expected), 0);
    EXPECT_TRUE(eventPending);
    EXPECT_EQ(logs.count(LOG_DEBUG, "NEXA Event occurred"), 2u);
}

TEST_F(CallbackTest, EventsWhileNoThreadRunsAreDropped) {
    currentEvent.reset();
    kernelCalls("hyhba1", {1600000000, 0, 1, {}});
    EXPECT_EQ(currentEvent, nullptr);
    EXPECT_FALSE(eventPending);
    EXPECT_EQ(logs.count(LOG_DEBUG, "NEXA Event occurred"), 1u);
}

TEST(AdapterIndicationProvider, FilterOperationsAcceptEveryFilterAndCleanupWithNoThreadAnswersAtOnce) {
    // The state is the process's: start from what a freshly loaded library has.
    indicationsEnabled = false;
    shuttingDown = false;
    const kelInt::CmpiContext ctx(nullptr);
    NEXA_AdapterIndication provider{kelInt::CmpiBroker(nullptr), ctx};
    const kelInt::CmpiObjectPath anyPath;
    EXPECT_EQ(provider.authorizeFilter(ctx, nullptr, "NEXA_AdapterIndication", anyPath, "root").rc(), CMPI_RC_OK);
    EXPECT_EQ(provider.mustPoll(ctx, nullptr, "NEXA_AdapterIndication", anyPath).rc(), CMPI_RC_OK);
    for (const bool edge : {true, false}) {
        EXPECT_EQ(provider.activateFilter(ctx, nullptr, "NEXA_AdapterIndication", anyPath, edge).rc(), CMPI_RC_OK);
        EXPECT_EQ(provider.deActivateFilter(ctx, nullptr, "NEXA_AdapterIndication", anyPath, edge).rc(), CMPI_RC_OK);
    }
    EXPECT_FALSE(indicationsEnabled);
    EXPECT_EQ(provider.enableIndications(ctx).rc(), CMPI_RC_OK);
    EXPECT_TRUE(indicationsEnabled);
    EXPECT_EQ(provider.disableIndications(ctx).rc(), CMPI_RC_OK);
    EXPECT_FALSE(indicationsEnabled);

    EXPECT_EQ(provider.cleanup(ctx, false).rc(), CMPI_RC_NEVER_UNLOAD);
    EXPECT_FALSE(shuttingDown);
    ASSERT_FALSE(threadRunning);
    EXPECT_EQ(provider.cleanup(ctx, true).rc(), CMPI_RC_OK);
    EXPECT_TRUE(shuttingDown);
}

// The provider and its thread over the embedded broker, without a library.
TEST(HeartBeatThread, AnEventStoredWhileTheThreadWasBusyGoesOutAfterTheDeliveryUnderWay) {
    constexpr auto patience = std::chrono::seconds(30);
    nexa::broker::Broker broker(nexa::broker::Schema::builtIn());
    std::unique_ptr<kelInt::CmpiContext> context;
    // Stops the thread whichever way the test ends, before the broker goes.
    const auto stop = [&](NEXA_AdapterIndication* p) {
        p->cleanup(*context, true);
        delete p;
    };
    std::unique_ptr<NEXA_AdapterIndication, decltype(stop)> provider(nullptr, stop);
    broker.runAsProvider([&](const CMPIBroker* mb, const CMPIContext* ctx, const CMPIResult*) {
        context = std::make_unique<kelInt::CmpiContext>(ctx);
        provider.reset(new NEXA_AdapterIndication(kelInt::CmpiBroker(mb), *context));
        provider->initialize(*context);
    });
    ASSERT_TRUE(provider);
    // No library serves the class here: the broker enables it all the same
    // before it looks for the provider, which is told directly.
    broker.enableIndications("NEXA_AdapterIndication");
    provider->enableIndications(*context);
    ASSERT_TRUE(nexa::kmgmt::waitForMgmtDelivery(patience));

    broker.holdDeliveries();
    kernelCalls("hyhba1", {1700000001, 0, 1, {}});
    ASSERT_TRUE(broker.waitForHeldDelivery(patience));
    // What a callback does when it gets the mutex between two passes of the
    // thread: it stores, and its broadcast finds no one waiting. The thread
    // is held in the broker meanwhile, so nothing else touches the event.
    currentEvent->eventId = 2;
    eventPending = true;
    eventCondition.broadcast();
    broker.releaseDeliveries();

    std::vector<uint64_t> delivered;
    for (int i = 0; i < 2; ++i) {
        const auto d = broker.waitForDelivery(patience);
        ASSERT_TRUE(d) << "indication " << i + 1 << " did not come";
        delivered.push_back(d->indication.property("EventID")->asUnsigned());
    }
    EXPECT_EQ(delivered, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(provider->cleanup(*context, true).rc(), CMPI_RC_OK);
    EXPECT_EQ(nexa::kmgmt::mgmtRegistrations(), 0u);
}

}  // namespace
}  // namespace nexa::indication
