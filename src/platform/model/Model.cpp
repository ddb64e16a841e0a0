/*
 * Turns a HostModel's plain lists into the lookups and derived sysinfo entries that requests read.
 * index() checks names within each kind and links paths to adapters and LUNs and datastore extents
 * to LUNs, all by position. It then writes the driver, virtual-machine and cask entries as
 * zero-filled little-endian records and name lists, and finally records where each cask entry sits
 * for each object position. findSysinfo and sysinfoAt answer from these maps. Late parts are read
 * once each through lateSources under call_once; whole() merges them into a standalone copy and
 * indexes that copy again.
 */
#include "platform/model/Model.h"

#include "platform/model/Internal.h"

#include <syslog.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "platform/hostctl/Nmp.h"
#include "platform/log/Log.h"

namespace nexa::model {

namespace {

// Lower-cases byte by byte, casting to unsigned char first so bytes above 0x7F never reach tolower
// as negative values; lunPosition's case-insensitive lookup compares names through this fold.
std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Writes the low sizeof(T) bytes of value, least significant first; the caller keeps offset +
// sizeof(T) within the record. Example: a uint64_t 0x0102 at offset 8 sets byte 8 to 0x02 and byte
// 9 to 0x01, and bytes 10..15 stay zero.
template <class T>
void putLe(std::vector<uint8_t>& record, std::size_t offset, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        record[offset + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    }
}

// Relies on the record being zero-filled, since nothing after the text is written. Example: a
// 128-byte field at 16 in a 149-byte record takes at most 127 bytes, so byte 143 stays NUL; a
// 2065-byte field at 132 in a 2197-byte record ends it and may be filled completely.
void putText(std::vector<uint8_t>& record, std::size_t offset, std::size_t width, std::string_view text) {
    // Always leaves a NUL inside the field, except for a field that ends the
    // record, which the text may fill to its last byte.
    const std::size_t room = offset + width == record.size() ? width : width - 1;
    std::memcpy(record.data() + offset, text.data(), std::min(text.size(), room));
}

// The 16 counters go at offsets 0, 8, … 120; bytes 128..231 stay zero.
std::vector<uint8_t> caskStatsRecord(const CaskStats& stats) {
    std::vector<uint8_t> record(232, 0);
    for (std::size_t i = 0; i < stats.size(); ++i) putLe(record, 8 * i, stats[i]);
    return record;
}

// Only C0 controls and DEL count, so bytes of 0x80 and up, as in UTF-8 names, pass.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// What a LUN's objects answer to the local-disk test of the providers: its
// device kind, local and SSD flags, and a native configuration's plug-in.
bool mayBeLocal(const LunModel& lun) {
    if (lun.deviceKind != HostCtl::Storage::Lun::directAccessKind) return false;
    if (lun.local || lun.ssd) return true;
    // A native multipath configuration counts as local when the plug-in named by satp is a local
    // array type.
    return lun.configKind == DeviceConfigKind::nmp && HykCtl::Storage::Nmp::isLocalArrayType(lun.satp);
}

// Exact names index the lookups; the keys they give must differ too.
template <class Map>
void insertUnique(Map& map, std::unordered_map<std::string, std::string>& keys, const std::string& name,
                  std::size_t index, const char* what) {
    // The checks run in order: control characters, then an exact duplicate, then two names that
    // differ but give one key. Example: "sda" and "sda  " are different map keys, but both give
    // the key "sda", so the second name throws and the message names the first.
    if (const std::string fault = nameFault(name); !fault.empty()) {
        throw std::invalid_argument(std::string(what) + " \"" + printableName(name) + "\" " + fault);
    }
    if (!map.emplace(name, index).second) {
        throw std::invalid_argument(std::string("duplicate ") + what + " \"" + printableName(name) + "\"");
    }
    if (auto [other, added] = keys.emplace(nameKey(name), name); !added) {
        throw std::invalid_argument(std::string(what) + " \"" + printableName(name) + "\" gives the same key as \"" +
                                    printableName(other->second) + "\"");
    }
}

}  // namespace

// Shared by the hosts that build paths: numbers from the runtime name,
// transport from the adapter's kind.
void applyPathDefaults(PathModel& path, const AdapterModel* adapter) {
    // Parsing starts at the first colon. Example: "vmhba1:C0:T2:L5" sets channel 0, target 2 and
    // LUN 5. When any of the three numbers fails to scan, none of the fields is changed.
    const auto colon = path.runtimeName.find(':');
    if (colon != std::string::npos) {
        unsigned c = 0, t = 0, l = 0;
        if (std::sscanf(path.runtimeName.c_str() + colon, ":C%u:T%u:L%u", &c, &t, &l) == 3) {
            path.channel = c;
            path.target = t;
            path.lun = l;
        }
    }
    // With no adapter, or one of another kind, the path keeps whatever transport it already had.
    // Past this test only fc and fcoe remain, so every kind other than fc becomes the fcoe
    // transport.
    if (adapter == nullptr || adapter->kind == AdapterKind::other) return;
    TransportModel transport;
    transport.type =
        adapter->kind == AdapterKind::fc ? HostCtl::Storage::PathTransportType::fibreChannel : HostCtl::Storage::PathTransportType::fcoe;
    transport.adapterDetails = adapter->uid;
    path.transport = transport;
}

// An absent name maps to noIndex rather than throwing, so unresolved references stay in the model
// as markers.
std::size_t positionOf(const std::unordered_map<std::string, std::size_t>& map, const std::string& name) {
    const auto it = map.find(name);
    return it == map.end() ? HostModel::noIndex : it->second;
}

// The driver name is capped at 31 bytes, so byte 31 always stays NUL; the version is capped at the
// 705 bytes left after offset 32.
std::vector<uint8_t> makeDriverInfoRecord(std::string_view driverName, std::string_view version) {
    std::vector<uint8_t> record(driverInfoRecordSize, 0);
    std::memcpy(record.data(), driverName.data(), std::min<std::size_t>(driverName.size(), driverInfoVersionOffset - 1));
    std::memcpy(record.data() + driverInfoVersionOffset, version.data(),
                std::min(version.size(), driverInfoRecordSize - driverInfoVersionOffset));
    return record;
}

// Cuts at the first NUL and then trims only trailing spaces, not tabs. Example: "abc  \0x" gives
// "abc". A name made only of spaces has find_last_not_of at npos, and npos + 1 wraps to 0, so its
// key is empty.
std::string nameKey(std::string_view name) {
    name = name.substr(0, name.find('\0'));
    name = name.substr(0, name.find_last_not_of(' ') + 1);
    return std::string(name);
}

// Reports only the first reason found; an empty result means the name may be used.
std::string nameFault(std::string_view name) {
    for (char c : name) {
        if (isControl(static_cast<unsigned char>(c))) return "has a control character";
    }
    return {};
}

// Example: "a\tb" becomes "a\x09b"; the 8-byte buffer holds the four escape characters and the
// NUL.
std::string printableName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (isControl(static_cast<unsigned char>(c))) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// Example: node 2115, module "" and path {"qla"} give "2115/0:/3:qla". Because each part carries
// its length, the single level "a/1:b" gives "/5:a/1:b", which cannot match the two levels
// {"a","b"}, which give "/1:a/1:b".
std::string sysinfoKey(uint32_t node, std::string_view module, const std::vector<std::string>& path) {
    // Length-prefixed parts, so no text of a level can imitate another key.
    std::string key = std::to_string(node);
    key += '/';
    key += std::to_string(module.size());
    key += ':';
    key += module;
    for (const auto& level : path) {
        key += '/';
        key += std::to_string(level.size());
        key += ':';
        key += level;
    }
    return key;
}

namespace {

// The return after the switch covers values outside the enumerators.
const char* partName(LatePart part) {
    switch (part) {
        case LatePart::smart: return "SMART data";
        case LatePart::datastores: return "datastores";
        case LatePart::virtualMachines: return "virtual machines";
        case LatePart::interfaces: return "network interfaces";
        case LatePart::adapterCounters: return "adapter counters";
        case LatePart::counters: return "path and LUN counters";
    }
    return "part";
}

// The cask nodes a read reaches by position: which kind of object a
// position counts (none: the node's one list of a whole kind), the name the
// node keeps the object's entry under, and the kind of object its list
// names (none: a record).
enum class CaskKind { none, container, endpoint, volume };
struct PlacedNode {
    uint32_t node;
    CaskKind kind;
    bool byInstanceName;  // an endpoint's instance name, not its id
    CaskKind lists;
};
// The row order fixes the slot numbers used by sysinfoPlaces.nodes and placedSlot. The two
// endpoint list nodes are keyed by instance name, matching what index() stores for them.
constexpr std::array<PlacedNode, 14> placedNodes{{
    {SysinfoNode::caskContainerList, CaskKind::none, false, CaskKind::container},
    {SysinfoNode::caskEndpointList, CaskKind::none, false, CaskKind::endpoint},
    {SysinfoNode::caskVolumeList, CaskKind::none, false, CaskKind::volume},
    {SysinfoNode::caskContainerInfo, CaskKind::container, false, CaskKind::none},
    {SysinfoNode::caskContainerStats, CaskKind::container, false, CaskKind::none},
    {SysinfoNode::caskContainerEndpoints, CaskKind::container, false, CaskKind::endpoint},
    {SysinfoNode::caskContainerVolumes, CaskKind::container, false, CaskKind::volume},
    {SysinfoNode::caskEndpointInfo, CaskKind::endpoint, false, CaskKind::none},
    {SysinfoNode::caskEndpointStats, CaskKind::endpoint, false, CaskKind::none},
    {SysinfoNode::caskEndpointContainers, CaskKind::endpoint, true, CaskKind::container},
    {SysinfoNode::caskEndpointVolumes, CaskKind::endpoint, true, CaskKind::volume},
    {SysinfoNode::caskVolumeInfo, CaskKind::volume, false, CaskKind::none},
    {SysinfoNode::caskVolumeStats, CaskKind::volume, false, CaskKind::none},
    {SysinfoNode::caskVolumeBind, CaskKind::volume, false, CaskKind::none},
}};

// Returns placedNodes.size() for a node that is not in the table; sysinfoAt treats that value as
// "not placed".
std::size_t placedSlot(uint32_t node) {
    for (std::size_t i = 0; i < placedNodes.size(); ++i)
        if (placedNodes[i].node == node) return i;
    return placedNodes.size();
}

// A list node has one place, for its whole-kind list, hence 1 for none.
std::size_t countOf(const HostModel& host, CaskKind kind) {
    switch (kind) {
        case CaskKind::container: return host.caskContainers.size();
        case CaskKind::endpoint: return host.caskEndpoints.size();
        case CaskKind::volume: return host.caskVolumes.size();
        case CaskKind::none: break;
    }
    return 1;
}

// The name `node` keeps the entry of the object at `position` under.
const std::string& placedName(const HostModel& host, const PlacedNode& node, std::size_t position) {
    switch (node.kind) {
        case CaskKind::container: return host.caskContainers[position].id;
        case CaskKind::endpoint: {
            const CaskEndpointModel& e = host.caskEndpoints[position];
            return node.byInstanceName && !e.instanceName.empty() ? e.instanceName : e.id;
        }
        case CaskKind::volume: return host.caskVolumes[position].id;
        case CaskKind::none: break;
    }
    static const std::string none;
    return none;
}

// The nodes deriveVirtualMachineNodes makes.
bool virtualMachineNode(uint32_t node) {
    // These are the nodes a host with late sources keeps in its virtual-machine part, so
    // findSysinfo asks that part for them.
    return node == SysinfoNode::worldInfo || node == SysinfoNode::vmWorldList || node == SysinfoNode::vmDeviceList ||
           node == SysinfoNode::deviceWorldList || node == SysinfoNode::deviceWorldStats;
}

}  // namespace

// Explicit entries are searched first, so they win over derived ones, even for cask nodes when
// cask is not loaded. Derived cask nodes are hidden while caskLoaded is false. The last step may
// trigger the virtual-machine part's read on first use.
const SysinfoEntry* HostModel::findSysinfo(uint32_t node, std::string_view module,
                                           const std::vector<std::string>& path) const {
    const std::string key = sysinfoKey(node, module, path);
    if (auto it = sysinfo.find(key); it != sysinfo.end()) return &it->second;
    if (!caskLoaded && module == caskModule) return nullptr;
    if (auto it = derivedSysinfo.find(key); it != derivedSysinfo.end()) return &it->second;
    if (!late || !virtualMachineNode(node) || !module.empty()) return nullptr;
    const auto& vms = part(LatePart::virtualMachines).derivedSysinfo;
    auto it = vms.find(key);
    return it == vms.end() ? nullptr : &it->second;
}

// Returns null when the places are not built: a copied model starts with empty nodes until it is
// indexed. Example: caskContainerInfo with place 2 and path {"c3"} answers places[2] only when
// container 2's id is "c3"; otherwise the caller searches by name.
const PlacedSysinfo* HostModel::sysinfoAt(uint32_t node, std::string_view module,
                                         const std::vector<std::string>& path, std::size_t place) const {
    const std::size_t slot = placedSlot(node);
    if (module != caskModule || slot == placedNodes.size() || sysinfoPlaces.nodes.size() != placedNodes.size())
        return nullptr;
    const PlacedNode& placed = placedNodes[slot];
    const std::vector<PlacedSysinfo>& places = sysinfoPlaces.nodes[slot];
    if (placed.kind == CaskKind::none) return path.empty() && !places.empty() ? &places.front() : nullptr;
    if (path.size() != 1 || place >= places.size() || places[place].name != path.front()) return nullptr;
    return &places[place];
}

// Everything is cleared first, so index() can run again on a copy, as whole() does. Adapters and
// LUNs are indexed before paths because paths resolve against adapterByName and lunByName.
void HostModel::index() {
    adapterByName.clear();
    lunByName.clear();
    lunByFoldedName.clear();
    pathByRuntimeName.clear();
    datastoreById.clear();
    pathsOfLun.assign(luns.size(), {});
    adapterOfPath.assign(paths.size(), noIndex);
    lunOfPath.assign(paths.size(), noIndex);
    lunsOfExtents.assign(datastores.size(), {});
    localLuns.clear();
    derivedSysinfo.clear();

    std::unordered_map<std::string, std::string> keys;
    for (std::size_t i = 0; i < adapters.size(); ++i) insertUnique(adapterByName, keys, adapters[i].name, i, "adapter");
    // Keys must differ only within one kind, so an adapter and a LUN may give the same key.
    keys.clear();
    for (std::size_t i = 0; i < luns.size(); ++i) {
        insertUnique(lunByName, keys, luns[i].name, i, "LUN");
        // emplace keeps the first LUN for a folded name, so with "SDA" and "Sda" a
        // case-insensitive lookup of "sda" finds the earlier one.
        lunByFoldedName.emplace(folded(luns[i].name), i);
        if (mayBeLocal(luns[i])) localLuns.push_back(i);
    }
    keys.clear();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        insertUnique(pathByRuntimeName, keys, paths[i].runtimeName, i, "path");
        // An unknown adapter or LUN leaves noIndex and does not throw; only names themselves are
        // checked.
        adapterOfPath[i] = positionOf(adapterByName, paths[i].adapterName);
        lunOfPath[i] = positionOf(lunByName, paths[i].deviceName);
        if (lunOfPath[i] != noIndex) pathsOfLun[lunOfPath[i]].push_back(i);
    }
    // Datastores are indexed after the LUNs, since their extents resolve against lunByName.
    indexDatastores(*this);

