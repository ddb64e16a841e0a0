// The embedded broker's indication path as real brokers drive it: the filter
// operations in sfcb's and in OpenPegasus's order, delivery refused while
// indications are not enabled, the namespace taken from the indication's own
// path, and deliveries held on the provider's thread.

#include "RawFixture.h"

#include "broker/Broker.h"
#include "platform/cmpi/NexaCmpi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace nexa::broker::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Deliveries come from other threads, so the waits get a long upper bound.
constexpr auto kPatience = std::chrono::seconds(30);
constexpr const char* kQuery = "SELECT * FROM NEXA_RawIndication";

class IndicationBrokerTest : public RawBrokerTest {
protected:
    void SetUp() override { calls(); }  // forget what earlier tests in this process asked

    // The indication operations the raw provider was asked since the last look.
    std::vector<std::string> calls() {
        // Each call reads the log of indication operations the provider has kept since the last
        // one.
        const Result r = broker.invokeMethod(ObjectPath::parse("NEXA_RawService.Name=\"s\""), "IndicationCalls");
        EXPECT_TRUE(r.ok()) << r.message;
        std::vector<std::string> out;
        const Value* list = findValue(r.outArgs, "Calls");
        // A missing or NULL list counts as no calls.
        if (list == nullptr || list->isNull) return out;
        for (const Value& call : list->elements()) out.push_back(call.asString());
        return out;
    }

    // Delivers one raw indication from a request thread; the broker's code.
    uint64_t deliver(const std::string& pathNamespace = "root/cimv2") {
        const Result r = broker.invokeMethod(ObjectPath::parse("NEXA_RawService.Name=\"s\""), "Deliver",
                                             {{"PathNamespace", Value::string(pathNamespace)}});
        EXPECT_TRUE(r.ok()) << r.message;
        // The provider's rc comes back as the return value; ~0 on a failed call cannot equal any
        // rc it is compared with.
        return r.ok() && !r.data.empty() ? r.data.front().asUnsigned() : ~0ULL;
    }
};

