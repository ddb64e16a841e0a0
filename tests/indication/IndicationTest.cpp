// "NEXA_AdapterIndication" through the embedded broker: adapter events raised
// through the simulated kernel management interface come back as indications
// while indications are enabled, and a terminating cleanup stops the
// provider's thread.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cmpi/NexaCmpi.h"
#include "platform/kmgmt/EventInput.h"
#include "platform/kmgmt/MgmtEvents.h"
#include "platform/linux/FcEvents.h"
#include "tests/support/FcMessages.h"
#include "tests/support/ProviderFixture.h"

namespace nexa::test {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;

// Upper bound for every wait in these tests, so a lost event fails the test instead of hanging it.
constexpr auto kPatience = std::chrono::seconds(30);
constexpr const char* kClass = "NEXA_AdapterIndication";
constexpr const char* kQuery = "SELECT * FROM NEXA_AdapterIndication";
constexpr const char* kHostName = "ind01.example.com";
// The debug line the provider's thread writes each time it wakes while not shutting down; tests
// count it to learn how often the thread was woken.
constexpr const char* kAwake = "Heartbeat thread awake, shuttingDown=0";

class IndicationTest : public ProviderFixture {
protected:
    void SetUp() override {
        ProviderFixture::SetUp();
        // Every test starts from a host with one interface on the port group named Management
        // Network, whose address the indications carry unless a test installs another host.
        install(host([](nexa::sim::HostBuilder& b) { b.ipInterface("vmk0", "Management Network", 0x0A141E29); }));
    }

    void TearDown() override {
        // Callbacks raised without waiting run library code: they end before it is unloaded.
        nexa::kmgmt::waitForAdapterEvents();
        ProviderFixture::TearDown();
    }

    // Sets the fixed host name and lets the caller add interfaces, so the cases of a table differ
    // only in their network.
    static nexa::sim::HostBuilder host(const std::function<void(nexa::sim::HostBuilder&)>& network) {
        nexa::sim::HostBuilder b;
        b.hostName(kHostName);
        network(b);
        return b;
    }

    // Loads the provider by a subscription and waits until its thread listens to the kernel.
    void subscribe(nb::SubscriptionStyle style = nb::SubscriptionStyle::Sfcb) {
        const nb::Result r = broker().subscribe(kClass, kQuery, style);
        ASSERT_TRUE(r.ok()) << r.message;
        // Without this wait an event raised next could find no registration, and raise would fail
        // its count.
        ASSERT_TRUE(nexa::kmgmt::waitForMgmtDelivery(kPatience));
    }

    // Returns once the callback has stored the event.
    static void raise(const std::string& adapter, uint64_t time, uint32_t eventId) {
        // raiseAdapterEvent answers how many registrations received the event; exactly one is
        // expected, the provider's thread.
        ASSERT_EQ(nexa::kmgmt::raiseAdapterEvent(adapter, {time, 0, eventId}), 1u) << "no registration listens";
    }

    // Answers nothing once the patience runs out, which each caller turns into a failed assertion.
    std::optional<nb::Delivery> next() { return broker().waitForDelivery(kPatience); }

