// Registrations of the kernel management interface, and the raising of an
// event towards them.

#include "platform/kmgmt/MgmtUser.h"

#include <condition_variable>
#include <exception>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kmgmt/EventInput.h"
#include "platform/kmgmt/MgmtEvents.h"
#include "platform/linux/FcEvents.h"
#include "platform/log/Log.h"
#include "platform/registry/Registry.h"

namespace {

constexpr std::size_t signatureCallbackCountOffset = 68;
constexpr std::size_t signatureCallbacksOffset = 72;
constexpr std::size_t callbackAddressOffset = 8;

struct Registration {
    hyk_MgmtCallback callback = nullptr;
    bool delivering = false;
};

// Callback threads are not joined by End: the user may call End while holding
// a lock its callback waits for.
struct Registry {
    std::mutex mutex;
    std::condition_variable changed;  // a registration began or ended delivery
    std::map<uint64_t, Registration> registrations;
    uint64_t nextHandle = 1;
    std::vector<std::thread> pending;
    // Events from outside, read while some registration delivers. A stopped
    // reader may still be raising an event whose callback waits for a lock
    // of the user's, so it is joined only at Destroy.
    std::unique_ptr<nexa::kmgmt::EventInput> input;
    bool inputStopping = false;
    std::vector<std::unique_ptr<nexa::kmgmt::EventInput>> stoppedInputs;
    // The running Linux system's FC events from the kernel, kept and stopped
    // the same way.
    std::unique_ptr<nexa::linuxhost::FcEventInput> fcInput;
    bool fcInputStopping = false;
    std::vector<std::unique_ptr<nexa::linuxhost::FcEventInput>> stoppedFcInputs;

    ~Registry() { joinPending(); }

    bool anyDelivering() const {  // mutex held
        for (const auto& [handle, registration] : registrations)
            if (registration.delivering) return true;
        return false;
    }

    void startFcInput() {  // mutex held
        if (fcInput && !fcInputStopping) return;
        if (fcInput) stoppedFcInputs.push_back(std::move(fcInput));
        // Raised as the kernel management interface raises events, from the input's own
        // hand-on thread: a slow receiver holds up neither the socket nor
        // the history.
        fcInput = nexa::linuxhost::FcEventInput::open(nexa::linuxhost::AdapterEventHistory::live(),
                                                      &nexa::linuxhost::raiseAsKernelEvent);
        fcInputStopping = false;
    }

    void stopFcInput() {  // mutex held
        if (!fcInput || fcInputStopping || anyDelivering()) return;
        fcInput->stop();
        fcInputStopping = true;
    }

    void startInput() {  // mutex held
        if (input && !inputStopping) return;
        const char* path = std::getenv(nexa::kmgmt::eventInputVariable);
        if (path == nullptr || *path == '\0') return;
        if (input) stoppedInputs.push_back(std::move(input));
        input = nexa::kmgmt::EventInput::open(path);
        inputStopping = false;
    }

    void stopInput() {  // mutex held
        if (!input || inputStopping || anyDelivering()) return;
        input->stop();
        inputStopping = true;
    }

    void joinPending() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex);
            threads.swap(pending);
        }
        for (auto& t : threads) t.join();
    }
};

Registry& registry() {
    static Registry instance;
    return instance;
}

template <class T>
T readAt(const void* base, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(base) + offset, sizeof value);
    return value;
}

}  // namespace

extern "C" int hyk_MgmtUserInit(const void* signature, int, uint64_t* handle) {
    if (!signature || !handle) return -1;
    const auto count = readAt<uint32_t>(signature, signatureCallbackCountOffset);
    const auto descriptions = readAt<uint64_t>(signature, signatureCallbacksOffset);
    if (count == 0 || descriptions == 0) return -1;
    const auto address = readAt<uint64_t>(reinterpret_cast<const void*>(descriptions), callbackAddressOffset);
    if (address == 0) return -1;

    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const uint64_t h = r.nextHandle++;
    r.registrations[h].callback = reinterpret_cast<hyk_MgmtCallback>(address);
    *handle = h;
    return 0;
}

