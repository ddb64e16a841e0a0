// A request that names one object (a get-instance, an association from one
// end) reads that object and what its answer needs, through the layout the
// last whole read saw, and answers as the whole read does.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/LayoutWatch.h"
#include "platform/linux/LinuxHost.h"
#include "platform/sim/HostWriter.h"
#include "tests/support/LinuxRoots.h"
#include "tests/support/RealMachines.h"

namespace {

using nexa::linuxhost::ReadOptions;
using nexa::linuxhost::SystemRoot;
using nexa::model::HostModel;
using nexa::model::ObjectKey;
using json = nlohmann::json;
using namespace std::string_literals;

// The entry of `list` ("adapters", "luns", "paths") whose `key` is `name`, as the host file writer writes it.
json entry(const HostModel& host, const char* list, const char* key, const std::string& name) {
    const json all = json::parse(nexa::sim::writeHostJson(host));
    for (const auto& e : all.value(list, json::array())) {
        if (e.value(key, "") == name) return e;
    }
    return nullptr;
}

// Every adapter, LUN and path read alone equals the same object in the
// whole read. The source does not read alone an adapter that is no SCSI
// host.
void expectEveryObjectAsTheWholeRead(const std::string& root) {
    ReadOptions options;
    options.root = root;
    options.readSmart = false;
    auto source = nexa::linuxhost::hostSource(options);
    const auto whole = source->read();
    // The whole machine again, through the layout: the same host.
    EXPECT_EQ(nexa::sim::writeHostJson(*source->read()), nexa::sim::writeHostJson(*whole));
    int readAlone = 0;
    auto check = [&](ObjectKey::Kind kind, const char* list, const char* key, const std::string& name, bool readable) {
        const auto one = source->readObject({kind, name});
        if (!one) {
            EXPECT_FALSE(readable) << name << " was not read alone";
            return;
        }
        ++readAlone;
        const json expected = entry(*whole, list, key, name);
        ASSERT_FALSE(expected.is_null()) << list << " " << name;
        const json got = entry(*one, list, key, name);
        EXPECT_EQ(got.dump(1), expected.dump(1)) << list << " " << name;
    };
    for (const auto& a : whole->adapters) check(ObjectKey::Kind::adapter, "adapters", "name", a.name, a.name.starts_with("host"));
    // Every LUN and path: through SCSI devices, an NVMe controller or
    // subsystem, or a disk's own block device.
    for (const auto& lun : whole->luns) check(ObjectKey::Kind::lun, "luns", "name", lun.name, true);
    for (const auto& p : whole->paths) check(ObjectKey::Kind::path, "paths", "runtimeName", p.runtimeName, true);
    // Every FC and FCoE adapter at once.
    if (const auto fc = source->readObject({ObjectKey::Kind::fcAdapters, {}})) {
        std::size_t count = 0;
        for (const auto& a : whole->adapters) {
            if (a.kind == nexa::model::AdapterKind::other) continue;
            ++count;
            EXPECT_EQ(entry(*fc, "adapters", "name", a.name).dump(1), entry(*whole, "adapters", "name", a.name).dump(1));
        }
        EXPECT_EQ(fc->adapters.size(), count);
        EXPECT_TRUE(fc->luns.empty() && fc->paths.empty());
    } else {
        ADD_FAILURE() << "the FC adapters were not read alone";
    }
    // Every datastore at once, with the LUNs beneath them.
    const json all = json::parse(nexa::sim::writeHostJson(*whole));
    if (const auto stores = source->readObject({ObjectKey::Kind::datastores, {}})) {
        EXPECT_EQ(json::parse(nexa::sim::writeHostJson(*stores)).value("datastores", json::array()).dump(1),
                  all.value("datastores", json::array()).dump(1));
        std::set<std::string> beneath;
        for (const auto& store : whole->datastores) beneath.insert(store.extents.begin(), store.extents.end());
        EXPECT_EQ(stores->luns.size(), beneath.size());
        for (const auto& lun : stores->luns) {
            EXPECT_TRUE(beneath.count(lun.name)) << lun.name;
            EXPECT_EQ(entry(*stores, "luns", "name", lun.name).dump(1), entry(*whole, "luns", "name", lun.name).dump(1));
        }
    } else {
        ADD_FAILURE() << "the datastores were not read alone";
    }
    if (std::any_of(whole->adapters.begin(), whole->adapters.end(), [](const auto& a) { return a.name.starts_with("host"); })) {
        EXPECT_GT(readAlone, 0) << "nothing was read alone";
    }
}

class OneObjectOnTree : public ::testing::TestWithParam<std::string> {};

TEST_P(OneObjectOnTree, AnswersAsTheWholeRead) {
    const nexa::test::LinuxRoot root(GetParam());
    expectEveryObjectAsTheWholeRead(root.folder().string());
}

INSTANTIATE_TEST_SUITE_P(Trees, OneObjectOnTree, ::testing::Values("lab", "pairs", "disks", "odd"));

class OneObjectOnRealMachine : public ::testing::TestWithParam<std::string> {};

TEST_P(OneObjectOnRealMachine, AnswersAsTheWholeRead) {
    const auto archive = nexa::test::realMachinesFolder() / "lsblk" / (GetParam() + ".tar.xz");
    if (!std::filesystem::exists(archive)) GTEST_SKIP() << "no lsblk dump " << GetParam() << " beside the repository";
    const nexa::test::UnpackedDump dump(archive);
    expectEveryObjectAsTheWholeRead(dump.root().string());
}

INSTANTIATE_TEST_SUITE_P(RealMachines, OneObjectOnRealMachine,
                         ::testing::ValuesIn(nexa::test::lsblkDumps()), nexa::test::dumpCaseName);

// The paths a read asks the root for, by a source watching them.
struct CountingSource {
    explicit CountingSource(const std::string& root) {
        ReadOptions options;
        options.root = root;
        options.readSmart = false;
        options.lateParts = true;
        options.observer = [this](SystemRoot::Access access, std::string_view path) {
            const std::lock_guard lock(mutex);
            asked.emplace_back(access, std::string(path));
        };
        source = nexa::linuxhost::hostSource(options);
    }
    std::vector<std::pair<SystemRoot::Access, std::string>> take() {
        const std::lock_guard lock(mutex);
        return std::exchange(asked, {});
    }
    std::mutex mutex;
    std::vector<std::pair<SystemRoot::Access, std::string>> asked;
    std::shared_ptr<nexa::model::HostSource> source;
};

// The SCSI devices ("3:0:0:1") a list of asked paths touches.
std::set<std::string> devicesTouched(const std::vector<std::pair<SystemRoot::Access, std::string>>& asked) {
    std::set<std::string> devices;
    for (const auto& [access, path] : asked) {
        std::size_t start = 0;
        while (start < path.size()) {
            std::size_t end = path.find('/', start);
            if (end == std::string::npos) end = path.size();
            const std::string part = path.substr(start, end - start);
            if (nexa::test::isHctl(part)) devices.insert(part);
            start = end + 1;
        }
    }
    return devices;
}

TEST(OneObject, ReadsOnlyItsDevicesAdaptersAndMap) {
    const nexa::test::LinuxRoot root("lab");
    CountingSource counting(root.folder().string());
    const auto whole = counting.source->read();
    const auto all = devicesTouched(counting.take());
    ASSERT_GT(all.size(), 3u);

    // A LUN behind a multipath map: its paths' devices, nothing of any other.
    const nexa::model::LunModel* mapped = nullptr;
    for (const auto& lun : whole->luns) {
        if (lun.owningPlugin == "dm-multipath") mapped = &lun;
    }
    ASSERT_NE(mapped, nullptr);
    std::set<std::string> own;
    for (std::size_t p : whole->pathsOfLun[whole->lunByName.at(mapped->name)]) {
        const auto& path = whole->paths[p];
        own.insert(path.adapterName.substr(4) + ":" + std::to_string(path.channel) + ":" + std::to_string(path.target) +
                   ":" + std::to_string(path.lun));
    }
    for (const auto& [kind, name] : {std::pair{ObjectKey::Kind::lun, mapped->name},
                                     std::pair{ObjectKey::Kind::path, whole->paths[whole->pathsOfLun[whole->lunByName.at(mapped->name)].front()].runtimeName}}) {
        const auto one = counting.source->readObject({kind, name});
        ASSERT_TRUE(one) << name;
        const auto asked = counting.take();
        EXPECT_EQ(devicesTouched(asked), own) << name;
        for (const auto& [access, path] : asked) {
            EXPECT_FALSE(access == SystemRoot::Access::folder &&
                         (path == "/sys/class/scsi_device" || path == "/sys/block" || path == "/sys/class/scsi_host"))
                << name << " listed " << path;
            EXPECT_FALSE(path.starts_with("/proc/self/mountinfo")) << name << " read the mounts";
        }
        EXPECT_EQ(one->luns.size(), 1u);
        EXPECT_EQ(one->paths.size(), own.size());
    }

    // An adapter: its own folders; its paths' counters, which its own sum,
    // only when they are asked for, and no other adapter's.
    const auto& fc = *std::find_if(whole->adapters.begin(), whole->adapters.end(),
                                   [](const auto& a) { return a.kind == nexa::model::AdapterKind::fc; });
    const auto adapter = counting.source->readObject({ObjectKey::Kind::adapter, fc.name});
    ASSERT_TRUE(adapter);
    EXPECT_TRUE(devicesTouched(counting.take()).empty());
    std::set<std::string> ownPaths;
    for (std::size_t p = 0; p < whole->paths.size(); ++p) {
        const auto& path = whole->paths[p];
        if (path.adapterName == fc.name)
            ownPaths.insert(path.adapterName.substr(4) + ":" + std::to_string(path.channel) + ":" +
                            std::to_string(path.target) + ":" + std::to_string(path.lun));
    }
    ASSERT_FALSE(ownPaths.empty());
    const auto& counters = adapter->adapterCountersOf(0);
    EXPECT_EQ(devicesTouched(counting.take()), ownPaths);
    const auto& expected = whole->adapterCountersOf(whole->adapterByName.at(fc.name));
    EXPECT_EQ(counters.readOperations, expected.readOperations);
    EXPECT_EQ(counters.currentQueueDepth, expected.currentQueueDepth);
    EXPECT_GT(expected.readOperations, 0u);
}

// The datastores: the mounts, the devices beneath them and the SCSI
// devices of the LUNs they lie on, no other device.
TEST(OneObject, TheDatastoresReadTheDevicesBeneathThemOnly) {
    const nexa::test::LinuxRoot root("pairs");
    CountingSource counting(root.folder().string());
    const auto whole = counting.source->read();
    ASSERT_FALSE(whole->part(nexa::model::LatePart::datastores).datastores.empty());
    const auto all = devicesTouched(counting.take());
    const auto stores = counting.source->readObject({ObjectKey::Kind::datastores, {}});
    ASSERT_TRUE(stores);
    const auto& got = stores->part(nexa::model::LatePart::datastores).datastores;
    ASSERT_EQ(got.size(), whole->part(nexa::model::LatePart::datastores).datastores.size());
    std::set<std::string> own;
    for (const auto& store : got) {
        for (const auto& extent : store.extents) {
            for (std::size_t p : whole->pathsOfLun[whole->lunByName.at(extent)]) {
                const auto& path = whole->paths[p];
                own.insert(path.adapterName.substr(4) + ":" + std::to_string(path.channel) + ":" +
                           std::to_string(path.target) + ":" + std::to_string(path.lun));
            }
        }
    }
    const auto asked = counting.take();
    EXPECT_EQ(devicesTouched(asked), own);
    EXPECT_LT(own.size(), all.size());
    for (const auto& [access, path] : asked) {
        EXPECT_FALSE(access == SystemRoot::Access::folder && (path == "/sys/class/scsi_device" || path == "/sys/block"))
            << "listed " << path;
    }
}

// A disk outside SCSI (NVMe, virtio, MMC) is read from its controller, its
// NVMe subsystem or its block device, never by listing every block device.
TEST(OneObject, ALocalDiskIsReadWithoutListingTheMachine) {
    const nexa::test::LinuxRoot root("disks");
    CountingSource counting(root.folder().string());
    const auto whole = counting.source->read();
    counting.take();
    bool multipath = false;
    for (std::size_t i = 0; i < whole->luns.size(); ++i) {
        const auto one = counting.source->readObject({ObjectKey::Kind::lun, whole->luns[i].name});
        ASSERT_TRUE(one) << whole->luns[i].name;
        EXPECT_EQ(one->paths.size(), whole->pathsOfLun[i].size()) << whole->luns[i].name;
        multipath = multipath || whole->pathsOfLun[i].size() > 1;
        for (const auto& [access, path] : counting.take()) {
            EXPECT_FALSE(access == SystemRoot::Access::folder &&
                         (path == "/sys/block" || path == "/sys/class/nvme" || path == "/sys/class/scsi_device" ||
                          path == "/sys/devices/virtual/nvme-subsystem"))
                << whole->luns[i].name << " listed " << path;
        }
    }
    EXPECT_TRUE(multipath) << "the tree's NVMe subsystem namespace was not among them";
}

// Read again while the layout holds, the machine's SCSI devices give only
// what changes without a uevent: no inquiry text, identifier or size; their
// counters only when a request asks for them.
TEST(OneObject, TheWholeMachineAgainReadsWhatChangesWithoutAUevent) {
    const nexa::test::LinuxRoot root("lab");
    CountingSource counting(root.folder().string());
    counting.source->read();
    const auto first = counting.take();
    std::ofstream(root.folder() / "sys/devices/pci0000:00/0000:00:02.2/0000:05:00.0/host3/rport-3:0-0/target3:0:0/3:0:0:1/block/sdf/stat")
        << "3301 0 0 0 0 0 0 0 0 0 0\n";
    const auto again = counting.source->read();
    const auto asked = counting.take();
    ASSERT_FALSE(again->paths.empty());
    auto filesOfDevices = [](const std::vector<std::pair<SystemRoot::Access, std::string>>& list) {
        std::set<std::string> files;
        for (const auto& [access, path] : list) {
            if (access == SystemRoot::Access::file && !devicesTouched({{access, path}}).empty())
                files.insert(path.substr(path.rfind('/') + 1));
        }
        return files;
    };
    const auto seen = filesOfDevices(asked);
    for (const char* unchanged : {"vendor", "model", "rev", "wwid", "size", "scsi_level", "logical_block_size", "stat",
                                  "queue_depth"}) {
        EXPECT_FALSE(seen.count(unchanged)) << unchanged;
    }
    for (const char* changing : {"state", "max_sectors_kb", "rotational"}) EXPECT_TRUE(seen.count(changing)) << changing;
    EXPECT_LT(asked.size(), first.size());

    // The counters, when asked for: read now, from the files that hold them.
    EXPECT_EQ(again->pathCountersOf(again->pathByRuntimeName.at("host3:C0:T0:L1")).readOperations, 3301u);
    const auto counted = filesOfDevices(counting.take());
    EXPECT_EQ(counted, (std::set<std::string>{"stat", "queue_depth"}));
}

TEST(OneObject, AbsentFromTheLayoutIsNotFoundWithoutAWholeRead) {
    const nexa::test::LinuxRoot root("lab");
    CountingSource counting(root.folder().string());
    counting.source->read();
    counting.take();
    for (const auto& key : {ObjectKey{ObjectKey::Kind::adapter, "host99"}, ObjectKey{ObjectKey::Kind::lun, "naa.none"},
                            ObjectKey{ObjectKey::Kind::path, "host99:C0:T0:L0"}}) {
        const auto one = counting.source->readObject(key);
        ASSERT_TRUE(one) << key.name;
        EXPECT_TRUE(one->adapters.empty() && one->luns.empty() && one->paths.empty()) << key.name;
    }
    // Only the listings were looked at, for their modification times.
    for (const auto& [access, path] : counting.take()) {
        EXPECT_EQ(access, SystemRoot::Access::path) << path;
        EXPECT_TRUE(path.starts_with("/sys/class/") || path == "/sys/block") << path;
    }
}

// What the layout no longer holds sends the caller to a whole read: a device
// added (its listing changes), one whose LUN has changed (read, compared),
// one gone.
TEST(OneObject, AChangedLayoutIsReadWhole) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::function<void(const fs::path& root, const HostModel& host, const std::string& device)> change;
    };
    const std::vector<Case> cases = {
        {"a device added",
         [](const fs::path& root, const HostModel&, const std::string&) {
             fs::create_directory(root / "sys/class/scsi_device/9:0:0:0");
         }},
        {"a device's LUN changed",
         [](const fs::path& root, const HostModel&, const std::string& device) {
             std::ofstream(root / "sys/class/scsi_device" / device / "device/wwid") << "naa.600000000000000000000000000dead0\n";
         }},
        {"a device gone",
         [](const fs::path& root, const HostModel&, const std::string& device) {
             fs::remove_all(fs::canonical(root / "sys/class/scsi_device" / device / "device"));
         }},
    };
    for (const auto& c : cases) {
        const nexa::test::LinuxRoot root("lab");
        ReadOptions options;
        options.root = root.folder().string();
        options.readSmart = false;
        auto source = nexa::linuxhost::hostSource(options);
        const auto whole = source->read();
        const auto& path = *std::find_if(whole->paths.begin(), whole->paths.end(),
                                         [](const auto& p) { return p.adapterName.starts_with("host") && p.transport; });
        const std::string device = path.adapterName.substr(4) + ":" + std::to_string(path.channel) + ":" +
                                   std::to_string(path.target) + ":" + std::to_string(path.lun);
        ASSERT_TRUE(source->readObject({ObjectKey::Kind::path, path.runtimeName})) << c.what;
        c.change(root.folder(), *whole, device);
        EXPECT_FALSE(source->readObject({ObjectKey::Kind::path, path.runtimeName})) << c.what;
        EXPECT_FALSE(source->readObject({ObjectKey::Kind::lun, path.deviceName})) << c.what;
        // A whole read learns the new layout.
        source->read();
        if (std::string(c.what) == "a device added") {
            EXPECT_TRUE(source->readObject({ObjectKey::Kind::path, path.runtimeName})) << c.what;
        }
    }
}