    auto derive = [this](uint32_t node, std::vector<std::string> path) -> SysinfoEntry& {
        return derivedSysinfo[sysinfoKey(node, "", path)];
    };
    // An adapter whose driver is unknown still has a record, an empty one:
    // an unknown driver costs its name and version, not the adapter.
    for (const auto& adapter : adapters) {
        // Adapters sharing a driver name share one entry, and the record is made only when absent,
        // so it carries the first such adapter's version.
        auto& entry = derive(SysinfoNode::driverInfo, {adapter.driverName});
        if (!entry.record) entry.record = makeDriverInfoRecord(adapter.driverName, adapter.driverVersion);
    }
    deriveVirtualMachineNodes();
    auto cask = [this](uint32_t node, std::vector<std::string> path) -> SysinfoEntry& {
        return derivedSysinfo[sysinfoKey(node, caskModule, path)];
    };
    // emplace() gives the list node an empty list, so each of the three list nodes exists even
    // when there are no objects of its kind.
    auto& containerIds = cask(SysinfoNode::caskContainerList, {}).list.emplace();
    for (const auto& c : caskContainers) {
        containerIds.push_back(c.id);
        // 16 bytes: the endpoint count as a u64 at offset 0 and the volume count at offset 8.
        auto& info = cask(SysinfoNode::caskContainerInfo, {c.id}).record.emplace(16, 0);
        putLe(info, 0, static_cast<uint64_t>(c.endpoints.size()));
        putLe(info, 8, static_cast<uint64_t>(c.volumes.size()));
        cask(SysinfoNode::caskContainerStats, {c.id}).record = caskStatsRecord(c.stats);
        // Only names are stored here; indexSysinfoPlaces resolves them to positions.
        cask(SysinfoNode::caskContainerEndpoints, {c.id}).list = c.endpoints;
        cask(SysinfoNode::caskContainerVolumes, {c.id}).list = c.volumes;
    }
    auto& endpointIds = cask(SysinfoNode::caskEndpointList, {}).list.emplace();
    for (const auto& e : caskEndpoints) {
        endpointIds.push_back(e.id);
        const std::string& instance = e.instanceName.empty() ? e.id : e.instanceName;
        // 149 bytes: the container count at 0, the volume count at 8, the instance text in 16..143
        // with byte 143 always NUL, and backend at 144 in its own type's width.
        auto& info = cask(SysinfoNode::caskEndpointInfo, {e.id}).record.emplace(149, 0);
        putLe(info, 0, static_cast<uint64_t>(e.containers.size()));
        putLe(info, 8, static_cast<uint64_t>(e.volumes.size()));
        putText(info, 16, 128, instance);
        putLe(info, 144, e.backend);
        cask(SysinfoNode::caskEndpointStats, {e.id}).record = caskStatsRecord(e.stats);
        // Keyed by instance name, not id, matching byInstanceName in placedNodes.
        cask(SysinfoNode::caskEndpointContainers, {instance}).list = e.containers;
        cask(SysinfoNode::caskEndpointVolumes, {instance}).list = e.volumes;
    }
    auto& volumeIds = cask(SysinfoNode::caskVolumeList, {}).list.emplace();
    for (const auto& v : caskVolumes) {
        volumeIds.push_back(v.id);
        // 86 bytes: type at 0, the container text in 4..67 (at most 63 bytes), then backend at 68,
        // openCount at 72, idle at 76 and unbindReady in byte 84.
        auto& info = cask(SysinfoNode::caskVolumeInfo, {v.id}).record.emplace(86, 0);
        putLe(info, 0, v.type);
        putText(info, 4, 64, v.container);
        putLe(info, 68, v.backend);
        putLe(info, 72, v.openCount);
        putLe(info, 76, v.idle);
        info[84] = v.unbindReady;
        cask(SysinfoNode::caskVolumeStats, {v.id}).record = caskStatsRecord(v.stats);
        // 2197 bytes: bindState at 0, boundEndpoint in 4..131 (at most 127 bytes), and secondaryId
        // from 132, which ends the record and may fill it with no NUL.
        auto& bind = cask(SysinfoNode::caskVolumeBind, {v.id}).record.emplace(2197, 0);
        putLe(bind, 0, v.bindState);
        putText(bind, 4, 128, v.boundEndpoint);
        putText(bind, 132, 2065, v.secondaryId);
    }
    // Runs after every entry is made, because places keep pointers into the entries and their
    // record bytes.
    indexSysinfoPlaces();
    // Late is created last, so before this point part() answers from this model. Each call to
    // index() replaces Late, so parts read before it are read again.
    if (lateSources) late = std::make_shared<Late>();
}

