// Adapter events read from a FIFO, and the writer's side of it.

#include "platform/kmgmt/EventInput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

#include "platform/kmgmt/MgmtEvents.h"
#include "platform/log/Log.h"
#include "platform/posix/UniqueFd.h"

namespace nexa::kmgmt {

namespace {

// Reads adapter event lines from a FIFO on a thread of its own, and writes them from the sending
// side. open checks the folder, makes the FIFO owner-only when absent, opens it read-write without
// blocking, checks the opened file and starts the reader. run polls the FIFO together with a wake
// pipe, builds lines byte by byte and hands each finished line to parseEventLine before raising
// it. sendEventLine checks a line with the same parser before writing it. stop puts one byte in
// the wake pipe; the destructor calls it and then joins, so State outlives the reader that points
// at it.
template <class Number>
bool decimal(std::string_view text, Number& value) {
    // An empty field fails, and every character must be a digit, so a sign or a space is refused
    // before from_chars sees the text.
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    // from_chars reports an overflow as an error, so "4294967296" as a 32-bit ID fails; the end
    // check demands that every character was used.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// strerror reads errno when this runs, so call it straight after the failing call.
std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Whether a FIFO's folder and the FIFO itself may be trusted; the reason when not.
std::string folderProblem(const std::filesystem::path& path) {
    struct stat folder {};
    if (::stat(path.parent_path().c_str(), &folder) != 0) return errnoText("its folder cannot be read");
    if (!S_ISDIR(folder.st_mode)) return "its folder is not a folder";
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "its folder can be written by group or others";
    // A folder that belongs to root passes as well as one of the reading user.
    if (folder.st_uid != ::geteuid() && folder.st_uid != 0) return "its folder belongs to another user";
    return {};
}

// Checked on the opened descriptor, so the checks hold for the very file that is read, not for
// whatever the path names later.
std::string fifoProblem(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errnoText("it cannot be examined");
    if (!S_ISFIFO(st.st_mode)) return "it is not a FIFO";
    if (st.st_uid != ::geteuid()) return "it belongs to another user";
    // Any group or other bit, even a read bit, refuses the FIFO.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) return "group or others have access to it";
    return {};
}

}  // namespace

std::optional<EventLine> parseEventLine(std::string_view line, std::string* why) {
    auto refuse = [&](const char* reason) -> std::optional<EventLine> {
        if (why != nullptr) *why = reason;
        return std::nullopt;
    };
    if (line.size() > maxEventLine) return refuse("the line is too long");
    // The last two commas split the fields: "eth0,a,12,7" gives the name "eth0,a", TIME 12 and ID
    // 7.
    const std::size_t idComma = line.rfind(',');
    // With the last comma at 0, idComma - 1 would wrap around and rfind would find that same comma
    // again, so no TIME comma is taken.
    const std::size_t timeComma =
        idComma == std::string_view::npos || idComma == 0 ? std::string_view::npos : line.rfind(',', idComma - 1);
    if (timeComma == std::string_view::npos) return refuse("the line is not NAME,TIME,ID");
    EventLine event;
    const std::string_view name = line.substr(0, timeComma);
    if (name.empty()) return refuse("the adapter name is empty");
    for (const char c : name) {
        // As unsigned, bytes of 0x80 and above (UTF-8 text) pass instead of comparing as negative.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return refuse("the adapter name holds a control character");
    }
    // In "a,12,7" timeComma is 1 and idComma is 4, so the field is substr(2, 2), "12".
    if (!decimal(line.substr(timeComma + 1, idComma - timeComma - 1), event.time))
        return refuse("TIME is not a decimal number of seconds");
    if (!decimal(line.substr(idComma + 1), event.eventId)) return refuse("ID is not a decimal 32-bit number");
    event.adapter = name;
    return event;
}

std::string sendEventLine(const std::string& path, std::string_view line) {
    std::string why;
    if (!parseEventLine(line, &why)) return why;
    // Non-blocking: with no reader the open fails at once instead of waiting.
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ENXIO) return "no process reads " + path;
        return errnoText(("cannot open " + path).c_str());
    }
    struct stat st {};
    // O_NOFOLLOW has already refused a symbolic link; this refuses a regular file or anything else
    // at the path.
    if (::fstat(fd.get(), &st) != 0 || !S_ISFIFO(st.st_mode)) return path + " is not a FIFO";
    std::string text(line);
    text += '\n';
    // At most PIPE_BUF bytes: the line arrives whole or not at all.
    const ssize_t written = ::write(fd.get(), text.data(), text.size());
    // EAGAIN means the pipe has no room for the whole line.
    if (written < 0 && errno == EAGAIN) return "the reader of " + path + " is behind; try again";
    if (written != static_cast<ssize_t>(text.size())) return errnoText(("cannot write to " + path).c_str());
    return {};
}

