#pragma once
// The views of nexa-cim for a storage admin, made of the instances the
// providers answer through the broker: the host's storage as a tree, the
// virtual machines' LUNs as a table, and --where to keep only some rows.

#include "broker/Value.h"
#include "tools/nexa-cim/Render.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace nexa::tool {

// --where PROP=VALUE or PROP!=VALUE.
struct WhereTerm {
    std::string property;
    std::string value;
    bool equal = true;
};

// Throws std::invalid_argument for a text that is neither form.
WhereTerm parseWhere(const std::string& text);

// Every term holds: the property's value as a table cell prints it (a
// missing property or NULL prints as ""). A path is matched on its keys.
bool matches(const broker::Instance& instance, const std::vector<WhereTerm>& terms);
bool matches(const broker::ObjectPath& path, const std::vector<WhereTerm>& terms);
// A row of a view, by its column names (the first row of `rows`); answers
// the names of the terms that name no column.
std::vector<std::vector<std::string>> keepRows(const std::vector<std::vector<std::string>>& rows,
                                               const std::vector<WhereTerm>& terms,
                                               std::vector<std::string>& unknownColumns);

// Bytes as lsblk prints them: powers of 1024 with a one-letter suffix
// (B, K, M, G, T, P, E) and one decimal, rounded, left out when it is 0:
// "512B", "256G", "465.8G", "1.5T".
std::string humanSize(std::uint64_t bytes);

// What summary shows, as the providers answered it.
struct HostStorage {
    std::vector<broker::Instance> adapters;    // NEXA_SCSIAdapter and its subclasses
    std::vector<broker::Instance> devices;     // NEXA_SCSIDevice and NEXA_SCSILocalDevice
    std::vector<broker::Instance> paths;       // NEXA_SCSIPath
    std::vector<broker::Instance> smart;       // NEXA_SCSILocalDeviceSMART
    std::vector<broker::Instance> datastores;  // NEXA_Datastore
};

// adapter -> LUN -> path, then datastores -> disks; a LUN under each adapter
// that reaches it, with the paths through that adapter.
Json summaryJson(const HostStorage& storage);
std::string summaryText(const HostStorage& storage);

// The lines of GetVMToDeviceMapping as rows VM, UUID, ConfigFile, LUN,
//, the header first. A line that is not four fields is kept whole in
// the first column, and `odd` counts it.
std::vector<std::vector<std::string>> vmMapRows(const std::vector<std::string>& lines, std::size_t& odd);

}  // namespace nexa::tool