// Each placed node's entry for each object, as findSysinfo finds it by the
// object's name, so a read through the place answers what a read by name
// does. A listed name is placed at an object of that name; with two of the
// same name either one's entry is the one the name finds.
void HostModel::indexSysinfoPlaces() {
    // Indexed by CaskKind value; slot 0 (none) stays unused. Filling from the end leaves the
    // lowest position for a repeated id. Example: volumes with id "v" at 1 and 4 map to 1. The
    // string_view keys point into this model's own vectors.
    std::array<std::unordered_map<std::string_view, std::size_t>, 4> byId;
    for (std::size_t i = caskContainers.size(); i-- > 0;) byId[1][caskContainers[i].id] = i;
    for (std::size_t i = caskEndpoints.size(); i-- > 0;) byId[2][caskEndpoints[i].id] = i;
    for (std::size_t i = caskVolumes.size(); i-- > 0;) byId[3][caskVolumes[i].id] = i;
    sysinfoPlaces.nodes.assign(placedNodes.size(), {});
    std::vector<std::string> path;
    for (std::size_t slot = 0; slot < placedNodes.size(); ++slot) {
        const PlacedNode& placed = placedNodes[slot];
        auto& places = sysinfoPlaces.nodes[slot];
        // One place per object, or a single place for a list node.
        places.resize(countOf(*this, placed.kind));
        for (std::size_t i = 0; i < places.size(); ++i) {
            PlacedSysinfo& at = places[i];
            path.clear();
            if (placed.kind != CaskKind::none) {
                at.name = placedName(*this, placed, i);
                path.emplace_back(at.name);
            }
            // The same lookup a read by name makes, so explicit entries and caskLoaded apply here
            // too; a null entry is kept and its place answers nothing.
            at.entry = findSysinfo(placed.node, caskModule, path);
            if (at.entry == nullptr) continue;
            if (at.entry->record) {
                at.record = at.entry->record->data();
                at.recordSize = at.entry->record->size();
            }
            if (!at.entry->list || placed.lists == CaskKind::none) continue;
            const auto& names = byId[static_cast<std::size_t>(placed.lists)];
            for (const std::string& name : *at.entry->list) {
                const auto it = names.find(name);
                // A listed name with no object of the listed kind keeps noIndex at its position.
                at.listPlaces.push_back(it == names.end() ? noIndex : it->second);
            }
        }
    }
}

