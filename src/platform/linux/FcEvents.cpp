// FC host events from the kernel's netlink broadcasts: decoding, the
// bounded history the Linux host reads, and the reader with its hand-on
// thread.

#include "platform/linux/FcEvents.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/kmgmt/MgmtEvents.h"
#include "platform/linux/FcNetlink.h"
#include "platform/log/Log.h"
#include "platform/posix/UniqueFd.h"

namespace nexa::linuxhost {

namespace {

// Copies a value out of the bytes, so a message at any alignment can be read; callers must check
// that offset plus size fits first, as nothing here does.
template <class T>
T readAt(std::span<const unsigned char> bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Formats into a fixed 128-byte buffer, so longer text is cut to 127 characters and every drop
// reason stays bounded.
__attribute__((format(printf, 1, 2))) std::string formatted(const char* format, ...) {
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

unsigned long long ull(uint64_t value) { return value; }

// One netlink message's payload into an event, or the reason it is dropped.
std::string decodePayload(std::span<const unsigned char> payload, FcEvent& event) {
    namespace nl = fcnl;
    // The checks run in order, each before anything it relies on is read. An empty result means
    // the event was filled in; any other text is the reason for the drop.
    if (payload.size() < sizeof(nl::scsi_nl_hdr)) return "the message is shorter than the SCSI transport header";
    const auto header = readAt<nl::scsi_nl_hdr>(payload, 0);
    if (header.magic != nl::headerMagic) return formatted("the magic 0x%04llx is not the SCSI transport's", ull(header.magic));
    if (header.version != nl::headerVersion) return formatted("version %llu of the SCSI transport header", ull(header.version));
    if (header.transport != nl::transportFc) return formatted("transport %llu is not FC", ull(header.transport));
    if (header.msgtype != nl::fcAsyncEvent) return formatted("message type 0x%04llx is no FC event", ull(header.msgtype));
    // The transport header's own length must match exactly the bytes netlink framed for it, the
    // payload after the netlink header.
    if (header.msglen != payload.size())
        return formatted("its length %llu does not agree with the netlink message's %llu", ull(header.msglen),
                         ull(payload.size()));
    if (payload.size() < sizeof(nl::fc_nl_event)) return "the message is shorter than an FC event";
    const auto record = readAt<nl::fc_nl_event>(payload, 0);
    // The data the record claims must end within the payload, or reading it would run past the
    // message.
    if (nl::eventDataOffset + record.event_datalen > payload.size())
        return formatted("its data length %llu overruns the message of %llu bytes", ull(record.event_datalen),
                         ull(payload.size()));
    event.hostNumber = record.host_no;
    event.time = record.seconds;
    event.code = record.event_code;
    // Only a data length of at least the field's size fills `data`; a shorter one, such as 2
    // bytes, leaves it 0, so 0 can also mean too little data.
    event.data = record.event_datalen >= sizeof record.event_data ? record.event_data : 0;
    event.dataLength = record.event_datalen;
    event.vendorId = record.vendor_id;
    return {};
}

struct CodeName {
    uint32_t code;
    const char* name;
    uint32_t severity;
};

// What each code is called in the event log, and how grave it is.
constexpr CodeName codeNames[] = {
    {fcnl::code::lip, "LIP", 2},
    {fcnl::code::linkUp, "link up", 1},
    {fcnl::code::linkDown, "link down", 2},
    {fcnl::code::lipReset, "LIP reset", 2},
    {fcnl::code::rscn, "RSCN", 3},
    {fcnl::code::adapterChange, "adapter change", 1},
    {fcnl::code::portUnknown, "port state unknown", 2},
    {fcnl::code::portOffline, "port offline", 2},
    {fcnl::code::portOnline, "port online", 1},
    {fcnl::code::portFabric, "port fabric change", 3},
    {fcnl::code::linkUnknown, "link state unknown", 2},
    {fcnl::code::linkFpin, "FPIN received", 2},
    {fcnl::code::linkFpinAck, "FPIN acknowledged", 1},
    {fcnl::code::vendorUnique, "vendor event", 2},
};

// A linear search of the table; it returns null for a code the table lacks, which callers treat as
// unknown.
const CodeName* nameOf(uint32_t code) {
    for (const CodeName& c : codeNames)
        if (c.code == code) return &c;
    return nullptr;
}

}  // namespace

FcDatagram decodeFcDatagram(std::span<const unsigned char> bytes) {
    FcDatagram out;
    // An empty datagram yields no events and one drop reason; the loop below does not run.
    if (bytes.empty()) out.dropped.push_back("an empty datagram");
    std::size_t offset = 0;
    // Netlink may pack several messages into one datagram, and each is decoded on its own, so one
    // bad message costs only itself unless its length is unusable.
    while (offset < bytes.size()) {
        const std::span<const unsigned char> rest = bytes.subspan(offset);
        if (rest.size() < NLMSG_HDRLEN) {
            out.dropped.push_back("a netlink header is cut short");
            break;
        }
        const auto header = readAt<nlmsghdr>(rest, 0);
        // A length shorter than the netlink header could never advance the walk, and one past the
        // end would read beyond the buffer.
        if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > rest.size()) {
            out.dropped.push_back(formatted("the netlink length %llu does not agree with the %llu bytes received",
                                            ull(header.nlmsg_len), ull(rest.size())));
            break;  // nothing after it can be found
        }
        // A foreign type is dropped, but its length is sound, so the walk goes on to the next
        // message.
        if (header.nlmsg_type != fcnl::scsiTransportMessage) {
            out.dropped.push_back(formatted("netlink message type %llu is not the SCSI transport's", ull(header.nlmsg_type)));
        } else {
            FcEvent event;
            const std::string why = decodePayload(rest.subspan(NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN), event);
            if (why.empty())
                out.events.push_back(event);
            else
                out.dropped.push_back(why);
        }
        // Messages start on 4-byte boundaries, so the length is rounded up; the last message may
        // lack its padding, hence the cap. A 30-byte final message rounds to 32 but advances only
        // 30, which ends the loop.
        offset += std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), rest.size());
    }
    return out;
}