// The expected calls for a first subscription, a second, removing one and removing the last. sfcb
// checks each filter with authorizeFilter and mustPoll before activating it and disables before
// the last deActivate, while OpenPegasus does neither check and disables last.
TEST_F(IndicationBrokerTest, SubscriptionsCallTheFilterOperationsInEachBrokersOrder) {
    struct Case {
        SubscriptionStyle style;
        std::vector<std::string> first, second, removeOne, removeLast;
    };
    const Case cases[] = {
        {SubscriptionStyle::Sfcb,
         {"authorizeFilter", "mustPoll", "activateFilter first", "enableIndications"},
         {"authorizeFilter", "mustPoll", "activateFilter"},
         {"deActivateFilter"},
         {"disableIndications", "deActivateFilter last"}},
        {SubscriptionStyle::OpenPegasus,
         {"activateFilter first", "enableIndications"},
         {"activateFilter"},
         {"deActivateFilter"},
         {"deActivateFilter last", "disableIndications"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style == SubscriptionStyle::Sfcb ? "sfcb" : "OpenPegasus");
        ASSERT_TRUE(broker.subscribe("NEXA_RawIndication", kQuery, c.style).ok());
        // The raw provider sends one indication when it is enabled.
        ASSERT_TRUE(broker.waitForIndication(kPatience));
        EXPECT_THAT(calls(), ElementsAreArray(c.first));
        ASSERT_TRUE(broker.subscribe("NEXA_RawIndication", kQuery, c.style).ok());
        EXPECT_THAT(calls(), ElementsAreArray(c.second));
        ASSERT_TRUE(broker.unsubscribe("NEXA_RawIndication", kQuery, c.style).ok());
        EXPECT_THAT(calls(), ElementsAreArray(c.removeOne));
        ASSERT_TRUE(broker.unsubscribe("NEXA_RawIndication", kQuery, c.style).ok());
        EXPECT_THAT(calls(), ElementsAreArray(c.removeLast));
        // A third unsubscribe finds no subscription left to remove.
        EXPECT_EQ(broker.unsubscribe("NEXA_RawIndication", kQuery, c.style).rc, CMPI_RC_ERR_NOT_FOUND);
    }
    EXPECT_THAT(broker.takeBackgroundFailures(), IsEmpty());
}

// Under sfcb style NEXA_RawAlert is refused while OpenPegasus style takes it; NEXA_RawElement is
// refused in both.
TEST_F(IndicationBrokerTest, EachBrokerTakesSubscriptionsOnlyForItsIndicationClasses) {
    struct Case {
        const char* cls;
        SubscriptionStyle style;
        int rc;
    };
    const Case cases[] = {
        {"NEXA_RawAlert", SubscriptionStyle::Sfcb, CMPI_RC_ERR_NOT_SUPPORTED},
        {"NEXA_RawAlert", SubscriptionStyle::OpenPegasus, CMPI_RC_OK},
        {"NEXA_RawElement", SubscriptionStyle::Sfcb, CMPI_RC_ERR_NOT_SUPPORTED},
        {"NEXA_RawElement", SubscriptionStyle::OpenPegasus, CMPI_RC_ERR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        const Result r = broker.subscribe(c.cls, std::string("SELECT * FROM ") + c.cls, c.style);
        EXPECT_EQ(r.rc, c.rc) << r.message;
    }
}

TEST_F(IndicationBrokerTest, DeliveryIsRefusedWhileIndicationsAreNotEnabled) {
    // Before any subscription the provider's deliverIndication gets CMPI_RC_ERR_FAILED back.
    EXPECT_EQ(deliver(), static_cast<uint64_t>(CMPI_RC_ERR_FAILED));
    ASSERT_TRUE(broker.subscribe("NEXA_RawIndication", kQuery, SubscriptionStyle::OpenPegasus).ok());
    ASSERT_TRUE(broker.waitForIndication(kPatience));  // the one sent at enabling
    EXPECT_EQ(deliver(), static_cast<uint64_t>(CMPI_RC_OK));
    const auto delivered = broker.waitForDelivery(kPatience);
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->indication.path.className, "NEXA_RawIndication");
    // Objects counted against the delivering thread stay zero, because a request thread's objects
    // belong to the request.
    EXPECT_EQ(delivered->threadObjects, 0u) << "a request thread is not an attached one";
    ASSERT_TRUE(broker.unsubscribe("NEXA_RawIndication", kQuery, SubscriptionStyle::OpenPegasus).ok());
    // After the last unsubscribe delivery fails again.
    EXPECT_EQ(deliver(), static_cast<uint64_t>(CMPI_RC_ERR_FAILED));
    EXPECT_THAT(broker.takeBackgroundFailures(), IsEmpty());
}

TEST_F(IndicationBrokerTest, TheNamespaceComesFromTheIndicationsOwnPath) {
    ASSERT_TRUE(broker.enableIndications("NEXA_RawIndication").ok());
    ASSERT_TRUE(broker.waitForIndication(kPatience));
    EXPECT_EQ(deliver("root/other"), static_cast<uint64_t>(CMPI_RC_OK));
    const auto delivered = broker.waitForDelivery(kPatience);
    ASSERT_TRUE(delivered);
    // The delivered instance keeps its own path namespace, while the recorded delivery namespace
    // stays root/cimv2.
    EXPECT_EQ(delivered->indication.path.nameSpace, "root/other");
    EXPECT_EQ(delivered->nameSpace, "root/cimv2");

    // An empty path namespace is refused as a broker check.
    const Result none = broker.invokeMethod(ObjectPath::parse("NEXA_RawService.Name=\"s\""), "Deliver",
                                            {{"PathNamespace", Value::string("")}});
    EXPECT_EQ(none.rc, CMPI_RC_ERR_FAILED);
    EXPECT_THAT(none.message, HasSubstr("broker check: deliverIndication of an instance whose path names no namespace"));
}

TEST_F(IndicationBrokerTest, OnlyAnInstanceOfAnIndicationClassIsDelivered) {
    ASSERT_TRUE(broker.enableIndications("NEXA_RawIndication").ok());
    ASSERT_TRUE(broker.waitForIndication(kPatience));
    // ClassName makes the provider deliver an instance of a class that is not an indication class.
    const Result element =
        broker.invokeMethod(ObjectPath::parse("NEXA_RawService.Name=\"s\""), "Deliver",
                            {{"PathNamespace", Value::string("root/cimv2")}, {"ClassName", Value::string("NEXA_RawElement")}});
    EXPECT_EQ(element.rc, CMPI_RC_ERR_FAILED);
    EXPECT_THAT(element.message,
                HasSubstr("broker check: deliverIndication of NEXA_RawElement, which is not an indication class"));
    // A zero timeout checks at once that nothing was delivered.
    EXPECT_FALSE(broker.waitForDelivery(std::chrono::milliseconds(0)));
    // The same call with the indication class delivers.
    EXPECT_EQ(deliver(), static_cast<uint64_t>(CMPI_RC_OK));
    EXPECT_TRUE(broker.waitForDelivery(kPatience));
}

TEST_F(IndicationBrokerTest, AThreadThatIsNotAttachedCannotDeliver) {
    ASSERT_TRUE(broker.enableIndications("NEXA_RawIndication").ok());
    ASSERT_TRUE(broker.waitForIndication(kPatience));
    const CMPIBroker* mb = broker.cmpiBroker();
    CMPIrc rc = CMPI_RC_OK;
    // A thread the broker never attached and that serves no request.
    std::thread stranger([&] {
        CMPIObjectPath* op = mb->eft->newObjectPath(mb, "root/cimv2", "NEXA_RawIndication", nullptr);
        rc = mb->bft->deliverIndication(mb, nullptr, "root/cimv2", mb->eft->newInstance(mb, op, nullptr)).rc;
    });
    stranger.join();
    EXPECT_EQ(rc, CMPI_RC_ERR_FAILED);
    // The broken rule is also recorded as a background failure.
    EXPECT_THAT(broker.takeBackgroundFailures(), ElementsAre(HasSubstr("neither attached nor serving a request")));
}

TEST_F(IndicationBrokerTest, AHeldDeliveryWaitsOnTheProvidersThreadUntilReleased) {
    // From here deliveries stop on the provider's thread until they are released.
    broker.holdDeliveries();
    ASSERT_TRUE(broker.enableIndications("NEXA_RawIndication").ok());
    // Waits until the indication sent at enabling is held.
    ASSERT_TRUE(broker.waitForHeldDelivery(kPatience));
    broker.releaseDeliveries();
    const auto delivered = broker.waitForDelivery(kPatience);
    ASSERT_TRUE(delivered);
    // Made on the attached sender thread: its path, the instance, a string.
    EXPECT_GT(delivered->threadObjects, 0u);
}

// As sfcb: detaching frees the prepared context at once, the objects the
// thread made while attached only when the thread ends.
TEST_F(IndicationBrokerTest, AnAttachedThreadsObjectsLiveUntilTheThreadEnds) {
    const CMPIBroker* mb = broker.cmpiBroker();
    // The count of broker objects still alive before the thread starts.
    const std::size_t before = broker.liveObjects();
    // Preparing the context makes one object, which detach frees.
    CMPIContext* prepared = mb->bft->prepareAttachThread(mb, nullptr);
    ASSERT_NE(prepared, nullptr);
    std::size_t afterDetach = 0;
    std::thread worker([&] {
        ASSERT_EQ(mb->bft->attachThread(mb, prepared).rc, CMPI_RC_OK);
        ASSERT_NE(mb->eft->newString(mb, "made while attached", nullptr), nullptr);
        ASSERT_EQ(mb->bft->detachThread(mb, prepared).rc, CMPI_RC_OK);
        afterDetach = broker.liveObjects();
    });
    worker.join();
    EXPECT_EQ(afterDetach, before + 1) << "the string must stay, the context must go";
    EXPECT_EQ(broker.liveObjects(), before) << "the thread ended and left objects behind";
    // Both brokers free the context at detach: it cannot serve again.
    EXPECT_EQ(mb->bft->attachThread(mb, prepared).rc, CMPI_RC_ERR_FAILED);
    // Attaching with the freed context is recorded as a background failure.
    EXPECT_THAT(broker.takeBackgroundFailures(),
                ElementsAre(HasSubstr("attachThread with a context that prepareAttachThread did not make")));
}

TEST_F(IndicationBrokerTest, CleanupOfOneProviderAnswersItsOwnStatus) {
    ASSERT_TRUE(broker.mustPoll("NEXA_RawIndication", kQuery).ok());
    // A soft cleanup of the indication provider answers its veto, CMPI_RC_NEVER_UNLOAD, and leaves
    // it loaded.
    const Result soft = broker.cleanup("NEXA_RawIndication", MIKind::Indication, false);
    EXPECT_EQ(soft.rc, CMPI_RC_NEVER_UNLOAD);
    EXPECT_TRUE(broker.isLoaded("NEXA_RawIndication", MIKind::Indication));
    const Result hard = broker.cleanup("NEXA_RawIndication", MIKind::Indication, true);
    EXPECT_EQ(hard.rc, CMPI_RC_OK) << hard.message;
    EXPECT_FALSE(broker.isLoaded("NEXA_RawIndication", MIKind::Indication));
    // With the provider unloaded, a second cleanup finds nothing to clean up.
    EXPECT_EQ(broker.cleanup("NEXA_RawIndication", MIKind::Indication, true).rc, CMPI_RC_ERR_NOT_FOUND);
}

}  // namespace
}  // namespace nexa::broker::testing
