// Hosts written as descriptions load back as the same host: the text is
// stable over a reload, every field the loader reads survives a change of
// its own, and what a description cannot carry is refused, never dropped.
// The format's description lists the keys the property rows give.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/model/Properties.h"
#include "platform/sim/HostFormat.h"
#include "platform/sim/HostGenerator.h"
#include "platform/sim/HostLoader.h"
#include "platform/sim/HostWriter.h"

namespace {

namespace S = HostCtl::Storage;
using nexa::model::HostModel;
using ::testing::HasSubstr;

// Writes the host as JSON and loads it back under the source name "dump". Callers compare the
// result with the host they passed in.
HostModel reload(const HostModel& host) { return nexa::sim::loadHostJson(nexa::sim::writeHostJson(host), "dump"); }

// ---- whole hosts ----------------------------------------------------------

struct NamedHost {
    // Used as the gtest parameter name and as the printed form of the parameter.
    std::string name;
    // Builds the host only when a test runs, so a file that fails to load fails its own test
    // rather than test registration.
    std::function<HostModel()> make;
};

// Without this overload gtest would print the struct as raw bytes.
void PrintTo(const NamedHost& host, std::ostream* os) { *os << host.name; }

// The demo host, a generated host with argument 40, and each .json file under the source tree's
// examples folder.
std::vector<NamedHost> wholeHosts() {
    std::vector<NamedHost> hosts{
        {"demo", [] { return nexa::sim::demoHost(); }},
        {"generated", [] { return nexa::sim::loadHostJson(nexa::sim::generateHostJson(40), "generated"); }},
    };
    // Files other than .json are skipped. The directory is iterated in unspecified order, so the
    // order of the tests may vary.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(NEXA_SOURCE_DIR) + "/examples")) {
        if (entry.path().extension() != ".json") continue;
        const std::string file = entry.path().string();
        std::string name = entry.path().stem().string();
        // gtest parameter names may hold only letters, digits and underscores. A stem such as
        // "big-lab.v2" becomes "big_lab_v2".
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        // The path is captured by value because entry dies with the loop iteration.
        hosts.push_back({name, [file] { return nexa::sim::loadHostFile(file); }});
    }
    return hosts;
}

class WholeHost : public ::testing::TestWithParam<NamedHost> {};

TEST_P(WholeHost, WrittenAgainAfterReloadGivesTheSameText) {
    const HostModel host = GetParam().make();
    const std::string written = nexa::sim::writeHostJson(host);
    const HostModel reloaded = nexa::sim::loadHostJson(written, "dump");
    // The second write must equal the first, so the written text is a fixed point of
    // write-then-load.
    EXPECT_EQ(nexa::sim::writeHostJson(reloaded), written);

    // Checked apart from the writer, so that a field both writes dropped
    // alike is still seen in what the host answers from.
    ASSERT_EQ(reloaded.adapters.size(), host.adapters.size());
    // ASSERT for the vectors indexed below, so the loops never read past the reloaded host's end.
    // The counts after this line are only compared, never indexed, so EXPECT is enough for them.
    ASSERT_EQ(reloaded.luns.size(), host.luns.size());
    ASSERT_EQ(reloaded.paths.size(), host.paths.size());
    EXPECT_EQ(reloaded.datastores.size(), host.datastores.size());
    EXPECT_EQ(reloaded.caskVolumes.size(), host.caskVolumes.size());
    EXPECT_EQ(reloaded.sysinfo.size(), host.sysinfo.size());
    EXPECT_EQ(reloaded.derivedSysinfo.size(), host.derivedSysinfo.size());
    for (std::size_t i = 0; i < host.adapters.size(); ++i) {
        EXPECT_EQ(reloaded.adapters[i].fcPortStats.lipCount, host.adapters[i].fcPortStats.lipCount);
        EXPECT_EQ(reloaded.adapters[i].attrs.supportedSpeeds, host.adapters[i].attrs.supportedSpeeds);
        EXPECT_EQ(reloaded.adapters[i].events.size(), host.adapters[i].events.size());
    }
    for (std::size_t i = 0; i < host.luns.size(); ++i) {
        EXPECT_EQ(reloaded.luns[i].uids, host.luns[i].uids);
        EXPECT_EQ(reloaded.luns[i].scsiStats.blocksRead, host.luns[i].scsiStats.blocksRead);
        // Presence is asserted before the record is dereferenced. The LUN name in the message
        // tells which LUN failed.
        ASSERT_EQ(reloaded.luns[i].smart != nullptr, host.luns[i].smart != nullptr) << host.luns[i].name;
        if (host.luns[i].smart) {
            EXPECT_EQ(reloaded.luns[i].smart->parameters[S::SmartRecord::driveTemperature].value,
                      host.luns[i].smart->parameters[S::SmartRecord::driveTemperature].value);
        }
    }
    for (std::size_t i = 0; i < host.paths.size(); ++i) {
        // As with smart above, transport is checked for presence before it is dereferenced.
        ASSERT_EQ(reloaded.paths[i].transport.has_value(), host.paths[i].transport.has_value());
        if (host.paths[i].transport) {
            EXPECT_EQ(reloaded.paths[i].transport->adapterDetails, host.paths[i].transport->adapterDetails);
        }
        EXPECT_EQ(reloaded.paths[i].lun, host.paths[i].lun);
    }
    // Walks the original's keys. ASSERT_NE stops the test before other->second is read from an end
    // iterator.
    for (const auto& [key, entry] : host.derivedSysinfo) {
        const auto other = reloaded.derivedSysinfo.find(key);
        ASSERT_NE(other, reloaded.derivedSysinfo.end()) << key;
        EXPECT_EQ(other->second.record, entry.record) << key;
        EXPECT_EQ(other->second.list, entry.list) << key;
    }
}