// lunsFrom lets a late datastore part, whose own luns is empty, resolve extents against the base
// model's LUNs. An extent naming no LUN gets noIndex.
void HostModel::indexDatastores(const HostModel& lunsFrom) {
    datastoreById.clear();
    lunsOfExtents.assign(datastores.size(), {});
    std::unordered_map<std::string, std::string> keys;
    for (std::size_t i = 0; i < datastores.size(); ++i) {
        insertUnique(datastoreById, keys, datastores[i].id, i, "datastore");
        for (const std::string& device : datastores[i].extents)
            lunsOfExtents[i].push_back(positionOf(lunsFrom.lunByName, device));
    }
}

// Entries are only added here, never reset, so VMs sharing a world-list or device-list id append
// to one list. A world or device-world pair seen twice keeps its first record.
void HostModel::deriveVirtualMachineNodes() {
    auto derive = [this](uint32_t node, std::vector<std::string> path) -> SysinfoEntry& {
        return derivedSysinfo[sysinfoKey(node, "", path)];
    };
    for (const auto& vm : vms) {
        auto& worldList = derive(SysinfoNode::vmWorldList, {std::to_string(vm.worldListId)});
        if (!worldList.list) worldList.list.emplace();
        for (const auto& world : vm.worlds) {
            worldList.list->push_back(std::to_string(world.id));
            auto& info = derive(SysinfoNode::worldInfo, {std::to_string(world.id)});
            if (!info.record) {
                info.record.emplace(worldInfoRecordSize, 0);
                // The world's type goes at offset 28 as a u32; the rest of the 69 bytes stay zero.
                putLe(*info.record, 28, static_cast<uint32_t>(world.type));
            }
        }
        auto& deviceList = derive(SysinfoNode::vmDeviceList, {std::to_string(vm.deviceListId)});
        if (!deviceList.list) deviceList.list.emplace();
        deviceList.list->insert(deviceList.list->end(), vm.devices.begin(), vm.devices.end());
    }
    for (const auto& dw : deviceWorlds) {
        auto& worldsOfDevice = derive(SysinfoNode::deviceWorldList, {dw.device});
        if (!worldsOfDevice.list) worldsOfDevice.list.emplace();
        worldsOfDevice.list->push_back(std::to_string(dw.world));
        auto& stats = derive(SysinfoNode::deviceWorldStats, {dw.device, std::to_string(dw.world)});
        if (!stats.record) {
            stats.record.emplace(deviceWorldRecordSize, 0);
            // Reads at offset 48 and writes at offset 64, each in its field's type width, in an
            // 842-byte zero-filled record.
            putLe(*stats.record, 48, dw.readCommands);
            putLe(*stats.record, 64, dw.writeCommands);
        }
    }
}