// Shared by the EventInput that owns it and the reader thread, which holds a plain pointer to it.
struct EventInput::State {
    std::string path;
    UniqueFd fifo;
    UniqueFd wakeRead, wakeWrite;
    std::thread reader;

    void take(std::string_view line) {
        std::string why;
        const std::optional<EventLine> event = parseEventLine(line, &why);
        if (!event) {
            nexa::log(LOG_ERR, "Adapter event line from %s refused : %s", path.c_str(), why.c_str());
            return;
        }
        raiseAdapterEvent(event->adapter, {event->time, 0, event->eventId});
    }

    void run() {
        std::string pending;
        // The limit matches parseEventLine: 256 bytes are kept; the 257th byte before a line end
        // sets overlong, drops what was kept, ignores the rest and logs one refusal at the line
        // end.
        bool overlong = false;  // the line under way passed the limit: dropped up to its end
        char buffer[512];
        for (;;) {
            pollfd fds[2] = {{fifo.get(), POLLIN, 0}, {wakeRead.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                nexa::log(LOG_ERR, "Adapter event input %s ended : %s", path.c_str(), std::strerror(errno));
                return;
            }
            // A wake-up ends the reader before the FIFO is read again; the byte is left in the
            // pipe.
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) {
                nexa::log(LOG_ERR, "Adapter event input %s ended : %s", path.c_str(), "the FIFO failed");
                return;
            }
            const ssize_t n = ::read(fifo.get(), buffer, sizeof buffer);
            // Opened read-write, the FIFO never reports end of file when a writer leaves; a
            // non-blocking read with nothing there fails with EAGAIN.
            if (n <= 0) continue;  // another reader was quicker, or nothing yet
            for (ssize_t i = 0; i < n; ++i) {
                const char c = buffer[i];
                if (c == '\n') {
                    if (overlong)
                        nexa::log(LOG_ERR, "Adapter event line from %s refused : %s", path.c_str(),
                                  "the line is too long");
                    else
                        take(pending);
                    pending.clear();
                    overlong = false;
                } else if (!overlong) {
                    if (pending.size() == maxEventLine) {
                        overlong = true;
                        pending.clear();
                    } else {
                        pending.push_back(c);
                    }
                }
            }
        }
    }
};

EventInput::EventInput(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<EventInput> EventInput::open(const std::string& path) {
    auto refuse = [&](const std::string& why) -> std::unique_ptr<EventInput> {
        nexa::log(LOG_ERR, "Adapter event input %s refused : %s", path.c_str(), why.c_str());
        return nullptr;
    };
    const std::filesystem::path fifoPath(path);
    if (!fifoPath.is_absolute() || !fifoPath.has_filename()) return refuse("the path is not an absolute file path");
    if (std::string problem = folderProblem(fifoPath); !problem.empty()) return refuse(problem);
    // The mode can only lose bits to the umask: never more than owner-only.
    if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) return refuse(errnoText("it cannot be made"));

    auto state = std::make_unique<State>();
    state->path = path;
    // Read and write: a writer that goes leaves no end of file behind, so
    // poll does not spin between writers; non-blocking so that neither the
    // open nor a read ever waits.
    state->fifo = UniqueFd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!state->fifo) return refuse(errnoText("it cannot be opened"));
    if (std::string problem = fifoProblem(state->fifo.get()); !problem.empty()) return refuse(problem);
    int wake[2];
    if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) return refuse(errnoText("no pipe to stop the reader"));
    state->wakeRead = UniqueFd(wake[0]);
    state->wakeWrite = UniqueFd(wake[1]);
    try {
        // The State stays at the same heap address after the unique_ptr moves into EventInput, so
        // the pointer the thread holds stays valid.
        State* running = state.get();
        state->reader = std::thread([running] { running->run(); });
    } catch (const std::system_error& e) {
        // The reader never started, so destroying state here joins nothing.
        return refuse(std::string("no reader thread: ") + e.what());
    }
    nexa::log(LOG_DEBUG, "Adapter event input %s open", path.c_str());
    return std::unique_ptr<EventInput>(new EventInput(std::move(state)));
}

// Any byte in the pipe ends the reader, so calling this again does no harm.
void EventInput::stop() {
    const char byte = 0;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t ignored = ::write(state_->wakeWrite.get(), &byte, 1);
}

EventInput::~EventInput() {
    stop();
    // stop comes first so that the blocked poll wakes and join returns.
    if (state_->reader.joinable()) state_->reader.join();
}

}  // namespace nexa::kmgmt