// Names come from NamedHost::name, and gtest refuses duplicate names. An example file whose stem
// becomes "demo" or "generated", or two stems that become the same text, would collide.
INSTANTIATE_TEST_SUITE_P(Hosts, WholeHost, ::testing::ValuesIn(wholeHosts()),
                         [](const auto& info) { return info.param.name; });

// ---- one field at a time ---------------------------------------------------

// A host with one object of each kind, every field at a plain value.
HostModel smallHost() {
    // Adapters are placed so that rows can pick them by index: 0 is Fibre Channel, 1 is FCoE, and
    // 2 is a SAS adapter whose kind is left at its default.
    HostModel host;
    host.hostName = "dump.example.org";
    nexa::model::AdapterModel fc;
    fc.name = "hyhba1";
    fc.kind = nexa::model::AdapterKind::fc;
    fc.typeCode = S::AdapterType::fibreChannel;
    fc.uid = "fc.2000000000000001:1000000000000001";
    fc.driverName = "qlnativefc";
    fc.driverVersion = "4.1";
    // pci, the event, the transport and the single element of each list are set so that every row
    // below that reaches through -> or [0] has an object to change.
    fc.pci = nexa::model::PciModel{"QLogic", "ISP2532", 4, 0, 0};
    fc.events.push_back({1700000000, 18, 2, "link down"});
    host.adapters.push_back(fc);
    nexa::model::AdapterModel fcoe;
    fcoe.name = "hyhba2";
    fcoe.kind = nexa::model::AdapterKind::fcoe;
    fcoe.typeCode = S::AdapterType::fcoe;
    host.adapters.push_back(fcoe);
    nexa::model::AdapterModel sas;
    sas.name = "hyhba0";
    sas.typeCode = S::AdapterType::sas;
    host.adapters.push_back(sas);
    nexa::model::LunModel lun;
    lun.name = "naa.1";
    lun.uids = {"naa.1"};
    host.luns.push_back(lun);
    nexa::model::PathModel path;
    path.runtimeName = "hyhba1:C0:T1:L2";
    path.adapterName = "hyhba1";
    path.deviceName = "naa.1";
    path.target = 1;
    path.lun = 2;
    path.transport = nexa::model::TransportModel{S::PathTransportType::fibreChannel, fc.uid, "target"};
    host.paths.push_back(path);
    nexa::model::DatastoreModel store;
    store.id = "ds1";
    store.extents = {"naa.1"};
    host.datastores.push_back(store);
    nexa::model::VmModel vm;
    vm.displayName = "vm1";
    vm.worldListId = 1;
    vm.deviceListId = 1;
    vm.worlds = {{1001, 8}};
    vm.devices = {"naa.1"};
    host.vms.push_back(vm);
    host.deviceWorlds.push_back({"naa.1", 1001, 5, 6});
    host.ipInterfaces.push_back({"vmk0", "Management Network", 1, false, 0x0A000105});
    host.caskContainers.push_back({"c1", {"e1"}, {"v1"}, {}});
    host.caskEndpoints.push_back({"e1", "", 0x0DEADEB0, {"c1"}, {"v1"}, {}});
    nexa::model::CaskVolumeModel volume;
    volume.id = "v1";
    volume.container = "c1";
    host.caskVolumes.push_back(volume);
    // fromCall is 2 here. A fromCall of 0 is refused by the writer (see FaultFromCallZero).
    host.queryFaults.push_back({"GetUid", "hyhba1", 2, "uid unavailable"});
    host.sysinfoFaults.push_back({2115, {"qlnativefc"}, "unreadable"});
    return host;
}

// change alters one field of a host, and same compares only that field across two hosts. same must
// report false between base and changed, or the row is rejected.
struct Mutation {
    std::string name;
    std::function<void(HostModel&)> change;
    std::function<bool(const HostModel&, const HostModel&)> same;
};

// A field the change sets, compared where it lives.
#define FIELD(expr, value)                                                      \
    Mutation {                                                                  \
        #expr, [](HostModel& m) { m.expr = value; },                            \
            [](const HostModel& a, const HostModel& b) { return a.expr == b.expr; } \
    }

