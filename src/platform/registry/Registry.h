#pragma once
// The host behind HostCtl, sysinfo and the kernel management interface:
// which host is active and how many handed-out objects are alive. It sits
// above the hosts (the simulated host and the Linux host), which know
// nothing of it.
//
// The active host is chosen once, when it is first needed: a host installed
// with install() or useHost(); otherwise the setting in the environment
// variable NEXA_HOST (see useHost); otherwise a host description named by
// NEXA_SIM_HOST; otherwise the setting in the installation's file
// (NEXA_HOST_SETTING_FILE, /etc/nexa-cim/host); otherwise the built-in demo
// host. A setting that cannot be
// used makes every host query throw HostCtl::Lib::HostCtlException with the
// reason.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "platform/model/Model.h"

#pragma GCC visibility push(default)

namespace nexa::registry {

using model::HostModel;

// Makes the model the active host and clears all faults (see faults::Faults), then arms the
// faults the model carries (as a host file chosen through NEXA_SIM_HOST has
// its faults armed when it becomes active). The first form indexes the
// model; the second takes one already indexed (as build() and the loaders
// return them).
void install(HostModel model);
void install(std::shared_ptr<const HostModel> model);
// Chooses the host a setting names, as NEXA_HOST does:
//   "demo"          the built-in demo host
//   "linux"         the running Linux system, read anew for the queries of
//                   each request (a model at most linuxMaxAge old is shared)
//   "linux:FOLDER"  the same, read from a folder laid out like "/"
//   anything else   a host description file
// Throws std::invalid_argument when the setting cannot be used (no such
// folder, a malformed file).
void useHost(const std::string& setting);
inline constexpr std::chrono::milliseconds linuxMaxAge{500};

// Whether the active host is the running Linux system itself ("linux", or
// "linux:/"), whose kernel events then belong to it; chooses it first.
bool activeHostIsRunningSystem();

// Forgets the active host: the next query chooses again.
void uninstall();

// The active host; throws HostCtl::Lib::HostCtlException when the chosen
// setting cannot be used.
std::shared_ptr<const HostModel> activeHost();

// The active host for a request that names one object: for a host read
// on request whose last read is stale, that object alone read now (see
// HostSource::readObject), else as activeHost().
std::shared_ptr<const HostModel> activeHostFor(const model::ObjectKey& key);

// The active host for a value that changes only with the host's layout (a
// driver's version): for a host read on request, its last whole read while
// its layout is unchanged, else as activeHost().
std::shared_ptr<const HostModel> activeHostLayout();

// The active host if a query may use it without reading anything: null when
// the host is read on request and its last read is stale. Throws as
// activeHost() does when the chosen setting cannot be used.
std::shared_ptr<const HostModel> heldHost();

// Installs a host for its lifetime and puts the previous choice back after,
// with the faults that host carries.
class ScopedHost {
public:
    explicit ScopedHost(HostModel model);
    ~ScopedHost();
    ScopedHost(const ScopedHost&) = delete;
    ScopedHost& operator=(const ScopedHost&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// Objects handed out by the host and not deleted yet, of every type.
long liveObjects();


namespace detail {
// Counts the objects handed out (see liveObjects).
std::atomic<long>& liveCounter();
// Chooses the active host if none is chosen yet, so that the faults a host
// file carries are armed before its first query is checked.
void chooseHost();
// Takes the last read of a host read on request for stale, keeping what it
// learned of the layout (as a request more than linuxMaxAge later finds it).
void expireRead();
// Whole reads of hosts read on request, since the process began.
std::atomic<long>& wholeReads();
}  // namespace detail

}  // namespace nexa::registry

#pragma GCC visibility pop
