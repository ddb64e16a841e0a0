#pragma once
// libvirt's domains as capture-root writes them into a captured tree, and as
// the Linux host reads them back there: the tree's machine is not this one,
// so its virtual machines come from these files, never from a connection.
//
// Two files per domain in capturedDomainsFolder, named by its UUID:
//   <uuid>.xml   the XML description libvirt gave (its disks are read from it)
//   <uuid>.json  {"name": "web01", "uuid": "<uuid>", "active": true,
//                 "configFile": "/etc/libvirt/qemu/web01.xml",
//                 "counters": {"vda": {"readRequests": 12, "writeRequests": 3}}}
// "counters" holds the request counters of a running domain's disks by their
// target; a disk without an entry gave none.
//
// A tree may have been written by anyone: the files are read through its
// root, bounded, and checked as libvirt's answers are. A file that is off
// costs its domain and one log line.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/Libvirt.h"
#include "platform/linux/SystemRoot.h"

#pragma GCC visibility push(default)

namespace nexa::linuxhost {

inline constexpr const char* capturedDomainsFolder = "/nexa-capture/libvirt";

// The files that capture `domain`, each as its path in the tree and its
// text. None when it cannot be captured (a malformed UUID, which names the
// files; no description); `why` says why.
std::optional<std::vector<std::pair<std::string, std::string>>> capturedDomainFiles(const Domain& domain,
                                                                                     std::string& why);

// The domains a captured tree holds, descriptions kept, in the order
// readDomains gives them. None when it holds no such folder.
std::vector<Domain> capturedDomains(const SystemRoot& root);

}  // namespace nexa::linuxhost

#pragma GCC visibility pop
