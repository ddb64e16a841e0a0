#include "platform/linux/VirtualMachines.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <exception>
#include <filesystem>

#include "platform/linux/CapturedDomains.h"
#include "platform/log/Log.h"

namespace nexa::linuxhost {

namespace {

// The kernel's name of the block device a path such as /dev/mapper/mpatha
// or /dev/vg/lv leads to.
std::optional<std::string> blockOfDevice(const SystemRoot& root, const Filesystems& filesystems, const std::string& path) {
    const auto node = root.resolve(path);
    if (!node) return std::nullopt;
    struct stat info {};
    if (::stat(root.full(*node).c_str(), &info) == 0 && S_ISBLK(info.st_mode)) {
        return filesystems.blockByNumber(major(info.st_rdev), minor(info.st_rdev));
    }
    // A captured tree holds no device nodes; udev names them as the kernel does.
    if (node->rfind("/dev/", 0) != 0) return std::nullopt;
    const std::string name = node->substr(5);
    if (!plainName(name) || !root.exists("/sys/class/block/" + name)) return std::nullopt;
    return name;
}

// The block device of the filesystem a file lies on: the last mount over
// the longest mount point that holds it.
std::optional<std::string> blockOfFile(const SystemRoot& root, Filesystems& filesystems, const std::string& path) {
    auto mountHolding = [&filesystems](const std::string& where) {
        const MountEntry* best = nullptr;
        for (const MountEntry& m : filesystems.mounts()) {
            const std::string& point = m.mountPoint;
            const bool holds = point == "/" || where == point ||
                               (where.size() > point.size() && where.rfind(point, 0) == 0 && where[point.size()] == '/');
            if (holds && (best == nullptr || point.size() >= best->mountPoint.size())) best = &m;
        }
        return best;
    };
    // A file on NFS or another deviceless filesystem is no LUN's, and
    // following its links could hang on a server that is gone: decided
    // from the path's text before anything is asked of the filesystem.
    const std::string lexical = std::filesystem::path(path).lexically_normal().string();
    if (const MountEntry* m = mountHolding(lexical); m != nullptr && m->major == 0) return std::nullopt;
    const MountEntry* best = mountHolding(root.resolve(path).value_or(lexical));
    if (best == nullptr || best->major == 0) return std::nullopt;
    auto block = filesystems.blockByNumber(best->major, best->minor);
    if (block && !plainName(*block)) return std::nullopt;
    return block;
}

}  // namespace

std::vector<std::string> lunsOfDomainDisk(Reading& reading, Filesystems& filesystems, const DomainDisk& disk) {
    std::optional<std::string> block;
    if (disk.kind == DomainDisk::Source::block) block = blockOfDevice(reading.root(), filesystems, disk.path);
    else if (disk.kind == DomainDisk::Source::file) block = blockOfFile(reading.root(), filesystems, disk.path);
    return block ? filesystems.lunsBeneath(*block) : std::vector<std::string>{};
}

void readVirtualMachines(Reading& reading, Filesystems& filesystems, nexa::model::HostModel& into, std::mutex& lock) {
    const ReadOptions& options = reading.options();
    if (options.libvirtUri.empty() && !options.domains) return;
    try {
        std::vector<Domain> domains;
        if (options.domains) {
            domains = options.domains();
        } else if (options.libvirtUri == capturedLibvirtSetting) {
            // A captured tree's domains are its files, never a connection's.
            const std::lock_guard held(lock);
            domains = capturedDomains(reading.root());
        } else {
            domains = domainsWithin(options.libvirtUri, options.libvirtWait);
        }
        const std::lock_guard held(lock);
        addVirtualMachines(into, domains,
                           [&](const DomainDisk& disk) { return lunsOfDomainDisk(reading, filesystems, disk); });
    } catch (const std::exception& e) {
        nexa::log(LOG_WARNING, "Linux host: no virtual machines from %s: %s", options.libvirtUri.c_str(), e.what());
        into.vms.clear();
        into.deviceWorlds.clear();
    }
}

}  // namespace nexa::linuxhost
