// The Linux host reader on captured systems: what each file becomes, and
// that odd files cost only what they describe.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <iostream>
#include <sstream>
#include <thread>

#include "platform/hostctl/Host.h"
#include "platform/linux/Libvirt.h"
#include "platform/linux/PciNames.h"
#include "platform/linux/Smartctl.h"
#include "platform/linux/SystemRoot.h"
#include "platform/log/Log.h"
#include "platform/registry/Registry.h"
#include "platform/sim/HostWriter.h"
#include "tests/platform/HostTestSupport.h"
#include "tests/support/LinuxRoots.h"

namespace {

using namespace nexa::model;

using namespace nexa::registry;
namespace S = HostCtl::Storage;
using nexa::test::LinuxRoot;
using nexa::test::own;

// Linear search by the `name` member, so it serves any list whose elements have one. The first
// match wins when names repeat. It returns a pointer into the list, or nullptr when no element
// matches. The pointer stays valid only while the list lives unchanged. The conditional's two
// arms, `nullptr` and `&*it`, give the deduced return type a plain element pointer.
template <class List>
auto byName(const List& list, const std::string& name) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& o) { return o.name == name; });
    return it == list.end() ? nullptr : &*it;
}

// Finds a path by its runtime name, such as "host1:C0:T0:L0". The first match in `host.paths`
// order wins, and the result is nullptr when none matches. Callers that dereference the result
// without a check rely on the captured tree having that path.
const PathModel* path(const HostModel& host, const std::string& runtimeName) {
    for (const auto& p : host.paths) {
        if (p.runtimeName == runtimeName) return &p;
    }
    return nullptr;
}

// Finds a datastore by its volume name, which the tests below show to be either a filesystem label
// or a mount point. The first match wins, and the result is nullptr when none matches.
const DatastoreModel* datastore(const HostModel& host, const std::string& volumeName) {
    for (const auto& d : host.datastores) {
        if (d.volumeName == volumeName) return &d;
    }
    return nullptr;
}

// LUN names shared by several tests. The `ssd` name keeps the inquiry fields' padding spaces, so
// every space counts when `byName` compares it.
constexpr const char* multipathLun = "naa.6006016012a04200b3c1d4e5f6a7b800";
constexpr const char* lpfcLun = "naa.600a098038304b6c2f5d4e7a31323801";
constexpr const char* ssd = "t10.ATA     Samsung SSD 860 EVO 500GB                   S3Z1NB0K123456W";

// Each test gets a fresh copy of the "lab" tree, read once while the fixture is built. `root` is
// declared before `host`, so it is constructed first. That order is required because `host`'s
// initializer calls `root.read()`.
class LinuxLab : public ::testing::Test {
protected:
    LinuxRoot root{"lab"};
    HostModel host = root.read();
};

TEST_F(LinuxLab, HostName) { EXPECT_EQ(host.hostName, "labhost.example.com"); }

TEST_F(LinuxLab, Adapters) {
    // The count check comes first, so the table below also proves that no adapter is left over.
    ASSERT_EQ(host.adapters.size(), 6u);
    struct Expected {
        const char* name;
        AdapterKind kind;
        int typeCode;
        const char* uid;
        const char* driver;
        const char* driverVersion;
        const char* pciVendor;
        uint8_t bus, function;
    };
    // One row per adapter: name, kind, type code, UID, driver and its version, PCI vendor name,
    // bus and function. The NVMe controller sits on bus 0x3d, which is 61. Two QLogic ports share
    // bus 4 and differ only in function, 0 and 1.
    const Expected expected[] = {
        {"host0", AdapterKind::other, S::AdapterType::sas, "", "mpt3sas", "43.100.00.00", "Broadcom / LSI", 2, 0},
        {"host1", AdapterKind::fc, S::AdapterType::fibreChannel, "fc.20000024ff5a3b10:21000024ff5a3b10", "qla2xxx",
         "10.02.07.900-k", "QLogic Corp.", 4, 0},
        {"host2", AdapterKind::fc, S::AdapterType::fibreChannel, "fc.20000024ff5a3b11:21000024ff5a3b11", "qla2xxx",
         "10.02.07.900-k", "QLogic Corp.", 4, 1},
        {"host3", AdapterKind::fc, S::AdapterType::fibreChannel, "fc.20000090fa8c1d22:10000090fa8c1d22", "lpfc",
         "0:14.0.0.15", "Emulex Corporation", 5, 0},
        {"host4", AdapterKind::fcoe, S::AdapterType::fcoe, "fcoe.1000001b21aabbc0:2000001b21aabbc0", "fcoe", "0.1",
         "Intel Corporation", 6, 0},
        {"nvme0", AdapterKind::other, S::AdapterType::pcie, "", "nvme", "", "Samsung Electronics Co Ltd", 0x3d, 0},
    };
    // SCOPED_TRACE labels each failure with the adapter's name. An ASSERT inside the loop ends the
    // whole test at the first missing adapter or missing PCI data.
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const auto* a = byName(host.adapters, e.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->kind, e.kind);
        EXPECT_EQ(a->typeCode, e.typeCode);
        EXPECT_EQ(a->uid, e.uid);
        EXPECT_EQ(a->driverName, e.driver);
        EXPECT_EQ(a->driverVersion, e.driverVersion);
        // `pci` is optional, so it is checked before its fields are read. Every adapter here
        // expects slot 0.
        ASSERT_TRUE(a->pci);
        EXPECT_EQ(a->pci->vendor, e.pciVendor);
        EXPECT_EQ(a->pci->bus, e.bus);
        EXPECT_EQ(a->pci->slot, 0);
        EXPECT_EQ(a->pci->function, e.function);
    }
}

// The results of `byName` are dereferenced directly. The Adapters test is what shows that host1
// and host3 exist.
TEST_F(LinuxLab, FibreChannelAttributesOfBothDrivers) {
    const auto& qla = byName(host.adapters, "host1")->attrs;
    EXPECT_EQ(qla.nodeName, "20:00:00:24:ff:5a:3b:10");
    EXPECT_EQ(qla.portName, "21:00:00:24:ff:5a:3b:10");
    EXPECT_EQ(qla.portFcId, "0x0a0b00");
    EXPECT_EQ(qla.portSpeed, 8u);
    // `supportedSpeeds` is a fixed array of eight entries. The speeds the port reports, 2, 4 and
    // 8, fill the front, and the rest stay zero.
    EXPECT_EQ(qla.supportedSpeeds, (std::array<uint32_t, 8>{2, 4, 8, 0, 0, 0, 0, 0}));
    EXPECT_EQ(qla.fabricName, "10:00:00:05:1e:5c:3a:01");
    EXPECT_EQ(qla.maxFrameSize, 2048u);
    EXPECT_EQ(qla.portType, "NPort (fabric via point-to-point)");
    EXPECT_EQ(qla.portState, "Online");
    EXPECT_EQ(qla.serialNumber, "RFD1742K12345");
    EXPECT_EQ(qla.model, "QLE2562");
    EXPECT_EQ(qla.firmwareVersion, "8.07.00 (d0d5)");
    EXPECT_EQ(qla.optionRomVersion, "3.43");
    EXPECT_EQ(qla.manufacturer, "QLogic Corp.");
    const auto& lpfc = byName(host.adapters, "host3")->attrs;
    EXPECT_EQ(lpfc.serialNumber, "FC61234567");
    EXPECT_EQ(lpfc.model, "LPe16002B-M6");
    EXPECT_EQ(lpfc.modelDescription, "Emulex LightPulse LPe16002B-M6 PCIe 2-port 16Gb Fibre Channel Adapter");
    EXPECT_EQ(lpfc.firmwareVersion, "12.8.340.8, sli-4:2:c");
    EXPECT_EQ(lpfc.optionRomVersion, "12.8.340.8");
    EXPECT_EQ(lpfc.hardwareVersion, "0000000c");
    EXPECT_EQ(lpfc.portSpeed, 16u);
    // A counter that the tree does not provide is expected to read as `counterNotAvailable`, which
    // is kept apart from a real count. `dumpedFrames` shows that case next to counted frames.
    const auto& stats = byName(host.adapters, "host1")->fcPortStats;
    EXPECT_EQ(stats.txFrames, 1201u);
    EXPECT_EQ(stats.dumpedFrames, S::counterNotAvailable);
    EXPECT_EQ(stats.inputRequests, 88001u);
}

