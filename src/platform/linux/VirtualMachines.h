#pragma once
// libvirt's domains as virtual machines: from a connection (with a
// deadline, Libvirt.h), from a captured tree's files, or from the options'
// own list; each disk's LUNs are those beneath its block device or the
// filesystem its file lies on (Filesystems.h).

#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/Filesystems.h"
#include "platform/linux/Libvirt.h"
#include "platform/linux/Reading.h"

#pragma GCC visibility push(default)

namespace nexa::linuxhost {

// The LUNs beneath one disk of a domain; none for a disk of a network or
// deviceless filesystem.
std::vector<std::string> lunsOfDomainDisk(Reading& reading, Filesystems& filesystems, const DomainDisk& disk);

// The domains into `into` (none without a connection in the options).
// libvirt is asked with `lock` not held: it may be slow; what the read
// shares with the other sources is used with it held. A failure leaves no
// virtual machines, with a line.
void readVirtualMachines(Reading& reading, Filesystems& filesystems, nexa::model::HostModel& into, std::mutex& lock);

}  // namespace nexa::linuxhost

#pragma GCC visibility pop
