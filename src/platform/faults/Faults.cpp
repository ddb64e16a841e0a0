/*
 * Collects test faults in one process-wide instance: tests arm rules with throwOn, failNthCall,
 * failNthSysinfoRead, failSysinfo and delayOn, and host objects report each call through check and
 * each sysinfo read through sysinfoFault. Every arming call sets armed_, and while neither armed_
 * nor counting_ is set both hooks return at once without counting. The call and read counters are
 * atomics bumped before the mutex is taken, while the rule lists, one-shot targets and records of
 * what fired are read and written under the mutex. clear() disarms and zeroes everything except
 * counting_.
 */
#include "platform/faults/Faults.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/hostctl/HostCtlObject.h"

namespace nexa::faults {

Faults& faults() {
    // A function-local static is built on first use, thread-safe by the language, and shared by
    // every caller.
    static Faults instance;
    return instance;
}

void Faults::throwOn(std::string query, std::string message, std::string objectName, uint64_t fromCall) {
    std::lock_guard lock(mutex_);
    rules_.push_back({std::move(query), std::move(message), std::move(objectName), fromCall});
    armed_ = true;
}

void Faults::failNthCall(uint64_t n, std::string message) {
    std::lock_guard lock(mutex_);
    // The target is absolute: with calls_ at 10, n 3 makes failAt_ 13, the third call from now; n
    // 0 leaves no target, but armed_ stays set.
    failAt_ = n == 0 ? 0 : calls_.load() + n;
    failAtMessage_ = std::move(message);
    failedCall_.reset();
    armed_ = true;
}

void Faults::failNthSysinfoRead(uint64_t n, std::string message) {
    std::lock_guard lock(mutex_);
    failReadAt_ = n == 0 ? 0 : reads_.load() + n;
    failReadAtMessage_ = std::move(message);
    failedRead_.reset();
    armed_ = true;
}

void Faults::failSysinfo(uint32_t node, std::vector<std::string> pathPrefix, std::string message) {
    std::lock_guard lock(mutex_);
    sysinfoRules_.push_back({node, std::move(pathPrefix), std::move(message)});
    armed_ = true;
}

void Faults::delayOn(std::string query, uint32_t milliseconds) {
    std::lock_guard lock(mutex_);
    delays_.emplace_back(std::move(query), milliseconds);
    armed_ = true;
}

void Faults::clear() {
    std::lock_guard lock(mutex_);
    delays_.clear();
    rules_.clear();
    sysinfoRules_.clear();
    failAt_ = 0;
    failAtMessage_.clear();
    failReadAt_ = 0;
    failReadAtMessage_.clear();
    failedCall_.reset();
    failedRead_.reset();
    calls_ = 0;
    reads_ = 0;
    armed_ = false;
}

void Faults::countCalls() { counting_ = true; }

uint64_t Faults::hostCalls() const { return calls_.load(); }
uint64_t Faults::sysinfoReads() const { return reads_.load(); }
bool Faults::watching() const {
    return armed_.load(std::memory_order_acquire) || counting_.load(std::memory_order_relaxed);
}

std::optional<Faults::FailedCall> Faults::failedCall() const {
    std::lock_guard lock(mutex_);
    return failedCall_;
}

std::optional<Faults::FailedRead> Faults::failedRead() const {
    std::lock_guard lock(mutex_);
    return failedRead_;
}

void Faults::check(std::string_view query, std::string_view objectName) {
    const bool armed = armed_.load(std::memory_order_acquire);
    if (!armed && !counting_.load(std::memory_order_relaxed)) return;
    // The call is numbered before the lock, so each call has its own number for the failAt_
    // comparison even when threads contend.
    const uint64_t call = ++calls_;
    if (!armed) return;
    std::optional<std::string> message;
    uint32_t delay = 0;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [delayed, milliseconds] : delays_)
            if (delayed == query) delay += milliseconds;
        if (failAt_ != 0 && call == failAt_) {
            // Reset so the target fires once.
            failAt_ = 0;
            message = failAtMessage_;
            failedCall_ = FailedCall{std::string(query), std::string(objectName)};
        }
        // Every matching rule counts the call, also when another one throws.
        for (auto& rule : rules_) {
            if (rule.query != query || (!rule.objectName.empty() && rule.objectName != objectName)) continue;
            // With fromCall 3 the first two matches pass and the third throws; the first message
            // found wins, so a failNthCall hit outranks every rule.
            if (++rule.calls >= rule.fromCall && !message) message = rule.message;
        }
    }
    // Sleeping and throwing happen after the lock is released, so a delayed call never holds up
    // other threads' checks.
    if (delay != 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (message) throw HostCtl::Lib::HostCtlException(*message);
}

std::optional<std::string> Faults::sysinfoFault(uint32_t node, const std::vector<std::string>& path) {
    const bool armed = armed_.load(std::memory_order_acquire);
    if (!armed && !counting_.load(std::memory_order_relaxed)) return std::nullopt;
    const uint64_t read = ++reads_;
    if (!armed) return std::nullopt;
    std::lock_guard lock(mutex_);
    // The one-shot read is tested before the node rules and wins over them.
    if (failReadAt_ != 0 && read == failReadAt_) {
        failReadAt_ = 0;
        failedRead_ = FailedRead{node, path};
        return failReadAtMessage_;
    }
    for (const auto& rule : sysinfoRules_) {
        // An empty prefix matches every read of the node; the size test keeps std::equal within
        // path.
        if (rule.node != node || rule.prefix.size() > path.size()) continue;
        if (std::equal(rule.prefix.begin(), rule.prefix.end(), path.begin())) return rule.message;
    }
    return std::nullopt;
}

}  // namespace nexa::faults