// One once-flag and one model per LatePart, in enumerator order.
struct HostModel::Late {
    std::array<std::once_flag, latePartCount> once;
    std::array<HostModel, latePartCount> parts;
};

// call_once makes concurrent callers of one part wait for a single read. prepare() sizes the lists
// a source fills by position. A source that fails, or returns lists of another size, is caught,
// logged and reset to an empty but correctly sized part, so the getters' positions stay in range.
// Example: a counters read that drops one path logs "host: no path and LUN counters: …" and every
// path and LUN then reads default counters.
const HostModel& HostModel::part(LatePart which) const {
    if (!late) return *this;
    const auto i = static_cast<std::size_t>(which);
    std::call_once(late->once[i], [&] {
        HostModel& into = late->parts[i];
        const auto prepare = [&] {
            into = HostModel{};
            if (which == LatePart::smart) into.luns.resize(luns.size());
            if (which == LatePart::adapterCounters) into.adapters.resize(adapters.size());
            if (which == LatePart::counters) {
                into.paths.resize(paths.size());
                into.luns.resize(luns.size());
            }
        };
        try {
            prepare();
            lateSources->read(which, *this, into);
            if (which == LatePart::smart && into.luns.size() != luns.size())
                throw std::logic_error("SMART data for another list of LUNs");
            if (which == LatePart::adapterCounters && into.adapters.size() != adapters.size())
                throw std::logic_error("counters for another list of adapters");
            if (which == LatePart::counters && (into.paths.size() != paths.size() || into.luns.size() != luns.size()))
                throw std::logic_error("counters for another list of paths or LUNs");
            // A duplicate datastore id throws here and empties the datastore part.
            if (which == LatePart::datastores) into.indexDatastores(*this);
            // The part's own derivedSysinfo, which findSysinfo's last step reads.
            if (which == LatePart::virtualMachines) into.deriveVirtualMachineNodes();
        } catch (const std::exception& e) {
            nexa::log(LOG_WARNING, "host: no %s: %s", partName(which), e.what());
            prepare();
        } catch (...) {
            nexa::log(LOG_WARNING, "host: no %s: %s", partName(which), "an unknown failure");
            prepare();
        }
    });
    return late->parts[i];
}