// This machine: its kernel's uevents stand for the layout. Counters move
// between reads here, so only the names are held to the whole read.
TEST(OneObject, ThisMachineReadsItsLunsAloneUnlessItsUeventsAreClosed) {
    const SystemRoot live("/");
    if (!nexa::linuxhost::LayoutWatch(live).stamp()) GTEST_SKIP() << "no kernel uevents here";
    ReadOptions options;
    options.readSmart = false;
    auto source = nexa::linuxhost::hostSource(options);
    int readAlone = 0;
    // A storage uevent between the two reads sends the object to a whole read: try again.
    for (int attempt = 0; attempt < 3 && readAlone == 0; ++attempt) {
        const auto whole = source->read();
        if (whole->luns.empty()) GTEST_SKIP() << "no disk here";
        for (std::size_t i = 0; i < whole->luns.size(); ++i) {
            const auto one = source->readObject({ObjectKey::Kind::lun, whole->luns[i].name});
            if (!one) continue;  // a change since, or a multipath NVMe namespace
            ++readAlone;
            ASSERT_EQ(one->luns.size(), 1u) << whole->luns[i].name;
            EXPECT_EQ(one->luns[0].name, whole->luns[i].name);
            EXPECT_EQ(one->paths.size(), whole->pathsOfLun[i].size());
        }
    }
    EXPECT_GT(readAlone, 0);
}

TEST(LayoutWatch, StorageEventsAreTheStorageSubsystems) {
    using nexa::linuxhost::LayoutWatch;
    const auto event = [](std::string_view subsystem) {
        return "add@/devices/x\0ACTION=add\0DEVPATH=/devices/x\0SUBSYSTEM="s + std::string(subsystem) + "\0SEQNUM=7"s;
    };
    for (const char* storage : {"scsi", "scsi_device", "block", "fc_host", "fc_remote_ports", "nvme", "nvme-subsystem", "module"})
        EXPECT_TRUE(LayoutWatch::storageEvent(event(storage))) << storage;
    for (const char* other : {"power_supply", "net", "scsi_hostx", "", "blocks"})
        EXPECT_FALSE(LayoutWatch::storageEvent(event(other))) << other;
    EXPECT_FALSE(LayoutWatch::storageEvent("")) << "empty";
    EXPECT_FALSE(LayoutWatch::storageEvent("add@/devices/x\0ACTION=add"s)) << "no subsystem";
    EXPECT_TRUE(LayoutWatch::storageEvent("SUBSYSTEM=block"s)) << "no final NUL";
}

}  // namespace
