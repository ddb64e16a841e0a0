#pragma once
// Pieces shared by the model's and the hosts' own sources; not for providers
// or tests.

#include <algorithm>
#include <array>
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

// Every HostCtl method the HostCtl objects answer, by the name a fault
// gives it. The objects' calls are checked against it when they compile, so
// a host description can refuse a misspelt query instead of never failing.
inline constexpr std::array<std::string_view, 105> hostQueries{
    "AdapterExists", "GetAdapter", "GetAdapterDetails", "GetAdapterIdentifier", "GetAdapterName",
    "GetAdapterType", "GetAvailability", "GetBlockSize", "GetBlocksUsed", "GetBus", "GetChannel",
    "GetConfigFile", "GetConnectionPoint", "GetDatastore", "GetDatastores", "GetDevfsPath", "GetDevice",
    "GetDeviceConfig", "GetDeviceKind", "GetDeviceListId", "GetDeviceName", "GetDeviceTypeText",
    "GetDisplayName", "GetDriverName", "GetEventText", "GetEvents", "GetExtents", "GetFcAttrs",
    "GetFcPortStats", "GetFcoeAdapters", "GetFcoeAttrs", "GetFcoePortStats", "GetFibreChannelAdapters",
    "GetFunction", "GetHostName", "GetHwAccelAtsStatus", "GetHwAccelCloneStatus", "GetHwAccelDeleteStatus",
    "GetHwAccelState", "GetHwAccelZeroStatus", "GetId", "GetIpConfig", "GetIpInterfaces", "GetIpv4Address",
    "GetIpv4UseNone", "GetKind", "GetLun", "GetLunNumber", "GetLuns", "GetMajorVersion", "GetMaxIoSize",
    "GetMinorVersion", "GetModel", "GetName", "GetNetworkInfo", "GetNumberOfBlocks", "GetOwningPlugin",
    "GetPartitionTableType", "GetPath", "GetPaths", "GetPciDevice", "GetPluginName", "GetPortGroupName",
    "GetQueueFullSampleSize", "GetQueueFullThreshold", "GetResourceInfo", "GetRevision", "GetRuntimeName",
    "GetScsiLevel", "GetSize", "GetSlot", "GetSmartData", "GetState", "GetStats", "GetStatus",
    "GetStorageArrayType", "GetStorageInfo", "GetSystemInfo", "GetTarget", "GetTargetDetails",
    "GetTargetIdentifier", "GetThinProvisioningStatus", "GetTotalBlocks", "GetTransport", "GetTransportType",
    "GetType", "GetUid", "GetUids", "GetUuid", "GetVendor", "GetVendorName", "GetVirtualMachines",
    "GetVolumeName", "GetWorldListId", "HasDisplayName", "HasSettableDisplayName", "IsAccessible", "IsLocal",
    "IsOffline", "IsPerenniallyReserved", "IsProtocolEndpoint", "IsPseudo", "IsRemovable", "IsReserved",
    "IsSsd"};

constexpr bool isHostQuery(std::string_view name) {
    return std::find(hostQueries.begin(), hostQueries.end(), name) != hostQueries.end();
}
}  // namespace nexa::model