// A position past the list gives null instead of throwing.
const HostCtl::Storage::SmartRecord* HostModel::smartOf(std::size_t lun) const {
    const HostModel& from = part(LatePart::smart);
    return lun < from.luns.size() ? from.luns[lun].smart.get() : nullptr;
}

// An exact match is tried first even when exact is false; the folded lookup is only the fallback.
std::size_t HostModel::lunPosition(std::string_view name, bool exact) const {
    if (auto it = lunByName.find(std::string(name)); it != lunByName.end()) return it->second;
    if (exact) return noIndex;
    auto it = lunByFoldedName.find(folded(name));
    return it == lunByFoldedName.end() ? noIndex : it->second;
}

const HostCtl::Storage::ScsiStats& HostModel::adapterCountersOf(std::size_t adapter) const {
    // at() throws std::out_of_range for a position past the list; part sizes match this model's
    // lists, so this model's positions stay valid.
    return part(LatePart::adapterCounters).adapters.at(adapter).scsiStats;
}

const HostCtl::Storage::ScsiStats& HostModel::pathCountersOf(std::size_t path) const {
    return part(LatePart::counters).paths.at(path).scsiStats;
}

const HostCtl::Storage::ScsiStats& HostModel::lunCountersOf(std::size_t lun) const {
    return part(LatePart::counters).luns.at(lun).scsiStats;
}