// The FCoE adapter carries Ethernet-side facts the FC adapters lack: the NIC it runs over, its
// VLAN, three MAC addresses and its own link counters.
TEST_F(LinuxLab, FcoeSide) {
    const auto* a = byName(host.adapters, "host4");
    EXPECT_EQ(a->attrs.hynicName, "eth2");
    EXPECT_EQ(a->attrs.vlanId, 100u);
    EXPECT_EQ(a->attrs.fcfMacAddress, "00:05:73:aa:bb:cc");
    EXPECT_EQ(a->attrs.enodeMacAddress, "00:1b:21:aa:bb:c0");
    EXPECT_EQ(a->attrs.vnPortMacAddress, "0e:fc:00:0a:0c:01");
    EXPECT_EQ(a->attrs.portSpeed, 10u);
    EXPECT_EQ(a->attrs.maxFrameSize, 2112u);
    EXPECT_EQ(a->fcoePortStats.vlinkFailureCount, 3u);
    EXPECT_EQ(a->fcoePortStats.missDiscAdvCount, 1u);
    EXPECT_EQ(a->fcoePortStats.rxFrames, 2000u);
}

// A LUN behind a device-mapper multipath map takes the map's device node and the nmp config kind.
// Its vendor and model keep their inquiry padding.
TEST_F(LinuxLab, MultipathLunHasFourPathsOverTwoAdapters) {
    const auto* lun = byName(host.luns, multipathLun);
    ASSERT_NE(lun, nullptr);
    EXPECT_FALSE(lun->local);
    EXPECT_EQ(lun->devfsPath, "/dev/mapper/mpatha");
    EXPECT_EQ(lun->configKind, DeviceConfigKind::nmp);
    EXPECT_EQ(lun->vendor, "DGC     ");
    EXPECT_EQ(lun->model, "VRAID           ");
    // Bytes equal blocks times 512: 4294967296 × 512 = 2199023255552.
    EXPECT_EQ(lun->size, 4294967296ull * 512);
    EXPECT_EQ(lun->numberOfBlocks, 4294967296ull);
    // The map's own counters, not its members' sum.
    EXPECT_EQ(lun->scsiStats.readOperations, 26000u);
    // The runtime names are gathered in `host.paths` order. The expected vector is ordered by
    // adapter, then by target, so the reader's ordering is checked as well as the membership.
    std::vector<std::string> paths;
    for (const auto& p : host.paths) {
        if (p.deviceName == multipathLun) paths.push_back(p.runtimeName);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"host1:C0:T0:L0", "host1:C0:T1:L0", "host2:C0:T0:L0", "host2:C0:T1:L0"}));
    // This path is taken from host2, target 1. Its target and adapter identifiers are the FC node
    // and port names in "fc.node:port" form. Its name joins the adapter, the target port name and
    // the LUN name.
    const auto* p = path(host, "host2:C0:T1:L0");
    EXPECT_EQ(p->state, "dead");  // device state "offline"
    EXPECT_EQ(path(host, "host1:C0:T0:L0")->state, "active");
    EXPECT_EQ(p->targetIdentifier, "fc.50060160c8e01c00:5006016188e01c00");
    EXPECT_EQ(p->adapterIdentifier, "fc.20000024ff5a3b11:21000024ff5a3b11");
    EXPECT_EQ(p->name, "host2-5006016188e01c00-" + std::string(multipathLun));
    ASSERT_TRUE(p->transport);
    EXPECT_EQ(p->transport->type, S::PathTransportType::fibreChannel);
    EXPECT_EQ(p->target, 1u);
    // 1280 × 1024 = 1310720 bytes.
    EXPECT_EQ(p->maxIoSize, 1280u * 1024);
    EXPECT_EQ(p->scsiStats.readOperations, 8000u);
    // The expectation is 16 blocks per read operation: 8000 × 16 = 128000.
    EXPECT_EQ(p->scsiStats.blocksRead, 8000u * 16);
    EXPECT_EQ(p->scsiStats.currentQueueDepth, 64u);
    // Adapter counters are those of its paths together.
    EXPECT_EQ(byName(host.adapters, "host1")->scsiStats.readOperations, 5000u + 6000u);
}

// A LUN with no multipath map uses its own SCSI disk node, and its counters are its one path's.
// The local SATA SSD carries SMART data.
TEST_F(LinuxLab, LunsWithoutMapAndLocalDisk) {
    const auto* lun = byName(host.luns, lpfcLun);
    ASSERT_NE(lun, nullptr);
    EXPECT_EQ(lun->devfsPath, "/dev/sdf");
    EXPECT_EQ(lun->configKind, DeviceConfigKind::none);
    EXPECT_EQ(lun->scsiStats.readOperations, 3300u);  // its one path's
    const auto* disk = byName(host.luns, ssd);
    ASSERT_NE(disk, nullptr);
    EXPECT_TRUE(disk->local);
    EXPECT_TRUE(disk->ssd);
    EXPECT_EQ(disk->vendor, "ATA     ");
    EXPECT_EQ(disk->deviceType, "Direct-Access");
    ASSERT_TRUE(disk->smart) << "the stand-in smartctl's answer";
    EXPECT_EQ(disk->smart->parameters[S::SmartRecord::poweronHours].value, 21432);
    EXPECT_EQ(disk->smart->parameters[S::SmartRecord::mediaWearoutIndicator].value, 97);
    EXPECT_EQ(disk->smart->parameters[S::SmartRecord::writeSectorsTotCount].value, 48210331);
    // Five LUNs in all. The loop at the end checks that only the SATA disk and the NVMe namespace
    // carry SMART data.
    EXPECT_EQ(host.luns.size(), 5u);
    // An NVMe namespace is named by its EUI, reached through controller nvme0 as LUN 1. Its SMART
    // parameters come from NVMe health data, not from a SCSI disk.
    const auto* nvme = byName(host.luns, "eui.0025385b71b1d2e4");
    ASSERT_NE(nvme, nullptr);
    EXPECT_TRUE(nvme->local);
    EXPECT_TRUE(nvme->ssd);
    EXPECT_EQ(nvme->model, "Samsung SSD 970 EVO Plus 1TB");
    EXPECT_EQ(nvme->revision, "2B2QEXM7");
    EXPECT_EQ(nvme->devfsPath, "/dev/nvme0n1");
    EXPECT_EQ(nvme->scsiStats.readOperations, 40200u);
    ASSERT_TRUE(nvme->smart) << "NVMe health data";
    EXPECT_EQ(nvme->smart->parameters[S::SmartRecord::mediaWearoutIndicator].value, 98);
    EXPECT_EQ(nvme->smart->parameters[S::SmartRecord::writeSectorsTotCount].value, 960000);
    EXPECT_EQ(path(host, "nvme0:C0:T0:L1")->adapterName, "nvme0");
    // `disk` and `nvme` point into `host.luns`, so comparing addresses picks out exactly those two
    // elements.
    for (const auto& l : host.luns) {
        if (&l != disk && &l != nvme) {
            EXPECT_FALSE(l.smart) << l.name;
        }
    }
    // The `transport` optional is dereferenced unchecked, so this line relies on the SAS path
    // having one.
    EXPECT_EQ(path(host, "host0:C0:T0:L0")->transport->type, S::PathTransportType::sas);
}

