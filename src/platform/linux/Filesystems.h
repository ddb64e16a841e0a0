#pragma once
// Mounted block-device filesystems as datastores (/proc/self/mountinfo,
// the udev links of /dev/disk, statvfs), and the disks a block device rests
// on through partitions, device-mapper maps and md arrays, which are a
// datastore's extents and a virtual machine's disks. Needs the LUNs and
// maps read first.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/linux/Parse.h"
#include "platform/linux/Reading.h"

#pragma GCC visibility push(default)

namespace nexa::linuxhost {

class Filesystems {
public:
    explicit Filesystems(Reading& reading) : reading_(reading) {}

    // One datastore per mounted block device, in mountinfo's order.
    void readDatastores(std::vector<nexa::model::DatastoreModel>& into);

    // Every mount, in mountinfo's order; read once.
    const std::vector<MountEntry>& mounts();
    // The kernel's name of the block device MAJOR:MINOR.
    std::optional<std::string> blockByNumber(uint32_t major, uint32_t minor) const;
    // The LUNs a block device rests on, in order, once each.
    std::vector<std::string> lunsBeneath(const std::string& block);

private:
    std::map<std::string, std::string> linkNames(const std::string& folder, bool unescape) const;
    std::optional<FsUsage> usage(const std::string& mountPoint);
    void lunsBeneath(const std::string& block, std::vector<std::string>& out, std::unordered_set<std::string>& visited,
                     int depth);

    Reading& reading_;
    std::optional<std::vector<MountEntry>> mounts_;
    std::optional<std::map<std::string, FsUsage>> capturedUsage_;
};

}  // namespace nexa::linuxhost

#pragma GCC visibility pop
