/*
 * Formats each log line once, escapes its control characters, and sends it to syslog or to the
 * newest LogCapture, and also to standard error when the mirror threshold admits it. vlog is the
 * one path every line takes; log only gathers its arguments for it. Process-wide state is three
 * atomics: the active capture, the mirror threshold and the factory-trace flag. Each capture keeps
 * its lines under its own mutex, so threads may append and read them at once.
 */
#include "platform/log/Log.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace nexa {
namespace {
// The newest capture; each capture holds the one it displaced in previous_, so captures form a
// chain.
std::atomic<LogCapture*> activeCapture{nullptr};
// -1 turns the mirror off; otherwise the numerically highest priority that is still mirrored.
std::atomic<int> stderrThreshold{-1};
std::atomic<bool> factoryTrace{true};

// vsnprintf uses up a va_list, so the first try formats from a copy. A 300-character line reports
// 300, which is at least the 256-byte buffer, so the buffer grows to 301 and the original args are
// formatted again. The last resize drops the terminator's byte. A negative result gives an empty
// line.
__attribute__((format(printf, 1, 0))) std::string formatted(const char* format, va_list args) {
    // Most lines fit the first try: one pass instead of a measuring one.
    std::string text(256, '\0');
    va_list first;
    va_copy(first, args);
    const int length = std::vsnprintf(text.data(), text.size(), format, first);
    va_end(first);
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) >= text.size()) {
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
    }
    text.resize(static_cast<std::size_t>(length));
    return text;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// U+0080..U+009F in UTF-8: C2 80..C2 9F. Terminals take some of them (CSI,
// NEL) as controls, as they do C0.
bool isC1At(std::string_view text, std::size_t i) {
    // The second byte is read only when it lies inside the text, so a lone 0xc2 at the end is not
    // a C1 character.
    return static_cast<unsigned char>(text[i]) == 0xc2 && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9f;
}

bool needsEscape(std::string_view text, std::size_t i) {
    return isControl(static_cast<unsigned char>(text[i])) || isC1At(text, i);
}

void appendHexByte(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\x";
    out += hex[c >> 4];
    out += hex[c & 0xf];
}

// One write per line, so lines of threads that log at once never interleave.
void writeToStderr(int priority, std::string_view text) {
    // Line, ": ", text and newline are built as one string; the reserve adds 3 bytes for ": " and
    // "\n".
    std::string line(priorityName(priority));
    line.reserve(line.size() + text.size() + 3);
    line += ": ";
    line += text;
    line += '\n';
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        // An interrupted write is retried; any other failure, or a write of nothing, drops the
        // rest of the line.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}
}  // namespace

void vlog(int priority, const char* format, va_list args) {
    LogCapture* capture = activeCapture.load(std::memory_order_acquire);
    const int threshold = stderrThreshold.load(std::memory_order_relaxed);
    // LOG_PRI strips the facility bits so only severity is compared: threshold LOG_WARNING (4)
    // mirrors LOG_ERR (3) but not LOG_INFO (6).
    const bool mirror = threshold >= 0 && LOG_PRI(priority) <= threshold;
    // A line the process's log mask drops costs no formatting, as with
    // vsyslog; a capture stands in for syslog and keeps what it would get.
    const bool passes = (setlogmask(0) & LOG_MASK(LOG_PRI(priority))) != 0;
    if (!passes && !mirror) return;
    // Escaping comes before both outputs, so standard error and syslog get the same text.
    std::string text = escapeControls(formatted(format, args));
    if (mirror) writeToStderr(priority, text);
    if (!passes) return;
    // The text goes in as the argument of "%s", so a '%' in it is never read as a conversion.
    if (capture == nullptr)
        syslog(priority, "%s", text.c_str());
    else
        capture->append(priority, std::move(text));
}

void log(int priority, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vlog(priority, format, args);
    va_end(args);
}

// Every negative value is stored as -1, the single off value vlog tests for.
void mirrorToStderr(int threshold) { stderrThreshold.store(threshold < 0 ? -1 : threshold, std::memory_order_relaxed); }

// A text with nothing to escape is returned without a copy; otherwise the clean prefix is copied
// once and the rest is escaped byte by byte, so "a\x1bb" becomes "a\\x1bb".
std::string escapeControls(std::string text) {
    std::size_t first = 0;
    while (first < text.size() && !needsEscape(text, first)) ++first;
    if (first == text.size()) return text;
    std::string escaped(text, 0, first);
    escaped.reserve(text.size() + 8);
    for (std::size_t i = first; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (isC1At(text, i)) {
            // Byte by byte, as the C0 escapes are.
            appendHexByte(escaped, c);
            // The ++i consumes the continuation byte, which isC1At has already found to be
            // present.
            appendHexByte(escaped, static_cast<unsigned char>(text[++i]));
            continue;
        }
        if (!isControl(c)) {
            escaped += static_cast<char>(c);
            continue;
        }
        switch (c) {
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        default: appendHexByte(escaped, c);
        }
    }
    return escaped;
}

void showFactoryTrace(bool show) { factoryTrace.store(show, std::memory_order_relaxed); }

bool factoryTraceShown() { return factoryTrace.load(std::memory_order_relaxed); }

std::string_view priorityName(int priority) {
    static constexpr std::string_view names[] = {"emerg",   "alert",  "crit", "err",
                                                 "warning", "notice", "info", "debug"};
    // LOG_PRI keeps only the low three bits, so the index is always 0..7.
    return names[LOG_PRI(priority)];
}

LogCapture::LogCapture() : previous_(activeCapture.exchange(this, std::memory_order_acq_rel)) {}

// Puts back the capture this one displaced; nested captures that end newest first unwind the chain
// in order.
LogCapture::~LogCapture() { activeCapture.store(previous_, std::memory_order_release); }

void LogCapture::append(int priority, std::string text) {
    std::lock_guard lock(mutex_);
    lines_.push_back({priority, std::move(text)});
}

std::vector<LogCapture::Line> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so the caller can read it while other threads go on
    // appending.
    return lines_;
}

std::vector<std::string> LogCapture::texts(int priority) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& line : lines_)
        if (line.priority == priority) out.push_back(line.text);
    return out;
}

std::size_t LogCapture::count(int priority, std::string_view text) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& line : lines_)
        if (line.priority == priority && line.text == text) ++n;
    return n;
}

bool LogCapture::contains(int priority, std::string_view text) const { return count(priority, text) > 0; }

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace nexa
