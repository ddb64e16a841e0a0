// FC host attribute folders captured on real machines by other projects,
// read by the Linux host as if they were this machine's, and held against
// what those projects expect of the same machines.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/LinuxHost.h"
#include "platform/log/Log.h"
#include "platform/registry/Registry.h"
#include "platform/sysinfo/Sysinfo.h"
#include "tests/support/SystemTree.h"

namespace {

namespace fs = std::filesystem;
namespace S = HostCtl::Storage;
using nexa::model::AdapterModel;
using nexa::model::HostModel;

// Captures live beside the source tree, one folder per project; the tests skip when that folder is
// absent.
fs::path captures() { return fs::path(NEXA_SOURCE_DIR) / ".." / "shared" / "real-machines" / "fc_host"; }

// A minimal root around captured fc_host folders: each host gets the SCSI
// host every FC host has (with its device link, without proc_name, as
// captured), below a PCI function of its own.
class CapturedRoot {
public:
    // `driverLink`: the PCI functions have a bound driver, named so.
    CapturedRoot(const fs::path& capture, const std::vector<std::string>& hosts, const std::string& driverLink = "") {
        // The process id plus a per-process counter keeps roots from separate processes, and
        // several roots in one process, in distinct folders.
        folder_ = fs::temp_directory_path() / ("nexa_fc_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++));
        // Clears anything left behind by an earlier run that got the same name.
        fs::remove_all(folder_);
        std::string manifest;
        // Each host gets its own PCI function, numbered from bus 0x10: host4, host5 and host6
        // become 0000:10:00.0, 0000:11:00.0 and 0000:12:00.0.
        int bus = 0x10;
        for (const auto& host : hosts) {
            char pci[32];
            std::snprintf(pci, sizeof pci, "0000:%02x:00.0", bus++);
            const std::string device = "/sys/devices/pci0000:00/0000:00:02.0/" + std::string(pci) + "/" + host;
            // Per host the manifest names the device folder, a SCSI host with its device link but
            // no proc_name, the scsi_host and fc_host class links, the PCI bus entry and an empty
            // fc_host folder.
            manifest += "@ " + device + "\n";
            manifest += "scsi_host/" + host + "/device -> " + device + "\n";
            manifest += "/sys/class/scsi_host/" + host + " -> scsi_host/" + host + "\n";
            manifest += "/sys/class/fc_host/" + host + " -> fc_host/" + host + "\n";
            manifest += "/sys/bus/pci/devices/" + std::string(pci) + " -> ..\n";
            if (!driverLink.empty()) {
                // With a driver name, every PCI function also links to a driver folder of that
                // name.
                manifest += "../driver -> /sys/bus/pci/drivers/" + driverLink + "\n";
                manifest += "/sys/bus/pci/drivers/" + driverLink + "/\n";
            }
            manifest += "fc_host/" + host + "/\n";
        }
        // The module version is written once for all hosts; in the driver case it is the version
        // the adapter is expected to report.
        if (!driverLink.empty()) manifest += "/sys/module/" + driverLink + "/version = 10.02.09.100-k\n";
        nexa::test::writeSystemTree(manifest, folder_);
        // Once the tree exists, each host's captured folder is copied into its empty fc_host
        // folder. Every PCI function is checked, because only the one holding that host has the
        // target path.
        for (const auto& host : hosts) {
            const std::string pciParent = "sys/devices/pci0000:00/0000:00:02.0";
            for (const auto& entry : fs::directory_iterator(folder_ / pciParent)) {
                const fs::path target = entry.path() / host / "fc_host" / host;
                if (fs::exists(target)) fs::copy(capture / host, target, fs::copy_options::recursive);
            }
        }
    }
    ~CapturedRoot() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    CapturedRoot(const CapturedRoot&) = delete;
    CapturedRoot& operator=(const CapturedRoot&) = delete;

    // Reads the tree as this machine's host, with SMART reading turned off.
    HostModel read() const {
        nexa::linuxhost::ReadOptions options;
        options.root = folder_.string();
        options.readSmart = false;
        return nexa::linuxhost::readHost(options);
    }
    // The registry setting that selects this root, for reads that go through useHost.
    std::string setting() const { return "linux:" + folder_.string(); }

private:
    // A function-local static, so every CapturedRoot in the process draws from the same count.
    static int& counter() {
        static int n = 0;
        return n;
    }
    fs::path folder_;
};

// A linear search by name that returns nullptr when the name is absent, so callers assert before
// dereferencing.
const AdapterModel* adapter(const HostModel& host, const std::string& name) {
    for (const auto& a : host.adapters) {
        if (a.name == name) return &a;
    }
    return nullptr;
}

// The project must be a string literal, because it is pasted next to the message literal to form
// one string.
#define NEEDS_CAPTURE(project)                                                                  \
    if (!fs::exists(captures() / project / "fc_host")) {                                         \
        GTEST_SKIP() << "no captures of real FC hosts at ../shared/real-machines/fc_host/" project; \
    }

TEST(RealFcHosts, LibvirtHostsGiveTheirNamesAndStates) {
    NEEDS_CAPTURE("libvirt");
    CapturedRoot root(captures() / "libvirt" / "fc_host", {"host4", "host5", "host6"});
    const HostModel host = root.read();
    ASSERT_EQ(host.adapters.size(), 3u);
    struct Expected {
        const char* name;
        const char* nodeName;
        const char* portName;
        const char* fabricName;
        const char* portState;
    };
    const Expected expected[] = {
        {"host4", "20:00:00:1b:32:89:da:4e", "21:00:00:1b:32:89:da:4e", "", "Linkdown"},
        {"host5", "20:01:00:1b:32:a9:da:4e", "21:01:00:1b:32:a9:da:4e", "20:01:00:0d:ec:98:77:c1", ""},
        {"host6", "20:02:00:1b:32:a9:da:4e", "21:02:00:1b:32:a9:da:4e", "", "Online"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const AdapterModel* a = adapter(host, e.name);
        // The captures have no proc_name, and the adapter must still be read; only its driver name
        // is lost.
        ASSERT_NE(a, nullptr) << "a missing proc_name costs only the driver";
        EXPECT_EQ(a->kind, nexa::model::AdapterKind::fc);
        EXPECT_EQ(a->attrs.nodeName, e.nodeName);
        EXPECT_EQ(a->attrs.portName, e.portName);
        EXPECT_EQ(a->attrs.fabricName, e.fabricName);
        EXPECT_EQ(a->attrs.portState, e.portState);
        EXPECT_EQ(a->driverName, "");
        ASSERT_TRUE(a->pci);
    }
    // The uid is "fc." plus the node name and the port name with colons dropped:
    // 20:01:00:1b:32:a9:da:4e becomes 2001001b32a9da4e.
    EXPECT_EQ(adapter(host, "host5")->uid, "fc.2001001b32a9da4e:2101001b32a9da4e");
}

TEST(RealFcHosts, ProcfsHostsGiveSpeedsAndCountersAsWritten) {
    NEEDS_CAPTURE("prometheus-procfs");
    CapturedRoot root(captures() / "prometheus-procfs" / "fc_host", {"host0", "host1"});
    const HostModel host = root.read();
    ASSERT_EQ(host.adapters.size(), 2u);
    const AdapterModel* a = adapter(host, "host0");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->attrs.portSpeed, 16u);
    // Supported speeds fill eight slots in order, and unused slots are zero.
    EXPECT_EQ(a->attrs.supportedSpeeds, (std::array<uint32_t, 8>{4, 8, 16, 0, 0, 0, 0, 0}));
    EXPECT_EQ(a->attrs.portState, "Online");
    EXPECT_EQ(a->attrs.portType, "Point-To-Point (direct nport connection)");
    EXPECT_EQ(a->attrs.portFcId, "0x000002");
    EXPECT_EQ(a->attrs.nodeSymbolicName, "Emulex SN1100E2P FV12.4.270.3 DV12.4.0.0. HN:gotest. OS:Linux");
    EXPECT_EQ(a->uid, "fc.2000e0071bce95f2:1000e0071bce95f2");

    struct Counters {
        const char* name;
        uint64_t txFrames, rxFrames, errorFrames, dumpedFrames, linkFailures, lossOfSignal, invalidTxWords, invalidCrc;
    };
    // Expected wherever the host gives no value for a counter: host0's dumped frames and host1's
    // error frames.
    constexpr uint64_t none = S::counterNotAvailable;
    const Counters expected[] = {
        {"host0", 0x5, 0x3, 0x0, none, 0x9, 0x11, 0x8, 0x2},
        {"host1", 0x50, 0x30, none, 0x0, 0x90, 0x110, 0x80, 0x20},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const AdapterModel* h = adapter(host, e.name);
        ASSERT_NE(h, nullptr);
        const auto& s = h->fcPortStats;
        EXPECT_EQ(s.txFrames, e.txFrames);
        EXPECT_EQ(s.rxFrames, e.rxFrames);
        EXPECT_EQ(s.errorFrames, e.errorFrames);
        EXPECT_EQ(s.dumpedFrames, e.dumpedFrames);
        EXPECT_EQ(s.linkFailureCount, e.linkFailures);
        EXPECT_EQ(s.lossOfSignalCount, e.lossOfSignal);
        EXPECT_EQ(s.invalidTxWordCount, e.invalidTxWords);
        EXPECT_EQ(s.invalidCrcCount, e.invalidCrc);
    }
}

// Without proc_name the driver bound to the PCI function names it; without
// that as well, the driver information record is an empty one, not a failure.
TEST(RealFcHosts, DriverFromThePciFunctionOrAnEmptyRecord) {
    NEEDS_CAPTURE("libvirt");
    struct Case {
        const char* driverLink;
        const char* driverName;
        const char* driverVersion;
    };
    // Two cases: a driver link named qla2xxx, which should give that name and the module version,
    // and no link, which should give an empty name and version.
    for (const Case c : {Case{"qla2xxx", "qla2xxx", "10.02.09.100-k"}, Case{"", "", ""}}) {
        SCOPED_TRACE(c.driverLink);
        // Collects log lines so the test can check the info message below.
        nexa::LogCapture logs;
        CapturedRoot root(captures() / "libvirt" / "fc_host", {"host5"}, c.driverLink);
        const HostModel host = root.read();
        ASSERT_EQ(host.adapters.size(), 1u);
        EXPECT_EQ(host.adapters[0].driverName, c.driverName);
        EXPECT_EQ(host.adapters[0].driverVersion, c.driverVersion);
        // The info message is logged exactly when no driver name could be found.
        EXPECT_EQ(logs.contains(LOG_INFO, "Linux host: adapter host5 has no driver name: no proc_name and no driver link"),
                  std::string(c.driverName).empty());

        // ScopedHost restores the previous host when the case ends; useHost then points the
        // registry at this root.
        nexa::registry::ScopedHost restore(HostModel{});
        nexa::registry::useHost(root.setting());
        HykCtl::Util::Sysinfo info(2115);
        info.SetInstance(std::string_view(c.driverName));
        // Zero-initialised, so after a read the version at byte 32 ends in a NUL unless the record
        // fills it, and an empty driver leaves an empty string there.
        std::array<char, 737> record{};
        // With an empty driver name as the instance, Get must still not throw.
        EXPECT_NO_THROW(info.Get(record.data(), record.size()));
        EXPECT_EQ(std::string(record.data() + 32), c.driverVersion);
    }
}

}  // namespace