// The copy has its sources and Late dropped before index(), so index() creates no Late and the
// copy answers from its own fields. Copying by position relies on part() keeping list sizes equal
// to this model's. The copy's sysinfoPlaces start empty and are rebuilt by index().
HostModel HostModel::whole() const {
    HostModel out = *this;
    if (!late) return out;
    out.lateSources.reset();
    out.late.reset();
    const auto& smart = part(LatePart::smart).luns;
    for (std::size_t i = 0; i < out.luns.size(); ++i) out.luns[i].smart = smart[i].smart;
    const auto& counted = part(LatePart::adapterCounters).adapters;
    for (std::size_t i = 0; i < out.adapters.size(); ++i) out.adapters[i].scsiStats = counted[i].scsiStats;
    const HostModel& counters = part(LatePart::counters);
    for (std::size_t i = 0; i < out.paths.size(); ++i) out.paths[i].scsiStats = counters.paths[i].scsiStats;
    for (std::size_t i = 0; i < out.luns.size(); ++i) out.luns[i].scsiStats = counters.luns[i].scsiStats;
    out.datastores = part(LatePart::datastores).datastores;
    out.vms = part(LatePart::virtualMachines).vms;
    out.deviceWorlds = part(LatePart::virtualMachines).deviceWorlds;
    out.ipInterfaces = part(LatePart::interfaces).ipInterfaces;
    out.index();
    return out;
}

}  // namespace nexa::model
