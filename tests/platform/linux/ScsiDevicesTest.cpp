// The SCSI devices source with the maps and block counters it leans on:
// the members of one multipath map are the paths of one LUN, the map's
// view of a member and its counters win, and a device that cannot be read
// costs only itself.

#include <gtest/gtest.h>

#include "platform/linux/BlockStats.h"
#include "platform/linux/MultipathMaps.h"
#include "platform/linux/ScsiDevices.h"
#include "platform/linux/ScsiHosts.h"
#include "platform/log/Log.h"
#include "tests/platform/linux/SourceTree.h"

namespace {

using nexa::linuxhost::Reading;
using nexa::test::SourceTree;

// host1, FC, with one remote port and two targets; LUN 1 of each is a
// member of mpatha, whose status has failed the second (sdc).
constexpr const char* mapOverTwoTargets = R"(
@ /sys/devices/pci0000:00/0000:04:00.0/host1
/sys/class/scsi_host/host1 -> scsi_host/host1
scsi_host/host1/device -> /sys/devices/pci0000:00/0000:04:00.0/host1
scsi_host/host1/proc_name = qla2xxx
/sys/class/fc_host/host1 -> fc_host/host1
fc_host/host1/node_name = 0x20000024ff7c0a10
fc_host/host1/port_name = 0x21000024ff7c0a10
@ /sys/devices/pci0000:00/0000:04:00.0/host1/rport-1:0-0
/sys/class/fc_remote_ports/rport-1:0-0 -> fc_remote_ports/rport-1:0-0
fc_remote_ports/rport-1:0-0/node_name = 0x500a0980894ae0c1
fc_remote_ports/rport-1:0-0/port_name = 0x500a0981894ae0c1
@ /sys/devices/pci0000:00/0000:04:00.0/host1/rport-1:0-0/target1:0:0/1:0:0:1
/sys/class/scsi_device/1:0:0:1 -> scsi_device/1:0:0:1
scsi_device/1:0:0:1/device -> /sys/devices/pci0000:00/0000:04:00.0/host1/rport-1:0-0/target1:0:0/1:0:0:1
vendor = NETAPP  
model = LUN C-Mode      
type = 0
state = running
queue_depth = 32
wwid = naa.600a098038304b6c2f5d4e7a31323901
block/sdb/dev = 8:16
block/sdb/size = 2048
block/sdb/stat = 10 0 80 5 1 0 8 1 0 6 6
/sys/block/sdb -> block/sdb
@ /sys/devices/pci0000:00/0000:04:00.0/host1/rport-1:0-0/target1:0:1/1:0:1:1
/sys/class/scsi_device/1:0:1:1 -> scsi_device/1:0:1:1
scsi_device/1:0:1:1/device -> /sys/devices/pci0000:00/0000:04:00.0/host1/rport-1:0-0/target1:0:1/1:0:1:1
type = 0
state = running
queue_depth = 16
wwid = naa.600a098038304b6c2f5d4e7a31323901
block/sdc/dev = 8:32
block/sdc/size = 2048
block/sdc/stat = 20 0 160 9 2 0 16 2 0 11 11
/sys/block/sdc -> block/sdc
@ /sys/devices/virtual/block/dm-0
dm/name = mpatha
dm/uuid = mpath-3600a098038304b6c2f5d4e7a31323901
stat = 3000 0 48000 1400 300 0 4800 140 0 1540 1540
slaves/sdb -> /sys/block/sdb
slaves/sdc -> /sys/block/sdc
/sys/block/dm-0 -> /sys/devices/virtual/block/dm-0
/nexa-capture/dm/dm-0.status = 0 2048 multipath 2 0 0 0 2 1 A 0 1 2 8:16 A 0 0 1 E 0 1 2 8:32 F 1 0 1
)";

// Hosts are read first so each SCSI device finds its adapter, and maps next so devices see which
// map holds them and what its status says of them.
void readAll(Reading& reading) {
    nexa::linuxhost::readScsiHosts(reading);
    nexa::linuxhost::readMultipathMaps(reading);
    nexa::linuxhost::ScsiDevices(reading).readAll();
}

