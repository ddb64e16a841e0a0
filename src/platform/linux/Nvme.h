#pragma once
// NVMe: each controller of /sys/class/nvme is a local adapter of its own
// (type PCIe) and each namespace a local disk behind it, with one path
// "nvme0:C0:T0:L<namespace id>". With native NVMe multipath a namespace is
// a block device of its subsystem, with a path per controller that holds
// its hidden path device.

#include <string>

#include "platform/linux/Reading.h"

#pragma GCC visibility push(default)

namespace nexa::linuxhost {

// Every controller with its own namespaces, then every subsystem's
// namespaces; one that cannot be read is left out with a line.
void readNvme(Reading& reading);

// The controller `name` ("nvme0") with its own namespaces (not a subsystem's).
void readNvmeController(Reading& reading, const std::string& name);

// The namespaces of native NVMe multipath subsystems; needs their controllers read first.
void readNvmeSubsystems(Reading& reading);

// The namespace `ns` ("nvme0n1") of the subsystem at `folder` alone, with
// a path through each controller already read that reaches it.
void readNvmeSubsystemNamespace(Reading& reading, const std::string& folder, const std::string& ns);

}  // namespace nexa::linuxhost

#pragma GCC visibility pop
