#pragma once
// Adapter events of the running Linux system: the FC transport class
// broadcasts each FC host event (LIP, link up, link down, RSCN, ...) on
// netlink (FcNetlink.h). FcEventInput reads them on a thread of its own,
// keeps each adapter's latest ones in an AdapterEventHistory, which answers
// the adapters' event logs when the host is read, and hands each event on
// from a second thread, so that a slow receiver never holds up the reading.
//
// Netlink messages are outside input: lengths are checked before anything is
// read, a message that is short, truncated, foreign (another family member,
// version, transport, magic or type) or whose lengths do not agree is dropped
// with one log line, and those lines are rate-limited so that a flood cannot
// fill the log. A full hand-on queue drops its oldest event.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/model/Model.h"

#pragma GCC visibility push(default)

namespace nexa::linuxhost {

struct FcEvent {
    uint16_t hostNumber = 0;  // the adapter is "host<N>"
    uint64_t time = 0;        // seconds since the epoch
    uint32_t code = 0;        // the kernel's event code, the event's id
    uint32_t data = 0;        // the first four bytes of its data; 0 when it has fewer
    uint16_t dataLength = 0;
    uint64_t vendorId = 0;
    std::string adapter() const { return "host" + std::to_string(hostNumber); }
    bool operator==(const FcEvent&) const = default;
};

// What one datagram from the socket holds: its events in order, and one
// reason for each message that was dropped.
struct FcDatagram {
    std::vector<FcEvent> events;
    std::vector<std::string> dropped;
};
FcDatagram decodeFcDatagram(std::span<const unsigned char> bytes);

// Raises the event towards the kernel management interface's registrations
// as every host raises one: adapter "hostN", the event code as its
// id; returns when every callback has returned.
void raiseAsKernelEvent(const FcEvent& event);

// The event as the host's event log words it: its time, code and severity
// head the text (see GetEventText), this is the rest, at most 47 bytes.
std::string fcEventMessage(const FcEvent& event);
// 1 for news that things work, 2 for trouble, 3 for a fabric change.
uint32_t fcEventSeverity(uint32_t code);

// The latest events of each adapter, at most `perAdapter` each (the oldest
// go first) and of at most maxAdapters adapters (the one quiet longest goes
// first): memory stays bounded whatever arrives. Safe from any thread.
class AdapterEventHistory {
public:
    static constexpr std::size_t defaultPerAdapter = 1000;
    static constexpr std::size_t maxPerAdapter = 1000000;
    static constexpr std::size_t maxAdapters = 256;

    explicit AdapterEventHistory(std::size_t perAdapter = defaultPerAdapter);

    void record(const FcEvent& event);
    // Oldest first, as the host's event records.
    std::vector<nexa::model::EventModel> eventsOf(const std::string& adapter) const;
    std::size_t perAdapter() const { return perAdapter_; }
    std::size_t adapters() const;
    void clear();

    // The process's history, which the Linux host reads: its bound comes
    // from the setting historySetting, read once.
    static AdapterEventHistory& live();

private:
    struct Log {
        std::deque<FcEvent> events;
        uint64_t lastRecord = 0;  // when it last grew, in records of the whole history
    };
    const std::size_t perAdapter_;
    mutable std::mutex mutex_;
    std::map<std::string, Log> logs_;
    uint64_t records_ = 0;
};

// The environment variable that bounds each adapter's history.
inline constexpr const char* historySetting = "NEXA_FC_EVENT_HISTORY";
// A decimal from 1 to AdapterEventHistory::maxPerAdapter; anything else
// (logged once by the caller) gives the default.
std::size_t historyBound(const char* setting, std::string* why = nullptr);

// Reads FC events from a socket until stopped: each event goes into the
// history, then to `sink` on the hand-on thread.
class FcEventInput {
public:
    using Sink = std::function<void(const FcEvent&)>;

    struct Options {
        // Take datagrams only from the kernel (netlink port 0).
        bool kernelOnly = true;
        // Events waiting for the sink; past it the oldest is dropped.
        std::size_t queueBound = 1024;
        // Drop lines logged per minute before the rest are only counted.
        std::size_t logBurst = 10;
    };

    // The kernel's FC event group on a netlink socket of its own; null and
    // one log line when it cannot be joined (no FC transport, no right).
    static std::unique_ptr<FcEventInput> open(AdapterEventHistory& history, Sink sink);
    // Reads `socket`, which it then owns (tests: one end of a socket pair).
    static std::unique_ptr<FcEventInput> over(int socket, const Options& options, AdapterEventHistory& history,
                                              Sink sink);

    // Stops and joins both threads.
    ~FcEventInput();
    FcEventInput(const FcEventInput&) = delete;
    FcEventInput& operator=(const FcEventInput&) = delete;

    // Asks both threads to end and returns at once: safe while holding a
    // lock the sink waits for. Events not yet handed on are dropped.
    void stop();

    struct State;

private:
    explicit FcEventInput(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace nexa::linuxhost

#pragma GCC visibility pop
