#pragma once
// What the tool tells its user when a source an answer needs is missing on
// the machine (smartctl, libvirt, root's rights). The library only logs such
// conditions, below the level the tool shows by default; the tool reads its
// log lines and turns the few it knows into one line each with what to do.

#include "platform/log/Log.h"

#include <string>
#include <vector>

namespace nexa::tool {

// The sources one request reads besides sysfs and procfs.
struct NeededSources {
    bool smart = false;    // smartctl's answers for the local disks
    bool libvirt = false;  // the virtual machines
};

// The lines to print for `lines` (the library's log of one run), at most one
// per condition, only for the sources `needed`. `root`: the tool runs as
// root, so a refused device is not a matter of rights.
std::vector<std::string> sourceHints(const std::vector<LogCapture::Line>& lines, NeededSources needed, bool root);

}  // namespace nexa::tool
