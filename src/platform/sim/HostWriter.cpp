/*
 * Turns a HostModel into the indented JSON text of a host description. writeHostJson builds the
 * top-level object key by key and hands each object list to putList with a converter for that
 * kind. Most converters go through recordJson, which walks a record's described rows with
 * visitFields and leaves the rows marked How::own to a callback. valueJson chooses a conversion by
 * type at compile time, and counters drops counters that are zero. Anything that would not load
 * back the same ends in refuse, which throws HostWriteError.
 */
#include "platform/sim/HostWriter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/model/Internal.h"
#include "platform/model/Properties.h"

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
        // The if-initializer reads the counter through the member pointer, so a zero counter gets
        // no key: a table of three fields holding 5, 0 and 0 gives an object with only the first
        // field's name, mapped to 5.
        if (const uint64_t value = record.*field.member; value != 0) out[std::string(field.name)] = value;
    }
    return out;
}

template <class Record, std::size_t N>
bool allZero(const Record& record, const std::array<S::CounterField<Record>, N>& table) {
    // Also true for an empty table, since std::all_of on an empty range is true; adapterJson uses
    // it to prove that the counter record of the other adapter kind holds nothing.
    return std::all_of(table.begin(), table.end(), [&](const auto& field) { return record.*field.member == 0; });
}


// Declared ahead because valueJson recurses into recordJson, and the two-argument recordJson in
// turn calls valueJson.
template <class Record>
json recordJson(const Record& record);

template <class T>
json valueJson(const T& value) {
    // Enums become their text, described records recurse, optionals unwrap, described lists become
    // arrays of records, and any other type goes to nlohmann's own conversion.
    if constexpr (std::is_enum_v<T>) {
        return enumText(value);
    } else if constexpr (Described<T>) {
        return recordJson(value);
    } else if constexpr (IsOptional<T>::value) {
        // An empty optional still gets its key, written as JSON null, rather than being left out.
        return value ? valueJson(*value) : json(nullptr);
    } else if constexpr (DescribedList<T>) {
        json out = json::array();
        for (const auto& element : value) out.push_back(recordJson(element));
        return out;
    } else {
        return value;
    }
}

// The record's rows in order; `own(out, key)` writes the keys the record
// writes itself.
template <class Record, class Own>
json recordJson(const Record& record, Own own) {
    json out = json::object();
    visitFields(record, [&](std::string_view key, auto how, const auto& field) {
        using Field = std::remove_cvref_t<decltype(field)>;
        // The callback decides alone whether an own row appears: if it writes nothing, the key is
        // absent.
        if constexpr (decltype(how)::value == How::own) {
            own(out, key);
        } else if constexpr (Counters<Field>) {
            // A counter record appears as a nested object only when at least one of its counters
            // is non-zero; otherwise the key is omitted.
            if (json c = counters(field, CounterTable<Field>::fields); !c.empty()) out[std::string(key)] = std::move(c);
        } else {
            out[std::string(key)] = valueJson(field);
        }
    });
    return out;
}

template <class Record>
json recordJson(const Record& record) {
    // With a callback that writes nothing, every row marked own is left out of this record's
    // output.
    return recordJson(record, [](json&, std::string_view) {});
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
    // Rows sharing one own key reach the callback once each, hence the guard on the first line of
    // the lambda.
    return recordJson(a, [&](json& out, std::string_view key) {
        if (out.contains(key)) return;  // two fields share the key
        if (key == "driver") {
            // With both name and version empty the "driver" key is left out.
            if (!a.driverName.empty() || !a.driverVersion.empty()) {
                out["driver"] = json{{"name", a.driverName}, {"version", a.driverVersion}};
            }
        } else if (key == "fc") {
            // Adapters of no FC kind rarely carry attributes: written only if they do.
            json attrs = recordJson(a.attrs);
            // The two sides are compared as JSON, so any written attribute that differs from a
            // default FcoeAttrs makes an adapter of kind other carry "fc"; every other kind always
            // carries it.
            if (a.kind != AdapterKind::other || attrs != recordJson(S::FcoeAttrs{})) out["fc"] = std::move(attrs);
        } else if (key == "portStats") {
            // Picks the same record the kind checks above left as the only one that may be
            // non-zero.
            json port = a.kind == AdapterKind::fcoe ? counters(a.fcoePortStats, S::fcoePortStatsFields)
                                                    : counters(a.fcPortStats, S::fcPortStatsFields);
            if (!port.empty()) out["portStats"] = std::move(port);
        } else if (key == "events") {
            // Unlike "worlds" for a VM, an empty event list is left out.
            if (!a.events.empty()) out["events"] = valueJson(a.events);
        }
    });
}

// A parameter counts as set when any of its five fields is non-zero.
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
    return recordJson(l, [&](json& out, std::string_view key) {
        // A LUN without a SMART record gets no "smart" key.
        if (key == "smart" && l.smart) out["smart"] = smartJson(*l.smart);
    });
}