// 2^60+1 is 1152921504606846977. A double keeps 53 significant bits, so a parse through double
// would round it to 2^60 and lose the trailing 1.
constexpr uint64_t kHuge = (uint64_t{1} << 60) + 1;  // past what a double holds exactly
// 18446744073709551615, the widest unsigned value, which overflows any signed 64-bit read.
constexpr uint64_t kAllBits = std::numeric_limits<uint64_t>::max();
// JSON requires control characters below 0x20, quotes and backslashes to be escaped, so this text
// tests the writer's escaping and the loader's unescaping.
const std::string kOddText = "tab\there \"quoted\" back\\slash \x01\x1F end";

// Flattens each SMART parameter's value, worst, threshold, raw and flags into "v,w,t,r,f;" pieces
// so that two records compare as text. It gives "none" when luns[0] has no record, so absent and
// all-zero records differ.
std::string smartText(const HostModel& m) {
    const auto& smart = m.luns[0].smart;
    if (!smart) return "none";
    std::string text;
    for (const auto& p : smart->parameters) {
        text += std::to_string(p.value) + "," + std::to_string(p.worst) + "," + std::to_string(p.threshold) + "," +
                std::to_string(p.raw) + "," + std::to_string(p.flags) + ";";
    }
    return text;
}

// Returns a copy of the entry, or nullopt when the key is missing.
std::optional<nexa::model::SysinfoEntry> sysinfoAt(const HostModel& m, const std::string& key) {
    const auto it = m.sysinfo.find(key);
    if (it == m.sysinfo.end()) return std::nullopt;
    return it->second;
}

// Two hosts match when both lack the key. They differ when only one has it. Otherwise both the
// list and the record must match.
bool sameSysinfo(const HostModel& a, const HostModel& b, const std::string& key) {
    const auto x = sysinfoAt(a, key), y = sysinfoAt(b, key);
    if (!x || !y) return x.has_value() == y.has_value();
    return x->list == y->list && x->record == y->record;
}

// Adds one row per entry of a counter table. Each row sets that counter to kHuge and compares it
// through the member pointer, so every counter the table names is tried without a line of its own.
template <class Record, std::size_t N>
void addCounterRows(std::vector<Mutation>& rows, const std::string& where, Record& (*of)(HostModel&),
                    const std::array<S::CounterField<Record>, N>& table) {
    for (const auto& field : table) {
        // The member pointer is copied into both lambdas, which outlive the loop.
        const auto member = field.member;
        rows.push_back({where + "." + std::string(field.name),
                        [of, member](HostModel& m) { of(m).*member = kHuge; },
                        [of, member](const HostModel& a, const HostModel& b) {
                            HostModel x = a, y = b;  // the accessor hands out a record to change
                            return of(x).*member == of(y).*member;
                        }});
    }
}