    // Waits until the log holds `count` lines `text` at `priority`.
    bool logged(int priority, const std::string& text, std::size_t count) const {
        // Polls every millisecond until the deadline; reaching at least `count` lines is enough,
        // so more lines than asked still pass.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (logs.count(priority, text) < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    static std::optional<uint64_t> eventId(const nb::Delivery& d) { return number(d.indication, "EventID"); }
};

TEST_F(IndicationTest, DisabledEventsWakeTheThreadAndOnlyEventsAfterEnablingGoOut) {
    // Activated but not enabled, as OpenPegasus leaves a provider between the two.
    ASSERT_TRUE(broker().activateFilter(kClass, kQuery).ok());
    ASSERT_TRUE(nexa::kmgmt::waitForMgmtDelivery(kPatience));
    // Each event wakes the thread once, so after event 2 two awake lines are expected, after event
    // 3 three.
    for (uint32_t id = 1; id <= 3; ++id) {
        raise("hyhba1", 1700000000 + id, id);
        ASSERT_TRUE(logged(LOG_DEBUG, kAwake, id)) << "event " << id << " did not wake the thread";
    }
    // The callback logs every event it receives even while none is delivered.
    EXPECT_EQ(logs.count(LOG_DEBUG, "NEXA Event occurred"), 3u);
    // Each dropped event says so once.
    for (uint32_t id = 1; id <= 3; ++id) {
        EXPECT_TRUE(logged(LOG_INFO,
                           "Adapter event " + std::to_string(id) +
                               " of hyhba1 dropped: no subscription to NEXA_AdapterIndication",
                           1));
    }

    // Once enabled, the first delivery must be event 42; an indication made by the enabling itself
    // or an event kept from before would arrive first.
    ASSERT_TRUE(broker().enableIndications(kClass).ok());
    raise("hyhba2", 1700000100, 42);
    const auto first = next();
    ASSERT_TRUE(first);
    EXPECT_EQ(eventId(*first), 42u) << "enabling sent an indication of its own";
    EXPECT_EQ(logs.count(LOG_ERR, "Failed to deliver indication"), 0u) << "disabled events were offered";
    // Three wakes for the dropped events and one for event 42, and no others.
    EXPECT_EQ(logs.count(LOG_DEBUG, kAwake), 4u);
    EXPECT_EQ(logs.count(LOG_INFO, "Adapter event 42 of hyhba2 dropped: no subscription to NEXA_AdapterIndication"), 0u);
}

TEST_F(IndicationTest, AnIndicationCarriesTheEventAndTheHost) {
    subscribe();
    raise("hyhba1", 1600000000, 7);
    const auto d = next();
    ASSERT_TRUE(d);
    const nb::Instance& indication = d->indication;
    EXPECT_EQ(indication.path.className, kClass);
    EXPECT_EQ(indication.path.nameSpace, "root/cimv2");
    EXPECT_EQ(d->nameSpace, "root/cimv2");
    // Keys are the system class, the host name set in SetUp and the indication class, in this
    // order.
    EXPECT_EQ(indication.path.keys,
              (nb::NamedValues{{"SystemCreationClassName", nb::Value::string("NEXA_HostComputerSystem")},
                               {"SystemName", nb::Value::string(kHostName)},
                               {"CreationClassName", nb::Value::string(kClass)}}));
    // The properties must come in exactly this order, the keys first.
    EXPECT_THAT(propertyNames(indication), ElementsAre("SystemCreationClassName", "SystemName", "CreationClassName",
                                                       "IpAddress", "AdapterName", "EventID", "IndicationTime"));
    // The address of the SetUp host's Management Network interface.
    EXPECT_EQ(text(indication, "IpAddress"), "10.20.30.41");
    EXPECT_EQ(text(indication, "AdapterName"), "hyhba1");
    EXPECT_EQ(*indication.property("EventID"), nb::Value::unsignedInt(nb::CimType::Uint32, 7));
    // IndicationTime holds the event's seconds as microseconds since the epoch.
    EXPECT_EQ(*indication.property("IndicationTime"), nb::Value::dateTime({1600000000000000ULL, false}));
    // Nothing the broker did in the background for this delivery failed.
    EXPECT_THAT(broker().takeBackgroundFailures(), IsEmpty());
}

TEST_F(IndicationTest, IpAddressComesOnlyFromTheManagementPortGroupWithIpv4InUse) {
    struct Case {
        const char* label;
        std::function<void(nexa::sim::HostBuilder&)> network;
        std::optional<std::string> address;
    };
    // An address is expected only when the interface is on the exactly named Management Network
    // port group, has IPv4 in use and a connection point of the expected kind.
    const Case cases[] = {
        {"the management port group",
         [](auto& b) { b.ipInterface("vmk0", "Management Network", 0x0A000005); }, "10.0.0.5"},
        {"a port group differing only in letter case",
         [](auto& b) { b.ipInterface("vmk0", "management network", 0x0A000005); }, std::nullopt},
        {"IPv4 turned off",
         [](auto& b) { b.ipInterface("vmk0", "Management Network", 0x0A000005).ipv4None = true; }, std::nullopt},
        {"a connection point of another kind",
         [](auto& b) { b.ipInterface("vmk0", "Management Network", 0x0A000005).connectionKind = 2; }, std::nullopt},
        {"no connection point", [](auto& b) { b.ipInterface("vmk0", "", 0x0A000005); }, std::nullopt},
        {"no interface", [](auto&) {}, std::nullopt},
        {"the first interface that qualifies, in list order",
         [](auto& b) {
             // vmk0 is on another port group and vmk1 has IPv4 off, so vmk2 gives the address and
             // vmk3 is never used.
             b.ipInterface("vmk0", "VM Network", 0x0A000001);
             b.ipInterface("vmk1", "Management Network", 0x0A000002).ipv4None = true;
             b.ipInterface("vmk2", "Management Network", 0x0A000003);
             b.ipInterface("vmk3", "Management Network", 0x0A000004);
         },
         "10.0.0.3"},
    };
    subscribe();
    // Each case raises the next id, so a delivery can be matched to the case that caused it.
    uint32_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        install(host(c.network));
        // Live host objects are counted before the event so each case shows that building the
        // indication releases every object it took.
        const long before = nexa::registry::liveObjects();
        raise("hyhba1", 1700000000, ++id);
        const auto d = next();
        ASSERT_TRUE(d);
        EXPECT_EQ(eventId(*d), id);
        EXPECT_EQ(text(d->indication, "IpAddress"), c.address);
        EXPECT_EQ(nexa::registry::liveObjects(), before) << "host objects left alive";
    }
    // None of the cases above is a read failure; only the fault set below may write this line.
    EXPECT_EQ(logs.count(LOG_ERR, "Exception retrieving network information : network down"), 0u);

