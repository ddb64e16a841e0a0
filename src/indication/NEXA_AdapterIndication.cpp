/*
 * Holds the process-wide event state, the registration records and the kernel callback, and
 * implements the indication provider on top of them. initialize starts the heartbeat thread with a
 * StartBlock under eventMutex. The callback copies each event into currentEvent under that mutex,
 * marks it pending and wakes the thread. enableIndications and disableIndications only flip an
 * atomic flag that the thread reads per event. A terminating cleanup sets shuttingDown, wakes the
 * thread and joins it outside the mutex.
 */
#include "indication/NEXA_AdapterIndication.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "indication/IndicationState.h"
#include "platform/log/Log.h"

// Constant from load on: the kernel interface may read them at any time.
NexaCallbackRecord nexaCallbacks = {
    2, 0, &nexaEventCallback, 0x0200, 0, 32, 58, {}, {}, {}, 16,
};
// callbackCount 1 matches the single record, nexaCallbacks.
NexaMgmtSignature nexaMgmtSig = {0x01000000, "nexaAPI", "Kelmar", 1, &nexaCallbacks};

namespace nexa::indication {

OMC::Mutex eventMutex;
OMC::Condition eventCondition;
std::atomic<bool> indicationsEnabled{false};
std::atomic<bool> threadRunning{false};
bool shuttingDown = false;
bool eventPending = false;
std::optional<pthread_t> eventThread;
std::unique_ptr<CurrentEvent> currentEvent;
uint64_t nexaMgmtHandle = 0;

}  // namespace nexa::indication

using namespace nexa::indication;
using kelInt::CmpiStatus;

extern "C" void nexaEventCallback(uint64_t, uint64_t, const char* adapterName, const void* event) {
    nexa::log(LOG_DEBUG, "NEXA Event occurred");
    // Zeroed and copied before the lock is taken, so only the first 16 bytes of the kernel's
    // record are read, and only outside the lock.
    nexa_Event record{};
    if (event != nullptr) std::memcpy(&record, event, sizeof record);
    const std::lock_guard lock(eventMutex);
    // currentEvent exists only while the thread is registered; events outside that window, or
    // without a record, are dropped, but the broadcast still goes out.
    if (currentEvent && event != nullptr) {
        currentEvent->time = record.time;
        currentEvent->word = record.word;
        currentEvent->eventId = record.eventId;
        std::strncpy(currentEvent->adapterName, adapterName != nullptr ? adapterName : "",
                     sizeof currentEvent->adapterName);
        // strncpy leaves no NUL when the name fills all 32 bytes; a 40-character name keeps its
        // first 31.
        currentEvent->adapterName[sizeof currentEvent->adapterName - 1] = '\0';
        // One slot only: a second event that comes before the thread takes the first one
        // overwrites it.
        eventPending = true;
    }
    eventCondition.broadcast();
}

NEXA_AdapterIndication::NEXA_AdapterIndication(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), kelInt::CmpiIndicationMI(broker, ctx) {
    nexa::log(LOG_DEBUG, "Loading NEXA_AdapterIndication");
}

NEXA_AdapterIndication::~NEXA_AdapterIndication() { nexa::log(LOG_DEBUG, "Unloading NEXA_AdapterIndication"); }

CmpiStatus NEXA_AdapterIndication::authorizeFilter(const kelInt::CmpiContext&, const CMPISelectExp*, const char*,
                                                   const kelInt::CmpiObjectPath&, const char*) {
    return CmpiStatus(CMPI_RC_OK);
}

CmpiStatus NEXA_AdapterIndication::mustPoll(const kelInt::CmpiContext&, const CMPISelectExp*, const char*,
                                            const kelInt::CmpiObjectPath&) {
    return CmpiStatus(CMPI_RC_OK);
}

CmpiStatus NEXA_AdapterIndication::activateFilter(const kelInt::CmpiContext&, const CMPISelectExp*, const char*,
                                                  const kelInt::CmpiObjectPath&, bool) {
    return CmpiStatus(CMPI_RC_OK);
}

CmpiStatus NEXA_AdapterIndication::deActivateFilter(const kelInt::CmpiContext&, const CMPISelectExp*, const char*,
                                                    const kelInt::CmpiObjectPath&, bool) {
    return CmpiStatus(CMPI_RC_OK);
}

CmpiStatus NEXA_AdapterIndication::enableIndications(const kelInt::CmpiContext&) {
    // The thread checks this per event; an event it takes after a disable is logged and dropped.
    indicationsEnabled = true;
    return CmpiStatus(CMPI_RC_OK);
}

CmpiStatus NEXA_AdapterIndication::disableIndications(const kelInt::CmpiContext&) {
    indicationsEnabled = false;
    return CmpiStatus(CMPI_RC_OK);
}

CmpiStatus NEXA_AdapterIndication::initialize(const kelInt::CmpiContext& ctx) {
    nexa::log(LOG_DEBUG, "starting nexa indication thread...");
    const std::lock_guard lock(eventMutex);
    // threadRunning stays true until the thread's last release of the mutex, so a repeated
    // initialize starts no second thread.
    if (threadRunning) return CmpiStatus(CMPI_RC_OK);
    // A thread that ended on its own has released everything but its handle.
    if (eventThread) pthread_join(*std::exchange(eventThread, std::nullopt), nullptr);

    // The first delivery's attach uses up this prepared context.
    auto start = std::make_unique<StartBlock>(StartBlock{getBroker(), getBroker().prepareAttachThread(ctx)});
    // A provider made again after a terminating cleanup runs anew.
    shuttingDown = false;
    eventPending = false;
    pthread_t thread;
    // If this fails, `start` still owns the block and frees it as the throw unwinds, and
    // eventThread and threadRunning stay unset.
    if (pthread_create(&thread, nullptr, &heartBeatThread, start.get()) != 0) {
        nexa::log(LOG_ERR, "Failed to start nexa indication thread");
        throw CmpiStatus(CMPI_RC_ERR_FAILED, "Failed to start nexa indication thread");
    }
    start.release();  // the thread's now
    eventThread = thread;
    // Counted from here, not from the thread's first step, so that a cleanup
    // right after this still waits for the thread.
    threadRunning = true;
    return CmpiStatus(CMPI_RC_OK);
}

CmpiStatus NEXA_AdapterIndication::cleanup(const kelInt::CmpiContext&, bool terminating) {
    // The thread keeps running and the provider stays loaded.
    if (!terminating) return CmpiStatus(CMPI_RC_NEVER_UNLOAD);
    std::unique_lock lock(eventMutex);
    shuttingDown = true;
    if (eventThread) {
        // Cleared under the lock, so a later initialize does not join this thread again.
        const pthread_t thread = *std::exchange(eventThread, std::nullopt);
        eventCondition.broadcast();
        // The thread needs the mutex to finish.
        lock.unlock();
        // The join happens without the lock, because run must take the mutex again to unregister
        // and end.
        pthread_join(thread, nullptr);
        lock.lock();
    }
    return CmpiStatus(CMPI_RC_OK);
}
