/*
 * Keeps the process's one chosen host and the fault rules that go with it. The first use makes the
 * choice under choiceMutex from NEXA_HOST, then NEXA_SIM_HOST, then the installed setting file,
 * else "demo". install, useHost, uninstall and ScopedHost replace the choice and bump generation.
 * activeHost returns a fixed host as it is, but rereads a Linux source once it is older than
 * linuxMaxAge, one read at a time under readMutex. Each replacement clears faults() and arms the
 * new host's rules, which Faults::check and sysinfoFault apply to each host query and sysinfo
 * read.
 */
#include "platform/sim/Simulator.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/hostctl/HostCtlObject.h"
#include "platform/linux/Libvirt.h"
#include "platform/linux/LinuxHost.h"
#include "platform/linux/SystemRoot.h"
#include "platform/sim/HostLoader.h"
#include "platform/model/Internal.h"

namespace nexa::sim {

namespace {

struct Choice {
    std::shared_ptr<const HostModel> host;
    // A host read from the running system: read anew once `host` is older
    // than linuxMaxAge.
    std::shared_ptr<const std::function<HostModel()>> source;
    // Only meaningful when `source` is set.
    std::chrono::steady_clock::time_point readAt{};
    std::string error;  // why the chosen setting cannot be used
    // Set once a choice was tried, even one that failed: then `error` holds the reason and neither
    // `host` nor `source` is set.
    bool chosen = false;
    bool runningSystem = false;  // `source` reads "/"
};

// Guards `choice` and `generation`.
std::mutex choiceMutex;
Choice choice;
uint64_t generation = 0;  // counts installs, so a slow read never lands on a newer choice
std::mutex readMutex;     // one read of the running system at a time

// Adds to the rules already armed; callers that replace a host clear faults() first.
void armFaults(const HostModel& host) {
    for (const auto& fault : host.queryFaults)
        faults().throwOn(fault.query, fault.message, fault.objectName, fault.fromCall);
    for (const auto& fault : host.sysinfoFaults) faults().failSysinfo(fault.node, fault.pathPrefix, fault.message);
}

#ifndef NEXA_HOST_SETTING_FILE
#define NEXA_HOST_SETTING_FILE "/etc/nexa-cim/host"
#endif

// The setting an installation chose (the Debian package: the running
// system): the file's first line, trimmed. None when there is no such file.
std::optional<std::string> installedSetting() {
    std::ifstream file(NEXA_HOST_SETTING_FILE);
    std::string line;
    if (!file || !std::getline(file, line)) return std::nullopt;
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::nullopt;
    // A first line of " linux:/srv/root \r" gives "linux:/srv/root"; a missing file or an empty or
    // blank first line gives none.
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// The choice a setting names; throws std::invalid_argument when it cannot be used.
Choice chosenBy(const std::string& setting) {
    Choice c;
    c.chosen = true;
    if (setting == "demo") {
        c.host = std::make_shared<const HostModel>(demoHost());
    } else if (setting == "linux" || setting.rfind("linux:", 0) == 0) {
        linuxhost::ReadOptions options;
        if (setting != "linux") {
            // substr(6) drops "linux:", so the setting "linux:" alone leaves an empty root and is
            // refused.
            options.root = setting.substr(6);
            struct stat info {};
            if (options.root.empty() || ::stat(options.root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
                throw std::invalid_argument("\"" + printableName(options.root) + "\" is no folder to read a Linux host from");
            }
        }
        // "linux", "linux:/" and "linux://" alike are this machine.
        const bool live = linuxhost::SystemRoot(options.root).live();
        options.libvirtUri = linuxhost::libvirtUriSetting(live);
        // The lambda holds its own copy of the options, and each call reads the host anew; `host`
        // stays empty, so activeHost reads on first use.
        c.source = std::make_shared<const std::function<HostModel()>>([options] { return linuxhost::readHost(options); });
        c.runningSystem = live;
    } else {
        // Any other setting is a path; loadHostFile throws HostDescriptionError when it cannot be
        // loaded.
        c.host = std::make_shared<const HostModel>(loadHostFile(setting));
    }
    return c;
}

void choose(Choice& c) {
    std::string setting = "demo";
    // An environment variable set to the empty string counts as unset.
    if (const char* host = std::getenv("NEXA_HOST"); host && *host) setting = host;
    else if (const char* file = std::getenv("NEXA_SIM_HOST"); file && *file) setting = file;
    else if (auto installed = installedSetting()) setting = *installed;
    try {
        c = chosenBy(setting);
        if (c.host) armFaults(*c.host);
    } catch (const std::exception& e) {
        // The failure is kept rather than thrown: activeHost throws it as HostCtlException on each
        // call until another host is installed.
        c = Choice{};
        c.chosen = true;
        c.error = e.what();
    }
}

}  // namespace

namespace detail {
std::atomic<long>& liveCounter() {
    // A function-local static is built on first use, so a Tracked object made during another
    // static initializer still finds the counter.
    static std::atomic<long> counter{0};
    return counter;
}
}  // namespace detail

long liveObjects() { return detail::liveCounter().load(); }

void install(HostModel model) {
    // Indexed before it is shared, since from then on it is only reachable as const.
    model.index();
    install(std::make_shared<const HostModel>(std::move(model)));
}

void install(std::shared_ptr<const HostModel> model) {
    std::lock_guard lock(choiceMutex);
    // Host, no source, no read time, no error, chosen, not the running system.
    choice = Choice{std::move(model), nullptr, {}, {}, true, false};
    ++generation;
    faults().clear();
    if (choice.host) armFaults(*choice.host);
}

void useHost(const std::string& setting) {
    // Runs before the lock, so a slow load does not hold choiceMutex, and a throw leaves the
    // current choice untouched.
    Choice chosen = chosenBy(setting);
    std::lock_guard lock(choiceMutex);
    choice = std::move(chosen);
    ++generation;
    faults().clear();
    if (choice.host) armFaults(*choice.host);
}

void uninstall() {
    {
        std::lock_guard lock(choiceMutex);
        // `chosen` falls back to false, so the next use chooses again from the environment.
        choice = Choice{};
        ++generation;
    }
    faults().clear();
}

void detail::chooseHost() {
    std::lock_guard lock(choiceMutex);
    if (!choice.chosen) choose(choice);
}

bool activeHostIsRunningSystem() {
    std::lock_guard lock(choiceMutex);
    if (!choice.chosen) choose(choice);
    return choice.runningSystem;
}

std::shared_ptr<const HostModel> activeHost() {
    std::unique_lock lock(choiceMutex);
    if (!choice.chosen) choose(choice);
    if (choice.source) {
        // Reads `choice`, so it is called only while holding choiceMutex.
        const auto fresh = [] {
            return choice.host && std::chrono::steady_clock::now() - choice.readAt <= linuxMaxAge;
        };
        if (fresh()) return choice.host;
        // The copy keeps the source alive even if another thread replaces the choice during the
        // read.
        const auto source = choice.source;
        const uint64_t chosenAt = generation;
        // readMutex is taken only after releasing choiceMutex, so no thread waits for readMutex
        // while holding choiceMutex.
        lock.unlock();
        std::lock_guard reading(readMutex);
        lock.lock();
        // Another request may have read it while this one waited.
        if (generation == chosenAt && fresh()) return choice.host;
        lock.unlock();
        // The read runs without choiceMutex, so other threads can still change or query the choice
        // meanwhile.
        auto model = std::make_shared<const HostModel>((*source)());
        lock.lock();
        // A read that started under an older choice is returned to its caller but not stored.
        if (generation == chosenAt) {
            choice.host = model;
            choice.readAt = std::chrono::steady_clock::now();
        }
        return model;
    }
    if (!choice.host) throw HostCtl::Lib::HostCtlException(choice.error);
    return choice.host;
}

struct ScopedHost::Saved {
    Choice previous;
};

ScopedHost::ScopedHost(HostModel model) : saved_(std::make_unique<Saved>()) {
    {
        std::lock_guard lock(choiceMutex);
        // Copied in its own scope, because install takes choiceMutex itself.
        saved_->previous = choice;
    }
    install(std::move(model));
}

ScopedHost::~ScopedHost() {
    std::lock_guard lock(choiceMutex);
    // Also drops faults armed after construction and arms the previous host's own; a restored
    // Linux choice keeps its old readAt.
    choice = std::move(saved_->previous);
    ++generation;
    faults().clear();
    if (choice.host) armFaults(*choice.host);
}

// ---- Faults ----

Faults& faults() {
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
    // Counts from the calls so far: n = 3 with 10 calls made fails call 13, the third from now; n
    // = 0 removes this rule.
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
    // counting_ is left as it is, so a countCalls request survives clear().
    calls_ = 0;
    reads_ = 0;
    armed_ = false;
}

void Faults::countCalls() { counting_ = true; }

uint64_t Faults::hostCalls() const { return calls_.load(); }
uint64_t Faults::sysinfoReads() const { return reads_.load(); }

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
    // Calls are numbered from 1 after each clear().
    const uint64_t call = ++calls_;
    if (!armed) return;
    std::optional<std::string> message;
    uint32_t delay = 0;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [delayed, milliseconds] : delays_)
            if (delayed == query) delay += milliseconds;
        // A one-shot rule: failAt_ goes back to 0 once it fires.
        if (failAt_ != 0 && call == failAt_) {
            failAt_ = 0;
            message = failAtMessage_;
            failedCall_ = FailedCall{std::string(query), std::string(objectName)};
        }
        // Every matching rule counts the call, also when another one throws.
        for (auto& rule : rules_) {
            if (rule.query != query || (!rule.objectName.empty() && rule.objectName != objectName)) continue;
            // With fromCall 2 the first matching call passes and every later one throws; the
            // nth-call message, when set, comes first.
            if (++rule.calls >= rule.fromCall && !message) message = rule.message;
        }
    }
    // Sleeps after the lock is released, and before a throw, so a delayed call that also fails
    // still waits.
    if (delay != 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (message) throw HostCtl::Lib::HostCtlException(*message);
}

// Returns the message instead of throwing; among the prefix rules the first to match in order
// wins.
std::optional<std::string> Faults::sysinfoFault(uint32_t node, const std::vector<std::string>& path) {
    const bool armed = armed_.load(std::memory_order_acquire);
    if (!armed && !counting_.load(std::memory_order_relaxed)) return std::nullopt;
    const uint64_t read = ++reads_;
    if (!armed) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (failReadAt_ != 0 && read == failReadAt_) {
        failReadAt_ = 0;
        failedRead_ = FailedRead{node, path};
        return failReadAtMessage_;
    }
    for (const auto& rule : sysinfoRules_) {
        // An empty prefix matches every path of its node; ["a"] matches ["a", "b"] but not ["b"].
        if (rule.node != node || rule.prefix.size() > path.size()) continue;
        if (std::equal(rule.prefix.begin(), rule.prefix.end(), path.begin())) return rule.message;
    }
    return std::nullopt;
}

}  // namespace nexa::sim
