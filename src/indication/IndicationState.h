#pragma once
// What the adapter event indication shares between the kernel management
// interface's callback thread, the heartbeat thread and the broker's calls,
// one set per process: the two records the kernel interface reads to
// register us, the event record it hands the callback, the one current event,
// and the lock and condition that order them.
//
// eventMutex guards currentEvent, eventPending, shuttingDown, eventThread and
// the kernel registration. The two flags the broker's calls write without it
// are atomic. eventMutex is the library's only lock, so no lock order arises.

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/hostctl/Network.h"
#include "platform/kelint/kelInt.h"
#include "platform/kmgmt/MgmtUser.h"
#include "platform/omc/OMC.h"

extern "C" {

// One callback description, 64 bytes. The interface finds the callback at
// offset 8; the other values mean what the interface makes of them.
struct NexaCallbackRecord {
    uint32_t value0;  // 2
    uint32_t reserved4;
    hyk_MgmtCallback callback;
    uint16_t value16;  // 0x0200
    uint16_t reserved18;
    uint32_t value20;  // 32
    uint32_t value24;  // 58
    unsigned char reserved28[8];
    unsigned char value36[8];  // a 64-bit 0, unaligned
    unsigned char reserved44[12];
    uint64_t value56;  // 16
};
static_assert(sizeof(NexaCallbackRecord) == 64);
static_assert(offsetof(NexaCallbackRecord, callback) == 8);
static_assert(offsetof(NexaCallbackRecord, value16) == 16);
static_assert(offsetof(NexaCallbackRecord, value20) == 20);
static_assert(offsetof(NexaCallbackRecord, value24) == 24);
static_assert(offsetof(NexaCallbackRecord, value36) == 36);
static_assert(offsetof(NexaCallbackRecord, value56) == 56);

// The management signature, 80 bytes: who registers and which callbacks.
struct NexaMgmtSignature {
    uint32_t version;  // 0x01000000
    char apiName[32];
    char vendorName[32];
    uint32_t callbackCount;
    const NexaCallbackRecord* callbacks;
};
static_assert(sizeof(NexaMgmtSignature) == 80);
static_assert(offsetof(NexaMgmtSignature, apiName) == 4);
static_assert(offsetof(NexaMgmtSignature, vendorName) == 36);
static_assert(offsetof(NexaMgmtSignature, callbackCount) == 68);
static_assert(offsetof(NexaMgmtSignature, callbacks) == 72);

// Exported as data: the interface is given their addresses.
extern __attribute__((visibility("default"))) NexaMgmtSignature nexaMgmtSig;
extern __attribute__((visibility("default"))) NexaCallbackRecord nexaCallbacks;

// The start of the event record the kernel passes; nothing after it is read.
struct nexa_Event {
    uint64_t time;  // seconds since 1970-01-01 00:00:00 UTC
    int32_t word;   // kept, not used further
    uint32_t eventId;
};
static_assert(offsetof(nexa_Event, word) == 8);
static_assert(offsetof(nexa_Event, eventId) == 12);

// The kernel's callback: stores the event as the current one and wakes the
// heartbeat thread. Events while no thread runs are dropped.
void nexaEventCallback(uint64_t, uint64_t, const char* adapterName, const void* event);

}  // extern "C"

namespace nexa::indication {

// The one event waiting to go out. The name keeps at most 31 characters:
// its last byte is always NUL.
struct CurrentEvent {
    uint64_t time = 0;
    int32_t word = 0;
    uint32_t eventId = 0;
    char adapterName[32] = {};
};
static_assert(sizeof(CurrentEvent) == 48);

extern OMC::Mutex eventMutex;
// Broadcast by the callback for each event and by cleanup at shutdown.
extern OMC::Condition eventCondition;
// Written by enableIndications and disableIndications without the mutex.
extern std::atomic<bool> indicationsEnabled;
// From the thread's start until after its last release of eventMutex.
extern std::atomic<bool> threadRunning;
// Set by a terminating cleanup; the thread then unregisters and ends.
extern bool shuttingDown;
// An event was stored that the thread has not yet taken: the thread looks at
// it before it waits, so an event that came while it was busy is not lost.
extern bool eventPending;
// A started thread that nobody has joined yet.
extern std::optional<pthread_t> eventThread;
// Exists exactly while the thread is registered with the kernel.
extern std::unique_ptr<CurrentEvent> currentEvent;
extern uint64_t nexaMgmtHandle;

// What initialize hands the thread, which takes ownership.
struct StartBlock {
    kelInt::CmpiBroker broker;
    // Prepared for attaching: the first delivery's thread attaches with it
    // and prepares the next one's.
    kelInt::CmpiContext context;
};

// The thread function; `startBlock` is a StartBlock made with new.
void* heartBeatThread(void* startBlock);

// The host's management IPv4 address: the first interface on the port group
// "Management Network" with IPv4 in use; the address 0 when there is none or
// the network cannot be read. Never raises HostCtl::Lib::HostCtlException.
HostCtl::Network::Ipv4Address getIpv4Address();

}  // namespace nexa::indication