void raiseAsKernelEvent(const FcEvent& event) {
    nexa::kmgmt::raiseAdapterEvent(event.adapter(), {event.time, 0, event.code});
}

std::string fcEventMessage(const FcEvent& event) {
    // The 48-byte buffer caps the message at 47 characters; snprintf cuts any longer wording.
    char text[48];
    // Vendor events show the vendor id and the data length instead of the first data word.
    if (event.code == fcnl::code::vendorUnique) {
        std::snprintf(text, sizeof text, "vendor event 0x%016llx, %u bytes",
                      static_cast<unsigned long long>(event.vendorId), event.dataLength);
    } else if (const CodeName* name = nameOf(event.code)) {
        // Named codes show their data only when it is non-zero, e.g. "link down" alone, or "RSCN,
        // data 0x00010203".
        if (event.data != 0)
            std::snprintf(text, sizeof text, "%s, data 0x%08x", name->name, event.data);
        else
            std::snprintf(text, sizeof text, "%s", name->name);
    } else {
        std::snprintf(text, sizeof text, "event code 0x%08x, data 0x%08x", event.code, event.data);
    }
    return text;
}

uint32_t fcEventSeverity(uint32_t code) {
    const CodeName* name = nameOf(code);
    return name != nullptr ? name->severity : 2;
}

// ---- history ----

AdapterEventHistory::AdapterEventHistory(std::size_t perAdapter)
    : perAdapter_(std::clamp<std::size_t>(perAdapter, 1, maxPerAdapter)) {}

void AdapterEventHistory::record(const FcEvent& event) {
    const std::string adapter = event.adapter();
    std::lock_guard lock(mutex_);
    auto it = logs_.find(adapter);
    if (it == logs_.end()) {
        // A new adapter arriving when maxAdapters are already held evicts the one whose last
        // record is oldest by the history's own record count, so the map never grows past
        // maxAdapters.
        if (logs_.size() >= maxAdapters) {
            const auto quietest = std::min_element(logs_.begin(), logs_.end(), [](const auto& a, const auto& b) {
                return a.second.lastRecord < b.second.lastRecord;
            });
            logs_.erase(quietest);
        }
        it = logs_.emplace(adapter, Log{}).first;
    }
    Log& log = it->second;
    // A full log drops its oldest event first: with perAdapter 3, the events a, b, c, d leave b,
    // c, d.
    if (log.events.size() >= perAdapter_) log.events.pop_front();
    log.events.push_back(event);
    log.lastRecord = ++records_;
}