    // A network that cannot be read leaves the address out and says why.
    install(host([](auto& b) { b.ipInterface("vmk0", "Management Network", 0x0A000005); }));
    // Reading the interfaces now throws: the indication still goes out, without IpAddress, and one
    // error line says why.
    nexa::faults::faults().throwOn("GetIpInterfaces", "network down");
    raise("hyhba1", 1700000000, ++id);
    const auto d = next();
    ASSERT_TRUE(d);
    EXPECT_EQ(eventId(*d), id);
    EXPECT_FALSE(has(d->indication, "IpAddress"));
    EXPECT_EQ(logs.count(LOG_ERR, "Exception retrieving network information : network down"), 1u);
}

TEST_F(IndicationTest, AdapterNamesKeepAtMostTheirFirst31Characters) {
    const std::string forty = "hyhba-0123456789abcdefghijklmnopqrstuvwx";
    ASSERT_EQ(forty.size(), 40u);
    // A 40-character name is cut to 31; names of 32 and 31 characters both keep 31; shorter names,
    // the empty one too, pass through whole.
    const std::pair<std::string, std::string> cases[] = {
        {forty, forty.substr(0, 31)},
        {forty.substr(0, 32), forty.substr(0, 31)},
        {forty.substr(0, 31), forty.substr(0, 31)},
        {"h", "h"},
        {"", ""},
    };
    subscribe();
    uint32_t id = 0;
    for (const auto& [name, stored] : cases) {
        SCOPED_TRACE(name);
        raise(name, 1700000000, ++id);
        const auto d = next();
        ASSERT_TRUE(d);
        EXPECT_EQ(eventId(*d), id);
        EXPECT_EQ(text(d->indication, "AdapterName"), stored);
    }
}

TEST_F(IndicationTest, EventTimesBecomeMicrosecondsSinceTheEpoch) {
    // Seconds are multiplied by one million: 1600000000 becomes 1600000000000000, 1 becomes
    // 1000000, and zero stays zero.
    const std::pair<uint64_t, uint64_t> cases[] = {
        {1600000000ULL, 1600000000000000ULL},
        {0, 0},
        {1, 1000000ULL},
    };
    subscribe();
    for (const auto& [seconds, micros] : cases) {
        SCOPED_TRACE(seconds);
        // One event id serves all cases, as each delivery is awaited before the next event is
        // raised.
        raise("hyhba1", seconds, 1);
        const auto d = next();
        ASSERT_TRUE(d);
        EXPECT_EQ(*d->indication.property("IndicationTime"), nb::Value::dateTime({micros, false}));
    }
}

TEST_F(IndicationTest, CleanupWithoutTheTerminatingFlagAnswers51AndEventsStillGoOut) {
    subscribe();
    // A cleanup that is not terminating answers CMPI_RC_NEVER_UNLOAD; the provider stays loaded
    // and its thread keeps delivering.
    const nb::Result kept = broker().cleanup(kClass, nb::MIKind::Indication, false);
    EXPECT_EQ(kept.rc, CMPI_RC_NEVER_UNLOAD);
    EXPECT_TRUE(broker().isLoaded(kClass, nb::MIKind::Indication));
    raise("hyhba1", 1700000000, 9);
    const auto d = next();
    ASSERT_TRUE(d);
    EXPECT_EQ(eventId(*d), 9u);
}

TEST_F(IndicationTest, ATerminatingCleanupWakesTheWaitingThreadWhichUnregistersAndEnds) {
    subscribe();
    // The thread holds the lock from its registration until it waits, so
    // the cleanup finds it waiting.
    const nb::Result stopped = broker().cleanup(kClass, nb::MIKind::Indication, true);
    EXPECT_EQ(stopped.rc, CMPI_RC_OK) << stopped.message;
    // The thread ended its kernel registration before the cleanup returned.
    EXPECT_EQ(nexa::kmgmt::mgmtRegistrations(), 0u);
    // The whole debug log: loading, the thread start, a single wake with shuttingDown=1 caused by
    // the cleanup, and the unload; no wake with shuttingDown=0 appears because no event was
    // raised.
    EXPECT_EQ(logs.texts(LOG_DEBUG),
              (std::vector<std::string>{"Loading NEXA_AdapterIndication", "starting nexa indication thread...",
                                        "Heartbeat thread awake, shuttingDown=1", "Unloading NEXA_AdapterIndication"}));
    EXPECT_THAT(logs.texts(LOG_ERR), IsEmpty());
}

TEST_F(IndicationTest, ATerminatingCleanupLetsTheDeliveryUnderWayFinishAndJoinsTheThread) {
    subscribe();
    // Holding deliveries keeps the thread inside the broker's delivery of event 5.
    broker().holdDeliveries();
    raise("hyhba1", 1700000000, 5);
    ASSERT_TRUE(broker().waitForHeldDelivery(kPatience));
    nb::Result stopped;
    // The cleanup waits for the thread, which waits in the held delivery, so it runs on another
    // thread while this one releases the delivery.
    std::thread stopper([&] { stopped = broker().cleanup(kClass, nb::MIKind::Indication, true); });
    broker().releaseDeliveries();
    stopper.join();
    EXPECT_EQ(stopped.rc, CMPI_RC_OK) << stopped.message;
    const auto d = next();
    ASSERT_TRUE(d) << "the delivery under way did not finish";
    EXPECT_EQ(eventId(*d), 5u);
    // The thread ended its kernel registration before it ended.
    EXPECT_EQ(nexa::kmgmt::mgmtRegistrations(), 0u);
    // No registration is left, so a new event reaches no one.
    EXPECT_EQ(nexa::kmgmt::raiseAdapterEvent("hyhba1", {1700000001, 0, 6}), 0u);
    // A terminating cleanup also unloads the provider.
    EXPECT_FALSE(broker().isLoaded(kClass, nb::MIKind::Indication));
}

TEST_F(IndicationTest, ATerminatingCleanupRightAfterLoadingStopsTheThreadAndALaterLoadRunsAnew) {
    // Twenty rounds of loading and at once cleaning up: a cleanup can come before the thread has
    // registered and must still stop it; a fresh subscription afterwards must work.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(broker().activateFilter(kClass, kQuery).ok());
        ASSERT_EQ(broker().cleanup(kClass, nb::MIKind::Indication, true).rc, CMPI_RC_OK);
        ASSERT_EQ(nexa::kmgmt::mgmtRegistrations(), 0u) << "a thread outlived the cleanup";
    }
    subscribe();
    raise("hyhba1", 1700000000, 3);
    const auto d = next();
    ASSERT_TRUE(d);
    EXPECT_EQ(eventId(*d), 3u);
}

