#pragma once
// A copy of the running system as the Linux host reads it, so that a
// machine can be sent with a bug report and read anywhere with
// `--host linux:FOLDER`: the files, folders and links the reader asks for
// (found by reading the system once and noting every path), each link kept
// as a link; and the answers of what a folder cannot hold as files: each
// block-device filesystem's usage, each local disk's smartctl answer, the
// PCI ID database, and libvirt's domains (CapturedDomains.h). A device node
// that a domain's disk leads to is kept as a file of its kernel name
// ("/dev/sdb"), as a folder can hold no node; a disk image is kept as an
// empty file, its name alone.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/Libvirt.h"

#pragma GCC visibility push(default)

namespace nexa::linuxhost {

struct CaptureOptions {
    // The folder to fill: it must not exist yet, or be empty.
    std::string folder;
    // The system to copy; "/" is this machine (another root: tests).
    std::string root = "/";
    bool runSmartctl = true;
    // libvirt's domains with their descriptions; unset: as the Linux host
    // reading `root` takes them (NEXA_LIBVIRT_URI): this machine's
    // connection, by default qemu:///system, or for a captured tree the
    // domains it holds. What throws is said in `skipped`, and the capture
    // goes on without them.
    std::function<std::vector<Domain>()> domains;
};

struct CaptureReport {
    std::size_t files = 0;
    std::size_t folders = 0;
    std::size_t links = 0;
    // What could not be copied, with why; the capture is still usable.
    std::vector<std::string> skipped;
};

// Throws std::runtime_error when the folder cannot be made or is not empty.
CaptureReport captureRoot(const CaptureOptions& options);

// Where a capture keeps what no file of the system holds: smartctl's JSON
// answer for a disk ("sda"), an interface's IPv4 address ("192.0.2.7"),
std::string capturedSmartPath(const std::string& block);
std::string capturedIpv4Path(const std::string& interfaceName);
// The device-mapper's status of a multipath map ("dm-0"), as dmsetup prints it.
std::string capturedDmStatusPath(const std::string& dm);

}  // namespace nexa::linuxhost

#pragma GCC visibility pop