std::vector<nexa::model::EventModel> AdapterEventHistory::eventsOf(const std::string& adapter) const {
    std::vector<nexa::model::EventModel> events;
    std::lock_guard lock(mutex_);
    const auto it = logs_.find(adapter);
    if (it == logs_.end()) return events;
    events.reserve(it->second.events.size());
    // Converts under the lock; each event gets its severity and message from the code table at
    // read time.
    for (const FcEvent& e : it->second.events)
        events.push_back({e.time, e.code, fcEventSeverity(e.code), fcEventMessage(e)});
    return events;
}

std::size_t AdapterEventHistory::adapters() const {
    std::lock_guard lock(mutex_);
    return logs_.size();
}

void AdapterEventHistory::clear() {
    std::lock_guard lock(mutex_);
    logs_.clear();
}

std::size_t historyBound(const char* setting, std::string* why) {
    if (setting == nullptr || *setting == '\0') return AdapterEventHistory::defaultPerAdapter;
    const std::string_view text(setting);
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars alone would stop at the first non-digit, so the text must be all digits and fully
    // consumed. "12x", "0" and "2000000" each give the default 1000 and a reason.
    const bool digits = std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || ec != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > AdapterEventHistory::maxPerAdapter) {
        if (why != nullptr) *why = "not a number of events from 1 to 1000000";
        return AdapterEventHistory::defaultPerAdapter;
    }
    return value;
}

AdapterEventHistory& AdapterEventHistory::live() {
    // Never destroyed: a reader still running at process exit may record into it.
    static AdapterEventHistory& history = *new AdapterEventHistory([] {
        // The variable is read once, on the first call, and a bad value is logged once, with the
        // text as given.
        const char* setting = std::getenv(historySetting);
        std::string why;
        const std::size_t bound = historyBound(setting, &why);
        if (!why.empty())
            nexa::log(LOG_ERR, "Setting %s=%s ignored : %s", historySetting, setting, why.c_str());
        return bound;
    }());
    return history;
}

// ---- the reader ----

struct FcEventInput::State {
    Options options;
    // Not owned: the reader thread records into it until joined, so the history must outlive the
    // input.
    AdapterEventHistory* history = nullptr;
    Sink sink;
    UniqueFd socket;
    // A pipe whose read end the reader polls next to the socket, so that stop can wake a reader
    // blocked in poll.
    UniqueFd wakeRead, wakeWrite;

    // queueMutex guards queue, stopping and overflowed, which the reader, the hand-on thread and
    // stop share.
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<FcEvent> queue;
    bool stopping = false;
    uint64_t overflowed = 0;  // events the full queue dropped, not yet logged

    // Drop lines: at most logBurst a minute, the rest counted and reported
    // with the next line that is written.
    std::chrono::steady_clock::time_point windowStart{};
    // Used only from the reader thread, which makes every call of dropped, so these counters take
    // no lock.
    std::size_t loggedInWindow = 0;
    uint64_t unlogged = 0;

    std::thread reader;
    std::thread handOn;

    void dropped(const std::string& why) {
        const auto now = std::chrono::steady_clock::now();
        // Windows are fixed minutes from their first line. With logBurst 10, twelve drops in one
        // minute log ten lines, and the first line written in a later window also reports the two
        // that were only counted.
        if (now - windowStart >= std::chrono::minutes(1)) {
            windowStart = now;
            loggedInWindow = 0;
        }
        if (loggedInWindow >= options.logBurst) {
            ++unlogged;
            return;
        }
        ++loggedInWindow;
        if (unlogged != 0) {
            nexa::log(LOG_ERR, "FC transport events : %llu more dropped without a log line",
                      static_cast<unsigned long long>(std::exchange(unlogged, 0)));
        }
        nexa::log(LOG_ERR, "FC transport event dropped : %s", why.c_str());
    }

