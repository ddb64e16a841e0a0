/*
 * Builds nexa-cim's views over host storage instances: --where filtering of instances, paths and
 * table rows, a size formatter, the adapter, LUN and datastore summary, and the VM map table. The
 * small helpers read a property as text, as a number or as a string list. Text falls back to path
 * keys, and a missing value reads as empty. summaryJson walks the adapters, then for each adapter
 * every device that reaches it and that device's paths, then the datastores. summaryText renders
 * that same tree, so both outputs hold the same facts.
 */
#include "tools/nexa-cim/Views.h"

#include "tools/nexa-cim/Output.h"

#include "platform/log/Log.h"

#include <algorithm>
#include <optional>

namespace nexa::tool {

namespace {

// A missing value renders as an empty cell, so an absent property compares equal to "".
std::string cellOf(const broker::Value* value) { return value ? cellText(*value) : ""; }

std::string text(const broker::Instance& instance, std::string_view name) {
    const broker::Value* value = instance.property(name);
    // A key held only in the instance path still reads, for instances whose properties omit it.
    if (!value) value = instance.path.key(name);
    return cellOf(value);
}

std::optional<std::uint64_t> number(const broker::Instance& instance, std::string_view name) {
    const broker::Value* value = instance.property(name);
    if (!value || value->isNull || value->isArray) return std::nullopt;
    if (const auto* u = std::get_if<std::uint64_t>(&value->data)) return *u;
    // Signed values count only when they are not negative, so -1 gives nothing instead of a huge
    // unsigned value.
    if (const auto* s = std::get_if<std::int64_t>(&value->data); s && *s >= 0) return static_cast<std::uint64_t>(*s);
    return std::nullopt;
}

// Elements of a string array property.
std::vector<std::string> strings(const broker::Instance& instance, std::string_view name) {
    std::vector<std::string> out;
    const broker::Value* value = instance.property(name);
    if (!value || value->isNull) return out;
    // A scalar is treated as a one-element list, so a provider that sends a single string still
    // works.
    if (!value->isArray) return {cellText(*value)};
    for (const auto& element : value->elements()) out.push_back(cellText(element));
    return out;
}

// lhs * rhs, or nothing when it does not fit.
std::optional<std::uint64_t> product(std::optional<std::uint64_t> lhs, std::optional<std::uint64_t> rhs) {
    if (!lhs || !rhs) return std::nullopt;
    // Checked by division before multiplying: 2^40 blocks of 2^30 bytes exceed UINT64_MAX / 2^30,
    // just under 2^34, and so give nothing.
    if (*rhs != 0 && *lhs > UINT64_MAX / *rhs) return std::nullopt;
    return *lhs * *rhs;
}

std::string adapterKind(const broker::Instance& adapter) {
    const std::string& cls = adapter.path.className;
    // Class names compare without regard to case; any other class reports its UnderlyingTransport
    // text.
    if (broker::equalsNoCase(cls, "NEXA_FCoEAdapter")) return "FCoE";
    if (broker::equalsNoCase(cls, "NEXA_FCAdapter")) return "FC";
    return text(adapter, "UnderlyingTransport");
}

// SMART's overall health as a word: 0 is the passed test.
std::string healthWord(const HostStorage& storage, const std::string& device) {
    for (const auto& record : storage.smart) {
        // Only the first record with the device's InstanceID counts. No record at all gives "",
        // which summaryJson turns into null.
        if (text(record, "InstanceID") != device) continue;
        const auto health = number(record, "HealthStatus.Value");
        if (!health) return "unknown";
        return *health == 0 ? "passed" : "failed";
    }
    return "";
}

bool isLocal(const broker::Instance& device) {
    return broker::equalsNoCase(device.path.className, "NEXA_SCSILocalDevice");
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        // Empty parts are skipped, so a missing vendor leaves no doubled separator: {"", "X"}
        // gives "X".
        if (part.empty()) continue;
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// The adapter names in the order they come: those answered, then those
// that only a LUN names (an adapter of a kind not served, such as SAS).
std::vector<std::string> adapterNames(const HostStorage& storage) {
    std::vector<std::string> names;
    const auto add = [&](const std::string& name) {
        // Each name is kept once, at its first place, and empty names are dropped.
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    for (const auto& adapter : storage.adapters) add(text(adapter, "DeviceID"));
    for (const auto& device : storage.devices)
        for (const auto& name : strings(device, "AdapterDeviceID")) add(name);
    for (const auto& path : storage.paths) add(text(path, "Adapter"));
    return names;
}

bool reaches(const HostStorage& storage, const broker::Instance& device, const std::string& adapter) {
    const auto named = strings(device, "AdapterDeviceID");
    // A device reaches an adapter if it names that adapter in AdapterDeviceID, or if any path
    // record joins the two by adapter name and DeviceID.
    if (std::find(named.begin(), named.end(), adapter) != named.end()) return true;
    const std::string id = text(device, "DeviceID");
    return std::any_of(storage.paths.begin(), storage.paths.end(), [&](const broker::Instance& path) {
        return text(path, "Adapter") == adapter && text(path, "Device") == id;
    });
}

const broker::Instance* findAdapter(const HostStorage& storage, const std::string& name) {
    for (const auto& adapter : storage.adapters)
        if (text(adapter, "DeviceID") == name) return &adapter;
    // Null for a name seen only on a LUN or a path, whose adapter was not answered.
    return nullptr;
}

Json sizeJson(std::optional<std::uint64_t> bytes) { return bytes ? Json(*bytes) : Json(nullptr); }

}  // namespace

WhereTerm parseWhere(const std::string& input) {
    const std::size_t equals = input.find('=');
    // Rejects input with no '=', with a leading '=', or with only "!" before the '=', since each
    // would leave the property empty.
    if (equals == std::string::npos || equals == 0 || (equals == 1 && input[0] == '!'))
        throw std::invalid_argument("--where " + input + ": give PROPERTY=VALUE or PROPERTY!=VALUE");
    WhereTerm term;
    // The first '=' splits the term. "A!=B" gives property A, not-equal, value B; "A==B" gives A
    // equal to "=B". An empty value after the '=' is allowed.
    term.equal = input[equals - 1] != '!';
    term.property = input.substr(0, term.equal ? equals : equals - 1);
    term.value = input.substr(equals + 1);
    return term;
}

bool matches(const broker::Instance& instance, const std::vector<WhereTerm>& terms) {
    return std::all_of(terms.begin(), terms.end(),
                       [&](const WhereTerm& term) { return (text(instance, term.property) == term.value) == term.equal; });
}

bool matches(const broker::ObjectPath& path, const std::vector<WhereTerm>& terms) {
    return std::all_of(terms.begin(), terms.end(), [&](const WhereTerm& term) {
        // Only path keys count here, so a term that names a property which is not a key compares
        // against "".
        return (cellOf(path.key(term.property)) == term.value) == term.equal;
    });
}

std::vector<std::vector<std::string>> keepRows(const std::vector<std::vector<std::string>>& rows,
                                               const std::vector<WhereTerm>& terms,
                                               std::vector<std::string>& unknownColumns) {
    // An empty table comes back empty, with no header to match against.
    if (rows.empty()) return rows;
    const auto& header = rows.front();
    std::vector<std::pair<std::size_t, const WhereTerm*>> columns;
    for (const auto& term : terms) {
        const auto found = std::find_if(header.begin(), header.end(),
                                        [&](const std::string& name) { return broker::equalsNoCase(name, term.property); });
        if (found == header.end()) {
            // Appended to the caller's vector, which is not cleared first.
            unknownColumns.push_back(term.property);
            continue;
        }
        columns.emplace_back(static_cast<std::size_t>(found - header.begin()), &term);
    }
    std::vector<std::vector<std::string>> kept{header};
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const bool keep = std::all_of(columns.begin(), columns.end(), [&](const auto& column) {
            // A row shorter than the header reads as empty in the cells it lacks.
            const std::string cell = column.first < rows[r].size() ? rows[r][column.first] : "";
            return (cell == column.second->value) == column.second->equal;
        });
        // A term that names no column keeps nothing: it cannot hold.
        if (keep && unknownColumns.empty()) kept.push_back(rows[r]);
    }
    return kept;
}

std::string humanSize(std::uint64_t bytes) {
    static constexpr char kLetters[] = "BKMGTPE";
    int shift = 0;
    while (shift < 60 && bytes >= (std::uint64_t{1} << (shift + 10))) shift += 10;
    std::uint64_t whole = bytes >> shift;
    const std::uint64_t rest = shift ? bytes & ((std::uint64_t{1} << shift) - 1) : 0;
    // Tenths, rounded half up from the thousandths.
    std::uint64_t tenths = 0;
    if (rest != 0) {
        // Above shift 50, rest * 1000 could overflow, so rest is first cut by 10 bits. For 1536:
        // rest is 512, 512000 >> 10 gives 500 thousandths, which round to 5 tenths, giving "1.5K".
        const std::uint64_t thousandths =
            shift > 50 ? (rest >> 10) * 1000 >> (shift - 10) : rest * 1000 >> shift;
        tenths = (thousandths + 50) / 100;
        // Rounding can carry into the whole part: 2047 gives 999 thousandths and so 10 tenths, so
        // the result is "2K".
        if (tenths == 10) {
            ++whole;
            tenths = 0;
        }
    }
    std::string out = std::to_string(whole);
    if (tenths != 0) out += "." + std::to_string(tenths);
    // The index shift / 10 runs from 0 to 6 over B, K, M, G, T, P and E.
    return out + kLetters[shift / 10];
}

Json summaryJson(const HostStorage& storage) {
    Json adapters = Json::array();
    for (const std::string& name : adapterNames(storage)) {
        Json adapter = Json::object();
        adapter["name"] = name;
        // An adapter known only from LUNs or paths gets no kind, model, state or speed keys.
        if (const broker::Instance* found = findAdapter(storage, name)) {
            adapter["kind"] = adapterKind(*found);
            adapter["model"] = joined({text(*found, "Vendor"), text(*found, "Model")}, " ");
            adapter["state"] = text(*found, "PortState");
            adapter["speed"] = text(*found, "PortSpeed");
        }
        Json luns = Json::array();
        for (const auto& device : storage.devices) {
            // A LUN reached by several adapters is listed under each of them.
            if (!reaches(storage, device, name)) continue;
            const std::string id = text(device, "DeviceID");
            // A missing or overflowing size gives null in both size and bytes.
            const auto bytes = product(number(device, "NumberOfBlocks"), number(device, "BlockSize"));
            Json lun = Json::object();
            lun["name"] = id;
            lun["local"] = isLocal(device);
            lun["size"] = bytes ? Json(humanSize(*bytes)) : Json(nullptr);
            lun["bytes"] = sizeJson(bytes);
            lun["model"] = joined({text(device, "Vendor"), text(device, "Model")}, " ");
            lun["status"] = text(device, "Status");
            // The smart key exists only for local devices; null there means no SMART record was
            // found.
            if (isLocal(device)) {
                const std::string health = healthWord(storage, id);
                lun["smart"] = health.empty() ? Json(nullptr) : Json(health);
            }
            Json paths = Json::array();
            for (const auto& path : storage.paths) {
                // Paths are matched on both adapter name and device id, so each LUN entry lists
                // only its paths through this adapter.
                if (text(path, "Adapter") != name || text(path, "Device") != id) continue;
                paths.push_back({{"name", text(path, "RuntimeName")}, {"state", text(path, "PathState")}});
            }
            lun["paths"] = std::move(paths);
            luns.push_back(std::move(lun));
        }
        adapter["luns"] = std::move(luns);
        adapters.push_back(std::move(adapter));
    }
    Json datastores = Json::array();
    for (const auto& store : storage.datastores) {
        const auto blockSize = number(store, "BlockSize");
        const auto total = product(number(store, "TotalBlocks"), blockSize);
        // Used and total share one BlockSize; either becomes null if its count or the block size
        // is missing.
        const auto used = product(number(store, "BlocksUsed"), blockSize);
        Json entry = Json::object();
        // A volume without a name shows its DeviceID instead.
        entry["name"] = text(store, "VolumeName").empty() ? text(store, "DeviceID") : text(store, "VolumeName");
        entry["type"] = text(store, "Type");
        entry["size"] = total ? Json(humanSize(*total)) : Json(nullptr);
        entry["bytes"] = sizeJson(total);
        entry["used"] = used ? Json(humanSize(*used)) : Json(nullptr);
        entry["usedBytes"] = sizeJson(used);
        entry["disks"] = strings(store, "ExtentDisks");
        datastores.push_back(std::move(entry));
    }
    return Json{{"adapters", std::move(adapters)}, {"datastores", std::move(datastores)}};
}

std::string summaryText(const HostStorage& storage) {
    const Json tree = summaryJson(storage);
    // Host texts with their control characters as escapes: no name breaks a line.
    const auto str = [](const Json& value) {
        // Non-strings, such as a null size, give "", which joined then drops.
        return value.is_string() ? escapeControls(value.get<std::string>()) : std::string();
    };
    std::string out = "Adapters\n";
    if (tree["adapters"].empty()) out += "  (none)\n";
    for (const auto& adapter : tree["adapters"]) {
        // tree is const, and nlohmann does not allow reading a missing key of a const object. So
        // keys that may be absent are tested with contains first, and the speed word appears only
        // when there is a speed.
        const std::string speed = adapter.contains("speed") && !str(adapter["speed"]).empty()
                                      ? "speed " + str(adapter["speed"])
                                      : "";
        out += "  " + joined({str(adapter["name"]), adapter.contains("kind") ? str(adapter["kind"]) : "",
                              adapter.contains("model") ? str(adapter["model"]) : "",
                              adapter.contains("state") ? str(adapter["state"]) : "", speed},
                             "  ") +
               "\n";
        for (const auto& lun : adapter["luns"]) {
            const std::string smart =
                lun.contains("smart") ? "SMART " + (lun["smart"].is_null() ? std::string("none") : str(lun["smart"]))
                                      : "";
            out += "    " +
                   joined({str(lun["name"]), str(lun["size"]), str(lun["model"]), str(lun["status"]), smart}, "  ") +
                   "\n";
            for (const auto& path : lun["paths"])
                out += "      " + joined({str(path["name"]), str(path["state"])}, "  ") + "\n";
        }
    }
    out += "Datastores\n";
    if (tree["datastores"].empty()) out += "  (none)\n";
    for (const auto& store : tree["datastores"]) {
        const std::string used = str(store["used"]).empty() ? "" : str(store["used"]) + " used";
        out += "  " + joined({str(store["name"]), str(store["type"]), str(store["size"]), used}, "  ") + "\n";
        for (const auto& disk : store["disks"]) out += "    " + str(disk) + "\n";
    }
    return out;
}

std::vector<std::vector<std::string>> vmMapRows(const std::vector<std::string>& lines, std::size_t& odd) {
    std::vector<std::vector<std::string>> rows{{"VM", "UUID", "ConfigFile", "LUN"}};
    odd = 0;
    for (const auto& line : lines) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        // Splits on every comma with no quoting, so a field that contains a comma makes the line
        // odd.
        for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
            fields.push_back(line.substr(start, comma - start));
        fields.push_back(line.substr(start));
        // Any line without exactly four fields, an empty line included, is counted in odd and kept
        // whole in the VM column with the other columns blank.
        if (fields.size() != 4) {
            ++odd;
            fields = {line, "", "", ""};
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

}  // namespace nexa::tool