std::vector<Mutation> mutations() {
    using nexa::model::AdapterKind;
    using nexa::model::DeviceConfigKind;
    // Each row changes one field of smallHost() to a value it does not already hold. FIELD
    // compares the same expression it assigns.
    std::vector<Mutation> rows{
        FIELD(hostName, "other.example.org"),
        FIELD(caskLoaded, false),
        // Adapters.
        FIELD(adapters[0].name, "hyhba9"),
        FIELD(adapters[0].kind, AdapterKind::other),
        FIELD(adapters[1].kind, AdapterKind::fc),
        FIELD(adapters[0].typeCode, 77),
        FIELD(adapters[2].typeCode, -1),
        FIELD(adapters[0].uid, kOddText),
        FIELD(adapters[0].driverName, "lpfc"),
        FIELD(adapters[0].driverVersion, "14.0"),
        FIELD(adapters[2].driverVersion, "version without a name"),
        FIELD(adapters[0].pci->vendor, "Emulex"),
        FIELD(adapters[0].pci->model, "LPe32002"),
        FIELD(adapters[0].pci->bus, 255),
        FIELD(adapters[0].pci->slot, 3),
        FIELD(adapters[0].pci->function, 1),
        Mutation{"adapters[0].pci absent", [](HostModel& m) { m.adapters[0].pci.reset(); },
                 [](const HostModel& a, const HostModel& b) {
                     // Only presence is compared, because the removed value cannot be compared.
                     return a.adapters[0].pci.has_value() == b.adapters[0].pci.has_value();
                 }},
        FIELD(adapters[0].attrs.manufacturer, "m"),
        FIELD(adapters[0].attrs.serialNumber, "s"),
        FIELD(adapters[0].attrs.model, "m"),
        FIELD(adapters[0].attrs.modelDescription, "d"),
        FIELD(adapters[0].attrs.nodeSymbolicName, "n"),
        FIELD(adapters[0].attrs.hardwareVersion, "h"),
        FIELD(adapters[0].attrs.driverVersion, "d"),
        FIELD(adapters[0].attrs.optionRomVersion, "o"),
        FIELD(adapters[0].attrs.firmwareVersion, "f"),
        FIELD(adapters[0].attrs.nodeName, "20:00"),
        FIELD(adapters[0].attrs.vendorSpecificId, 0xFFFFFFFF),
        FIELD(adapters[0].attrs.portFcId, "0x010200"),
        FIELD(adapters[0].attrs.portName, "10:00"),
        FIELD(adapters[0].attrs.portSymbolicName, "p"),
        FIELD(adapters[0].attrs.portSpeed, 16),
        FIELD(adapters[0].attrs.portType, "N_Port"),
        FIELD(adapters[0].attrs.portState, "Online"),
        FIELD(adapters[0].attrs.fabricName, "10:00:00"),
        FIELD(adapters[0].attrs.maxFrameSize, 2048),
        FIELD(adapters[0].attrs.supportedSpeeds, (std::array<uint32_t, 8>{0, 4, 0, 8, 16, 0, 0, 32})),
        FIELD(adapters[1].attrs.fcfMacAddress, "00:11"),
        FIELD(adapters[1].attrs.enodeMacAddress, "00:22"),
        FIELD(adapters[1].attrs.vnPortMacAddress, "00:33"),
        FIELD(adapters[1].attrs.vlanId, 4095),
        FIELD(adapters[1].attrs.hynicName, "hynic2"),
        // Attributes on an adapter of no FC kind.
        FIELD(adapters[2].attrs.portName, "10:00"),
        FIELD(adapters[2].attrs.vlanId, 7),
        FIELD(adapters[0].events[0].time, kAllBits),
        FIELD(adapters[0].events[0].eventId, 19),
        FIELD(adapters[0].events[0].severity, 4),
        FIELD(adapters[0].events[0].message, kOddText),
        Mutation{"adapters[1] gains an event",
                 [](HostModel& m) { m.adapters[1].events.push_back({5, 6, 7, "fcoe event"}); },
                 [](const HostModel& a, const HostModel& b) {
                     // The message is compared only when both hosts have events. The size check
                     // before it guarantees that an empty list on one side means an empty list on
                     // the other.
                     return a.adapters[1].events.size() == b.adapters[1].events.size() &&
                            (a.adapters[1].events.empty() ||
                             a.adapters[1].events[0].message == b.adapters[1].events[0].message);
                 }},
        // LUNs.
        FIELD(luns[0].name, "naa.2"),
        FIELD(luns[0].displayName, kOddText),
        FIELD(luns[0].hasDisplayName, true),
        FIELD(luns[0].local, true),
        FIELD(luns[0].ssd, true),
        FIELD(luns[0].deviceKind, 5),
        FIELD(luns[0].configKind, DeviceConfigKind::none),
        FIELD(luns[0].satp, "KEL_SATP_ALUA"),
        FIELD(luns[0].owningPlugin, "PP"),
        FIELD(luns[0].devfsPath, "/vmfs/devices/disks/naa.1"),
        FIELD(luns[0].vendor, "DGC     "),
        FIELD(luns[0].model, "VRAID   "),
        FIELD(luns[0].revision, "0533"),
        FIELD(luns[0].deviceType, "CD-ROM"),
        FIELD(luns[0].partitionTableType, 1),
        FIELD(luns[0].scsiLevel, 5),
        FIELD(luns[0].availability, 8),
        FIELD(luns[0].accessible, false),
        FIELD(luns[0].state, 3),
        FIELD(luns[0].status, "off"),
        FIELD(luns[0].numberOfBlocks, kHuge),
        FIELD(luns[0].blockSize, 4096),
        FIELD(luns[0].size, kAllBits),
        FIELD(luns[0].thinProvisioningStatus, 1),
        FIELD(luns[0].pseudo, true),
        FIELD(luns[0].reserved, true),
        FIELD(luns[0].removable, true),
        FIELD(luns[0].protocolEndpoint, true),
        FIELD(luns[0].offline, true),
        FIELD(luns[0].perenniallyReserved, true),
        FIELD(luns[0].settableDisplayName, false),
        FIELD(luns[0].hwAccelState, 1),
        FIELD(luns[0].hwAccelAts, 2),
        FIELD(luns[0].hwAccelClone, 3),
        FIELD(luns[0].hwAccelZero, 4),
        FIELD(luns[0].hwAccelDelete, 5),
        FIELD(luns[0].queueFullSampleSize, 32),
        FIELD(luns[0].queueFullThreshold, 4),
        FIELD(luns[0].uids, (std::vector<std::string>{"naa.1", "t10.x"})),
        FIELD(luns[0].uids, std::vector<std::string>{}),
        Mutation{"luns[0].smart parameters",
                 [](HostModel& m) {
                     // Values that differ from those of a default record, including a negative raw
                     // value, so that the row's change is seen.
                     auto smart = std::make_shared<S::SmartRecord>();
                     smart->parameters[S::SmartRecord::driveTemperature] = {38, 45, 70, -3, 7, {}};
                     smart->parameters[S::SmartRecord::initialBadBlockCount].raw =
                         std::numeric_limits<int64_t>::min();
                     m.luns[0].smart = smart;
                 },
                 [](const HostModel& a, const HostModel& b) { return smartText(a) == smartText(b); }},
        Mutation{"luns[0].smart of zeros", [](HostModel& m) { m.luns[0].smart = std::make_shared<S::SmartRecord>(); },
                 [](const HostModel& a, const HostModel& b) { return smartText(a) == smartText(b); }},
        // Paths.
        FIELD(paths[0].name, "fc.2000:1000-naa.1"),
        FIELD(paths[0].runtimeName, "hyhba1:C3:T4:L5"),
        FIELD(paths[0].adapterName, "hyhba2"),
        FIELD(paths[0].adapterName, "no such adapter"),
        FIELD(paths[0].deviceName, "naa.9"),
        FIELD(paths[0].adapterIdentifier, "a"),
        FIELD(paths[0].targetIdentifier, "t"),
        Mutation{"paths[0].transport absent", [](HostModel& m) { m.paths[0].transport.reset(); },
                 [](const HostModel& a, const HostModel& b) {
                     return a.paths[0].transport.has_value() == b.paths[0].transport.has_value();
                 }},
        FIELD(paths[0].transport->type, S::PathTransportType::iscsi),
        FIELD(paths[0].transport->adapterDetails, ""),
        FIELD(paths[0].transport->targetDetails, kOddText),
        FIELD(paths[0].channel, 7),
        FIELD(paths[0].target, 0xFFFFFFFF),
        FIELD(paths[0].lun, 0),
        FIELD(paths[0].plugin, "HPP"),
        FIELD(paths[0].state, "dead"),
        FIELD(paths[0].maxIoSize, kHuge),
        // Datastores, VMs, device worlds, IP interfaces.
        FIELD(datastores[0].id, "ds2"),
        FIELD(datastores[0].type, "NFS"),
        FIELD(datastores[0].volumeName, "vol"),
        FIELD(datastores[0].blockSize, 512),
        FIELD(datastores[0].totalBlocks, kHuge),
        FIELD(datastores[0].blocksUsed, kAllBits),
        FIELD(datastores[0].majorVersion, 5),
        FIELD(datastores[0].minorVersion, 0),
        FIELD(datastores[0].extents, (std::vector<std::string>{"naa.1", "naa.2"})),
        FIELD(vms[0].displayName, kOddText),
        FIELD(vms[0].uuid, "4210"),
        FIELD(vms[0].configFile, "[ds] vm1/vm1.vmx"),
        FIELD(vms[0].worldListId, kHuge),
        FIELD(vms[0].deviceListId, 0),
        FIELD(vms[0].worlds[0].id, -7),
        FIELD(vms[0].worlds[0].type, 3),
        FIELD(vms[0].devices, (std::vector<std::string>{"naa.1", "naa.3"})),
        FIELD(deviceWorlds[0].device, "naa.3"),
        FIELD(deviceWorlds[0].world, 1002),
        FIELD(deviceWorlds[0].readCommands, kAllBits),
        FIELD(deviceWorlds[0].writeCommands, kHuge),
        FIELD(ipInterfaces[0].name, "vmk1"),
        FIELD(ipInterfaces[0].portGroup, ""),
        FIELD(ipInterfaces[0].connectionKind, 2),
        FIELD(ipInterfaces[0].ipv4None, true),
        FIELD(ipInterfaces[0].ipv4Address, 0xFFFFFFFF),
        FIELD(ipInterfaces[0].ipv4Address, 0),
        // Cask objects.
        FIELD(caskContainers[0].id, "c2"),
        FIELD(caskContainers[0].endpoints, (std::vector<std::string>{"e1", "e2"})),
        FIELD(caskContainers[0].volumes, std::vector<std::string>{}),
        FIELD(caskContainers[0].stats[15], kAllBits),
        FIELD(caskEndpoints[0].id, "e2"),
        FIELD(caskEndpoints[0].instanceName, "pe-1"),
        FIELD(caskEndpoints[0].backend, 0xFFFFFFFF),
        FIELD(caskEndpoints[0].containers, std::vector<std::string>{}),
        FIELD(caskEndpoints[0].volumes, (std::vector<std::string>{"v1", "v2"})),
        FIELD(caskEndpoints[0].stats[0], kHuge),
        FIELD(caskVolumes[0].id, "v2"),
        FIELD(caskVolumes[0].type, 3),
        FIELD(caskVolumes[0].container, "c9"),
        FIELD(caskVolumes[0].backend, 1),
        FIELD(caskVolumes[0].openCount, 2),
        FIELD(caskVolumes[0].idle, kAllBits),
        FIELD(caskVolumes[0].unbindReady, 255),
        FIELD(caskVolumes[0].bindState, 0x0BEDBAE1),
        FIELD(caskVolumes[0].boundEndpoint, "e1"),
        FIELD(caskVolumes[0].secondaryId, "s"),
        FIELD(caskVolumes[0].stats[7], 9),
        // Faults.
        FIELD(queryFaults[0].query, "GetFcAttrs"),
        FIELD(queryFaults[0].objectName, ""),
        FIELD(queryFaults[0].fromCall, kAllBits),
        FIELD(queryFaults[0].message, kOddText),
        FIELD(sysinfoFaults[0].node, 5024),
        FIELD(sysinfoFaults[0].pathPrefix, std::vector<std::string>{}),
        FIELD(sysinfoFaults[0].message, "m"),
    };
    // Raw nodes, with levels that look like the separators of a key.
    for (const auto& [what, entry] : std::vector<std::pair<std::string, nexa::model::SysinfoEntry>>{
             {"list", {std::nullopt, std::vector<std::string>{"a", ""}}},
             {"record", {std::vector<uint8_t>{0x00, 0xFF, 0x7F}, std::nullopt}},
             {"empty record and list", {std::vector<uint8_t>{}, std::vector<std::string>{}}},
         }) {
        // The same key serves all three entries. Its path holds '/' and its levels hold ':', '/'
        // and an empty level, which look like the separators a key is built with, so the key must
        // come back unchanged.
        const std::string key = nexa::model::sysinfoKey(5024, "cask/x", {"c1/2:3", "", "4"});
        // The entry is copied into the row, because the vector being looped over is a temporary
        // that ends with the loop while the rows outlive it.
        rows.push_back({"sysinfo " + what, [key, entry = entry](HostModel& m) { m.sysinfo[key] = entry; },
                        [key](const HostModel& a, const HostModel& b) { return sameSysinfo(a, b, key); }});
    }
    // The unary + turns the captureless lambda into a plain function pointer. Template deduction
    // does not make that conversion, so it is needed to match Record& (*)(HostModel&).
    addCounterRows(rows, "adapters[0].fcPortStats", +[](HostModel& m) -> S::FcPortStats& {
        return m.adapters[0].fcPortStats;
    }, S::fcPortStatsFields);
    // FC counters on the SAS adapter must also survive. The writer refuses them only on an FCoE
    // adapter (see FcCountersOnFcoe).
    addCounterRows(rows, "adapters[2].fcPortStats", +[](HostModel& m) -> S::FcPortStats& {
        return m.adapters[2].fcPortStats;
    }, S::fcPortStatsFields);
    // FCoE counters appear only on the FCoE adapter, because the writer refuses them on any other
    // kind (see FcoeCountersOnFc).
    addCounterRows(rows, "adapters[1].fcoePortStats", +[](HostModel& m) -> S::FcoePortStats& {
        return m.adapters[1].fcoePortStats;
    }, S::fcoePortStatsFields);
    addCounterRows(rows, "adapters[0].scsiStats", +[](HostModel& m) -> S::ScsiStats& { return m.adapters[0].scsiStats; },
                   S::scsiStatsFields);
    addCounterRows(rows, "luns[0].scsiStats", +[](HostModel& m) -> S::ScsiStats& { return m.luns[0].scsiStats; },
                   S::scsiStatsFields);
    addCounterRows(rows, "paths[0].scsiStats", +[](HostModel& m) -> S::ScsiStats& { return m.paths[0].scsiStats; },
                   S::scsiStatsFields);
    return rows;
}

