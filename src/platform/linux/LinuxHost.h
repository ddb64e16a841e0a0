#pragma once
// The running Linux system as a host model: Fibre Channel and FCoE adapters
// from the FC transport class, the other SCSI hosts as local adapters, LUNs
// and their paths from the SCSI devices (several devices with one WWID, or
// the members of a device-mapper multipath map, are the paths of one LUN),
// block-layer counters as statistics, SMART data from smartctl (a folder:
// the answers its capture wrote), the
// mounted block-device filesystems as datastores, and libvirt's domains as
// virtual machines. Which file feeds which property is tabled in
// src/platform/linux/README.md.
//
// Reading never fails as a whole: a missing attribute leaves its field at
// the model's default, an object that cannot be made sense of (or vanishes
// while it is read) is left out, each with one log line.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/Libvirt.h"
#include "platform/linux/SystemRoot.h"
#include "platform/model/Model.h"

#pragma GCC visibility push(default)

namespace nexa::linuxhost {

class AdapterEventHistory;

struct ReadOptions {
    // "/" for the live system, or a folder laid out like it.
    std::string root = "/";
    // SMART answers are kept this long (see Smartctl.h); zero asks each time.
    std::chrono::seconds smartMaxAge{60};
    // How long a read waits for drives never asked before (Smartctl.h); a
    // drive that has answered once is never waited for.
    std::chrono::milliseconds smartWait{3000};
    bool readSmart = true;
    // The libvirt connection the virtual machines come from; empty: none;
    // capturedLibvirtSetting: the domains a captured tree holds (CapturedDomains.h).
    std::string libvirtUri;
    // The domains themselves instead, whatever libvirtUri says (capture-root
    // reads its source with the domains it captures; tests). May throw.
    std::function<std::vector<Domain>()> domains;
    // How long a read waits for libvirt (Libvirt.h: domainsWithin).
    std::chrono::milliseconds libvirtWait{5000};
    // The interface whose IPv4 address is the management address; none:
    // the setting NEXA_MGMT_INTERFACE, else the default route's (Management.h).
    std::optional<std::string> managementInterface;
    // An interface's IPv4 address (host byte order); unset: getifaddrs on
    // the running system, no address for a folder.
    std::function<std::optional<uint32_t>(const std::string&)> ipv4Address;
    // Told of every path the read asks the root for (capture-root).
    SystemRoot::Observer observer;
    // The FC adapters' events; unset: the process's history (FcEvents.h)
    // on the live system, none for a folder, whose adapters are another
    // machine's.
    const AdapterEventHistory* adapterEvents = nullptr;
    // Leave the sources a request may not need to the first request that
    // does (HostModel::part): SMART data, the filesystems, libvirt's domains
    // and the management interface. Off: everything is read now.
    bool lateParts = false;
};

// The host as it is now, indexed.
nexa::model::HostModel readHost(const ReadOptions& options);

// The host read for requests: whole, or one object alone through the
// layout the last whole read saw, while the kernel (a folder: the
// modification times of its listings) says nothing of it has changed.
std::shared_ptr<nexa::model::HostSource> hostSource(const ReadOptions& options);

}  // namespace nexa::linuxhost

#pragma GCC visibility pop
