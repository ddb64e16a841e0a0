// The source of disks outside SCSI and NVMe, alone: each disk's name and
// number behind the device it hangs from, and what is no such disk.

#include <gtest/gtest.h>

#include "platform/linux/BlockStats.h"
#include "platform/linux/OtherDisks.h"
#include "platform/log/Log.h"
#include "tests/platform/linux/SourceTree.h"

namespace {

using nexa::linuxhost::OtherDisks;
using nexa::linuxhost::Reading;
using nexa::test::SourceTree;
namespace S = HostCtl::Storage;

// A virtio disk, an eMMC card with a boot area and a partition, and block
// devices that are no disks: a loop device, one the kernel made up (no
// device link) and a hidden one.
constexpr const char* disks = R"(
@ /sys/devices/pci0000:00/0000:00:04.0/virtio1
driver -> /sys/bus/virtio/drivers/virtio_blk
subsystem -> /sys/bus/virtio
block/vda/device -> /sys/devices/pci0000:00/0000:00:04.0/virtio1
block/vda/serial = QM00001
block/vda/size = 2048
block/vda/stat = 5 0 40 2 0 0 0 0 0 2 2
block/vda/queue/max_sectors_kb = 1280
block/vda/vda1/partition = 1
/sys/block/vda -> block/vda
@ /sys/devices/platform/fe320000.mmc/mmc_host/mmc0/mmc0:0001
subsystem -> /sys/bus/mmc
cid = 150100424a54443452060e9f2a8c0b00
name = BJTD4R
block/mmcblk0/device -> /sys/devices/platform/fe320000.mmc/mmc_host/mmc0/mmc0:0001
block/mmcblk0/size = 4096
block/mmcblk0boot0/device -> /sys/devices/platform/fe320000.mmc/mmc_host/mmc0/mmc0:0001
block/mmcblk0boot0/size = 64
/sys/block/mmcblk0 -> block/mmcblk0
/sys/block/mmcblk0boot0 -> block/mmcblk0boot0
@ /sys/devices/virtual/block
loop0/size = 64
nbd0/size = 0
/sys/block/loop0 -> loop0
/sys/block/nbd0 -> nbd0
@ /sys/devices/pci0000:00/0000:00:05.0/virtio2
subsystem -> /sys/bus/virtio
block/vdz/device -> /sys/devices/pci0000:00/0000:00:05.0/virtio2
block/vdz/hidden = 1
/sys/block/vdz -> block/vdz
)";

// The tree also holds vda1, a partition, and loop0, nbd0 (no device link) and vdz (hidden); none
// of them may yield a path, which leaves exactly three.
TEST(OtherDisksSource, EachDiskIsNamedAndNumberedBehindItsDevice) {
    SourceTree tree(disks);
    Reading reading(tree.options());
    OtherDisks(reading).readAll();
    const auto& host = reading.found.host;
    struct Expected {
        const char* path;
        const char* lun;
        const char* adapter;
    };
    // mmc LUNs are "mmc." plus the card's cid, with ".boot0" added for the boot area; the virtio
    // LUN is "virtio." plus the serial file. Disks of one device are numbered from 0 in the L
    // part.
    const Expected expected[] = {
        {"mmc0:C0:T0:L0", "mmc.150100424a54443452060e9f2a8c0b00", "mmc0"},
        {"mmc0:C0:T0:L1", "mmc.150100424a54443452060e9f2a8c0b00.boot0", "mmc0"},
        {"virtio1:C0:T0:L0", "virtio.QM00001", "virtio1"},
    };
    // Paths and LUNs come out in the same order, so row i of each belongs to the same disk.
    ASSERT_EQ(host.paths.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(host.paths[i].runtimeName, expected[i].path);
        EXPECT_EQ(host.paths[i].deviceName, expected[i].lun);
        EXPECT_EQ(host.paths[i].adapterName, expected[i].adapter);
        EXPECT_EQ(host.luns[i].name, expected[i].lun);
    }
    // The model is the card's name file.
    EXPECT_EQ(host.luns[0].model, "BJTD4R");
    // Only mmc0 and virtio1 become adapters; virtio2 adds none, as its only disk is hidden.
    ASSERT_EQ(host.adapters.size(), 2u);
    EXPECT_EQ(host.adapters[1].name, "virtio1");
    EXPECT_EQ(host.adapters[1].typeCode, S::AdapterType::blockDevice);
    // The driver name is the last part of the device's driver link.
    EXPECT_EQ(host.adapters[1].driverName, "virtio_blk");
    // max_sectors_kb holds kibibytes: 1280 × 1024 gives 1310720 bytes.
    EXPECT_EQ(host.paths[2].maxIoSize, 1280u * 1024);
    const auto paths = nexa::linuxhost::readPathCounters(reading, host, reading.found.places.paths);
    const auto luns = nexa::linuxhost::readLunCounters(reading, host, paths);
    EXPECT_EQ(paths[2].readOperations, 5u);
    // The virtio LUN has one path, so its counters equal the path's: 5 read operations from the
    // first field of vda/stat.
    EXPECT_EQ(luns[2].readOperations, 5u);
    EXPECT_EQ(reading.found.places.paths[1].disk, "mmcblk0boot0");
    // The disk name and number are kept so one disk can be read again alone under the same runtime
    // name.
    EXPECT_EQ(reading.found.places.paths[1].diskNumber, 1u);
}

TEST(OtherDisksSource, ADiskReadAloneKeepsItsNumberAndANameTakenLeavesItOut) {
    SourceTree tree(disks);
    Reading alone(tree.options());
    OtherDisks one(alone);
    // The number recorded by the full read is handed back for mmc0, so the lone boot area keeps
    // L1.
    one.numberFrom("mmc0", 1);
    one.read("mmcblk0boot0");
    ASSERT_EQ(alone.found.host.paths.size(), 1u);
    EXPECT_EQ(alone.found.host.paths[0].runtimeName, "mmc0:C0:T0:L1");

    // An adapter of another source with the device's name.
    Reading taken(tree.options());
    nexa::model::AdapterModel scsi;
    scsi.name = "virtio1";
    // An adapter from another source already owns the name virtio1, vda's device.
    taken.found.addAdapter(scsi);
    nexa::LogCapture logs;
    // vda is left out with a warning instead of being hung under an adapter that is not its own.
    OtherDisks(taken).read("vda");
    EXPECT_TRUE(taken.found.host.paths.empty());
    EXPECT_TRUE(logs.contains(LOG_WARNING, "Linux host: disk vda left out: its device's name is an adapter's"));
}

}  // namespace