#undef FIELD

TEST(HostWriter, EveryFieldSurvivesAReloadOnItsOwn) {
    const HostModel base = smallHost();
    // The base itself comes back whole, so each row sees only its own change.
    ASSERT_EQ(nexa::sim::writeHostJson(reload(base)), nexa::sim::writeHostJson(base));
    for (const Mutation& row : mutations()) {
        SCOPED_TRACE(row.name);
        // A fresh copy for each row, so each reload sees exactly one change.
        HostModel changed = base;
        row.change(changed);
        // A row that changes nothing would prove nothing.
        ASSERT_FALSE(row.same(changed, base));
        HostModel reloaded;
        // An ASSERT failure here returns from the whole test, so rows after a failing load are not
        // tried.
        ASSERT_NO_THROW(reloaded = reload(changed));
        // The reload is compared with the changed host, not with base, so the changed value must
        // come back.
        EXPECT_TRUE(row.same(reloaded, changed));
    }
}

// ---- every property row, from the rows themselves ----------------------------

// The field types changeValue makes another value of; the others' rows are
// left to the list above.
template <class T>
constexpr bool changeable = std::is_same_v<T, std::string> || std::is_integral_v<T> || std::is_enum_v<T> ||
                            std::is_same_v<T, std::vector<std::string>> ||
                            std::is_same_v<T, std::array<uint32_t, 8>> || std::is_same_v<T, nexa::model::CaskStats>;