// Datastores are identified by UUID when there is one. Their extents are found by walking down to
// whole LUNs through partitions, LVM and multipath maps.
TEST_F(LinuxLab, Datastores) {
    ASSERT_EQ(host.datastores.size(), 5u) << "the bind mount of /data is the same filesystem";
    const auto* root = datastore(host, "/");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->id, "3f1c2d4e-5a6b-4c7d-8e9f-0a1b2c3d4e5f");
    EXPECT_EQ(root->type, "ext4");
    EXPECT_EQ(root->blockSize, 4096u);
    EXPECT_EQ(root->totalBlocks, 121965312u);
    // The used count is the total less the second captured figure: 121965312 − 80001234 = 41964078
    // blocks.
    EXPECT_EQ(root->blocksUsed, 121965312u - 80001234u);
    EXPECT_EQ(root->extents, std::vector<std::string>{ssd}) << "through the partition to its disk";
    // The volume name here is the filesystem label with its escaped space decoded, not the mount
    // point.
    const auto* data = datastore(host, "data store");
    ASSERT_NE(data, nullptr) << "the label, unescaped";
    EXPECT_EQ(data->type, "xfs");
    EXPECT_EQ(data->extents, std::vector<std::string>{multipathLun}) << "through LVM and the multipath map";
    const auto* scratch = datastore(host, "/mnt/scratch space");
    ASSERT_NE(scratch, nullptr);
    // Without a UUID, the mount point itself becomes the id.
    EXPECT_EQ(scratch->id, "/mnt/scratch space") << "no UUID: the mount point";
    EXPECT_EQ(scratch->extents, std::vector<std::string>{lpfcLun});
    const auto* images = datastore(host, "/var/lib/libvirt");
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(images->extents, std::vector<std::string>{"eui.0025385b71b1d2e4"});
}

// The lab tree has no virtual-volume module, so the flag is false and no containers are listed.
TEST_F(LinuxLab, NoVirtualVolumeModule) {
    EXPECT_FALSE(host.caskLoaded);
    EXPECT_TRUE(host.caskContainers.empty());
}

// Two of each kind of adapter, and multipath maps whose paths sysfs alone
// cannot describe.
class LinuxPairs : public ::testing::Test {
protected:
    // Same fixture shape as LinuxLab, over the "pairs" tree.
    LinuxRoot root{"pairs"};
    HostModel host = root.read();
};

// Two FCoE ports, each expected to show its own NIC, VLAN, forwarder MAC, ENode MAC and
// link-failure count, so that no values leak from one port into the other.
TEST_F(LinuxPairs, EachFcoePortHasItsOwnForwarder) {
    struct Expected {
        const char* name;
        const char* hynic;
        uint16_t vlan;
        const char* fcfMac;
        const char* enodeMac;
        uint64_t vlinkFailures;
    };
    const Expected expected[] = {
        {"host3", "eth2", 100, "00:05:73:aa:bb:cc", "00:1b:21:aa:bb:c0", 3},
        {"host4", "eth3", 200, "00:05:73:dd:ee:ff", "00:1b:21:aa:bb:c1", 4},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const auto* a = byName(host.adapters, e.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->kind, AdapterKind::fcoe);
        EXPECT_EQ(a->attrs.hynicName, e.hynic);
        EXPECT_EQ(a->attrs.vlanId, e.vlan);
        EXPECT_EQ(a->attrs.fcfMacAddress, e.fcfMac);
        EXPECT_EQ(a->attrs.enodeMacAddress, e.enodeMac);
        EXPECT_EQ(a->fcoePortStats.vlinkFailureCount, e.vlinkFailures);
    }
}

TEST_F(LinuxPairs, TwoNvmeControllers) {
    // `std::pair{"nvme0", ...}` deduces `pair<const char*, const char*>`, and the second braced
    // element converts to that type. `controller` is a `const char*`, so building the runtime name
    // needs `std::string(controller)`.
    for (const auto& [controller, lun] : {std::pair{"nvme0", "eui.0025385b71b1d2e5"}, {"nvme1", "eui.0025385b71b1d2e6"}}) {
        SCOPED_TRACE(controller);
        ASSERT_NE(byName(host.adapters, controller), nullptr);
        const auto* p = path(host, std::string(controller) + ":C0:T0:L1");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->deviceName, lun);
        EXPECT_EQ(p->adapterName, controller);
    }
    // Six adapters in the "pairs" tree; the two NVMe controllers are among them.
    EXPECT_EQ(host.adapters.size(), 6u);
}

// The device-mapper's view of a map's paths: a path it has failed is dead
// though its SCSI device runs; a map without that view keeps sysfs' states.
TEST_F(LinuxPairs, PathStatesFollowTheMapAndTheDevice) {
    // Each row gives a runtime name and the path state the reader should report; the trailing
    // comments give the source of each state.
    struct Expected {
        const char* runtimeName;
        const char* state;
    };
    const Expected expected[] = {
        {"host1:C0:T0:L0", "active"},  // "A" in dm-0's status
        {"host2:C0:T0:L0", "dead"},    // "F" in dm-0's status, device running
        {"host2:C0:T0:L1", "active"},  // dm-1 has no status: the device's state
        {"host1:C0:T0:L2", "dead"},    // device transport-offline
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.runtimeName);
        const auto* p = path(host, e.runtimeName);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->state, e.state);
    }
}

