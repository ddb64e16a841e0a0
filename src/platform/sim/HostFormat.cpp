/*
 * Builds a Markdown reference of the keys a host description may hold, one table per kind of
 * object, then the names of each counter set. describeHostKeys calls describe once per record
 * type. describe default-constructs the record and walks its property rows with visitFields. Each
 * row goes to describeRow, which skips keys already written for that record and fills the type,
 * default and getter columns. Type and default text come from the field's C++ type and value,
 * unless ownText or derivedDefault holds hand-written text for that place and key.
 */
#include "platform/sim/HostFormat.h"

#include <algorithm>
#include <cstdio>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/model/Properties.h"

namespace nexa::sim {

using namespace model;

namespace {

namespace S = HostCtl::Storage;


// Where each kind of object sits in a description.
template <class Record>
constexpr std::string_view placeOf();
// The place text is both the table heading and the prefix for the ownText and derivedDefault
// lookups; the primary template has no definition, so using it with any other type fails to build.
template <> constexpr std::string_view placeOf<AdapterModel>() { return "adapters[]"; }
template <> constexpr std::string_view placeOf<PciModel>() { return "adapters[].pci"; }
template <> constexpr std::string_view placeOf<S::FcoeAttrs>() { return "adapters[].fc"; }
template <> constexpr std::string_view placeOf<EventModel>() { return "adapters[].events[]"; }
template <> constexpr std::string_view placeOf<LunModel>() { return "luns[]"; }
template <> constexpr std::string_view placeOf<PathModel>() { return "paths[]"; }
template <> constexpr std::string_view placeOf<TransportModel>() { return "paths[].transport"; }
template <> constexpr std::string_view placeOf<DatastoreModel>() { return "datastores[]"; }
template <> constexpr std::string_view placeOf<VmModel>() { return "vms[]"; }
template <> constexpr std::string_view placeOf<WorldModel>() { return "vms[].worlds[]"; }
template <> constexpr std::string_view placeOf<DeviceWorldModel>() { return "deviceWorlds[]"; }
template <> constexpr std::string_view placeOf<IpInterfaceModel>() { return "ipInterfaces[]"; }
template <> constexpr std::string_view placeOf<CaskContainerModel>() { return "cask.containers[]"; }
template <> constexpr std::string_view placeOf<CaskEndpointModel>() { return "cask.endpoints[]"; }
template <> constexpr std::string_view placeOf<CaskVolumeModel>() { return "cask.volumes[]"; }

// Built by appending: g++ 12 at -O3 misreads `"x" + std::string` as an
// overlapping copy (-Wrestrict).
std::string code(std::string_view text) {
    // Two extra bytes for the backticks, so the append chain never reallocates.
    std::string out;
    out.reserve(text.size() + 2);
    out.append(1, '`').append(text).append(1, '`');
    return out;
}

// Renders text as it appears in JSON, then as code: fc becomes `"fc"`; used for enum values.
std::string quotedCode(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(1, '"').append(text).append(1, '"');
    return code(quoted);
}

template <class Counter>
std::string countersText() {
    // Any counter type other than the first two gets the FCoE label.
    if constexpr (std::is_same_v<Counter, S::ScsiStats>) return "SCSI counters";
    else if constexpr (std::is_same_v<Counter, S::FcPortStats>) return "FC port counters";
    else return "FCoE port counters";
}

template <class T>
std::string typeText() {
    // Order matters: bool is an integral type, so it must be tested before is_integral_v; for
    // integers the width comes from sizeof, so uint16_t reads "unsigned 16-bit integer" and
    // int32_t reads "32-bit integer".
    if constexpr (std::is_same_v<T, std::string>) {
        return "text";
    } else if constexpr (std::is_same_v<T, bool>) {
        return "boolean";
    } else if constexpr (std::is_integral_v<T>) {
        return std::string(std::is_signed_v<T> ? "" : "unsigned ") + std::to_string(8 * sizeof(T)) + "-bit integer";
    } else if constexpr (std::is_enum_v<T>) {
        // The lambda makes each enum choice print as quoted code, matching how defaultText shows
        // an enum default.
        return enumChoices<T>([](std::string_view text) { return quotedCode(text); });
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        return "list of texts";
    } else if constexpr (std::is_same_v<T, std::array<uint32_t, 8>>) {
        return "list of 8 integers";
    } else if constexpr (std::is_same_v<T, CaskStats>) {
        return "list of at most 16 counters";
    } else if constexpr (Counters<T>) {
        return countersText<T>();
    } else if constexpr (IsOptional<T>::value) {
        // For an optional or a list, the element's place names the table that describes it.
        return code(placeOf<typename T::value_type>()) + " object, or null";
    } else if constexpr (DescribedList<T>) {
        return "list of " + code(placeOf<typename T::value_type>()) + " objects";
    } else {
        // The condition depends on T, so this fires only when a field type with no branch above is
        // instantiated.
        static_assert(std::is_same_v<T, void>, "no text for this type");
    }
}

template <class T>
std::string defaultText(const T& value) {
    // The value is the field as a default-constructed record holds it, so the default column
    // reflects the record's member initializers.
    if constexpr (std::is_enum_v<T>) {
        return quotedCode(enumText(value));
    } else if constexpr (Counters<T> || std::is_same_v<T, CaskStats>) {
        return "zeros";
    } else if constexpr (IsOptional<T>::value) {
        // An optional that the default record already fills reads "an object"; an empty one reads
        // null.
        return value ? "an object" : code("null");
    } else if constexpr (DescribedList<T>) {
        return code("[]");
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        // Codes such as 0x0DEADEB0 read as what they are.
        if (const auto v = static_cast<int64_t>(value); v >= 0x08000000 && v <= 0xFFFFFFFF) {
            // Two quotes, "0x", eight digits and the terminator take 13 of the 16 bytes.
            char hex[16];
            std::snprintf(hex, sizeof hex, "\"0x%08X\"", static_cast<unsigned>(value));
            return code(hex);
        }
        return code(std::to_string(value));
    } else {
        // Remaining types (bool, text, lists of texts, fixed integer arrays) are shown as their
        // JSON form: false prints `false`, an empty list `[]`.
        return code(nlohmann::json(value).dump());
    }
}

// Keys a record reads and writes itself (own), by place and key.
std::string ownText(std::string_view place, std::string_view key) {
    // The returned text fills both the type and the default column, so it carries its own inner "
    // | " separator; a pair with no entry prints "? | ?" in the table.
    const std::string where = std::string(place) + "." + std::string(key);
    if (where == "adapters[].driver") {
        return "object: `name` (text, required), `version` (text) | none |";
    }
    if (where == "adapters[].fc") return "`adapters[].fc` object | empty texts and zeros |";
    if (where == "adapters[].portStats") return "FC port counters, or FCoE port counters for kind `\"fcoe\"` | zeros |";
    if (where == "adapters[].events") return "list of `adapters[].events[]` objects | `[]` |";
    if (where == "luns[].smart") {
        return "list of objects: `index` (0 to 18, required), `value`, `worst`, `threshold`, `raw`, `flags` "
               "(integers, 0 if absent) | no SMART data |";
    }
    if (where == "vms[].worlds") return "list of `vms[].worlds[]` objects | `[]` |";
    if (where == "ipInterfaces[].ipv4Address") return "dotted IPv4 text, or an unsigned 32-bit integer | `0` |";
    return "? | ? |";
}

// Defaults the loader takes from another key.
std::string_view derivedDefault(std::string_view place, std::string_view key) {
    // A linear search over nine fixed entries; an empty result tells describeRow to fall back to
    // the field's own default.
    static constexpr std::array<std::array<std::string_view, 3>, 9> derived{{
        {"adapters[]", "typeCode", "2 for `\"fc\"`, 11 for `\"fcoe\"`; `\"other\"` needs one"},
        {"luns[]", "hasDisplayName", "whether `displayName` is set"},
        {"luns[]", "size", "`0`: `numberOfBlocks` times `blockSize`"},
        {"paths[]", "transport", "the adapter's kind's (none for `\"other\"`)"},
        {"paths[]", "channel", "from a runtime name `<adapter>:C<c>:T<t>:L<l>`"},
        {"paths[]", "target", "from the runtime name"},
        {"paths[]", "lun", "from the runtime name"},
        {"vms[]", "worldListId", "the machine's place in the list, from 1"},
        {"vms[]", "deviceListId", "the machine's place in the list, from 1"},
    }};
    for (const auto& [where, name, text] : derived) {
        if (where == place && name == key) return text;
    }
    return {};
}

// The How value is a template argument so the own branch is picked at compile time; getter "_"
// leaves the last column empty; each row ends as | key | type | default | getter |.
template <How how, class Field>
void describeRow(std::ostringstream& out, std::string_view place, std::vector<std::string_view>& written,
                 std::string_view key, std::string_view getter, const Field& field) {
    // Two fields that share a key are one key.
    if (std::find(written.begin(), written.end(), key) != written.end()) return;
    written.push_back(key);
    out << "| " << code(key) << " | ";
    if constexpr (how == How::own) {
        out << ownText(place, key);
    } else {
        const std::string_view derived = derivedDefault(place, key);
        // A required key says so even if a derived default exists; otherwise derived text wins
        // over the record's value.
        out << typeText<Field>() << " | "
            << (how == How::required ? "required" : !derived.empty() ? std::string(derived) : defaultText(field)) << " |";
    }
    out << " " << (getter == "_" ? std::string() : code(getter)) << " |\n";
}

template <class Record>
void describe(std::ostringstream& out, std::string_view title) {
    // written starts empty for every record, so the same key may appear in two different tables.
    const std::string_view place = placeOf<Record>();
    out << "### " << title << " (`" << place << "`)\n\n";
    out << "| key | type | default | answers |\n|---|---|---|---|\n";
    std::vector<std::string_view> written;
    const Record record{};
    // how arrives as a type carrying a How constant, which is why its ::value is read from
    // decltype.
    visitFields(record, [&](const Row& row, auto how, const auto& field) {
        describeRow<decltype(how)::value>(out, place, written, row.key, row.getter, field);
    });
    out << "\n";
}

// Counter tables list only the counter names, comma-separated, under the same heading text
// typeText uses.
template <class Record, std::size_t N>
void describeCounters(std::ostringstream& out, const std::array<S::CounterField<Record>, N>& table) {
    out << "### " << countersText<Record>() << "\n\n";
    for (std::size_t i = 0; i < table.size(); ++i) out << (i == 0 ? "" : ", ") << code(table[i].name);
    out << "\n\n";
}

}  // namespace

// Tables come out in a fixed order, and each record table ends with a blank line.
std::string describeHostKeys() {
    std::ostringstream out;
    describe<AdapterModel>(out, "Adapter");
    describe<PciModel>(out, "PCI device");
    describe<S::FcoeAttrs>(out, "FC and FCoE attributes");
    describe<EventModel>(out, "Event");
    describe<LunModel>(out, "LUN");
    describe<PathModel>(out, "Path");
    describe<TransportModel>(out, "Transport");
    describe<DatastoreModel>(out, "Datastore");
    describe<VmModel>(out, "Virtual machine");
    describe<WorldModel>(out, "World");
    describe<DeviceWorldModel>(out, "Device world");
    describe<IpInterfaceModel>(out, "IP interface");
    describe<CaskContainerModel>(out, "Cask container");
    describe<CaskEndpointModel>(out, "Cask endpoint");
    describe<CaskVolumeModel>(out, "Cask volume");
    // The counter lists follow the last table.
    out << "Counters objects name only the counters that are not zero:\n\n";
    describeCounters(out, S::scsiStatsFields);
    describeCounters(out, S::fcPortStatsFields);
    describeCounters(out, S::fcoePortStatsFields);
    std::string text = out.str();
    // The last describeCounters leaves two newlines; dropping one leaves the text ending in
    // exactly one.
    text.pop_back();  // one newline at the end
    return text;
}

}  // namespace nexa::sim
