#include "platform/log/Log.h"

#include <atomic>
#include <cstdio>

namespace nexa {
namespace {
std::atomic<LogCapture*> activeCapture{nullptr};
}

void vlog(int priority, const char* format, va_list args) {
    LogCapture* capture = activeCapture.load(std::memory_order_acquire);
    if (capture == nullptr) {
        vsyslog(priority, format, args);
        return;
    }
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    capture->append(priority, std::move(text));
}

void log(int priority, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vlog(priority, format, args);
    va_end(args);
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