// Makes a value different from the one given. Strings get "x" appended, bools flip, integers step
// up by one and wrap to 0 at their maximum, enums move to their next listed value, string lists
// get one more entry, and fixed arrays bump their last element. bool is tested before the other
// integrals because it is one too.
template <class T>
void changeValue(T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        value += "x";
    } else if constexpr (std::is_same_v<T, bool>) {
        value = !value;
    } else if constexpr (std::is_integral_v<T>) {
        // For uint8_t, 255 becomes 0 and 7 becomes 8. The cast is needed because value + 1 is
        // promoted to int for types narrower than int.
        value = value == std::numeric_limits<T>::max() ? T{0} : static_cast<T>(value + 1);
    } else if constexpr (std::is_enum_v<T>) {
        // Uses the value list that EnumTexts<T> keeps for the enum type.
        const auto& values = nexa::model::EnumTexts<T>::values;
        std::size_t i = 0;
        while (i < values.size() && values[i].first != value) ++i;
        // Steps to the next listed value, wrapping from the last to the first. If the value is not
        // in the list, i ends at the list's size, so with 3 values index (3+1)%3 = 1 is chosen.
        value = values[(i + 1) % values.size()].first;
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        value.push_back("x");
    } else if constexpr (std::is_same_v<T, std::array<uint32_t, 8>> || std::is_same_v<T, nexa::model::CaskStats>) {
        // Only the last element is changed. That element has to be written like the others to
        // survive.
        value.back() += 1;
    }
}

