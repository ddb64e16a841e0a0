#pragma once
// Pieces shared by the model's and the hosts' own sources; not for providers
// or tests.

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nexa::model {
struct AdapterModel;
struct PathModel;
// Channel, target and LUN numbers from the runtime name; the transport from
// the kind of `adapter`, the one the path names (null: the host has none of
// that name). Callers find it through an index: a scan per path would make
// loading quadratic.
void applyPathDefaults(PathModel& path, const AdapterModel* adapter);

// Names of adapters, LUNs, paths and datastores become instance keys. A
// broker cuts a key text at a NUL and trailing blanks are trimmed on the
// way, so two names equal after that would name one instance twice.
std::string nameKey(std::string_view name);
// Why the name cannot be a key (a control character), or empty.
std::string nameFault(std::string_view name);
// The name with control characters written as \xNN, for messages.
std::string printableName(std::string_view name);

// The position a name is indexed at in one of the model's lookups, or
// HostModel::noIndex.
std::size_t positionOf(const std::unordered_map<std::string, std::size_t>& map, const std::string& name);

namespace detail {
// The getters that answer one property, from the rows that name them.
inline constexpr std::string_view propertyQueries[] = {
#define NEXA_QUERY_plain(getter) #getter,
#define NEXA_QUERY_own(getter) #getter,
#define NEXA_QUERY_none(getter)
#define NEXA_QUERY_ROW(type, field, init, key, how, answer, getter) NEXA_QUERY_##answer(getter)
#define NEXA_ADAPTER NEXA_QUERY_ROW
#define NEXA_PCI NEXA_QUERY_ROW
#define NEXA_EVENT NEXA_QUERY_ROW
#define NEXA_LUN NEXA_QUERY_ROW
#define NEXA_TRANSPORT NEXA_QUERY_ROW
#define NEXA_PATH NEXA_QUERY_ROW
#define NEXA_DATASTORE NEXA_QUERY_ROW
#define NEXA_WORLD NEXA_QUERY_ROW
#define NEXA_VM NEXA_QUERY_ROW
#define NEXA_DEVICE_WORLD NEXA_QUERY_ROW
#define NEXA_IP_INTERFACE NEXA_QUERY_ROW
#define NEXA_CASK_CONTAINER NEXA_QUERY_ROW
#define NEXA_CASK_ENDPOINT NEXA_QUERY_ROW
#define NEXA_CASK_VOLUME NEXA_QUERY_ROW
#include "platform/model/HostProperties.inc"
#undef NEXA_QUERY_ROW
#undef NEXA_QUERY_none
#undef NEXA_QUERY_own
#undef NEXA_QUERY_plain
};

// The getters of objects and lists, and those that answer from more than
// one property.
inline constexpr std::string_view objectQueries[] = {
    "AdapterExists", "GetAdapter", "GetConnectionPoint", "GetDatastore", "GetDatastores", "GetDevice",
    "GetEventText", "GetFcoeAdapters", "GetFcoeAttrs", "GetFibreChannelAdapters", "GetHostName", "GetIpConfig",
    "GetIpInterfaces", "GetLun", "GetLuns", "GetNetworkInfo", "GetPath", "GetPaths", "GetResourceInfo",
    "GetStorageInfo", "GetSystemInfo", "GetVirtualMachines"};

constexpr auto allQueries() {
    std::array<std::string_view, std::size(propertyQueries) + std::size(objectQueries)> all{};
    auto end = std::copy(std::begin(propertyQueries), std::end(propertyQueries), all.begin());
    std::copy(std::begin(objectQueries), std::end(objectQueries), end);
    std::sort(all.begin(), all.end());
    return all;
}

constexpr std::size_t queryCount() {
    auto all = allQueries();
    return static_cast<std::size_t>(std::unique(all.begin(), all.end()) - all.begin());
}
}  // namespace detail

// Every HostCtl method the HostCtl objects answer, by the name a fault
// gives it, sorted. The objects' calls are checked against it when they
// compile, so a host description can refuse a misspelt query instead of
// never failing.
inline constexpr auto hostQueries = [] {
    std::array<std::string_view, detail::queryCount()> queries{};
    auto all = detail::allQueries();
    std::unique_copy(all.begin(), all.end(), queries.begin());
    return queries;
}();

constexpr bool isHostQuery(std::string_view name) {
    return std::binary_search(hostQueries.begin(), hostQueries.end(), name);
}
}  // namespace nexa::model
