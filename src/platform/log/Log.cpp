#include "platform/log/Log.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace nexa {
namespace {
std::atomic<LogCapture*> activeCapture{nullptr};
std::atomic<int> stderrThreshold{-1};

__attribute__((format(printf, 1, 0))) std::string formatted(const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

// One write per line, so lines of threads that log at once never interleave.
void writeToStderr(int priority, std::string_view text) {
    std::string line(priorityName(priority));
    line.reserve(line.size() + text.size() + 3);
    line += ": ";
    line += text;
    line += '\n';
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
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
    const bool mirror = threshold >= 0 && LOG_PRI(priority) <= threshold;
    if (capture == nullptr && !mirror) {
        vsyslog(priority, format, args);
        return;
    }
    std::string text = formatted(format, args);
    if (mirror) writeToStderr(priority, text);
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

void mirrorToStderr(int threshold) { stderrThreshold.store(threshold < 0 ? -1 : threshold, std::memory_order_relaxed); }

std::string_view priorityName(int priority) {
    static constexpr std::string_view names[] = {"emerg",   "alert",  "crit", "err",
                                                 "warning", "notice", "info", "debug"};
    return names[LOG_PRI(priority)];
}

LogCapture::LogCapture() : previous_(activeCapture.exchange(this, std::memory_order_acq_rel)) {}

LogCapture::~LogCapture() { activeCapture.store(previous_, std::memory_order_release); }

void LogCapture::append(int priority, std::string text) {
    std::lock_guard lock(mutex_);
    lines_.push_back({priority, std::move(text)});
}

std::vector<LogCapture::Line> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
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