TEST(ScsiDevicesSource, TheMembersOfAMapAreOneLunWithAPathEach) {
    SourceTree tree(mapOverTwoTargets);
    Reading reading(tree.options());
    readAll(reading);
    const auto& host = reading.found.host;
    ASSERT_EQ(host.luns.size(), 1u);
    const auto& lun = host.luns[0];
    // Both devices report the same wwid, which names the single LUN.
    EXPECT_EQ(lun.name, "naa.600a098038304b6c2f5d4e7a31323901");
    // The devfs path uses the map's dm/name under /dev/mapper.
    EXPECT_EQ(lun.devfsPath, "/dev/mapper/mpatha");
    EXPECT_EQ(lun.owningPlugin, "dm-multipath");
    EXPECT_FALSE(lun.local);
    // The vendor file's trailing spaces stay in the value.
    EXPECT_EQ(lun.vendor, "NETAPP  ");  // inquiry padding kept

    ASSERT_EQ(host.paths.size(), 2u);
    const auto& first = host.paths[0];
    const auto& second = host.paths[1];
    // The SCSI id host:channel:target:lun gives the runtime name: 1:0:0:1 becomes host1:C0:T0:L1,
    // and 1:0:1:1 becomes host1:C0:T1:L1.
    EXPECT_EQ(first.runtimeName, "host1:C0:T0:L1");
    EXPECT_EQ(second.runtimeName, "host1:C0:T1:L1");
    EXPECT_EQ(first.state, "active");
    // The map's status, which marks sdc failed, outranks the device's own "running" state.
    EXPECT_EQ(second.state, "dead") << "the map has failed it, though its SCSI device runs";
    EXPECT_EQ(first.plugin, "dm-multipath");
    // The target identifier joins the remote port's node and port names, each without its 0x.
    EXPECT_EQ(first.targetIdentifier, "fc.500a0980894ae0c1:500a0981894ae0c1");
    // The path name joins the adapter name, the target's port name and the LUN name with hyphens.
    EXPECT_EQ(first.name, "host1-500a0981894ae0c1-naa.600a098038304b6c2f5d4e7a31323901");
    // The adapter identifier is built the same way from the fc_host node and port names.
    EXPECT_EQ(first.adapterIdentifier, "fc.20000024ff7c0a10:21000024ff7c0a10");
    // No counters yet: they are read for the requests that answer them.
    EXPECT_TRUE(tree.asked("/sys/devices/pci0000:00/0000:04:00.0/host1/rport-1:0-0/target1:0:0/1:0:0:1/block/sdb/stat").empty());

    const auto paths = nexa::linuxhost::readPathCounters(reading, host, reading.found.places.paths);
    const auto luns = nexa::linuxhost::readLunCounters(reading, host, paths);
    EXPECT_EQ(paths[0].readOperations, 10u);
    // The fourth field of sdb/stat is 5 milliseconds of reading; × 1000 gives 5000 microseconds.
    EXPECT_EQ(paths[0].totalTimeReads, 5000u);  // milliseconds to microseconds
    // The current queue depth is sdb's queue_depth file, 32.
    EXPECT_EQ(paths[0].currentQueueDepth, 32u);
    EXPECT_EQ(paths[1].readOperations, 20u);
    // The map's counters are the LUN's, not its paths' summed; the adapter's are its paths'.
    EXPECT_EQ(luns[0].readOperations, 3000u);
    // The adapter's read operations are its paths' summed: 10 + 20 = 30.
    EXPECT_EQ(nexa::linuxhost::adapterSums(host, paths).at(0).readOperations, 30u);

    // Where each path was read, for reading it again alone.
    const auto& places = reading.found.places;
    ASSERT_EQ(places.paths.size(), 2u);
    EXPECT_EQ(places.paths[1].scsiId, "1:0:1:1");
    EXPECT_EQ(places.paths[1].block, "sdc");
    EXPECT_EQ(places.paths[1].dm, "dm-0");
    // Members are listed in the order of the map's slaves folder.
    EXPECT_EQ(places.mapMembers.at("dm-0"), (std::vector<std::string>{"sdb", "sdc"}));
}

// Each case appends entries to the two-target tree; the device they add must be dropped while the
// known LUN and its two paths stay.
TEST(ScsiDevicesSource, ADeviceThatCannotBeReadCostsOnlyItself) {
    struct Case {
        const char* what;
        const char* more;  // added to the tree
        const char* id;
        int priority;
        const char* line;
    };
    // host9 has no scsi_host class link, so no adapter is read for its device; the type 3 device
    // has no block folder and is logged only at debug level; the last class link points to a
    // folder that does not exist.
    const Case cases[] = {
        {"its adapter is not read",
         "/sys/devices/platform/host9/target9:0:0/9:0:0:0/block/sdx/size = 8\n"
         "/sys/class/scsi_device/9:0:0:0 -> /sys/devices/platform/host9/target9:0:0/9:0:0:0/scsi_device/9:0:0:0\n"
         "/sys/devices/platform/host9/target9:0:0/9:0:0:0/scsi_device/9:0:0:0/device -> "
         "/sys/devices/platform/host9/target9:0:0/9:0:0:0\n",
         "9:0:0:0", LOG_WARNING, "Linux host: SCSI device 9:0:0:0 left out: its adapter is unknown"},
        {"it has no block device",
         "/sys/devices/pci0000:00/0000:04:00.0/host1/target1:0:5/1:0:5:0/type = 3\n"
         "/sys/class/scsi_device/1:0:5:0 -> /sys/devices/pci0000:00/0000:04:00.0/host1/target1:0:5/1:0:5:0/scsi_device/1:0:5:0\n"
         "/sys/devices/pci0000:00/0000:04:00.0/host1/target1:0:5/1:0:5:0/scsi_device/1:0:5:0/device -> "
         "/sys/devices/pci0000:00/0000:04:00.0/host1/target1:0:5/1:0:5:0\n",
         "1:0:5:0", LOG_DEBUG, "Linux host: SCSI device 1:0:5:0 has no block device"},
        {"its class link leads nowhere", "/sys/class/scsi_device/1:0:6:0 -> /sys/devices/gone\n", "1:0:6:0", LOG_WARNING,
         "Linux host: SCSI device 1:0:6:0 left out: it is gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tree per case keeps one case's entries out of the next.
        SourceTree tree(std::string(mapOverTwoTargets) + c.more);
        Reading reading(tree.options());
        nexa::LogCapture logs;
        readAll(reading);
        EXPECT_TRUE(logs.contains(c.priority, c.line));
        EXPECT_EQ(reading.found.host.paths.size(), 2u) << "the other devices as usual";
        EXPECT_EQ(reading.found.host.luns.size(), 1u);
    }
}

}  // namespace