// Map /srv/a's extent is a LUN reached through the map's second slave. /srv/b's extent comes from
// a different map, as the message on the second check explains.
TEST_F(LinuxPairs, DatastoreOnAMapReachedThroughItsSecondSlave) {
    const auto* a = datastore(host, "/srv/a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->extents, std::vector<std::string>{"naa.600a098038304b6c2f5d4e7a31323901"});
    const auto* b = datastore(host, "/srv/b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->extents, std::vector<std::string>{"t10.LIO-ORG block2          d1e2f3a4-b5c6-d7e8-f9a0-b1c20"})
        << "sdd, the first slave, is on an adapter that is gone";
}

// Each field of /sys/block/X/stat (11 12 ... 21 in the tree) lands where it
// belongs, the kernel's milliseconds as microseconds.
TEST_F(LinuxPairs, BlockStatFieldsBecomePathCounters) {
    // The device on host1 target 0 LUN 2 holds the values 11 to 21 in its stat file, so each
    // expected value shows which field it came from.
    const auto* p = path(host, "host1:C0:T0:L2");
    ASSERT_NE(p, nullptr);
    // `member` is a pointer to a `ScsiStats` counter, so one loop can check every field of the
    // table.
    struct Field {
        const char* name;
        uint64_t S::ScsiStats::*member;
        uint64_t expected;
    };
    // Fields 12 and 16 (merges) and field 20 (I/O ticks) have no counter here. Ticks scale by
    // 1000: read ticks 14 → 14000. `totalTime` is read ticks plus write ticks, (14 + 18) × 1000 =
    // 32000. `successfulCommands` is reads plus writes, 11 + 15 = 26.
    const Field fields[] = {
        {"reads completed", &S::ScsiStats::readOperations, 11},
        {"sectors read", &S::ScsiStats::blocksRead, 13},
        {"read ticks", &S::ScsiStats::totalTimeReads, 14000},
        {"writes completed", &S::ScsiStats::writeOperations, 15},
        {"sectors written", &S::ScsiStats::blocksWritten, 17},
        {"write ticks", &S::ScsiStats::totalTimeWrites, 18000},
        {"in flight", &S::ScsiStats::activeCommands, 19},
        {"read and write ticks", &S::ScsiStats::totalTime, 32000},
        {"time in queue", &S::ScsiStats::queueTime, 21000},
        {"reads and writes", &S::ScsiStats::successfulCommands, 26},
    };
    // `p->scsiStats.*f.member` reads the counter that the row names, and the row's label is
    // printed when the values differ.
    for (const auto& f : fields) EXPECT_EQ(p->scsiStats.*f.member, f.expected) << f.name;
}

TEST(LinuxOdd, OddFilesCostOnlyWhatTheyDescribe) {
    // The capture is set up before the read so that the read's warnings are recorded.
    nexa::LogCapture logs;
    LinuxRoot root("odd");
    const HostModel host = root.read();
    EXPECT_EQ(host.hostName, "odd-host");
    // host8's device link dangles: left out with a line; host7 and host9 stay.
    ASSERT_EQ(host.adapters.size(), 2u);
    EXPECT_TRUE(logs.contains(LOG_WARNING, "Linux host: adapter host8 left out: its device is gone"));
    const auto& fc = host.adapters[0];
    EXPECT_EQ(fc.name, "host7");
    EXPECT_EQ(fc.uid, "") << "no port name, no UID";
    EXPECT_EQ(fc.attrs.nodeName, "");
    EXPECT_EQ(fc.attrs.portSpeed, 0u);
    // With no speeds listed, all eight entries stay zero.
    EXPECT_EQ(fc.attrs.supportedSpeeds, (std::array<uint32_t, 8>{}));
    EXPECT_EQ(fc.attrs.fabricName, "");
    EXPECT_EQ(fc.attrs.maxFrameSize, 0u);
    EXPECT_EQ(fc.attrs.portState, "Linkdown");
    // A missing tx counter reads as not available while the rx counter beside it is still read, so
    // one gap does not void the rest.
    EXPECT_EQ(fc.fcPortStats.txFrames, S::counterNotAvailable);
    EXPECT_EQ(fc.fcPortStats.rxFrames, 16u);
    ASSERT_TRUE(fc.pci);
    EXPECT_EQ(fc.pci->vendor, "") << "an id that is no number names nothing";
    EXPECT_EQ(host.adapters[1].typeCode, S::AdapterType::parallelScsi);
    // The disk without a wwid gets a name of its address; the tape has no
    // block device; the device of a missing adapter is left out.
    std::vector<std::string> luns;
    for (const auto& l : host.luns) luns.push_back(l.name);
    // The order is checked too. The address-named disk precedes the LUN that has a wwid.
    EXPECT_EQ(luns, (std::vector<std::string>{"scsi.host9:C0:T0:L0", "naa.60000000000000000000000000000abc"}));
    const auto* qemu = byName(host.luns, "scsi.host9:C0:T0:L0");
    // The LUN has 20971520 sectors of 512 bytes, so its size is 10737418240 bytes. In 4096-byte
    // blocks that is 10737418240 / 4096 = 2621440 blocks, so size and block count are kept in
    // different units.
    EXPECT_EQ(qemu->blockSize, 4096u);
    EXPECT_EQ(qemu->size, 20971520ull * 512);
    EXPECT_EQ(qemu->numberOfBlocks, 20971520ull * 512 / 4096);
    EXPECT_FALSE(qemu->smart);
    const auto* garbage = byName(host.luns, "naa.60000000000000000000000000000abc");
    EXPECT_EQ(garbage->scsiStats.readOperations, 0u) << "an unreadable stat is no counter";
    EXPECT_FALSE(garbage->accessible) << "no state";
    EXPECT_TRUE(logs.contains(LOG_WARNING, "Linux host: SCSI device 42:0:0:0 left out: its adapter is unknown"));
    // Mounts: the malformed line and the unknown device are passed over.
    ASSERT_EQ(host.datastores.size(), 2u);
    EXPECT_EQ(host.datastores[0].extents, std::vector<std::string>{"scsi.host9:C0:T0:L0"});
    // A datastore with no recorded usage keeps a zero block size rather than failing the read.
    EXPECT_EQ(host.datastores[0].blockSize, 0u) << "no usage recorded";
}

// Checks that a counter is read again once `linuxMaxAge` has passed, not fixed at selection time.
// The reader here is chosen through the same setting string that `useHost` parses.
TEST(LinuxHostChoice, CountersAreReadAtRequestTime) {
    LinuxRoot root("lab");
    // `restore` is given an empty HostModel and held until the test ends.
    ScopedHost restore(HostModel{});
    useHost(root.setting());
    // Each call goes through the host interface afresh. The StorageInfo and the Lun are held in
    // unique_ptrs and released before the lambda returns, which the `liveObjects()` check at the
    // end counts on.
    auto readOps = [] {
        auto& host = *HostCtl::HostFactory::GetHost();
        std::unique_ptr<S::StorageInfo> storage(host.GetStorageInfo());
        std::unique_ptr<S::Lun> lun(storage->GetLun(lpfcLun, true));
        S::ScsiStats stats;
        lun->GetStats(stats);
        return stats.readOperations;
    };
    EXPECT_EQ(readOps(), 3300u);
    // This is the stat file of sdf, the block device of `lpfcLun` on host3. Writing 3301 as its
    // first field changes only reads completed.
    const auto stat = root.folder() / "sys/devices/pci0000:00/0000:00:02.2/0000:05:00.0/host3/rport-3:0-0/target3:0:0/3:0:0:1/block/sdf/stat";
    std::ofstream(stat) << "3301 0 0 0 0 0 0 0 0 0 0\n";
    // Waiting past `linuxMaxAge` lets a value read earlier expire. Without the extra 100 ms a held
    // reading of 3300 could still be returned.
    std::this_thread::sleep_for(linuxMaxAge + std::chrono::milliseconds(100));
    EXPECT_EQ(readOps(), 3301u);
    // Every object handed out through the interface has been released by now.
    EXPECT_EQ(liveObjects(), 0);
}

// A request reads the sources its answer needs, each once per read of the
// machine: adapters, LUNs and paths never the filesystems, smartctl's answers,
// the network or libvirt.
TEST(LinuxLateParts, EachSourceIsReadWhenARequestFirstNeedsIt) {
    LinuxRoot root("lab");
    // The observer and `newlyAsked` take the same lock, so an append never interleaves with a
    // scan-and-clear.
    std::mutex mutex;
    std::vector<std::string> asked;
    nexa::linuxhost::ReadOptions options;
    options.root = root.folder().string();
    options.libvirtUri = nexa::test::libvirtTestUri("lab");
    // With `lateParts` set, the parts named in the comment above the test are read only when a
    // request first needs them.
    options.lateParts = true;
    options.observer = [&](nexa::linuxhost::SystemRoot::Access, std::string_view path) {
        const std::lock_guard lock(mutex);
        asked.emplace_back(path);
    };
    int domainReads = 0;
    // The hook counts libvirt domain listings, which the observer's file paths do not show.
    nexa::linuxhost::setDomainsListedHook([&] { ++domainReads; });
    // Paths asked since the last call that begin with one of `prefixes`.
    auto newlyAsked = [&](std::initializer_list<std::string_view> prefixes) {
        const std::lock_guard lock(mutex);
        std::vector<std::string> found;
        for (const auto& path : asked) {
            for (auto prefix : prefixes)
                if (path.rfind(prefix, 0) == 0) found.push_back(path);
        }
        // Each call clears every recorded path, matched or not, so the next call sees only what
        // was asked after this one.
        asked.clear();
        return found;
    };
    // These are the sources that must stay unread until a request needs them: mount table, SMART
    // answers, filesystem usage, routing table and the /dev/disk links.
    const std::initializer_list<std::string_view> lateSources{"/proc/self/mountinfo", "/nexa-capture/smartctl",
                                                              "/nexa-statvfs", "/proc/net/route", "/dev/disk"};
    {
        // The braces bound the host's lifetime, so everything it made is gone before
        // `liveObjects()` is checked at the end.
        ScopedHost host(nexa::linuxhost::readHost(options));
        auto storage = own(HostCtl::HostFactory::GetHost()->GetStorageInfo());
        EXPECT_FALSE(own(storage->GetFibreChannelAdapters()).empty());
        EXPECT_FALSE(own(storage->GetLuns(true, false)).empty());
        EXPECT_FALSE(own(storage->GetPaths()).empty());
        // Listing adapters, LUNs and paths touched none of the late sources, and no domains were
        // listed.
        EXPECT_THAT(newlyAsked(lateSources), ::testing::IsEmpty());
        EXPECT_EQ(domainReads, 0);

        // Asking one disk's SMART data reads the answers for both the SATA disk and the NVMe
        // namespace, and nothing else from the late sources.
        std::unique_ptr<S::Lun> disk(storage->GetLun(ssd, true));
        ASSERT_NE(disk, nullptr);
        EXPECT_EQ(disk->GetSmartData().parameters[S::SmartRecord::poweronHours].value, 21432);
        EXPECT_THAT(newlyAsked(lateSources), ::testing::UnorderedElementsAre("/nexa-capture/smartctl/sda.json",
                                                                             "/nexa-capture/smartctl/nvme0n1.json"));

        // Only the mount table is asked for here. Any other late source read in this step would be
        // cleared unchecked, since the prefix list names only mountinfo.
        EXPECT_EQ(own(storage->GetDatastores("")).size(), 5u);
        EXPECT_THAT(newlyAsked({"/proc/self/mountinfo"}), ::testing::ElementsAre("/proc/self/mountinfo"));
        EXPECT_EQ(domainReads, 0);

        // Asking for virtual machines lists the domains exactly once.
        EXPECT_FALSE(own(own(HostCtl::HostFactory::GetHost()->GetResourceInfo())->GetVirtualMachines()).empty());
        EXPECT_EQ(domainReads, 1);
        // Each part once per read: asked again, nothing is read again.
        EXPECT_EQ(own(storage->GetDatastores("")).size(), 5u);
        EXPECT_FALSE(own(own(HostCtl::HostFactory::GetHost()->GetResourceInfo())->GetVirtualMachines()).empty());
        EXPECT_EQ(domainReads, 1);
        // The second round of requests reads none of the late sources, and `domainReads` stays at
        // 1.
        EXPECT_THAT(newlyAsked(lateSources), ::testing::IsEmpty());
    }
    // The hook captures the local `domainReads` by reference. Clearing it here keeps later tests
    // from calling into a finished scope.
    nexa::linuxhost::setDomainsListedHook({});
    EXPECT_EQ(liveObjects(), 0);
}

// Read late or at once, the machine answers the same.
TEST(LinuxLateParts, AnswerAsTheWholeRead) {
    // Compares two reads of the same tree as JSON text: one read whole, and one read with late
    // parts and then completed with `whole()`.
    LinuxRoot root("lab");
    nexa::linuxhost::ReadOptions options;
    options.root = root.folder().string();
    options.libvirtUri = nexa::test::libvirtTestUri("lab");
    // libvirt's test driver counts anew on each read.
    auto text = [](HostModel host) {
        for (auto& record : host.deviceWorlds) record.readCommands = record.writeCommands = 0;
        return nexa::sim::writeHostJson(host);
    };
    const HostModel whole = nexa::linuxhost::readHost(options);
    options.lateParts = true;
    // `whole()` fills in every late part before the comparison.
    const HostModel late = nexa::linuxhost::readHost(options).whole();
    EXPECT_EQ(text(late), text(whole));
    // These checks keep the comparison meaningful. If both reads had lost their VMs, device
    // worlds, datastores or SMART data, the JSON texts would still match.
    EXPECT_FALSE(whole.vms.empty());
    EXPECT_FALSE(whole.deviceWorlds.empty());
    EXPECT_FALSE(whole.datastores.empty());
    EXPECT_TRUE(byName(whole.luns, ssd)->smart);
}

// A "linux:" setting needs an existing folder; a missing folder or an empty one throws
// `invalid_argument`. A path to a missing JSON host file may throw any `std::exception`.
TEST(LinuxHostChoice, SettingsThatCannotBeUsed) {
    EXPECT_THROW(useHost("linux:/nonexistent/folder"), std::invalid_argument);
    EXPECT_THROW(useHost("linux:"), std::invalid_argument);
    EXPECT_THROW(useHost("/nonexistent/host.json"), std::exception);
}

// Reads this machine itself with SMART reading turned off, so no smartctl is needed. The only
// check is that a non-empty host name comes back.
TEST(LinuxHostChoice, TheLiveSystemReadsWithoutFailing) {
    nexa::linuxhost::ReadOptions options;
    options.readSmart = false;
    const HostModel host = nexa::linuxhost::readHost(options);
    EXPECT_FALSE(host.hostName.empty());
}

// ---- a captured root stays closed ----

namespace fs = std::filesystem;

// Relative to the root, with no leading slash, so `root / sdaDevice` stays inside the tree. This
// is SCSI device 0:0:0:0, the SATA SSD.
constexpr const char* sdaDevice =
    "sys/devices/pci0000:00/0000:00:01.0/0000:02:00.0/host0/port-0:0/end_device-0:0/target0:0:0/0:0:0:0";

// A folder beside a laid-out root, outside it, gone with the test.
class Outside {
public:
    // The folder takes the root's own name plus "_outside", so it lies beside the tree. Anything
    // left from an earlier run is removed first.
    explicit Outside(const LinuxRoot& root) : folder_(root.folder().string() + "_outside") {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    ~Outside() {
        // The error_code overload of `remove_all` keeps the destructor from throwing.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // Copying is deleted, so only one object ever removes the folder.
    Outside(const Outside&) = delete;
    Outside& operator=(const Outside&) = delete;
    const fs::path& folder() const { return folder_; }

private:
    fs::path folder_;
};

// Replaces `link` with a relative link to `target`, climbing out of the root with "..".
void linkTo(const fs::path& link, const fs::path& target) {
    // `remove_all` clears whatever is at `link`, whether file, folder or link, before the new link
    // is made.
    fs::remove_all(link);
    // A relative target made from the link's own folder, so following it climbs out through "..".
    // Absolute links are exercised separately.
    fs::create_symlink(target.lexically_relative(link.parent_path()), link);
}

// Creates any missing parent folders, then truncates the file. Binary mode writes the text
// unchanged.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Each case bends one part of a fresh lab tree so that it leads outside, then checks that the
// reader gets nothing from outside.
TEST(LinuxCapturedRoot, LinksLeavingTheRootGiveNothing) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& root, const fs::path& outside)> arrange;
        std::function<void(const HostModel&)> check;
    };
    const Case cases[] = {
        {"an attribute linked above the root",
         [](const fs::path& root, const fs::path& outside) {
             // `rev` now leads to a file outside the root, so the disk's revision must come back
             // empty rather than "OUTSIDE-SECRET".
             write(outside / "secret", "OUTSIDE-SECRET\n");
             linkTo(root / sdaDevice / "rev", outside / "secret");
         },
         [](const HostModel& host) {
             const auto* disk = byName(host.luns, ssd);
             ASSERT_NE(disk, nullptr);
             EXPECT_EQ(disk->revision, "");
         }},
        {"an attribute linked to an absolute path, which counts from the root",
         [](const fs::path& root, const fs::path&) {
             // `model` becomes an absolute link. It must be resolved within the tree, where no
             // /etc/os-release exists. `rev` becomes an absolute link to a file the tree does
             // have.
             fs::remove(root / sdaDevice / "model");
             fs::create_symlink("/etc/os-release", root / sdaDevice / "model");
             write(root / "captured-rev", "ROOTED\n");
             fs::remove(root / sdaDevice / "rev");
             fs::create_symlink("/captured-rev", root / sdaDevice / "rev");
         },
         [](const HostModel& host) {
             const auto* disk = byName(host.luns, ssd);
             ASSERT_NE(disk, nullptr);
             EXPECT_EQ(disk->model, "") << "the tree has no /etc/os-release; this machine's is not read";
             // With the model empty, the display name is built from the vendor and the LUN name.
             EXPECT_EQ(disk->displayName, "ATA  (" + std::string(ssd) + ")");
             EXPECT_EQ(disk->revision, "ROOTED") << "the tree's own file";
         }},
        {"a device folder linked out of the root",
         [](const fs::path& root, const fs::path& outside) {
             // The whole SCSI device folder moves out and is linked back. Both the LUN and its
             // path must vanish, not just some attributes.
             fs::rename(root / sdaDevice, outside / "0:0:0:0");
             linkTo(root / sdaDevice, outside / "0:0:0:0");
         },
         [](const HostModel& host) {
             EXPECT_EQ(byName(host.luns, ssd), nullptr);
             EXPECT_EQ(path(host, "host0:C0:T0:L0"), nullptr);
         }},
        {"a class link leaving the root",
         [](const fs::path& root, const fs::path& outside) {
             // A look-alike adapter outside whose device link leads back in.
             write(outside / "host0/proc_name", "outside\n");
             // An absolute link back into the tree, so the look-alike outside does reach the real
             // adapter. It must still be left out, because its class entry leaves the root.
             const fs::path device = root / "sys/devices/pci0000:00/0000:00:01.0/0000:02:00.0/host0";
             fs::create_symlink(device, outside / "host0/device");
             linkTo(root / "sys/class/scsi_host/host0", outside / "host0");
         },
         [](const HostModel& host) { EXPECT_EQ(byName(host.adapters, "host0"), nullptr); }},
        {"the SMART answer linked out of the root",
         [](const fs::path& root, const fs::path& outside) {
             // The captured smartctl answer is moved out and linked back, so the SSD must end up
             // without SMART data.
             const fs::path answer = root / "nexa-capture/smartctl/sda.json";
             fs::rename(answer, outside / "sda.json");
             linkTo(answer, outside / "sda.json");
         },
         [](const HostModel& host) {
             const auto* disk = byName(host.luns, ssd);
             ASSERT_NE(disk, nullptr);
             EXPECT_FALSE(disk->smart);
         }},
    };
    // Without this file on the machine, the absolute-link case would pass even if the link were
    // followed outside the tree.
    ASSERT_TRUE(fs::exists("/etc/os-release")) << "the case of an absolute link needs a file this machine has";
    // `outside` is declared after `root`, so it is destroyed first. Each case starts from a fresh
    // tree.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinuxRoot root("lab");
        Outside outside(root);
        c.arrange(root.folder(), outside.folder());
        c.check(root.read());
    }
}