TEST_F(IndicationTest, AnEventRaisedDuringADeliveryGoesOutAfterIt) {
    subscribe();
    broker().holdDeliveries();
    raise("hyhba1", 1700000001, 1);
    ASSERT_TRUE(broker().waitForHeldDelivery(kPatience));
    // Its callback waits for the thread, which is busy delivering.
    ASSERT_EQ(nexa::kmgmt::raiseAdapterEvent("hyhba2", {1700000002, 0, 2}, false), 1u);
    broker().releaseDeliveries();
    const auto first = next();
    ASSERT_TRUE(first);
    // The held event goes out first and the waiting one follows, with its own adapter name.
    EXPECT_EQ(eventId(*first), 1u);
    const auto second = next();
    ASSERT_TRUE(second) << "the event that came during the delivery was lost";
    EXPECT_EQ(eventId(*second), 2u);
    EXPECT_EQ(text(second->indication, "AdapterName"), "hyhba2");
}

TEST_F(IndicationTest, ADeliveryTheBrokerRefusesIsLoggedAndNotRetried) {
    subscribe();
    broker().holdDeliveries();
    raise("hyhba1", 1700000000, 1);
    ASSERT_TRUE(broker().waitForHeldDelivery(kPatience));
    // Disabling while the delivery is held makes the broker refuse it once released.
    ASSERT_TRUE(broker().disableIndications(kClass).ok());
    broker().releaseDeliveries();
    ASSERT_TRUE(logged(LOG_ERR, "Failed to deliver indication", 1));

    // Event 2 must be the first delivery after re-enabling, so event 1 was not offered again.
    ASSERT_TRUE(broker().enableIndications(kClass).ok());
    raise("hyhba1", 1700000000, 2);
    const auto d = next();
    ASSERT_TRUE(d);
    EXPECT_EQ(eventId(*d), 2u);
}

