#include "platform/sim/HostWriter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <tuple>

#include "platform/model/Internal.h"

namespace nexa::sim {

using namespace model;

HostWriteError::~HostWriteError() = default;

namespace {

namespace S = HostCtl::Storage;
// Fields in the order the loader documents them, for a reader of the file.
using json = nlohmann::ordered_json;

[[noreturn]] void refuse(const std::string& what) { throw HostWriteError("cannot write the host: " + what); }

// Only the counters that are not zero: the loader starts a record at zero.
template <class Record, std::size_t N>
json counters(const Record& record, const std::array<S::CounterField<Record>, N>& table) {
    json out = json::object();
    for (const auto& field : table) {
        if (const uint64_t value = record.*field.member; value != 0) out[std::string(field.name)] = value;
    }
    return out;
}

template <class Record, std::size_t N>
bool allZero(const Record& record, const std::array<S::CounterField<Record>, N>& table) {
    return std::all_of(table.begin(), table.end(), [&](const auto& field) { return record.*field.member == 0; });
}

json fcAttributes(const S::FcoeAttrs& a) {
    return json{{"manufacturer", a.manufacturer},
                {"serialNumber", a.serialNumber},
                {"model", a.model},
                {"modelDescription", a.modelDescription},
                {"nodeSymbolicName", a.nodeSymbolicName},
                {"hardwareVersion", a.hardwareVersion},
                {"driverVersion", a.driverVersion},
                {"optionRomVersion", a.optionRomVersion},
                {"firmwareVersion", a.firmwareVersion},
                {"nodeName", a.nodeName},
                {"vendorSpecificId", a.vendorSpecificId},
                {"portFcId", a.portFcId},
                {"portName", a.portName},
                {"portSymbolicName", a.portSymbolicName},
                {"portSpeed", a.portSpeed},
                {"portType", a.portType},
                {"portState", a.portState},
                {"fabricName", a.fabricName},
                {"maxFrameSize", a.maxFrameSize},
                {"supportedSpeeds", a.supportedSpeeds},
                {"fcfMacAddress", a.fcfMacAddress},
                {"enodeMacAddress", a.enodeMacAddress},
                {"vnPortMacAddress", a.vnPortMacAddress},
                {"vlanId", a.vlanId},
                {"hynicName", a.hynicName}};
}

const char* kindName(AdapterKind kind) {
    switch (kind) {
        case AdapterKind::fc: return "fc";
        case AdapterKind::fcoe: return "fcoe";
        case AdapterKind::other: break;
    }
    return "other";
}

json adapterJson(const AdapterModel& a) {
    // The loader reads "portStats" into the record of the adapter's kind; the
    // other record would come back zero.
    if (a.kind == AdapterKind::fcoe && !allZero(a.fcPortStats, S::fcPortStatsFields)) {
        refuse("adapter \"" + printableName(a.name) + "\" is FCoE but has Fibre Channel port counters");
    }
    if (a.kind != AdapterKind::fcoe && !allZero(a.fcoePortStats, S::fcoePortStatsFields)) {
        refuse("adapter \"" + printableName(a.name) + "\" is not FCoE but has FCoE port counters");
    }
    json out{{"name", a.name}, {"kind", kindName(a.kind)}, {"typeCode", a.typeCode}, {"uid", a.uid}};
    if (!a.driverName.empty() || !a.driverVersion.empty()) {
        out["driver"] = json{{"name", a.driverName}, {"version", a.driverVersion}};
    }
    if (a.pci) {
        out["pci"] = json{{"vendor", a.pci->vendor},
                          {"model", a.pci->model},
                          {"bus", a.pci->bus},
                          {"slot", a.pci->slot},
                          {"function", a.pci->function}};
    } else {
        out["pci"] = nullptr;
    }
    json attrs = fcAttributes(a.attrs);
    // Adapters of no FC kind rarely carry attributes: written only if they do.
    if (a.kind != AdapterKind::other || attrs != fcAttributes(S::FcoeAttrs{})) out["fc"] = std::move(attrs);
    json port = a.kind == AdapterKind::fcoe ? counters(a.fcoePortStats, S::fcoePortStatsFields)
                                            : counters(a.fcPortStats, S::fcPortStatsFields);
    if (!port.empty()) out["portStats"] = std::move(port);
    if (json scsi = counters(a.scsiStats, S::scsiStatsFields); !scsi.empty()) out["scsiStats"] = std::move(scsi);
    if (!a.events.empty()) {
        json events = json::array();
        for (const auto& e : a.events) {
            events.push_back(
                json{{"time", e.time}, {"eventId", e.eventId}, {"severity", e.severity}, {"message", e.message}});
        }
        out["events"] = std::move(events);
    }
    return out;
}

const char* configName(DeviceConfigKind kind) {
    switch (kind) {
        case DeviceConfigKind::nmp: return "nmp";
        case DeviceConfigKind::other: return "other";
        case DeviceConfigKind::none: break;
    }
    return "none";
}

bool isSet(const S::SmartParameter& p) {
    return p.value != 0 || p.worst != 0 || p.threshold != 0 || p.raw != 0 || p.flags != 0;
}

json smartJson(const S::SmartRecord& record) {
    json out = json::array();
    for (std::size_t i = 0; i < S::SmartRecord::parameterCount; ++i) {
        const auto& p = record.parameters[i];
        // A record of zeros still exists: one entry makes the loader create it.
        if (!isSet(p) && !(i == 0 && std::none_of(std::begin(record.parameters), std::end(record.parameters), isSet))) {
            continue;
        }
        out.push_back(json{{"index", i},
                           {"value", p.value},
                           {"worst", p.worst},
                           {"threshold", p.threshold},
                           {"raw", p.raw},
                           {"flags", p.flags}});
    }
    return out;
}

json lunJson(const LunModel& l) {
    json out{{"name", l.name},
             {"displayName", l.displayName},
             {"hasDisplayName", l.hasDisplayName},
             {"local", l.local},
             {"ssd", l.ssd},
             {"deviceKind", l.deviceKind},
             {"deviceConfig", configName(l.configKind)},
             {"satp", l.satp},
             {"owningPlugin", l.owningPlugin},
             {"devfsPath", l.devfsPath},
             {"vendor", l.vendor},
             {"model", l.model},
             {"revision", l.revision},
             {"deviceType", l.deviceType},
             {"partitionTableType", l.partitionTableType},
             {"scsiLevel", l.scsiLevel},
             {"availability", l.availability},
             {"accessible", l.accessible},
             {"state", l.state},
             {"status", l.status},
             {"numberOfBlocks", l.numberOfBlocks},
             {"blockSize", l.blockSize},
             {"size", l.size},
             {"thinProvisioningStatus", l.thinProvisioningStatus},
             {"pseudo", l.pseudo},
             {"reserved", l.reserved},
             {"removable", l.removable},
             {"protocolEndpoint", l.protocolEndpoint},
             {"offline", l.offline},
             {"perenniallyReserved", l.perenniallyReserved},
             {"settableDisplayName", l.settableDisplayName},
             {"hwAccelState", l.hwAccelState},
             {"hwAccelAts", l.hwAccelAts},
             {"hwAccelClone", l.hwAccelClone},
             {"hwAccelZero", l.hwAccelZero},
             {"hwAccelDelete", l.hwAccelDelete},
             {"queueFullSampleSize", l.queueFullSampleSize},
             {"queueFullThreshold", l.queueFullThreshold},
             {"uids", l.uids}};
    if (json scsi = counters(l.scsiStats, S::scsiStatsFields); !scsi.empty()) out["scsiStats"] = std::move(scsi);
    if (l.smart) out["smart"] = smartJson(*l.smart);
    return out;
}

json pathJson(const PathModel& p) {
    // Transport and numbers are written even where they match what the
    // loader would derive from the adapter and the runtime name.
    json out{{"runtimeName", p.runtimeName},
             {"adapter", p.adapterName},
             {"device", p.deviceName},
             {"name", p.name},
             {"adapterIdentifier", p.adapterIdentifier},
             {"targetIdentifier", p.targetIdentifier}};
    if (p.transport) {
        out["transport"] = json{{"type", p.transport->type},
                                {"adapterDetails", p.transport->adapterDetails},
                                {"targetDetails", p.transport->targetDetails}};
    } else {
        out["transport"] = nullptr;
    }
    out["channel"] = p.channel;
    out["target"] = p.target;
    out["lun"] = p.lun;
    out["plugin"] = p.plugin;
    out["state"] = p.state;
    out["maxIoSize"] = p.maxIoSize;
    if (json scsi = counters(p.scsiStats, S::scsiStatsFields); !scsi.empty()) out["scsiStats"] = std::move(scsi);
    return out;
}

json datastoreJson(const DatastoreModel& d) {
    return json{{"id", d.id},
                {"volumeName", d.volumeName},
                {"type", d.type},
                {"blockSize", d.blockSize},
                {"totalBlocks", d.totalBlocks},
                {"blocksUsed", d.blocksUsed},
                {"majorVersion", d.majorVersion},
                {"minorVersion", d.minorVersion},
                {"extents", d.extents}};
}

json vmJson(const VmModel& vm) {
    json worlds = json::array();
    for (const auto& w : vm.worlds) worlds.push_back(json{{"id", w.id}, {"type", w.type}});
    return json{{"displayName", vm.displayName},
                {"uuid", vm.uuid},
                {"configFile", vm.configFile},
                {"worldListId", vm.worldListId},
                {"deviceListId", vm.deviceListId},
                {"worlds", std::move(worlds)},
                {"devices", vm.devices}};
}

std::string dottedIpv4(uint32_t address) {
    in_addr a{};
    a.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

json ipInterfaceJson(const IpInterfaceModel& nic) {
    return json{{"name", nic.name},
                {"portGroup", nic.portGroup},
                {"connectionKind", nic.connectionKind},
                {"ipv4None", nic.ipv4None},
                {"ipv4Address", dottedIpv4(nic.ipv4Address)}};
}

json caskJson(const HostModel& host) {
    json containers = json::array();
    for (const auto& c : host.caskContainers) {
        containers.push_back(
            json{{"id", c.id}, {"endpoints", c.endpoints}, {"volumes", c.volumes}, {"stats", c.stats}});
    }
    json endpoints = json::array();
    for (const auto& e : host.caskEndpoints) {
        endpoints.push_back(json{{"id", e.id},
                                 {"instanceName", e.instanceName},
                                 {"backend", e.backend},
                                 {"containers", e.containers},
                                 {"volumes", e.volumes},
                                 {"stats", e.stats}});
    }
    json volumes = json::array();
    for (const auto& v : host.caskVolumes) {
        volumes.push_back(json{{"id", v.id},
                               {"type", v.type},
                               {"container", v.container},
                               {"backend", v.backend},
                               {"openCount", v.openCount},
                               {"idle", v.idle},
                               {"unbindReady", v.unbindReady},
                               {"bindState", v.bindState},
                               {"boundEndpoint", v.boundEndpoint},
                               {"secondaryId", v.secondaryId},
                               {"stats", v.stats}});
    }
    return json{{"containers", std::move(containers)},
                {"endpoints", std::move(endpoints)},
                {"volumes", std::move(volumes)}};
}

struct SysinfoPlace {
    uint32_t node = 0;
    std::string module;
    std::vector<std::string> path;

    bool operator<(const SysinfoPlace& other) const {
        return std::tie(node, module, path) < std::tie(other.node, other.module, other.path);
    }
};

// The parts of a sysinfoKey(): "<node>/<length>:<module>" then
// "/<length>:<level>" per level.
SysinfoPlace parseSysinfoKey(const std::string& key) {
    SysinfoPlace place;
    const char* at = key.data();
    const char* const end = key.data() + key.size();
    const auto bad = [&] { refuse("malformed sysinfo key \"" + printableName(key) + "\""); };
    auto [afterNode, nodeError] = std::from_chars(at, end, place.node);
    if (nodeError != std::errc()) bad();
    at = afterNode;
    for (bool first = true; at != end; first = false) {
        if (*at != '/') bad();
        std::size_t length = 0;
        auto [afterLength, lengthError] = std::from_chars(at + 1, end, length);
        if (lengthError != std::errc() || afterLength == end || *afterLength != ':' ||
            static_cast<std::size_t>(end - afterLength - 1) < length) {
            bad();
        }
        std::string part(afterLength + 1, length);
        at = afterLength + 1 + length;
        if (first) place.module = std::move(part);
        else place.path.push_back(std::move(part));
    }
    if (key.find('/') == std::string::npos) bad();
    return place;
}

std::string hexText(const std::vector<uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * bytes.size());
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

json sysinfoJson(const HostModel& host) {
    std::vector<std::pair<SysinfoPlace, const SysinfoEntry*>> entries;
    entries.reserve(host.sysinfo.size());
    for (const auto& [key, entry] : host.sysinfo) entries.emplace_back(parseSysinfoKey(key), &entry);
    // The map has no order of its own: sorted, the same host gives the same text.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    json out = json::array();
    for (const auto& [place, entry] : entries) {
        if (!entry->list && !entry->record) {
            refuse("sysinfo node " + std::to_string(place.node) + " has neither a list nor a record");
        }
        json e{{"node", place.node}, {"module", place.module}, {"path", place.path}};
        if (entry->list) e["list"] = *entry->list;
        if (entry->record) e["record"] = hexText(*entry->record);
        out.push_back(std::move(e));
    }
    return out;
}

json faultsJson(const HostModel& host) {
    json queries = json::array();
    for (const auto& f : host.queryFaults) {
        if (!isHostQuery(f.query)) refuse("fault on an unknown host query \"" + printableName(f.query) + "\"");
        if (f.fromCall == 0) refuse("fault on \"" + f.query + "\" from call 0");
        queries.push_back(
            json{{"query", f.query}, {"object", f.objectName}, {"fromCall", f.fromCall}, {"message", f.message}});
    }
    json sysinfo = json::array();
    for (const auto& f : host.sysinfoFaults) {
        sysinfo.push_back(json{{"node", f.node}, {"path", f.pathPrefix}, {"message", f.message}});
    }
    return json{{"queries", std::move(queries)}, {"sysinfo", std::move(sysinfo)}};
}

template <class Item, class ToJson>
void putList(json& out, const char* key, const std::vector<Item>& items, ToJson toJson) {
    if (items.empty()) return;
    json list = json::array();
    for (const auto& item : items) list.push_back(toJson(item));
    out[key] = std::move(list);
}

}  // namespace

std::string writeHostJson(const HostModel& host) {
    json out{{"hostName", host.hostName}};
    putList(out, "adapters", host.adapters, adapterJson);
    putList(out, "luns", host.luns, lunJson);
    putList(out, "paths", host.paths, pathJson);
    putList(out, "datastores", host.datastores, datastoreJson);
    putList(out, "vms", host.vms, vmJson);
    putList(out, "deviceWorlds", host.deviceWorlds, [](const DeviceWorldModel& dw) {
        return json{{"device", dw.device},
                    {"world", dw.world},
                    {"readCommands", dw.readCommands},
                    {"writeCommands", dw.writeCommands}};
    });
    putList(out, "ipInterfaces", host.ipInterfaces, ipInterfaceJson);
    out["caskLoaded"] = host.caskLoaded;
    if (!host.caskContainers.empty() || !host.caskEndpoints.empty() || !host.caskVolumes.empty()) {
        out["cask"] = caskJson(host);
    }
    if (!host.sysinfo.empty()) out["sysinfo"] = sysinfoJson(host);
    if (!host.queryFaults.empty() || !host.sysinfoFaults.empty()) out["faults"] = faultsJson(host);
    try {
        return out.dump(2) + "\n";
    } catch (const json::type_error& e) {
        // Text the host gave that is not UTF-8 cannot be a JSON string.
        refuse(std::string("text that is not UTF-8: ") + e.what());
    }
}

}  // namespace nexa::sim
