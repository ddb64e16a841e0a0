// The NVMe source alone: a controller is an adapter with a local disk per
// namespace; its state is each path's; a subsystem's namespace that no
// known controller reaches is left out with a line.

#include <gtest/gtest.h>

#include "platform/linux/BlockStats.h"
#include "platform/linux/Nvme.h"
#include "platform/log/Log.h"
#include "tests/platform/linux/SourceTree.h"

namespace {

using nexa::linuxhost::Reading;
using nexa::test::SourceTree;
namespace S = HostCtl::Storage;

// nvme2, resetting, with two namespaces (one without a wwid), and a
// subsystem whose namespace hangs from a controller that is not there.
constexpr const char* controllerAndOrphan = R"(
@ /sys/devices/pci0000:00/0000:00:1d.0/0000:3f:00.0/nvme/nvme2
/sys/class/nvme/nvme2 -> /sys/devices/pci0000:00/0000:00:1d.0/0000:3f:00.0/nvme/nvme2
model = Fast Disk
firmware_rev = 4.5
state = resetting
nvme2n1/nsid = 1
nvme2n1/wwid = eui.0011223344556677
nvme2n1/size = 4096
nvme2n1/stat = 7 0 56 3 1 0 8 1 0 4 4
nvme2n1/queue/rotational = 0
nvme2n1/nvme2n1p1/partition = 1
nvme2n2/nsid = 2
nvme2n2/size = 4096
@ /sys/devices/virtual/nvme-subsystem/nvme-subsys5
nvme5n1/nsid = 1
nvme5n1/size = 4096
)";

// The tree holds controller nvme2 with namespaces nvme2n1 and nvme2n2, and subsystem nvme-subsys5
// whose namespace nvme5n1 hangs from no controller in the tree, so only nvme2 may become an
// adapter.
TEST(NvmeSource, AControllersNamespacesAreLocalDisksBehindIt) {
    SourceTree tree(controllerAndOrphan);
    Reading reading(tree.options());
    nexa::LogCapture logs;
    nexa::linuxhost::readNvme(reading);
    const auto& host = reading.found.host;
    ASSERT_EQ(host.adapters.size(), 1u);
    EXPECT_EQ(host.adapters[0].name, "nvme2");
    EXPECT_EQ(host.adapters[0].typeCode, S::AdapterType::pcie);
    ASSERT_TRUE(host.adapters[0].pci);
    // The bus is taken from the PCI function the controller sits under, 0000:3f:00.0, giving 0x3f.
    EXPECT_EQ(host.adapters[0].pci->bus, 0x3fu);

    ASSERT_EQ(host.luns.size(), 2u);
    EXPECT_EQ(host.luns[0].name, "eui.0011223344556677");
    // nvme2n2 has no wwid file, so its name is "nvme." followed by its block name instead.
    EXPECT_EQ(host.luns[1].name, "nvme.nvme2n2");
    // The display name is "NVMe", the controller's model file and the LUN name in parentheses.
    EXPECT_EQ(host.luns[0].displayName, "NVMe Fast Disk (eui.0011223344556677)");
    EXPECT_TRUE(host.luns[0].local);
    EXPECT_TRUE(host.luns[0].ssd);
    // The controller's state file reads "resetting", and the namespace has no other controller to
    // be reached through.
    EXPECT_TRUE(host.luns[0].offline) << "its only controller is not live";

    ASSERT_EQ(host.paths.size(), 2u);
    EXPECT_EQ(host.paths[0].runtimeName, "nvme2:C0:T0:L1");
    EXPECT_EQ(host.paths[1].runtimeName, "nvme2:C0:T0:L2");
    // The path takes its state from the controller, so "resetting" shows here as "dead".
    EXPECT_EQ(host.paths[0].state, "dead");
    // Counters are read only on request, from the places discovery recorded; LUN counters are then
    // built from these path counters.
    const auto paths = nexa::linuxhost::readPathCounters(reading, host, reading.found.places.paths);
    const auto luns = nexa::linuxhost::readLunCounters(reading, host, paths);
    // 7 is the first field of nvme2n1/stat, the read operations.
    EXPECT_EQ(luns[0].readOperations, 7u);
    EXPECT_EQ(paths[0].readOperations, 7u) << "the namespace's own counters, as it has one path";
    EXPECT_EQ(reading.found.places.paths[0].nvmeController, "nvme2");
    // The block name leads back to the LUN name, so a later lookup by block finds this LUN.
    EXPECT_EQ(reading.found.lunOfBlock.at("nvme2n1"), "eui.0011223344556677");

    EXPECT_TRUE(logs.contains(LOG_WARNING, "Linux host: NVMe namespace nvme5n1 left out: no known controller reaches it"));
    // The observer records every path the source asks for, so empty lists prove the NVMe read
    // never walks the SCSI classes.
    EXPECT_EQ(tree.asked("/sys/class/scsi_device"), std::vector<std::string>{});
    EXPECT_EQ(tree.asked("/sys/class/scsi_host"), std::vector<std::string>{});
}

TEST(NvmeSource, AControllerReadAloneGivesItsOwnNamespacesOnly) {
    SourceTree tree(controllerAndOrphan);
    Reading reading(tree.options());
    nexa::LogCapture logs;
    nexa::linuxhost::readNvmeController(reading, "nvme2");
    EXPECT_EQ(reading.found.host.luns.size(), 2u);
    // Reading one controller never lists the subsystems, which is why the orphan namespace raises
    // no warning here.
    EXPECT_EQ(tree.asked("/sys/devices/virtual/nvme-subsystem"), std::vector<std::string>{});
    EXPECT_TRUE(logs.texts(LOG_WARNING).empty());

    // A fresh Reading keeps the gone controller's result apart from nvme2's.
    Reading gone(tree.options());
    // nvme7 has no link under /sys/class/nvme, so there is nothing to read.
    nexa::linuxhost::readNvmeController(gone, "nvme7");
    EXPECT_TRUE(gone.found.host.adapters.empty());
    EXPECT_TRUE(logs.contains(LOG_WARNING, "Linux host: NVMe controller nvme7 left out: it is gone"));
}

}  // namespace
