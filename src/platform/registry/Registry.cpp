#include "platform/registry/Registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/faults/Faults.h"
#include "platform/hostctl/HostCtlObject.h"
#include "platform/linux/Libvirt.h"
#include "platform/linux/LinuxHost.h"
#include "platform/linux/SystemRoot.h"
#include "platform/model/Internal.h"
#include "platform/sim/HostLoader.h"

namespace nexa::registry {

using faults::faults;
using sim::demoHost;
using sim::loadHostFile;
using model::printableName;

namespace {

struct Choice {
    std::shared_ptr<const HostModel> host;
    // A host read from the running system: read anew once `host` is older
    // than linuxMaxAge.
    std::shared_ptr<model::HostSource> source;
    std::chrono::steady_clock::time_point readAt{};
    std::string error;  // why the chosen setting cannot be used
    bool chosen = false;
    bool runningSystem = false;  // `source` reads "/"
};

std::mutex choiceMutex;
Choice choice;
uint64_t generation = 0;  // counts installs, so a slow read never lands on a newer choice
std::mutex readMutex;     // one read of the running system at a time

// Whether the chosen host's last read is at most linuxMaxAge old; the
// caller holds choiceMutex.
bool fresh() { return choice.host && std::chrono::steady_clock::now() - choice.readAt <= linuxMaxAge; }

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
            options.root = setting.substr(6);
            struct stat info {};
            if (options.root.empty() || ::stat(options.root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
                throw std::invalid_argument("\"" + printableName(options.root) + "\" is no folder to read a Linux host from");
            }
        }
        // "linux", "linux:/" and "linux://" alike are this machine.
        const bool live = linuxhost::SystemRoot(options.root).live();
        options.libvirtUri = linuxhost::libvirtUriSetting(live);
        // A request reads only the sources it needs: SMART, mounts and libvirt on their first use.
        options.lateParts = true;
        c.source = linuxhost::hostSource(options);
        c.runningSystem = live;
    } else {
        c.host = std::make_shared<const HostModel>(loadHostFile(setting));
    }
    return c;
}

void choose(Choice& c) {
    std::string setting = "demo";
    if (const char* host = std::getenv("NEXA_HOST"); host && *host) setting = host;
    else if (const char* file = std::getenv("NEXA_SIM_HOST"); file && *file) setting = file;
    else if (auto installed = installedSetting()) setting = *installed;
    try {
        c = chosenBy(setting);
        if (c.host) armFaults(*c.host);
    } catch (const std::exception& e) {
        c = Choice{};
        c.chosen = true;
        c.error = e.what();
    }
}

}  // namespace

namespace detail {
std::atomic<long>& liveCounter() {
    static std::atomic<long> counter{0};
    return counter;
}
}  // namespace detail

long liveObjects() { return detail::liveCounter().load(); }

void install(HostModel model) {
    model.index();
    install(std::make_shared<const HostModel>(std::move(model)));
}

void install(std::shared_ptr<const HostModel> model) {
    std::lock_guard lock(choiceMutex);
    choice = Choice{std::move(model), nullptr, {}, {}, true, false};
    ++generation;
    faults().clear();
    if (choice.host) armFaults(*choice.host);
}

void useHost(const std::string& setting) {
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
        if (fresh()) return choice.host;
        const auto source = choice.source;
        const uint64_t chosenAt = generation;
        lock.unlock();
        std::lock_guard reading(readMutex);
        lock.lock();
        // Another request may have read it while this one waited.
        if (generation == chosenAt && fresh()) return choice.host;
        lock.unlock();
        ++detail::wholeReads();
        auto model = source->read();
        lock.lock();
        if (generation == chosenAt) {
            choice.host = model;
            choice.readAt = std::chrono::steady_clock::now();
        }
        return model;
    }
    if (!choice.host) throw HostCtl::Lib::HostCtlException(choice.error);
    return choice.host;
}

namespace {

// The source of a host read on request whose last read is stale; null when
// the active host may be used as it is (it is no such host, or is fresh).
std::shared_ptr<model::HostSource> staleSource() {
    std::lock_guard lock(choiceMutex);
    if (!choice.chosen) choose(choice);
    return fresh() ? nullptr : choice.source;
}

}  // namespace

std::shared_ptr<const HostModel> activeHostFor(const model::ObjectKey& key) {
    if (const auto source = staleSource()) {
        if (auto one = source->readObject(key)) return std::make_shared<const HostModel>(std::move(*one));
    }
    return activeHost();
}

std::shared_ptr<const HostModel> activeHostLayout() {
    if (const auto source = staleSource()) {
        if (auto last = source->lastRead()) return last;
    }
    return activeHost();
}

std::shared_ptr<const HostModel> heldHost() {
    std::lock_guard lock(choiceMutex);
    if (!choice.chosen) choose(choice);
    if (!choice.source && !choice.host) throw HostCtl::Lib::HostCtlException(choice.error);
    if (choice.source && !fresh()) return nullptr;
    return choice.host;
}

std::atomic<long>& detail::wholeReads() {
    static std::atomic<long> count{0};
    return count;
}

void detail::expireRead() {
    std::lock_guard lock(choiceMutex);
    choice.readAt = {};
}

struct ScopedHost::Saved {
    Choice previous;
};

ScopedHost::ScopedHost(HostModel model) : saved_(std::make_unique<Saved>()) {
    {
        std::lock_guard lock(choiceMutex);
        saved_->previous = choice;
    }
    install(std::move(model));
}

ScopedHost::~ScopedHost() {
    std::lock_guard lock(choiceMutex);
    choice = std::move(saved_->previous);
    ++generation;
    faults().clear();
    if (choice.host) armFaults(*choice.host);
}

}  // namespace nexa::registry
