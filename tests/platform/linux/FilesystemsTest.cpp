// The filesystems source alone, over LUNs another source found: a
// datastore's names and usage, and the disks beneath it through
// partitions and device-mapper devices, which may list one another.

#include <gtest/gtest.h>

#include "platform/linux/Filesystems.h"
#include "platform/log/Log.h"
#include "tests/platform/linux/SourceTree.h"

namespace {

using nexa::linuxhost::Filesystems;
using nexa::linuxhost::Reading;
using nexa::test::SourceTree;

// sdb (a LUN) holds partition sdb1, mounted on /data with a label udev
// escaped; sdc (a LUN) is beneath dm-2, which is mounted on /lv; dm-0 and
// dm-1 list each other and are mounted on /ring; /proc has no device.
constexpr const char* mounts = R"(
@ /sys/devices/pci0000:00/0000:04:00.0/host1/target1:0:0/1:0:0:1/block
sdb/sdb1/partition = 1
sdc/size = 8
/sys/class/block/sdb1 -> sdb/sdb1
/sys/dev/block/8:17 -> sdb/sdb1
@ /sys/devices/virtual/block
dm-2/slaves/sdc -> /sys/devices/pci0000:00/0000:04:00.0/host1/target1:0:0/1:0:0:1/block/sdc
dm-0/slaves/dm-1 -> dm-1
dm-1/slaves/dm-0 -> dm-0
/sys/block/dm-0 -> dm-0
/sys/block/dm-1 -> dm-1
/sys/block/dm-2 -> dm-2
/sys/dev/block/253:0 -> dm-0
/sys/dev/block/253:2 -> dm-2
/dev/disk/by-uuid/1111-2222 -> /dev/sdb1
/dev/disk/by-label/my\x20data -> /dev/sdb1
/proc/self/mountinfo <<END
22 1 0:21 / /proc rw - proc proc rw
23 1 8:17 / /data rw - ext4 /dev/sdb1 rw
24 1 253:2 / /lv rw - xfs /dev/mapper/vg-lv rw
25 1 253:0 / /ring rw - xfs /dev/dm-0 rw
26 1 8:17 / /data2 rw - ext4 /dev/sdb1 rw
END
/nexa-statvfs <<END
/data 4096 1000 250
END
)";

// The LUNs on sdb and sdc, as the SCSI devices source leaves them.
void addLuns(Reading& reading) {
    for (const char* block : {"sdb", "sdc"}) {
        nexa::model::LunModel lun;
        lun.name = std::string("naa.lun-") + block;
        nexa::model::PathModel path;
        path.deviceName = lun.name;
        nexa::linuxhost::PathPlace place;
        place.block = block;
        reading.found.addLun(lun, block);
        reading.found.addPath(path, place);
    }
}

TEST(FilesystemsSource, EachMountedDeviceOnceOnTheDisksBeneathIt) {
    SourceTree tree(mounts);
    Reading reading(tree.options());
    addLuns(reading);
    nexa::LogCapture logs;
    std::vector<nexa::model::DatastoreModel> stores;
    Filesystems(reading).readDatastores(stores);
    ASSERT_EQ(stores.size(), 2u);
    EXPECT_EQ(stores[0].id, "1111-2222");
    EXPECT_EQ(stores[0].volumeName, "my data");
    EXPECT_EQ(stores[0].type, "ext4");
    EXPECT_EQ(stores[0].blockSize, 4096u);
    EXPECT_EQ(stores[0].totalBlocks, 1000u);
    EXPECT_EQ(stores[0].blocksUsed, 750u);
    EXPECT_EQ(stores[0].extents, std::vector<std::string>{"naa.lun-sdb"});
    // No UUID, no label, no usage: the mount point names it.
    EXPECT_EQ(stores[1].id, "/lv");
    EXPECT_EQ(stores[1].volumeName, "/lv");
    EXPECT_EQ(stores[1].blockSize, 0u);
    EXPECT_EQ(stores[1].extents, std::vector<std::string>{"naa.lun-sdc"});
    EXPECT_TRUE(logs.contains(LOG_INFO, "Linux host: the filesystem on /ring left out: no disk beneath dm-0"));
}

TEST(FilesystemsSource, DevicesThatListOneAnotherEndTheWalk) {
    SourceTree tree(mounts);
    Reading reading(tree.options());
    addLuns(reading);
    Filesystems filesystems(reading);
    EXPECT_TRUE(filesystems.lunsBeneath("dm-0").empty());
    EXPECT_EQ(tree.asked("/sys/block/dm-0/slaves").size(), 1u) << "each device looked at once";
    EXPECT_EQ(filesystems.lunsBeneath("sdb1"), std::vector<std::string>{"naa.lun-sdb"});
    EXPECT_EQ(filesystems.blockByNumber(253, 2), "dm-2");
}

}  // namespace