json vmJson(const VmModel& vm) {
    return recordJson(vm, [&](json& out, std::string_view key) {
        // Written even when the list is empty.
        if (key == "worlds") out["worlds"] = valueJson(vm.worlds);
    });
}

std::string dottedIpv4(uint32_t address) {
    in_addr a{};
    a.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

json ipInterfaceJson(const IpInterfaceModel& nic) {
    return recordJson(nic, [&](json& out, std::string_view key) {
        if (key == "ipv4Address") out["ipv4Address"] = dottedIpv4(nic.ipv4Address);
    });
}

// All three keys are written, even empty ones; writeHostJson calls this only when at least one
// list has entries.
json caskJson(const HostModel& host) {
    return json{{"containers", valueJson(host.caskContainers)},
                {"endpoints", valueJson(host.caskEndpoints)},
                {"volumes", valueJson(host.caskVolumes)}};
}

struct SysinfoPlace {
    uint32_t node = 0;
    std::string module;
    std::vector<std::string> path;

    // Orders by node, then module, then path, each compared lexicographically through std::tie.
    bool operator<(const SysinfoPlace& other) const {
        return std::tie(node, module, path) < std::tie(other.node, other.module, other.path);
    }
};

// The parts of a sysinfoKey(): "<node>/<length>:<module>" then
// "/<length>:<level>" per level.
SysinfoPlace parseSysinfoKey(const std::string& key) {
    // Each part carries its length, so module and levels may hold '/' or ':'. "3/4:disk/2:sd"
    // gives node 3, module "disk" and path ["sd"]: the length 4 takes "disk", the cursor moves to
    // "/2:sd", and the length 2 takes "sd" and reaches the end.
    SysinfoPlace place;
    const char* at = key.data();
    const char* const end = key.data() + key.size();
    // refuse throws, so nothing after a call to bad() runs on a malformed key.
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
    // A key of the node alone, such as "3", skips the loop; this refuses it, so every parsed place
    // has a module.
    if (key.find('/') == std::string::npos) bad();
    return place;
}

std::string hexText(const std::vector<uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * bytes.size());
    for (uint8_t b : bytes) {
        // Two lower-case digits per byte, high nibble first: {0x0A, 0xFF} becomes "0aff".
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

json sysinfoJson(const HostModel& host) {
    std::vector<std::pair<SysinfoPlace, const SysinfoEntry*>> entries;
    entries.reserve(host.sysinfo.size());
    // Every key is parsed before anything is written, so one malformed key refuses the whole host.
    for (const auto& [key, entry] : host.sysinfo) entries.emplace_back(parseSysinfoKey(key), &entry);
    // The map has no order of its own: sorted, the same host gives the same text.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    json out = json::array();
    for (const auto& [place, entry] : entries) {
        // A node may carry both a list and a record; both are then written.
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
        // Sysinfo faults below are written as they stand, without checks like these.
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
    // An empty vector leaves the key out rather than writing an empty array.
    if (items.empty()) return;
    json list = json::array();
    for (const auto& item : items) list.push_back(toJson(item));
    out[key] = std::move(list);
}

}  // namespace

std::string writeHostJson(const HostModel& host) {
    // ordered_json keeps insertion order, so the text follows the order of the statements below.
    json out{{"hostName", host.hostName}};
    putList(out, "adapters", host.adapters, adapterJson);
    putList(out, "luns", host.luns, lunJson);
    putList(out, "paths", host.paths, [](const PathModel& p) { return recordJson(p); });
    putList(out, "datastores", host.datastores, [](const DatastoreModel& d) { return recordJson(d); });
    putList(out, "vms", host.vms, vmJson);
    putList(out, "deviceWorlds", host.deviceWorlds, [](const DeviceWorldModel& dw) { return recordJson(dw); });
    putList(out, "ipInterfaces", host.ipInterfaces, ipInterfaceJson);
    // Always written, unlike the optional sections after it.
    out["caskLoaded"] = host.caskLoaded;
    if (!host.caskContainers.empty() || !host.caskEndpoints.empty() || !host.caskVolumes.empty()) {
        out["cask"] = caskJson(host);
    }
    // Only the raw nodes held in host.sysinfo are written.
    if (!host.sysinfo.empty()) out["sysinfo"] = sysinfoJson(host);
    if (!host.queryFaults.empty() || !host.sysinfoFaults.empty()) out["faults"] = faultsJson(host);
    try {
        // nlohmann's dump, with its default strict error handler, throws type_error on a string
        // that is not valid UTF-8.
        return out.dump(2) + "\n";
    } catch (const json::type_error& e) {
        // Text the host gave that is not UTF-8 cannot be a JSON string.
        refuse(std::string("text that is not UTF-8: ") + e.what());
    }
}

}  // namespace nexa::sim