// Sets an environment variable for a scope.
class ScopedSetting {
public:
    // The old value is saved only if the variable was set. The destructor then restores it, or
    // unsets it if there was none.
    ScopedSetting(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedSetting() {
        if (saved_) ::setenv(name_, saved_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the string literal used below
    // does.
    const char* name_;
    std::optional<std::string> saved_;
};

// Reads the whole file into a string. An empty file, or one that cannot be opened, gives "".
std::string contents(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LinuxCapturedRoot, SmartDataComesFromTheTreeAndSmartctlNeverRuns) {
    LinuxRoot root("lab");
    Outside outside(root);
    // A copy of the stand-in records its runs in the file beside it.
    const fs::path standIn = outside.folder() / "smartctl";
    // A copy in the outside folder, so the runs it records land in a file the test controls.
    fs::copy_file(std::string(NEXA_SOURCE_DIR) + "/tests/linux/standin/smartctl", standIn);
    const fs::path runs = outside.folder() / "smartctl.runs";
    // Creates the runs file empty, or empties it.
    const auto recordRuns = [&] { std::ofstream{runs}; };
    recordRuns();
    // NEXA_SMARTCTL points the reader at the copy for this scope.
    const ScopedSetting program("NEXA_SMARTCTL", standIn.string());
    // The stand-in does record a run.
    std::string why;
    // A direct run must record its arguments. That shows an empty runs file later means no run
    // happened, rather than a copy that records nothing.
    ASSERT_TRUE(nexa::linuxhost::runSmartctl("/dev/sda", std::chrono::seconds(10), why)) << why;
    ASSERT_EQ(contents(runs), "--json -a -n standby /dev/sda\n");
    // The runs file is emptied again before the reads under test.
    fs::remove(runs);
    recordRuns();

    // Both SMART results come from the tree's captured answers while the runs file stays empty.
    HostModel host = root.read();
    const auto* disk = byName(host.luns, ssd);
    ASSERT_NE(disk, nullptr);
    ASSERT_TRUE(disk->smart);
    EXPECT_EQ(disk->smart->parameters[S::SmartRecord::poweronHours].value, 21432);
    const auto* nvme = byName(host.luns, "eui.0025385b71b1d2e4");
    ASSERT_NE(nvme, nullptr);
    ASSERT_TRUE(nvme->smart);
    EXPECT_EQ(nvme->smart->parameters[S::SmartRecord::mediaWearoutIndicator].value, 98);

    // No answer in the tree: no SMART data and a line, and still no run.
    fs::remove(root.folder() / "nexa-capture/smartctl/sda.json");
    // Clears any answers kept from the earlier read, so that this read sees the removed file.
    nexa::linuxhost::forgetSmartAnswers();
    // The capture starts after the first read, so only the second read's lines are seen.
    nexa::LogCapture logs;
    host = root.read();
    EXPECT_FALSE(byName(host.luns, ssd)->smart);
    EXPECT_TRUE(logs.contains(LOG_INFO, "No SMART data for /dev/sda: no captured answer /nexa-capture/smartctl/sda.json"));
    // Even with no captured answer, smartctl is not run.
    EXPECT_EQ(contents(runs), "");
}

// The first read shows the tree's pci.ids naming the QLogic device. Once that file is removed,
// every adapter keeps its PCI data but has empty vendor and model names.
TEST(LinuxCapturedRoot, PciNamesComeFromTheTreesDatabaseOnly) {
    LinuxRoot root("lab");
    EXPECT_EQ(byName(root.read().adapters, "host1")->pci->model, "ISP2532-based 8Gb Fibre Channel to PCI Express HBA");
    fs::remove(root.folder() / "usr/share/misc/pci.ids");
    const HostModel host = root.read();
    for (const auto& a : host.adapters) {
        ASSERT_TRUE(a.pci) << a.name;
        EXPECT_EQ(a.pci->vendor, "") << a.name << ": not this machine's database";
        EXPECT_EQ(a.pci->model, "") << a.name;
    }
}

TEST(PciDatabase, NamesOfAnIdPair) {
    // Tab depth gives each line's role: none for a vendor, one tab for a device, two tabs for a
    // subsystem. A "C" line starts the class section, and a line whose id is not hexadecimal is
    // passed over.
    const std::string database =
        "# comment\n"
        "1077  QLogic Corp.\n"
        "\t2031  ISP8324-based 16Gb Fibre Channel to PCI Express Adapter\n"
        "\t\t1077 0241  QLE2672 Dual Port 16Gb Fibre Channel to PCIe Adapter\n"
        "\t2532  ISP2532-based 8Gb Fibre Channel to PCI Express HBA\n"
        "zz77  not an id line\n"
        "8086  Intel Corporation\n"
        "\t0241  a device of another vendor\n"
        "C 01  Mass storage controller\n"
        "\t10fb  a subclass, no device\n";
    struct Case {
        uint16_t vendor, device;
        const char* vendorName;
        const char* deviceName;
    };
    // The subsystem line's "1077 0241" must not name device 0241 of vendor 0x1077. The "10fb" line
    // follows the class header, so it does not belong to Intel. An unknown device keeps its
    // vendor's name, and an unknown vendor gives both names empty.
    const Case cases[] = {
        {0x1077, 0x2532, "QLogic Corp.", "ISP2532-based 8Gb Fibre Channel to PCI Express HBA"},
        {0x1077, 0x0241, "QLogic Corp.", ""},  // a subsystem line names no device
        {0x1077, 0x9999, "QLogic Corp.", ""},
        {0x8086, 0x0241, "Intel Corporation", "a device of another vendor"},
        {0x8086, 0x10fb, "Intel Corporation", ""},  // below the classes
        {0x1000, 0x0097, "", ""},
    };
    for (const auto& c : cases) {
        // `to_string` gives decimal, so the trace for the first case reads "4215:9522" (0x1077,
        // 0x2532).
        SCOPED_TRACE(std::to_string(c.vendor) + ":" + std::to_string(c.device));
        const auto names = nexa::linuxhost::pciNamesIn(database, c.vendor, c.device);
        EXPECT_EQ(names.vendor, c.vendorName);
        EXPECT_EQ(names.device, c.deviceName);
    }
}

TEST(LinuxCapturedRoot, LostValuesAreToldOncePerObject) {
    // 300 bytes is over the 256-byte limit, so model and rev are cut.
    const std::string longText(300, 'x');
    struct Case {
        const char* what;
        std::function<void(const fs::path& root)> arrange;
        const char* object;  // the warning's start
        const char* warning;
        // A root process can read a mode-000 file, so that case cannot hold when run as root.
        bool asRoot;  // whether the case holds when run as root
    };
    const Case cases[] = {
        {"inquiry texts over 256 bytes and a folder where an attribute belongs",
         [&](const fs::path& root) {
             write(root / sdaDevice / "model", longText + "\n");
             write(root / sdaDevice / "rev", longText + "\n");
             fs::remove(root / sdaDevice / "vendor");
             fs::create_directory(root / sdaDevice / "vendor");
         },
         "Linux host: SCSI device 0:0:0:0: ",
         "Linux host: SCSI device 0:0:0:0: vendor unreadable, model cut at 256 bytes, rev cut at 256 bytes", true},
        {"an FC counter that is a folder",
         [&](const fs::path& root) {
             const fs::path counter = root / "sys/class/fc_host/host1/statistics/tx_frames";
             fs::remove(counter);
             fs::create_directory(counter);
         },
         "Linux host: adapter host1: ", "Linux host: adapter host1: tx_frames unreadable", true},
        {"an attribute of mode 000",
         [&](const fs::path& root) { fs::permissions(root / sdaDevice / "state", fs::perms::none); },
         "Linux host: SCSI device 0:0:0:0: ", "Linux host: SCSI device 0:0:0:0: state unreadable", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Under effective uid 0 the mode-000 case is skipped with a printed note.
        if (!c.asRoot && ::geteuid() == 0) {
            std::cout << "not run as root, which reads a file of mode 000: " << c.what << "\n";
            continue;
        }
        LinuxRoot root("lab");
        c.arrange(root.folder());
        nexa::LogCapture logs;
        const HostModel host = root.read();
        std::size_t lines = 0;
        // Counts the warning lines that begin with the object's prefix. All of one object's losses
        // must share a single line, so exactly one is expected.
        for (const auto& text : logs.texts(LOG_WARNING)) lines += text.rfind(c.object, 0) == 0;
        EXPECT_EQ(lines, 1u);
        EXPECT_TRUE(logs.contains(LOG_WARNING, c.warning));
    }
}

// A folder handle reads names below its folder, and a link in it leads
// where the same whole path leads from the root: inside the root only.
TEST(LinuxCapturedRoot, FolderHandleReadsAsTheRootDoes) {
    LinuxRoot root("lab");
    Outside outside(root);
    const fs::path top = root.folder();
    // The vendor file holds padding and a newline, which `attribute` is expected to drop ("ACME").
    write(top / "sys/devices/dev0/vendor", "ACME    \n");
    write(top / "sys/devices/dev0/queue/rotational", "1\n");
    write(top / "sys/devices/dev0/big", std::string(5000, 'x'));
    write(top / "sys/devices/secret", "BESIDE\n");
    write(outside.folder() / "secret", "OUTSIDE\n");
    // Three links from dev0: "beside" stays in the root, "absolute" is absolute, and "out" leaves
    // the root. The tree's sys/dev0 links to devices/dev0, so the folder below is opened through a
    // link.
    fs::create_symlink("../secret", top / "sys/devices/dev0/beside");
    fs::create_symlink("/sys/devices/secret", top / "sys/devices/dev0/absolute");
    linkTo(top / "sys/devices/dev0/out", outside.folder() / "secret");
    fs::create_symlink("devices/dev0", top / "sys/dev0");

    nexa::linuxhost::SystemRoot system(top.string());
    std::vector<std::string> asked;
    // Records each path the root is asked for.
    system.observe([&](nexa::linuxhost::SystemRoot::Access, std::string_view p) { asked.emplace_back(p); });
    const auto folder = system.folder("/sys/dev0");
    ASSERT_TRUE(folder);
    struct Case {
        const char* name;
        std::optional<std::string> value;
        bool plain;  // read as the same whole path from the root gives the same
    };
    // Plain cases must give the same value when read as the whole path from the root. The others
    // are not plain names below the folder, so the folder handle refuses them.
    const Case cases[] = {
        {"vendor", "ACME", true},
        {"queue/rotational", "1", true},
        {"beside", "BESIDE", true},    // leaves the folder, stays in the root
        {"absolute", "BESIDE", true},  // counts from the root
        {"out", std::nullopt, true},   // leaves the root
        {"missing", std::nullopt, true},
        // Not names below the folder, whatever they would be from the root.
        {"../secret", std::nullopt, false},
        {"/sys/devices/secret", std::nullopt, false},
        {"./vendor", std::nullopt, false},
        {"queue//rotational", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(folder.attribute(c.name), c.value);
        if (c.plain) {
            EXPECT_EQ(system.attribute(std::string("/sys/dev0/") + c.name), c.value) << "as the root reads it";
        }
    }
    // `Lost` is an output parameter that reports whether a read lost nothing, was cut, or was
    // unreadable.
    nexa::linuxhost::SystemRoot::Lost lost{};
    // A limit equal to the file's 5000 bytes loses nothing; a limit of 4999 returns 4999 bytes
    // marked as cut.
    EXPECT_EQ(folder.read("big", 5000, &lost)->size(), 5000u);
    EXPECT_EQ(lost, nexa::linuxhost::SystemRoot::Lost::nothing) << "the whole file fits";
    EXPECT_EQ(folder.read("big", 4999, &lost)->size(), 4999u);
    EXPECT_EQ(lost, nexa::linuxhost::SystemRoot::Lost::cut);
    // "queue" is a folder, so reading it as a file gives no value.
    EXPECT_FALSE(folder.read("queue", 4096, &lost));
    EXPECT_EQ(lost, nexa::linuxhost::SystemRoot::Lost::unreadable) << "a folder where a file belongs";

    // The listing is sorted and includes the link "out", even though following it gives nothing,
    // as `exists("out")` shows.
    EXPECT_EQ(folder.list(), (std::vector<std::string>{"absolute", "beside", "big", "out", "queue", "vendor"}));
    EXPECT_EQ(folder.list("queue"), std::vector<std::string>{"rotational"});
    EXPECT_TRUE(folder.exists("queue/rotational"));
    EXPECT_FALSE(folder.exists("out"));
    EXPECT_FALSE(folder.folder("..")) << "no folder above it";
    EXPECT_EQ(folder.folder("queue").attribute("rotational"), "1");
    EXPECT_FALSE(system.folder("/sys/dev0/vendor")) << "a file is no folder";

    // The paths are reported as opened, under /sys/dev0, not as the links resolve to under
    // /sys/devices/dev0.
    asked.clear();
    (void)folder.attribute("vendor");
    (void)folder.list("queue");
    (void)folder.exists("big");
    EXPECT_EQ(asked, (std::vector<std::string>{"/sys/dev0/vendor", "/sys/dev0/queue", "/sys/dev0/big"}))
        << "the observer hears whole paths";
}

}  // namespace

namespace {

// ---- disks outside SCSI, native NVMe multipath, md, and a ring of maps ----

class LinuxDisks : public ::testing::Test {
protected:
    // `logs` is declared before `root` and `host`, so the capture already runs while the fixture
    // reads the tree.
    nexa::LogCapture logs;
    LinuxRoot root{"disks"};
    HostModel host = root.read();

    // Runtime names of the paths to `lun`, in `host.paths` order.
    std::vector<std::string> pathsOf(const std::string& lun) const {
        std::vector<std::string> names;
        for (const auto& p : host.paths) {
            if (p.deviceName == lun) names.push_back(p.runtimeName);
        }
        return names;
    }
};

constexpr const char* mmcCid = "150100424a54443452060e9f2a8c0b00";

// Every whole disk, whether virtio, Xen, MMC or NVMe, appears once as a local direct-access LUN
// with one path through an adapter of kind other.
TEST_F(LinuxDisks, EveryWholeDiskOnceAsALocalDisk) {
    struct Expected {
        std::string lun;
        const char* devfs;
        const char* adapter;
        const char* runtimeName;
        uint64_t sectors;
    };
    // Sizes use 512-byte sectors: 41943040 × 512 = 21474836480 bytes. The MMC boot partition is
    // LUN 1 of the same card adapter.
    const Expected expected[] = {
        {"virtio.QM00001", "/dev/vda", "virtio1", "virtio1:C0:T0:L0", 41943040},
        {"virtio.vdb", "/dev/vdb", "virtio2", "virtio2:C0:T0:L0", 2097152},
        {"xen.xvda", "/dev/xvda", "vbd-51712", "vbd-51712:C0:T0:L0", 2097152},
        {std::string("mmc.") + mmcCid, "/dev/mmcblk0", "mmc0", "mmc0:C0:T0:L0", 61071360},
        {std::string("mmc.") + mmcCid + ".boot0", "/dev/mmcblk0boot0", "mmc0", "mmc0:C0:T0:L1", 8192},
        {"eui.00a0b0c0d0e0f001", "/dev/nvme0n1", "nvme0", "nvme0:C0:T0:L1", 209715200},
    };
    std::vector<std::string> names;
    for (const auto& l : host.luns) names.push_back(l.name);
    // On a count mismatch the message prints every LUN name found.
    ASSERT_EQ(host.luns.size(), std::size(expected)) << ::testing::PrintToString(names);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.lun);
        const auto* lun = byName(host.luns, e.lun);
        ASSERT_NE(lun, nullptr);
        EXPECT_TRUE(lun->local);
        EXPECT_EQ(lun->deviceKind, S::Lun::directAccessKind);
        EXPECT_EQ(lun->devfsPath, e.devfs);
        EXPECT_EQ(lun->size, e.sectors * 512);
        const auto* p = path(host, e.runtimeName);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->deviceName, e.lun);
        EXPECT_EQ(p->adapterName, e.adapter);
        const auto* a = byName(host.adapters, e.adapter);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->kind, AdapterKind::other) << "never an FC or FCoE adapter";
    }
}

// Disks outside SCSI get the block-device adapter type and their driver's name. A platform device
// such as the MMC host has no PCI data.
TEST_F(LinuxDisks, AdaptersOfDisksOutsideScsi) {
    const auto* virtio = byName(host.adapters, "virtio1");
    EXPECT_EQ(virtio->typeCode, S::AdapterType::blockDevice);
    EXPECT_EQ(virtio->driverName, "virtio_blk");
    ASSERT_TRUE(virtio->pci);
    EXPECT_EQ(virtio->pci->slot, 4);
    EXPECT_EQ(byName(host.adapters, "vbd-51712")->driverName, "vbd");
    EXPECT_FALSE(byName(host.adapters, "mmc0")->pci) << "a platform device";
    const auto* card = byName(host.luns, std::string("mmc.") + mmcCid);
    EXPECT_EQ(card->model, "BJTD4R");
    EXPECT_EQ(byName(host.luns, "virtio.QM00001")->scsiStats.readOperations, 500u);
    EXPECT_EQ(path(host, "virtio1:C0:T0:L0")->maxIoSize, 1280u * 1024);
}

// One namespace reached through two controllers is listed once, with a path per controller. It
// stays accessible while either controller is live.
TEST_F(LinuxDisks, NativeNvmeMultipathNamespaceOnceWithAPathPerController) {
    const auto* ns = byName(host.luns, "eui.00a0b0c0d0e0f001");
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(ns->model, "Dual Port NVMe");
    EXPECT_EQ(ns->revision, "1.2.3");
    EXPECT_TRUE(ns->accessible) << "one controller is live";
    EXPECT_EQ(ns->scsiStats.readOperations, 320u) << "the namespace's own counters";
    EXPECT_EQ(pathsOf(ns->name), (std::vector<std::string>{"nvme0:C0:T0:L1", "nvme1:C0:T0:L1"}));
    EXPECT_EQ(path(host, "nvme0:C0:T0:L1")->state, "active");
    EXPECT_EQ(path(host, "nvme1:C0:T0:L1")->state, "dead") << "controller state connecting";
    EXPECT_EQ(path(host, "nvme1:C0:T0:L1")->scsiStats.readOperations, 20u) << "its path device's counters";
    // The numbers agree: 300 on nvme0 plus nvme1's 20 gives the namespace's 320.
    EXPECT_EQ(byName(host.adapters, "nvme0")->scsiStats.readOperations, 300u);
}

TEST_F(LinuxDisks, DatastoresLieOnTheDisksBeneathThem) {
    struct Expected {
        const char* mountPoint;
        std::vector<std::string> extents;
    };
    // Index order is checked, so datastores must come in this order. /data spans two disks, listed
    // in this order.
    const Expected expected[] = {
        {"/", {"virtio.QM00001"}},
        {"/boot", {std::string("mmc.") + mmcCid}},
        {"/data", {"virtio.vdb", "xen.xvda"}},
        {"/srv", {"eui.00a0b0c0d0e0f001"}},
    };
    ASSERT_EQ(host.datastores.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].mountPoint);
        EXPECT_EQ(host.datastores[i].volumeName, expected[i].mountPoint);
        EXPECT_EQ(host.datastores[i].extents, expected[i].extents);
    }
}