TEST_F(IndicationTest, AnIndicationThatCannotBeBuiltIsLoggedAndTheThreadWaitsForTheNextEvent) {
    subscribe();
    // The host name lookup throws while the indication is built; the thread logs the failure and
    // waits for the next event.
    nexa::faults::faults().throwOn("GetHostName", "host name unavailable");
    raise("hyhba1", 1700000000, 1);
    ASSERT_TRUE(logged(LOG_ERR, "Failed to build indication : host name unavailable", 1));
    // With faults cleared the next indication carries the real host name.
    nexa::faults::faults().clear();
    raise("hyhba1", 1700000000, 2);
    const auto d = next();
    ASSERT_TRUE(d);
    EXPECT_EQ(eventId(*d), 2u);
    EXPECT_EQ(text(d->indication, "SystemName"), kHostName);
}

TEST_F(IndicationTest, ObjectsMadeForADeliveryAreReleasedAfterIt) {
    subscribe();
    std::vector<std::size_t> held;
    for (uint32_t id = 1; id <= 5; ++id) {
        raise("hyhba1", 1700000000, id);
        const auto d = next();
        ASSERT_TRUE(d);
        // The broker's count of objects belonging to the delivering thread at each of five
        // deliveries.
        held.push_back(d->threadObjects);
    }
    // Zero would mean the delivery did not come from a thread attached to the broker.
    ASSERT_GT(held.front(), 0u) << "not delivered from an attached thread";
    // Every count must equal the first; a count that grows with each delivery means the thread
    // keeps objects.
    EXPECT_THAT(held, ::testing::Each(held.front())) << "the attached thread keeps what each delivery made";
}