static int setDelivering(uint64_t handle, bool on) {
    // Chosen before the registry's lock: choosing may read a host file.
    bool kernelEvents = false;
    if (on) {
        try {
            kernelEvents = nexa::registry::activeHostIsRunningSystem();
        } catch (const std::exception&) {
            kernelEvents = false;  // no usable host: its queries say why
        }
    }
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.registrations.find(handle);
    if (it == r.registrations.end()) return -1;
    it->second.delivering = on;
    if (on) {
        r.startInput();
        if (kernelEvents) r.startFcInput();
    } else {
        r.stopInput();
        r.stopFcInput();
    }
    r.changed.notify_all();
    return 0;
}

extern "C" int hyk_MgmtUserBegin(uint64_t handle) { return setDelivering(handle, true); }
extern "C" int hyk_MgmtUserEnd(uint64_t handle) { return setDelivering(handle, false); }

// A registration still delivering must be ended first: it is refused and
// stays, as its callback could still be called.
extern "C" int hyk_MgmtUserDestroy(uint64_t handle) {
    auto& r = registry();
    std::vector<std::unique_ptr<nexa::kmgmt::EventInput>> ended;
    std::vector<std::unique_ptr<nexa::linuxhost::FcEventInput>> endedFc;
    {
        std::lock_guard lock(r.mutex);
        const auto it = r.registrations.find(handle);
        if (it == r.registrations.end() || it->second.delivering) return -1;
        r.registrations.erase(it);
        if (!r.anyDelivering()) {
            ended.swap(r.stoppedInputs);
            if (r.inputStopping) ended.push_back(std::move(r.input));
            r.inputStopping = false;
            endedFc.swap(r.stoppedFcInputs);
            if (r.fcInputStopping) endedFc.push_back(std::move(r.fcInput));
            r.fcInputStopping = false;
        }
    }
    // Joined without the registry's lock: a reader may be raising an event.
    ended.clear();
    endedFc.clear();
    return 0;
}

namespace nexa::kmgmt {

std::size_t raiseAdapterEvent(const std::string& adapterName, const AdapterEvent& event, bool wait) {
    // The record the callback sees: time at 0, word at 8, id at 12.
    struct Record {
        uint64_t time;
        uint32_t word;
        uint32_t eventId;
        unsigned char reserved[48];
    };
    auto& r = ::registry();
    std::vector<std::thread> started;
    {
        std::lock_guard lock(r.mutex);
        for (const auto& [handle, registration] : r.registrations) {
            if (!registration.delivering) continue;
            // A thread that cannot start must not leave those already started
            // unjoined: they are joined or kept below like the rest.
            try {
                started.emplace_back([callback = registration.callback, adapterName, event] {
                    Record record{event.time, event.word, event.eventId, {}};
                    callback(0, 0, adapterName.c_str(), &record);
                });
            } catch (const std::exception& e) {
                nexa::log(LOG_ERR, "Adapter event of %s not delivered : %s", adapterName.c_str(), e.what());
                break;
            }
        }
    }
    const std::size_t count = started.size();
    if (wait) {
        for (auto& t : started) t.join();
    } else {
        std::lock_guard lock(r.mutex);
        for (auto& t : started) r.pending.push_back(std::move(t));
    }
    return count;
}

void waitForAdapterEvents() { ::registry().joinPending(); }

std::size_t mgmtRegistrations() {
    auto& r = ::registry();
    std::lock_guard lock(r.mutex);
    return r.registrations.size();
}

bool waitForMgmtDelivery(std::chrono::milliseconds timeout) {
    auto& r = ::registry();
    std::unique_lock lock(r.mutex);
    return r.changed.wait_for(lock, timeout, [&] {
        for (const auto& [handle, registration] : r.registrations)
            if (registration.delivering) return true;
        return false;
    });
}

}  // namespace nexa::kmgmt