    void enqueue(const FcEvent& event) {
        uint64_t overflow = 0;
        {
            std::lock_guard lock(queueMutex);
            // At the bound the oldest waiting event makes room, so the newest always enters the
            // queue.
            if (queue.size() >= options.queueBound) {
                queue.pop_front();
                // overflowed counts the drops since the hand-on thread last took an event; the
                // local copy lets the log line be written outside the lock.
                overflow = ++overflowed;
            }
            queue.push_back(event);
        }
        queueChanged.notify_one();
        // The first of a run is logged; the hand-on thread reports the rest.
        if (overflow == 1) dropped("the receivers are behind; the oldest waiting event was dropped");
    }

    void take(std::span<const unsigned char> datagram) {
        const FcDatagram decoded = decodeFcDatagram(datagram);
        for (const std::string& why : decoded.dropped) dropped(why);
        for (const FcEvent& event : decoded.events) {
            // The history records an event before the hand-on queue sees it, so an event dropped
            // from a full queue still reaches the event log.
            history->record(event);
            enqueue(event);
        }
    }

    void read() {
        // One datagram per recvmsg; anything longer than 16384 bytes is reported as truncated
        // below and dropped.
        std::vector<unsigned char> buffer(16384);
        for (;;) {
            // Waits with no timeout on the socket and the wake pipe; only a byte from stop, a poll
            // error or a failed socket ends the thread.
            pollfd fds[2] = {{socket.get(), POLLIN, 0}, {wakeRead.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                nexa::log(LOG_ERR, "FC transport events ended : %s", std::strerror(errno));
                return;
            }
            if (fds[1].revents != 0) return;
            // POLLERR alone is a pending socket error, such as the overrun the
            // kernel flags when it cannot copy a broadcast: recvmsg reports it.
            if ((fds[0].revents & (POLLNVAL | POLLHUP)) != 0 && (fds[0].revents & (POLLIN | POLLERR)) == 0) {
                nexa::log(LOG_ERR, "FC transport events ended : %s", "the socket failed");
                return;
            }
            sockaddr_nl from{};
            iovec io{buffer.data(), buffer.size()};
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            // Non-blocking, so a poll that woke with nothing to read, such as for a pending error,
            // never leaves the thread stuck here.
            const ssize_t n = ::recvmsg(socket.get(), &message, MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                if (errno == ENOBUFS) {
                    dropped("the kernel dropped events the reader had no room for");
                    continue;
                }
                nexa::log(LOG_ERR, "FC transport events ended : %s", std::strerror(errno));
                return;
            }
            // MSG_TRUNC means the rest of the datagram is lost, so none of it is decoded.
            if ((message.msg_flags & MSG_TRUNC) != 0) {
                dropped("a datagram was longer than the reader's buffer");
                continue;
            }
            // The sender's address comes from the kernel, and port 0 is the kernel itself, so with
            // kernelOnly a datagram from another process is dropped.
            if (options.kernelOnly &&
                (message.msg_namelen != sizeof from || from.nl_family != AF_NETLINK || from.nl_pid != 0)) {
                dropped("a datagram came from a process, not from the kernel");
                continue;
            }
            take(std::span<const unsigned char>(buffer.data(), static_cast<std::size_t>(n)));
        }
    }

    void handOnEvents() {
        std::unique_lock lock(queueMutex);
        for (;;) {
            // Waits until there is an event or a stop; a stop ends the thread even with events
            // still waiting.
            queueChanged.wait(lock, [&] { return stopping || !queue.empty(); });
            if (stopping) return;
            const FcEvent event = queue.front();
            queue.pop_front();
            // Taking the overflow count along with the event resets it, so the next run of
            // overflows is again logged first by enqueue.
            const uint64_t overflow = std::exchange(overflowed, 0);
            // The sink runs without the lock, so the reader can keep enqueueing and stop never
            // waits on a slow sink.
            lock.unlock();
            if (overflow > 1)
                nexa::log(LOG_ERR, "FC transport events : %llu waiting events dropped, the receivers being behind",
                          static_cast<unsigned long long>(overflow));
            try {
                sink(event);
            } catch (const std::exception& e) {
                nexa::log(LOG_ERR, "FC transport event not handed on : %s", e.what());
            } catch (...) {
                nexa::log(LOG_ERR, "FC transport event not handed on : %s", "unknown failure");
            }
            lock.lock();
        }
    }
};

FcEventInput::FcEventInput(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<FcEventInput> FcEventInput::open(AdapterEventHistory& history, Sink sink) {
    auto refuse = [](const char* what) -> std::unique_ptr<FcEventInput> {
        nexa::log(LOG_ERR, "FC transport events unavailable : %s: %s", what, std::strerror(errno));
        return nullptr;
    };
    UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, fcnl::netlinkScsiTransport));
    if (!socket) return refuse("no netlink socket of the SCSI transports");
    sockaddr_nl self{};
    self.nl_family = AF_NETLINK;
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0)
        return refuse("the netlink socket cannot be bound");
    const int group = fcnl::groupFcEvents;
    if (::setsockopt(socket.get(), SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) != 0)
        return refuse("the FC event group cannot be joined");
    // The socket is released to over, which owns it from here on, including when over fails and
    // closes it with its State.
    auto input = over(socket.release(), Options{}, history, std::move(sink));
    if (input) nexa::log(LOG_DEBUG, "FC transport events: listening");
    return input;
}

