// The SCSI hosts source alone: an FC host's attributes and counters from
// its own folders only, and the type of the hosts that are not FC.

#include <gtest/gtest.h>

#include "platform/linux/ScsiHosts.h"
#include "platform/log/Log.h"
#include "tests/platform/linux/SourceTree.h"

namespace {

using nexa::linuxhost::Reading;
using nexa::test::SourceTree;
namespace S = HostCtl::Storage;

// An lpfc port, a SCSI device behind it and its disk: the adapter's read
// must not touch the last two.
constexpr const char* lpfcHost = R"(
@ /sys/devices/pci0000:00/0000:00:03.0/0000:05:00.0
vendor = 0x10df
device = 0xf100
/sys/bus/pci/devices/0000:05:00.0 -> /sys/devices/pci0000:00/0000:00:03.0/0000:05:00.0
@ /sys/devices/pci0000:00/0000:00:03.0/0000:05:00.0/host7
/sys/class/scsi_host/host7 -> scsi_host/host7
scsi_host/host7/device -> /sys/devices/pci0000:00/0000:00:03.0/0000:05:00.0/host7
scsi_host/host7/proc_name = lpfc
scsi_host/host7/serialnum = VM12345678
scsi_host/host7/modelname = LPe12002
scsi_host/host7/fwrev = 2.02X11 (U3D2.02X11)
/sys/class/fc_host/host7 -> fc_host/host7
fc_host/host7/node_name = 0x20000000c9a1b2c3
fc_host/host7/port_name = 0x10000000c9a1b2c3
fc_host/host7/speed = 8 Gbit
fc_host/host7/supported_speeds = 2 Gbit, 4 Gbit, 8 Gbit
fc_host/host7/maxframe_size = 2048 bytes
fc_host/host7/statistics/tx_frames = 0x1f
fc_host/host7/statistics/lip_count = 0xffffffffffffffff
fc_host/host7/statistics/error_frames = n/a
/sys/module/lpfc/version = 0:14.2.0.5
@ /sys/devices/pci0000:00/0000:00:03.0/0000:05:00.0/host7/rport-7:0-0/target7:0:0/7:0:0:1
/sys/class/scsi_device/7:0:0:1 -> scsi_device/7:0:0:1
scsi_device/7:0:0:1/device -> /sys/devices/pci0000:00/0000:00:03.0/0000:05:00.0/host7/rport-7:0-0/target7:0:0/7:0:0:1
block/sdb/size = 2048
/sys/block/sdb -> block/sdb
)";

// The tree also holds device 7:0:0:1 and disk sdb; reading host7 alone must add no path and never
// ask for scsi_device or /sys/block.
TEST(ScsiHostsSource, AnFcHostIsReadFromItsOwnFoldersOnly) {
    SourceTree tree(lpfcHost);
    Reading reading(tree.options());
    // readScsiHost reads the named host only, where readScsiHosts lists them all.
    nexa::linuxhost::readScsiHost(reading, "host7");
    const auto& adapters = reading.found.host.adapters;
    ASSERT_EQ(adapters.size(), 1u);
    const auto& a = adapters[0];
    EXPECT_EQ(a.kind, nexa::model::AdapterKind::fc);
    // The uid is "fc." plus the fc_host node and port names without their 0x.
    EXPECT_EQ(a.uid, "fc.20000000c9a1b2c3:10000000c9a1b2c3");
    EXPECT_EQ(a.driverName, "lpfc");
    // The version comes from /sys/module/<proc_name>/version, here lpfc's.
    EXPECT_EQ(a.driverVersion, "0:14.2.0.5");
    EXPECT_EQ(a.attrs.serialNumber, "VM12345678");
    EXPECT_EQ(a.attrs.model, "LPe12002");
    // "8 Gbit" gives 8, and "2048 bytes" below gives 2048: the number before the unit is kept.
    EXPECT_EQ(a.attrs.portSpeed, 8u);
    EXPECT_EQ(a.attrs.maxFrameSize, 2048u);
    ASSERT_TRUE(a.pci);
    // The bus comes from the parent PCI address 0000:05:00.0.
    EXPECT_EQ(a.pci->bus, 5u);
    // Counters are read as hex: 0x1f is 31.
    EXPECT_EQ(a.fcPortStats.txFrames, 0x1fu);
    // lip_count holds the all-ones value, which is expected to read as counterNotAvailable.
    EXPECT_EQ(a.fcPortStats.lipCount, S::counterNotAvailable);
    // A counter that is no number is "not available" too.
    EXPECT_EQ(a.fcPortStats.errorFrames, S::counterNotAvailable);
    // The host name leads to the adapter's index in the adapter list.
    EXPECT_EQ(reading.found.adapterIndex.at("host7"), 0u);
    EXPECT_TRUE(reading.found.host.paths.empty());
    EXPECT_EQ(tree.asked("/sys/class/scsi_device"), std::vector<std::string>{});
    EXPECT_EQ(tree.asked("/sys/block"), std::vector<std::string>{});
}

TEST(ScsiHostsSource, HostsWithoutFcAreTypedByTransportOrBus) {
    struct Case {
        const char* what;
        const char* device;  // the host's device folder
        const char* extra;   // more of the tree
        int type;
    };
    // SAS and iSCSI follow a transport folder under /sys/class, ATA and USB an ata or usb part of
    // the device path, virtio_scsi the proc_name file; with none of these the type is unknown.
    const Case cases[] = {
        {"SAS transport", "/sys/devices/pci0000:00/0000:00:1f.0/host0", "/sys/class/sas_host/host0/x = 1", S::AdapterType::sas},
        {"iSCSI transport", "/sys/devices/platform/host0", "/sys/class/iscsi_host/host0/x = 1", S::AdapterType::iscsi},
        {"an ATA port", "/sys/devices/pci0000:00/0000:00:17.0/ata3/host0", "", S::AdapterType::sata},
        {"a USB device", "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host0", "", S::AdapterType::usb},
        {"virtio_scsi", "/sys/devices/pci0000:00/0000:00:06.0/virtio3/host0", "scsi_host/host0/proc_name = virtio_scsi",
         S::AdapterType::parallelScsi},
        {"nothing to tell", "/sys/devices/platform/host0", "", S::AdapterType::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each tree has one host, host0: its class link, its device link to the case's folder, and
        // the case's extra lines.
        const std::string manifest = std::string("@ ") + c.device + "\n" +
                                     "/sys/class/scsi_host/host0 -> scsi_host/host0\n" +
                                     "scsi_host/host0/device -> " + c.device + "\n" + c.extra + "\n";
        SourceTree tree(manifest);
        Reading reading(tree.options());
        nexa::linuxhost::readScsiHosts(reading);
        ASSERT_EQ(reading.found.host.adapters.size(), 1u);
        // None of these hosts has an fc_host entry, so each is of kind other.
        EXPECT_EQ(reading.found.host.adapters[0].kind, nexa::model::AdapterKind::other);
        EXPECT_EQ(reading.found.host.adapters[0].typeCode, c.type);
    }
}

TEST(ScsiHostsSource, AHostWhoseDeviceIsGoneIsLeftOutWithALine) {
    // The class folder holds only proc_name, with no device link to follow.
    SourceTree tree("/sys/class/scsi_host/host3/proc_name = qla2xxx\n");
    Reading reading(tree.options());
    nexa::LogCapture logs;
    nexa::linuxhost::readScsiHosts(reading);
    EXPECT_TRUE(reading.found.host.adapters.empty());
    EXPECT_TRUE(logs.contains(LOG_WARNING, "Linux host: adapter host3 left out: its device is gone"));
}

}  // namespace