// Calls f(key, how, field) for the record's row number `row`.
template <class Record, class F>
void atRow(Record& record, std::size_t row, F f) {
    // Counts rows as visitFields reaches them and calls f only at index row. This relies on
    // visitFields visiting a record's fields in the same order every time.
    std::size_t at = 0;
    nexa::model::visitFields(record, [&](std::string_view key, auto how, auto& field) {
        if (at++ == row) f(key, how, field);
    });
}

// Each row of the record `pick` gives, changed alone, comes back from a
// reload: a row added to the table is tried here without a line of its own.
template <class Record>
void eachRowSurvivesAReload(const HostModel& base, Record& (*pick)(HostModel&), const std::string& where) {
    // Counted on a throwaway copy, because pick needs a non-const host.
    HostModel probe = base;
    std::size_t rows = 0;
    nexa::model::visitFields(pick(probe), [&](std::string_view, auto, auto&) { ++rows; });
    // A record with no rows would make the loop below try nothing.
    ASSERT_GT(rows, 0u) << where;
    for (std::size_t row = 0; row < rows; ++row) {
        HostModel changed = base;
        std::string key;
        bool made = false;
        // key is set for every row, even one that is then skipped.
        atRow(pick(changed), row, [&](std::string_view name, auto how, auto& field) {
            key = name;
            using Field = std::remove_cvref_t<decltype(field)>;
            // Rows of How::own and fields of types changeValue cannot change are left alone. made
            // stays false, and the row is skipped.
            if constexpr (decltype(how)::value != nexa::model::How::own && changeable<Field>) {
                changeValue(field);
                made = true;
            }
        });
        if (!made) continue;
        SCOPED_TRACE(where + "." + key);
        HostModel reloaded;
        ASSERT_NO_THROW(reloaded = reload(changed));
        // The two visits are separate generic calls, so the reloaded field crosses between them as
        // an untyped address. Both visits reach the same row index, so the Field type taken from
        // the second visit fits the first field's address.
        const void* got = nullptr;
        atRow(pick(reloaded), row, [&](std::string_view, auto, auto& field) { got = &field; });
        atRow(pick(changed), row, [&](std::string_view, auto, auto& want) {
            using Field = std::remove_cvref_t<decltype(want)>;
            if constexpr (changeable<Field>) {
                // Uses operator== of the field's own type on the reloaded and changed values.
                EXPECT_TRUE(*static_cast<const Field*>(got) == want);
            }
        });
    }
}

// Each call covers one record. Records reached through -> rely on smallHost() setting pci and
// transport.
TEST(HostWriter, EveryPropertyRowSurvivesAReloadOnItsOwn) {
    const HostModel base = smallHost();
    eachRowSurvivesAReload(base, +[](HostModel& m) -> nexa::model::AdapterModel& { return m.adapters[0]; },
                           "adapters[0]");
    eachRowSurvivesAReload(base, +[](HostModel& m) -> nexa::model::PciModel& { return *m.adapters[0].pci; },
                           "adapters[0].pci");
    // Labelled "fc", although the record is the FCoE adapter's attribute record.
    eachRowSurvivesAReload(base, +[](HostModel& m) -> S::FcoeAttrs& { return m.adapters[1].attrs; },
                           "adapters[1].fc");
    eachRowSurvivesAReload(base, +[](HostModel& m) -> nexa::model::EventModel& { return m.adapters[0].events[0]; },
                           "adapters[0].events[0]");
    eachRowSurvivesAReload(base, +[](HostModel& m) -> nexa::model::LunModel& { return m.luns[0]; }, "luns[0]");
    eachRowSurvivesAReload(base, +[](HostModel& m) -> nexa::model::PathModel& { return m.paths[0]; }, "paths[0]");
    eachRowSurvivesAReload(base, +[](HostModel& m) -> nexa::model::TransportModel& { return *m.paths[0].transport; },
                           "paths[0].transport");
    eachRowSurvivesAReload(base, +[](HostModel& m) -> nexa::model::DatastoreModel& { return m.datastores[0]; },
                           "datastores[0]");
    eachRowSurvivesAReload(base, +[](HostModel& m) -> nexa::model::VmModel& { return m.vms[0]; }, "vms[0]");
    eachRowSurvivesAReload(base, +[](HostModel& m) -> nexa::model::WorldModel& { return m.vms[0].worlds[0]; },
                           "vms[0].worlds[0]");
    eachRowSurvivesAReload(base, +[](HostModel& m) -> nexa::model::DeviceWorldModel& { return m.deviceWorlds[0]; },
                           "deviceWorlds[0]");
    eachRowSurvivesAReload(base, +[](HostModel& m) -> nexa::model::IpInterfaceModel& { return m.ipInterfaces[0]; },
                           "ipInterfaces[0]");
    eachRowSurvivesAReload(
        base, +[](HostModel& m) -> nexa::model::CaskContainerModel& { return m.caskContainers[0]; },
        "caskContainers[0]");
    eachRowSurvivesAReload(base, +[](HostModel& m) -> nexa::model::CaskEndpointModel& { return m.caskEndpoints[0]; },
                           "caskEndpoints[0]");
    eachRowSurvivesAReload(base, +[](HostModel& m) -> nexa::model::CaskVolumeModel& { return m.caskVolumes[0]; },
                           "caskVolumes[0]");
}