// sfcb has no memory table and frees what a thread made only when the
// thread ends, and its deliverIndication makes objects of its own on every
// call: a thread that stays attached grows the provider process without end.
TEST_F(IndicationTest, TenThousandDeliveriesLeaveNoBrokerObjectBehind) {
    // A second broker, built with sparseTables, loads the library on its own beside the fixture's
    // broker.
    nb::Broker sfcb(nb::Schema::builtIn(), nb::BrokerOptions{.sparseTables = true});
    sfcb.loadProviderLibrary(std::string(NEXA_LIBRARY_DIR) + "/libnexa_providers.so");
    ASSERT_TRUE(sfcb.subscribe(kClass, kQuery, nb::SubscriptionStyle::Sfcb).ok());
    ASSERT_TRUE(nexa::kmgmt::waitForMgmtDelivery(kPatience));
    constexpr uint32_t kDeliveries = 10000;
    std::size_t first = 0;
    std::size_t highest = 0;
    // The first delivery's live object count is the baseline, and the highest over ten thousand
    // deliveries must not exceed it.
    for (uint32_t id = 1; id <= kDeliveries; ++id) {
        raise("hyhba1", 1700000000, id);
        const auto d = sfcb.waitForDelivery(kPatience);
        ASSERT_TRUE(d) << "delivery " << id;
        ASSERT_EQ(eventId(*d), id);
        if (id == 1) first = d->liveObjects;
        highest = std::max(highest, d->liveObjects);
    }
    EXPECT_GT(first, 0u);
    EXPECT_EQ(highest, first) << "broker objects pile up with every delivery";
    EXPECT_THAT(sfcb.takeBackgroundFailures(), IsEmpty());
}

