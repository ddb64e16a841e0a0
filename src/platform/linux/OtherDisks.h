#pragma once
// Whole disks that are neither SCSI devices nor NVMe namespaces: virtio
// (vda), Xen (xvda), MMC and SD cards (mmcblk0), ... Each is a local disk
// behind the device it hangs from, which becomes a local adapter, with one
// path "<adapter>:C0:T0:L<n>", the adapter's disks numbered in name order.
// Needs the SCSI devices and NVMe namespaces read first: their disks are theirs.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/linux/Reading.h"

#pragma GCC visibility push(default)

namespace nexa::linuxhost {

class OtherDisks {
public:
    explicit OtherDisks(Reading& reading) : reading_(reading) {}

    // Every entry of /sys/block that is such a disk.
    void readAll();
    // The block device `block`, when it is such a disk.
    void read(const std::string& block);
    // The next disk behind `adapter` is its number `number` (a disk read alone keeps the number it had).
    void numberFrom(const std::string& adapter, uint32_t number) { disksOfAdapter_[adapter] = number; }

private:
    Reading& reading_;
    std::unordered_set<std::string> diskAdapters_;                // adapters made for such disks
    std::unordered_map<std::string, uint32_t> disksOfAdapter_;  // how many disks each has
};

}  // namespace nexa::linuxhost

#pragma GCC visibility pop