// A filesystem is left out, with an INFO line, when it has no disk beneath it: a loop device, a
// ring of maps, or a device number with no block device.
TEST_F(LinuxDisks, FilesystemsWithoutADiskBeneathAreLeftOutWithALine) {
    for (const char* line : {"Linux host: the filesystem on /mnt/image left out: no disk beneath loop0",
                             "Linux host: the filesystem on /mnt/ring left out: no disk beneath dm-1",
                             "Linux host: the filesystem on /mnt/gone left out: no block device 8:99"}) {
        EXPECT_TRUE(logs.contains(LOG_INFO, line)) << line;
    }
    // The four maps list one another, so this check also shows that the walk stops rather than
    // looping.
    EXPECT_EQ(datastore(host, "/mnt/ring"), nullptr) << "four maps that list one another: each is looked at once";
}

TEST_F(LinuxDisks, BlockDevicesThatAreNoDisksAreNoLuns) {
    for (const auto& l : host.luns) {
        // A substring test, so "p1" rejects any devfs path containing it, partitions included.
        for (const char* notDisk : {"/dev/loop", "/dev/zram", "/dev/ram", "/dev/nbd", "/dev/dm-", "/dev/md", "p1"}) {
            EXPECT_EQ(l.devfsPath.find(notDisk), std::string::npos) << l.name << " " << l.devfsPath;
        }
        // NVMe path devices such as nvme0c0n1 stand behind a shared namespace and must not become
        // LUNs of their own.
        EXPECT_EQ(l.devfsPath.find("c0n1"), std::string::npos) << "a hidden NVMe path device";
    }
}

}  // namespace
