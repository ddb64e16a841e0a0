/*
 * Turns mountinfo entries into datastore records and walks a block device down to the LUNs beneath
 * it. readDatastores takes each mount that has a real device number and finds its kernel name
 * through /sys/dev/block. It names the mount from the by-uuid and by-label udev links, sizes it
 * with statvfs or a captured usage file, and keeps it only when lunsBeneath finds a LUN under it.
 * The walk needs reading_.found to already hold the device-mapper maps and the LUN paths. The
 * mounts and the captured usage are each read once per object and then cached.
 */
#include "platform/linux/Filesystems.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <set>

#include "platform/log/Log.h"
#include "platform/model/Internal.h"

namespace nexa::linuxhost {

namespace {

using namespace nexa::model;

// udev writes unsafe characters of labels as \xNN.
std::string unescapeUdev(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // For example, "my\x20disk" becomes "my disk": i + 3 must still be inside the text for the
        // last digit. When parseNumber refuses the two digits, the backslash is copied as a plain
        // character.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            if (auto code = parseNumber("0x" + std::string(text.substr(i + 2, 2)))) {
                out += static_cast<char>(*code);
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

void add(std::vector<std::string>& out, const std::string& name) {
    // The first place a LUN was reached fixes its position; a LUN reached again through another
    // path is dropped.
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
}

}  // namespace

// Keyed by the link's target, which readDatastores looks up by block-device name. Since emplace
// never replaces, a device with several links keeps the first one listed. Links that don't
// resolve, or whose name fails nameFault, are left out.
std::map<std::string, std::string> Filesystems::linkNames(const std::string& folder, bool unescape) const {
    const SystemRoot& root = reading_.root();
    std::map<std::string, std::string> byDevice;
    for (const auto& entry : root.list(folder)) {
        const auto target = root.linkName(folder + "/" + entry);
        if (!target) continue;
        std::string name = entry;
        if (unescape) name = unescapeUdev(entry);
        if (!nameFault(name).empty()) continue;
        byDevice.emplace(*target, name);
    }
    return byDevice;
}

std::optional<FsUsage> Filesystems::usage(const std::string& mountPoint) {
    const SystemRoot& root = reading_.root();
    if (root.live()) {
        struct statvfs info {};
        if (::statvfs(mountPoint.c_str(), &info) != 0) return std::nullopt;
        // f_frsize is the unit that f_blocks and f_bfree count in; f_bsize is taken only when it
        // is zero.
        return FsUsage{info.f_frsize ? info.f_frsize : info.f_bsize, info.f_blocks, info.f_bfree};
    }
    // A captured tree has no mounted filesystems to ask: it carries their
    // answers in one file, a line each: mount point (escaped as in
    // mountinfo), block size, blocks, free blocks.
    if (!capturedUsage_) capturedUsage_ = parseCapturedUsage(root.read("/nexa-statvfs", 1 << 20).value_or(""));
    auto it = capturedUsage_->find(mountPoint);
    if (it == capturedUsage_->end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> Filesystems::lunsBeneath(const std::string& block) {
    std::vector<std::string> out;
    std::unordered_set<std::string> visited;
    lunsBeneath(block, out, visited, 0);
    return out;
}

// Each device is looked at once: a broken table can make device-mapper
// devices list one another under slaves/, and without a memory of them
// the walk would grow with every level until the depth limit.
void Filesystems::lunsBeneath(const std::string& block, std::vector<std::string>& out,
                              std::unordered_set<std::string>& visited, int depth) {
    const SystemRoot& root = reading_.root();
    const Found& found = reading_.found;
    // Sixteen levels bound the recursion. A second visit to the same name returns at once.
    if (depth > 16 || !plainName(block) || !visited.insert(block).second) return;
    // Maps are tried first: when the map's LUN is known by that name, the walk stops there without
    // going into its slaves.
    if (auto map = found.mapByDm.find(block); map != found.mapByDm.end()) {
        if (found.lunIndex.count(map->second.lunName)) {
            add(out, map->second.lunName);
            return;
        }
        // The map's LUN goes by another name: any of its paths that is
        // known leads to it (the first may be gone).
        for (const auto& slave : root.list("/sys/block/" + block + "/slaves")) lunsBeneath(slave, out, visited, depth + 1);
        return;
    }
    if (auto lun = found.lunOfBlock.find(block); lun != found.lunOfBlock.end()) {
        add(out, lun->second);
        return;
    }
    // A partition's resolved sysfs path ends in .../sda/sda1, so the part before last names the
    // whole disk the walk continues with.
    if (root.exists("/sys/class/block/" + block + "/partition")) {
        if (auto where = root.resolve("/sys/class/block/" + block)) {
            const auto parts = pathParts(*where);
            if (parts.size() >= 2) lunsBeneath(std::string(parts[parts.size() - 2]), out, visited, depth + 1);
        }
        return;
    }
    // When the device is none of the above, it leads on through its slaves folder; a device with
    // no slaves adds nothing.
    for (const auto& slave : root.list("/sys/block/" + block + "/slaves")) lunsBeneath(slave, out, visited, depth + 1);
}

const std::vector<MountEntry>& Filesystems::mounts() {
    if (mounts_) return *mounts_;
    // Capped at 4 MiB. An unreadable file leaves an empty list, which is cached too, so it is not
    // retried.
    const std::string text = reading_.root().read("/proc/self/mountinfo", 4 << 20).value_or("");
    if (text.empty()) nexa::log(LOG_WARNING, "Linux host: no mounts: %s", "/proc/self/mountinfo is unreadable");
    mounts_ = parseMountinfo(text);
    return *mounts_;
}

std::optional<std::string> Filesystems::blockByNumber(uint32_t major, uint32_t minor) const {
    return reading_.root().linkName("/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
}

void Filesystems::readDatastores(std::vector<DatastoreModel>& into) {
    if (mounts().empty()) return;
    const auto uuids = linkNames("/dev/disk/by-uuid", false);
    const auto labels = linkNames("/dev/disk/by-label", true);
    std::set<std::pair<uint32_t, uint32_t>> seen;
    std::unordered_set<std::string> ids;
    for (const auto& entry : mounts()) {
        // Major 0 means no block device. A device mounted at several places counts once, at its
        // first mount in mountinfo order, even if that mount is left out below.
        if (entry.major == 0 || !seen.insert({entry.major, entry.minor}).second) continue;
        const auto block = blockByNumber(entry.major, entry.minor);
        if (!block || !plainName(*block)) {
            nexa::log(LOG_INFO, "Linux host: the filesystem on %s left out: no block device %s", entry.mountPoint.c_str(),
                      (std::to_string(entry.major) + ":" + std::to_string(entry.minor)).c_str());
            continue;
        }
        DatastoreModel d;
        auto uuid = uuids.find(*block);
        // Without a by-uuid link the mount point is the id; without a by-label link it is the
        // volume name.
        d.id = validUtf8(uuid != uuids.end() ? uuid->second : entry.mountPoint);
        auto label = labels.find(*block);
        d.volumeName = validUtf8(label != labels.end() ? label->second : entry.mountPoint);
        d.type = validUtf8(entry.fsType);
        d.majorVersion = 0;
        d.minorVersion = 0;
        if (const auto used = usage(entry.mountPoint)) {
            d.blockSize = used->blockSize;
            d.totalBlocks = used->blocks;
            // A free count above the total gives 0 used rather than wrapping.
            d.blocksUsed = used->blocks >= used->free ? used->blocks - used->free : 0;
        } else {
            nexa::log(LOG_INFO, "Linux host: no usage for the filesystem on %s", entry.mountPoint.c_str());
            d.blockSize = 0;
        }
        d.extents = lunsBeneath(*block);
        if (d.extents.empty()) {
            // A datastore lies on disks; one whose disks cannot be told is no answer at all.
            nexa::log(LOG_INFO, "Linux host: the filesystem on %s left out: no disk beneath %s", entry.mountPoint.c_str(),
                      block->c_str());
            continue;
        }
        // Checked after the walk: a later datastore whose nameKey an earlier one took is dropped.
        if (!nameFault(d.id).empty() || !ids.insert(nameKey(d.id)).second) continue;
        into.push_back(std::move(d));
    }
}

}  // namespace nexa::linuxhost