// A FIFO the simulated host reads while it runs inside a broker, as outside
// callers use it: a line becomes the subscriber's indication.
TEST_F(IndicationTest, EventLinesFromTheFifoReachTheSubscriberUntilCleanup) {
    // A private folder from mkdtemp holds the FIFO; the deleter removes it however the test ends.
    std::string folder = (std::filesystem::temp_directory_path() / "nexa-ind-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::unique_ptr<const char, void (*)(const char*)> removeFolder(
        folder.c_str(), [](const char* f) { std::filesystem::remove_all(f); });
    const std::string fifo = folder + "/events";
    // The variable names the FIFO the simulated host reads once the provider loads, so it is set
    // before subscribing.
    ASSERT_EQ(setenv(nexa::kmgmt::eventInputVariable, fifo.c_str(), 1), 0);
    subscribe();

    // An empty answer means the line was taken; the fields are the adapter, the time in seconds
    // and the event id, as the checks below show.
    EXPECT_THAT(nexa::kmgmt::sendEventLine(fifo, "hyhba2,1600000000,31"), IsEmpty());
    const auto d = next();
    ASSERT_TRUE(d);
    EXPECT_EQ(eventId(*d), 31u);
    EXPECT_EQ(text(d->indication, "AdapterName"), "hyhba2");
    EXPECT_EQ(*d->indication.property("IndicationTime"), nb::Value::dateTime({1600000000000000ULL, false}));

    // A malformed line goes no further than a log line.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The first line's time is not a number and is refused with one error line; the second must
    // still arrive as event 33.
    const std::string lines = "hyhba2,soon,32\nhyhba2,1600000001,33\n";
    EXPECT_EQ(::write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::close(fd);
    const auto after = next();
    ASSERT_TRUE(after);
    EXPECT_EQ(eventId(*after), 33u);
    EXPECT_EQ(logs.count(LOG_ERR, "Adapter event line from " + fifo +
                                      " refused : TIME is not a decimal number of seconds"),
              1u);

    // After a terminating cleanup nothing reads the FIFO, which sendEventLine reports.
    ASSERT_EQ(broker().cleanup(kClass, nb::MIKind::Indication, true).rc, CMPI_RC_OK);
    EXPECT_THAT(nexa::kmgmt::sendEventLine(fifo, "hyhba2,1600000002,34"), ::testing::HasSubstr("no process reads"))
        << "the reader outlived the provider's cleanup";
    // Unset so later tests do not read from this FIFO.
    ASSERT_EQ(unsetenv(nexa::kmgmt::eventInputVariable), 0);
}

// The running Linux system's FC events, read from a socket pair in place of
// the kernel's netlink socket, reach the subscriber as the simulated
// kernel's do; while the subscriber is slow the reader keeps reading.
class FcEventIndicationTest : public IndicationTest {
protected:
    void SetUp() override {
        IndicationTest::SetUp();
        int pair[2];
        // A datagram socket pair keeps each message apart; the reader owns one end and the test
        // writes to the other.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), 0);
        writer_ = pair[1];
        // Events read from pair[0] are kept in history_ and handed on to raiseAsKernelEvent.
        input_ = nexa::linuxhost::FcEventInput::over(pair[0], {.kernelOnly = false}, history_,
                                                     &nexa::linuxhost::raiseAsKernelEvent);
        ASSERT_NE(input_, nullptr);
    }
    void TearDown() override {
        // Resetting the input first stops its reader before IndicationTest::TearDown runs.
        input_.reset();  // before the library goes: its hand-on thread raises events into it
        if (writer_ >= 0) ::close(writer_);
        IndicationTest::TearDown();
    }
    void send(const nexa::test::Crafted& crafted) {
        const nexa::test::Bytes bytes = nexa::test::message(crafted);
        ASSERT_EQ(::send(writer_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }

    // Room for 1000 events: of host2's 2001 events in the slow subscriber test, 1000 are kept.
    nexa::linuxhost::AdapterEventHistory history_{1000};
    std::unique_ptr<nexa::linuxhost::FcEventInput> input_;
    int writer_ = -1;
};

TEST_F(FcEventIndicationTest, AKernelFcEventBecomesAnIndicationOfAdapterHostN) {
    subscribe();
    send({.hostNumber = 5, .seconds = 1600000000, .code = nexa::test::nl::code::linkDown});
    const auto d = next();
    ASSERT_TRUE(d);
    // The adapter name comes from the host number: host 5 gives host5.
    EXPECT_EQ(text(d->indication, "AdapterName"), "host5");
    // EventID carries the message code, here linkDown.
    EXPECT_EQ(eventId(*d), 3u);
    EXPECT_EQ(*d->indication.property("IndicationTime"), nb::Value::dateTime({1600000000000000ULL, false}));
    // The address is that of the host from SetUp, as for simulated kernel events.
    EXPECT_EQ(text(d->indication, "IpAddress"), "10.20.30.41");
    EXPECT_THAT(broker().takeBackgroundFailures(), IsEmpty());
}

TEST_F(FcEventIndicationTest, ASlowSubscriberDoesNotHoldUpTheReader) {
    subscribe();
    broker().holdDeliveries();
    send({.hostNumber = 2, .seconds = 1700000000, .code = nexa::test::nl::code::lip});
    ASSERT_TRUE(broker().waitForHeldDelivery(kPatience));
    // The delivery waits; the callback of every later event waits for it.
    constexpr uint64_t kMore = 2000;
    // Two thousand more events while the first delivery is held; the reader must store every one
    // without waiting for the subscriber.
    for (uint64_t i = 1; i <= kMore; ++i)
        send({.hostNumber = 2, .seconds = 1700000000 + i, .code = nexa::test::nl::code::linkUp});
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Waits until the newest event, at 1700002000 seconds, is in the history.
    while ((history_.eventsOf("host2").empty() || history_.eventsOf("host2").back().time != 1700000000 + kMore) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto kept = history_.eventsOf("host2");
    // Of the 2001 events only 1000 are kept, the newest last.
    ASSERT_EQ(kept.size(), 1000u) << "the reader waited for the subscriber";
    EXPECT_EQ(kept.back().time, 1700000000 + kMore);
    broker().releaseDeliveries();
    const auto first = next();
    ASSERT_TRUE(first);
    // The held event goes out first, with the lip code as its id.
    EXPECT_EQ(eventId(*first), nexa::test::nl::code::lip);
    // The newest event still goes out once the subscriber has caught up.
    std::optional<uint64_t> lastTime;
    // Drains deliveries until two seconds pass with none; how many arrive is not checked, only
    // that the last carries the newest time.
    while (const auto d = broker().waitForDelivery(std::chrono::seconds(2))) {
        const auto* time = d->indication.property("IndicationTime");
        ASSERT_NE(time, nullptr);
        // Microseconds back to whole seconds.
        lastTime = time->asDateTime().micros / 1000000;
    }
    EXPECT_EQ(lastTime, 1700000000 + kMore);
}

TEST_F(IndicationTest, BothBrokersSubscriptionsReachTheProviderAndRemovingThemStopsDelivery) {
    for (const auto style : {nb::SubscriptionStyle::Sfcb, nb::SubscriptionStyle::OpenPegasus}) {
        SCOPED_TRACE(style == nb::SubscriptionStyle::Sfcb ? "sfcb" : "OpenPegasus");
        // The log is cleared for each style so the awake count starts from zero.
        logs.clear();
        subscribe(style);
        raise("hyhba1", 1700000000, 11);
        const auto d = next();
        ASSERT_TRUE(d);
        EXPECT_EQ(eventId(*d), 11u);
        ASSERT_TRUE(broker().unsubscribe(kClass, kQuery, style).ok());
        // Disabled again: woken, nothing offered to the broker.
        raise("hyhba1", 1700000000, 12);
        // Two wakes: one for event 11 and one for event 12 after unsubscribing.
        ASSERT_TRUE(logged(LOG_DEBUG, kAwake, 2));
        // The second wake came while disabled, so nothing was offered to the broker.
        EXPECT_EQ(logs.count(LOG_ERR, "Failed to deliver indication"), 0u);
    }
    EXPECT_THAT(broker().takeBackgroundFailures(), IsEmpty());
}

// The records the kernel interface reads, byte for byte, as they stand from
// the moment the library is loaded.
TEST_F(IndicationTest, TheKernelRecordsAreLaidOutAsTheInterfaceReadsThem) {
    // RTLD_NOLOAD finds only the library the fixture has already loaded and loads nothing; dlclose
    // drops just the reference taken here.
    const std::unique_ptr<void, int (*)(void*)> library(
        dlopen((std::string(NEXA_LIBRARY_DIR) + "/libnexa_providers.so").c_str(), RTLD_NOW | RTLD_NOLOAD), dlclose);
    ASSERT_NE(library, nullptr) << dlerror();
    // Both records are found by their exported symbol names.
    const auto* signature = static_cast<const unsigned char*>(dlsym(library.get(), "nexaMgmtSig"));
    const auto* callbacks = static_cast<const unsigned char*>(dlsym(library.get(), "nexaCallbacks"));
    ASSERT_NE(signature, nullptr);
    ASSERT_NE(callbacks, nullptr);

    // Writes `width` bytes of value, least significant byte first.
    auto put = [](unsigned char* at, uint64_t value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
    };
    // The signature record is 80 bytes, zero except where filled; its last field holds the address
    // of the callbacks record.
    std::array<unsigned char, 80> expectedSignature{};
    put(&expectedSignature[0], 0x01000000, 4);
    std::memcpy(&expectedSignature[4], "nexaAPI", 7);
    std::memcpy(&expectedSignature[36], "Kelmar", 6);
    put(&expectedSignature[68], 1, 4);
    put(&expectedSignature[72], reinterpret_cast<uintptr_t>(callbacks), 8);
    EXPECT_EQ(std::memcmp(signature, expectedSignature.data(), 80), 0);

    // The callback pointer is taken from the record itself and must point into the provider
    // library.
    uint64_t callback = 0;
    std::memcpy(&callback, callbacks + 8, 8);
    Dl_info where{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(callback), &where), 0) << "the callback is nowhere";
    EXPECT_THAT(std::string(where.dli_fname), EndsWith("/libnexa_providers.so"));
    // The 64-byte callbacks record, zero except where filled, with the callback pointer read above
    // in its place.
    std::array<unsigned char, 64> expectedCallbacks{};
    put(&expectedCallbacks[0], 2, 4);
    put(&expectedCallbacks[8], callback, 8);
    put(&expectedCallbacks[16], 0x0200, 2);
    put(&expectedCallbacks[20], 32, 4);
    put(&expectedCallbacks[24], 58, 4);
    put(&expectedCallbacks[36], 0, 8);
    put(&expectedCallbacks[56], 16, 8);
    EXPECT_EQ(std::memcmp(callbacks, expectedCallbacks.data(), 64), 0);

    // And the interface calls what the record names: a registration made
    // from these bytes reaches the provider.
    subscribe();
    raise("hyhba1", 1700000000, 77);
    const auto d = next();
    ASSERT_TRUE(d);
    EXPECT_EQ(eventId(*d), 77u);
}

}  // namespace
}  // namespace nexa::test
