/*
 * Tests the lifecycle of a management registration, from the Init, Begin, End and Destroy calls to
 * the adapter events that reach the test's callback. hyk_MgmtUserInit builds a handle from a
 * signature record that holds the address of a callback table, and that table holds onEvent.
 * Events raised through raiseAdapterEvent reach onEvent only while delivery is begun. onEvent
 * decodes each event into the shared, mutex-guarded vector seen, which every test clears first.
 * The calls go Init, Begin, End, Destroy, and Destroy refuses a registration that is still
 * delivering.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kmgmt/MgmtEvents.h"
#include "platform/kmgmt/MgmtUser.h"

namespace {

// One delivered event as onEvent decoded it, plus the thread that ran the callback, so a test can
// check that delivery happens away from its own thread.
struct Seen {
    std::string adapter;
    uint64_t time;
    uint32_t word;
    uint32_t eventId;
    std::thread::id thread;
};

// Guards seen, because onEvent appends to it from the delivery thread.
std::mutex seenMutex;
std::vector<Seen> seen;

// Decodes the event buffer as an 8-byte time at offset 0, a 4-byte word at 8 and a 4-byte id at
// 12; memcpy avoids unaligned reads. For {1600000001, 7, 43} it records time 1600000001, word 7
// and id 43. The two leading arguments are ignored.
void onEvent(uint64_t, uint64_t, const char* adapter, const void* event) {
    Seen s{adapter, 0, 0, 0, std::this_thread::get_id()};
    std::memcpy(&s.time, static_cast<const unsigned char*>(event) + 0, 8);
    std::memcpy(&s.word, static_cast<const unsigned char*>(event) + 8, 4);
    std::memcpy(&s.eventId, static_cast<const unsigned char*>(event) + 12, 4);
    // The lock covers only the append; decoding needs no shared state.
    std::lock_guard lock(seenMutex);
    seen.push_back(s);
}

// Signature and callback description laid out as the interface reads them.
struct Records {
    // Bytes 68..71 hold the callback count and bytes 72..79 hold the address of the callback
    // table; all other bytes stay zero.
    alignas(8) unsigned char signature[80] = {};
    // Bytes 8..15 hold the address of onEvent.
    alignas(8) unsigned char callbacks[64] = {};
    Records() {
        const uint32_t count = 1;
        // The signature stores the address of this object's own table, so a copied Records would
        // still point at the original's table; keep the object alive and in place while its handle
        // exists.
        const uint64_t table = reinterpret_cast<uint64_t>(callbacks);
        const uint64_t function = reinterpret_cast<uint64_t>(&onEvent);
        std::memcpy(signature + 68, &count, 4);
        std::memcpy(signature + 72, &table, 8);
        std::memcpy(callbacks + 8, &function, 8);
    }
};

TEST(MgmtUser, CallbackRunsOnItsOwnThreadOnlyBetweenBeginAndEnd) {
    seen.clear();
    Records records;
    uint64_t handle = 0;
    ASSERT_EQ(hyk_MgmtUserInit(records.signature, 0, &handle), 0);
    // Before Begin, no delivery is pending and a raised event reaches no registration, so it is
    // never recorded.
    EXPECT_FALSE(nexa::kmgmt::waitForMgmtDelivery(std::chrono::milliseconds(0)));
    EXPECT_EQ(nexa::kmgmt::raiseAdapterEvent("hyhba1", {1600000000, 7, 42}), 0u);

    ASSERT_EQ(hyk_MgmtUserBegin(handle), 0);
    // After Begin, a delivery is ready at once, and the next event reaches exactly this one
    // registration.
    EXPECT_TRUE(nexa::kmgmt::waitForMgmtDelivery(std::chrono::milliseconds(0)));
    EXPECT_EQ(nexa::kmgmt::raiseAdapterEvent("hyhba2", {1600000001, 7, 43}), 1u);
    ASSERT_EQ(hyk_MgmtUserEnd(handle), 0);
    EXPECT_FALSE(nexa::kmgmt::waitForMgmtDelivery(std::chrono::milliseconds(0)));
    EXPECT_EQ(nexa::kmgmt::raiseAdapterEvent("hyhba3", {1600000002, 7, 44}), 0u);
    ASSERT_EQ(hyk_MgmtUserDestroy(handle), 0);
    // A destroyed handle is rejected.
    EXPECT_NE(hyk_MgmtUserBegin(handle), 0);

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].adapter, "hyhba2");
    EXPECT_EQ(seen[0].time, 1600000001u);
    EXPECT_EQ(seen[0].word, 7u);
    EXPECT_EQ(seen[0].eventId, 43u);
    // The callback ran on a thread other than the test's.
    EXPECT_NE(seen[0].thread, std::this_thread::get_id());
}

TEST(MgmtUser, EventsRaisedWithoutWaitingArriveAll) {
    seen.clear();
    Records records;
    uint64_t handle = 0;
    ASSERT_EQ(hyk_MgmtUserInit(records.signature, 0, &handle), 0);
    ASSERT_EQ(hyk_MgmtUserBegin(handle), 0);
    // The false argument raises without waiting, so waitForAdapterEvents must run before End for
    // all four events to be counted.
    for (uint32_t id = 0; id < 4; ++id) nexa::kmgmt::raiseAdapterEvent("hyhba1", {0, 0, id}, false);
    nexa::kmgmt::waitForAdapterEvents();
    hyk_MgmtUserEnd(handle);
    hyk_MgmtUserDestroy(handle);
    EXPECT_EQ(seen.size(), 4u);
}

TEST(MgmtUser, OnlyARegistrationWhoseDeliveryEndedCanBeDestroyed) {
    struct Case {
        const char* what;
        bool begin, end;
        bool destroyed;
    };
    const Case cases[] = {
        {"never begun", false, false, true},
        {"begun and ended", true, true, true},
        {"still delivering", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Records records;
        uint64_t handle = 0;
        ASSERT_EQ(hyk_MgmtUserInit(records.signature, 0, &handle), 0);
        // Counted after Init, so a successful Destroy must lower the count by exactly one.
        const std::size_t before = nexa::kmgmt::mgmtRegistrations();
        if (c.begin) {
            ASSERT_EQ(hyk_MgmtUserBegin(handle), 0);
        }
        if (c.end) {
            ASSERT_EQ(hyk_MgmtUserEnd(handle), 0);
        }
        EXPECT_EQ(hyk_MgmtUserDestroy(handle) == 0, c.destroyed);
        EXPECT_EQ(nexa::kmgmt::mgmtRegistrations(), c.destroyed ? before - 1 : before);
        // A refused Destroy leaves the registration alive, so end and destroy it before the next
        // case.
        if (!c.destroyed) {
            ASSERT_EQ(hyk_MgmtUserEnd(handle), 0);
            EXPECT_EQ(hyk_MgmtUserDestroy(handle), 0);
        }
        // In every case, a second Destroy of the same handle fails.
        EXPECT_NE(hyk_MgmtUserDestroy(handle), 0);
    }
}

TEST(MgmtUser, SignatureWithoutCallbacksIsRefused) {
    unsigned char signature[80] = {};
    uint64_t handle = 0;
    // An all-zero signature declares a callback count of 0 and is refused, as is a null signature.
    EXPECT_NE(hyk_MgmtUserInit(signature, 0, &handle), 0);
    EXPECT_NE(hyk_MgmtUserInit(nullptr, 0, &handle), 0);
}

}  // namespace
