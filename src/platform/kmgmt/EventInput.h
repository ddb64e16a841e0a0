#pragma once
// Adapter events from outside the process, for a simulated host running
// inside a broker: while a registration of the kernel management interface
// delivers, a FIFO named by NEXA_SIM_EVENTS is read, one event per line
// "NAME,TIME,ID" (adapter name, seconds since the epoch, event id), and each
// well-formed line is raised as the kernel would raise the event.
//
// The FIFO is outside input, so: it is created owner-only (0600) when
// absent; an existing one must be a FIFO of the reading user with no access
// for group or others, reached without following a symbolic link; a folder
// that group or others can write is refused. Lines longer than
// maxEventLine bytes and malformed lines are refused with a log line. The
// reader never waits for a writer: it opens and reads without blocking and
// keeps partial lines until their end comes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#pragma GCC visibility push(default)

namespace nexa::kmgmt {

// The environment variable that names the FIFO (an absolute path).
inline constexpr const char* eventInputVariable = "NEXA_SIM_EVENTS";
// The longest line taken, without its line end.
inline constexpr std::size_t maxEventLine = 256;

struct EventLine {
    std::string adapter;
    uint64_t time = 0;  // seconds since the epoch
    uint32_t eventId = 0;
    bool operator==(const EventLine&) const = default;
};

// One line without its line end: a non-empty adapter name without control
// characters (it may hold commas: the last two commas split the fields),
// then decimal TIME (64-bit) and ID (32-bit) with nothing else around them.
// A malformed line gives nothing and, in `why`, the reason.
std::optional<EventLine> parseEventLine(std::string_view line, std::string* why = nullptr);

// Writes `line` and a line end to the FIFO at `path` in one write, without
// waiting: fails when no process reads it, when `path` is not a FIFO or is a
// symbolic link, or when the line is malformed. Returns the reason of a
// failure, empty on success.
std::string sendEventLine(const std::string& path, std::string_view line);

// Reads the FIFO at `path` on a thread of its own until stopped.
class EventInput {
public:
    // Logs why and gives null when the path is refused or cannot be opened.
    static std::unique_ptr<EventInput> open(const std::string& path);
    // Stops and joins the reader.
    ~EventInput();
    EventInput(const EventInput&) = delete;
    EventInput& operator=(const EventInput&) = delete;

    // Asks the reader to end and returns at once: safe while holding a lock
    // that an event's callback waits for.
    void stop();

private:
    struct State;
    explicit EventInput(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace nexa::kmgmt

#pragma GCC visibility pop