std::unique_ptr<FcEventInput> FcEventInput::over(int socket, const Options& options, AdapterEventHistory& history,
                                                 Sink sink) {
    auto state = std::make_unique<State>();
    state->socket = UniqueFd(socket);
    state->options = options;
    // At least one waiting event, so the full-queue branch in enqueue always has an event to drop.
    state->options.queueBound = std::max<std::size_t>(options.queueBound, 1);
    state->history = &history;
    state->sink = std::move(sink);
    int wake[2];
    if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        nexa::log(LOG_ERR, "FC transport events unavailable : no pipe to stop the reader: %s", std::strerror(errno));
        return nullptr;
    }
    state->wakeRead = UniqueFd(wake[0]);
    state->wakeWrite = UniqueFd(wake[1]);
    // The threads get a raw pointer: the State outlives them, as the destructor joins both before
    // it is freed.
    State* running = state.get();
    try {
        // An exception out of a thread body would end the broker's process.
        state->handOn = std::thread([running] {
            try {
                running->handOnEvents();
            } catch (...) {
                nexa::log(LOG_ERR, "FC transport events ended : %s", "no memory to hand them on");
            }
        });
        try {
            state->reader = std::thread([running] {
                try {
                    running->read();
                } catch (...) {
                    nexa::log(LOG_ERR, "FC transport events ended : %s", "no memory to read them");
                }
            });
        } catch (...) {
            {
                // If the reader cannot start, the hand-on thread is already running; it is stopped
                // and joined before the State it points to is freed, and the rethrown error is
                // logged below.
                std::lock_guard lock(running->queueMutex);
                running->stopping = true;
            }
            running->queueChanged.notify_all();
            state->handOn.join();
            throw;
        }
    } catch (const std::system_error& e) {
        nexa::log(LOG_ERR, "FC transport events unavailable : no reader thread: %s", e.what());
        return nullptr;
    }
    return std::unique_ptr<FcEventInput>(new FcEventInput(std::move(state)));
}

void FcEventInput::stop() {
    // The byte ends the reader at its next poll, and stopping ends the hand-on thread at its next
    // wait; a thread running the sink finishes that event first.
    const char byte = 0;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t ignored = ::write(state_->wakeWrite.get(), &byte, 1);
    {
        std::lock_guard lock(state_->queueMutex);
        state_->stopping = true;
        state_->queue.clear();
    }
    state_->queueChanged.notify_all();
}

FcEventInput::~FcEventInput() {
    // A second stop after an explicit one only adds another wake byte and sets what is already
    // set.
    stop();
    if (state_->reader.joinable()) state_->reader.join();
    if (state_->handOn.joinable()) state_->handOn.join();
}

}  // namespace nexa::linuxhost