// ---- what a description cannot carry --------------------------------------

struct Unwritable {
    const char* name;
    std::function<void(HostModel&)> change;
    std::string message;
};

void PrintTo(const Unwritable& c, std::ostream* os) { *os << c.name; }

class UnwritableHost : public ::testing::TestWithParam<Unwritable> {};

// The writer must throw HostWriteError, not return. Its message must hold both the general prefix
// and the case's own reason.
TEST_P(UnwritableHost, IsRefusedWithItsReason) {
    HostModel host = smallHost();
    GetParam().change(host);
    try {
        nexa::sim::writeHostJson(host);
        // Reached only if writeHostJson returned.
        FAIL() << "written";
    } catch (const nexa::sim::HostWriteError& e) {
        EXPECT_THAT(e.what(), HasSubstr("cannot write the host"));
        EXPECT_THAT(e.what(), HasSubstr(GetParam().message));
    }
}

// FCoE adapter with FC counters, FC adapter with FCoE counters, sysinfo node with neither part,
// unknown query name (the base uses "GetUid"), fault from call 0 (the base uses 2), and a LUN
// vendor that is not valid UTF-8. In "caf\xE9" the byte 0xE9 starts a three-byte sequence that
// nothing follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableHost,
    ::testing::Values(
        Unwritable{"FcCountersOnFcoe", [](HostModel& m) { m.adapters[1].fcPortStats.lipCount = 1; },
                   "\"hyhba2\" is FCoE but has Fibre Channel port counters"},
        Unwritable{"FcoeCountersOnFc", [](HostModel& m) { m.adapters[0].fcoePortStats.vlinkFailureCount = 1; },
                   "\"hyhba1\" is not FCoE but has FCoE port counters"},
        Unwritable{"EmptySysinfoNode",
                   [](HostModel& m) { m.sysinfo[nexa::model::sysinfoKey(42, "", {})] = {}; },
                   "sysinfo node 42 has neither a list nor a record"},
        Unwritable{"UnknownQuery", [](HostModel& m) { m.queryFaults[0].query = "GetUUID"; },
                   "unknown host query \"GetUUID\""},
        Unwritable{"FaultFromCallZero", [](HostModel& m) { m.queryFaults[0].fromCall = 0; }, "from call 0"},
        Unwritable{"TextNotUtf8", [](HostModel& m) { m.luns[0].vendor = "caf\xE9"; }, "not UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the description of the format ----------------------------------------

constexpr std::string_view keysBegin = "<!-- keys: begin -->\n";
// Both markers include their trailing newline, so the section between them starts and ends on
// whole lines.
constexpr std::string_view keysEnd = "<!-- keys: end -->\n";

TEST(HostFormat, TheDocumentHoldsTheKeysOfTheRows) {
    const std::filesystem::path document = std::filesystem::path(NEXA_SOURCE_DIR) / "docs/host-format.md";
    std::ifstream in(document);
    ASSERT_TRUE(in) << document;
    std::stringstream text;
    text << in.rdbuf();
    std::string page = text.str();
    // Only the first occurrence of each marker counts.
    const std::size_t from = page.find(keysBegin);
    const std::size_t to = page.find(keysEnd);
    ASSERT_NE(from, std::string::npos) << "no keys section";
    ASSERT_NE(to, std::string::npos) << "no end of the keys section";
    // An end marker placed before the begin marker would make the length below wrap around.
    ASSERT_LT(from, to);
    const std::string written = page.substr(from + keysBegin.size(), to - from - keysBegin.size());
    // The newline stands for the line break that comes before the end marker.
    const std::string keys = nexa::sim::describeHostKeys() + "\n";
    if (written != keys) {
        // The page as it should be, to be copied over the old one.
        page.replace(from + keysBegin.size(), to - from - keysBegin.size(), keys);
        // The page is written to the current working directory, and its absolute path is given in
        // the failure message.
        const std::filesystem::path fresh = std::filesystem::absolute("host-format.md");
        std::ofstream(fresh) << page;
        FAIL() << "docs/host-format.md differs from the property rows; the page they give is " << fresh;
    }
}

}  // namespace
