#pragma once
// The library's one logging function. Lines go to syslog under the process's
// default identity (the broker's), with syslog's priorities: LOG_DEBUG (7)
// for traces, LOG_WARNING (4) for skipped objects, LOG_ERR (3) for failures.
// Text that comes from a client or the host is always passed as an argument
// of a constant format, never as the format itself, and its control
// characters are written as escapes. A command-line tool can
// have the lines mirrored on standard error as well.

#include <syslog.h>

#include <cstdarg>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#pragma GCC visibility push(default)

namespace nexa {

void log(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
void vlog(int priority, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// From now on, lines at `threshold` or more severe (a lower number: LOG_ERR
// is more severe than LOG_DEBUG) are also written to standard error as
// "<priority>: <text>", e.g. "debug: Loading NEXA_FCAdapter"; syslog (or a
// capture) still gets every line. A negative threshold stops the mirror.
// Process-wide; may be called while other threads log.
void mirrorToStderr(int threshold);

// Every line is written with its control characters as escapes ("\n",
// "\t", "\r", "\x1b", and the UTF-8 C1 ones byte by byte: "\xc2\x9b"): the
// text of clients and of the host reaches the log through these arguments,
// and a newline in it would forge a line of its own.
std::string escapeControls(std::string text);

// Instance factories write one trace line on standard error, which no one
// reads in a broker's provider process. A tool that runs the library in its
// own process, where standard error is its user's, turns it off. On by
// default; process-wide.
void showFactoryTrace(bool show);
bool factoryTraceShown();

// "emerg", "alert", "crit", "err", "warning", "notice", "info", "debug".
std::string_view priorityName(int priority);

// While a LogCapture exists, formatted lines are kept in it instead of going
// to syslog, so a test can check the exact lines written; as syslog, it gets
// only the lines the process's log mask (setlogmask) lets through. Captures nest: the
// newest one receives the lines, and the previous one is restored when it
// ends. Create and destroy a capture only while no other thread logs.
class LogCapture {
public:
    struct Line {
        int priority;
        std::string text;
        bool operator==(const Line&) const = default;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const;
    // Only the lines of one priority, in order.
    std::vector<std::string> texts(int priority) const;
    bool contains(int priority, std::string_view text) const;
    std::size_t count(int priority, std::string_view text) const;
    void clear();

    void append(int priority, std::string text);

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    LogCapture* previous_;
};

}  // namespace nexa

#pragma GCC visibility pop
