#pragma once
// A host's data as plain values, indexed by name once built: what every host
// fills (the simulated host from JSON or code, the Linux host from the
// running system). Everything the HostCtl objects, sysinfo and the event log answer
// comes from one immutable HostModel; objects handed out keep the model they
// came from alive, so installing another host, or reading the system anew,
// never pulls data from under them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/hostctl/Storage.h"

#pragma GCC visibility push(default)

namespace nexa::model {

enum class AdapterKind { fc, fcoe, other };

struct PciModel {
    std::string vendor;
    std::string model;
    uint8_t bus = 0;
    uint8_t slot = 0;
    uint8_t function = 0;
};

struct EventModel {
    uint64_t time = 0;
    uint32_t eventId = 0;
    uint32_t severity = 0;
    std::string message;  // at most 47 bytes are kept in the record
};

struct AdapterModel {
    std::string name;
    AdapterKind kind = AdapterKind::other;
    int typeCode = HostCtl::Storage::AdapterType::unknown;
    std::string uid;
    std::string driverName;
    std::string driverVersion;
    std::optional<PciModel> pci;
    HostCtl::Storage::FcoeAttrs attrs;  // FC adapters use the FcAttrs part
    HostCtl::Storage::FcPortStats fcPortStats;
    HostCtl::Storage::FcoePortStats fcoePortStats;
    HostCtl::Storage::ScsiStats scsiStats;
    std::vector<EventModel> events;
};

enum class DeviceConfigKind { none, nmp, other };

struct LunModel {
    std::string name;
    std::string displayName;
    bool hasDisplayName = false;
    bool local = false;
    bool ssd = false;
    int deviceKind = 0;
    DeviceConfigKind configKind = DeviceConfigKind::nmp;
    std::string satp;  // storage array type plug-in; empty: none
    std::string owningPlugin = "NMP";
    std::string devfsPath;
    std::string vendor;
    std::string model;
    std::string revision;
    std::string deviceType = "Direct-Access";
    int partitionTableType = 2;
    int scsiLevel = 6;
    int availability = 3;
    bool accessible = true;
    int state = 1;
    std::string status = "on";
    uint64_t numberOfBlocks = 0;
    uint64_t blockSize = 512;
    uint64_t size = 0;  // bytes; 0 means numberOfBlocks * blockSize
    int thinProvisioningStatus = 0;
    bool pseudo = false;
    bool reserved = false;
    bool removable = false;
    bool protocolEndpoint = false;
    bool offline = false;
    bool perenniallyReserved = false;
    bool settableDisplayName = true;
    int hwAccelState = 0;
    int hwAccelAts = 0;
    int hwAccelClone = 0;
    int hwAccelZero = 0;
    int hwAccelDelete = 0;
    uint32_t queueFullSampleSize = 0;
    uint32_t queueFullThreshold = 0;
    std::vector<std::string> uids;  // empty: just the name
    HostCtl::Storage::ScsiStats scsiStats;
    // Null for a drive without SMART data: most LUNs, so the record is kept
    // out of line. Copies of a model share it; it is never changed once set.
    std::shared_ptr<const HostCtl::Storage::SmartRecord> smart;
};

struct TransportModel {
    int type = HostCtl::Storage::PathTransportType::fibreChannel;
    std::string adapterDetails;
    std::string targetDetails;
};

struct PathModel {
    std::string name;  // empty: the runtime name
    std::string runtimeName;
    std::string adapterName;
    std::string deviceName;
    std::string adapterIdentifier;
    std::string targetIdentifier;
    std::optional<TransportModel> transport;
    uint32_t channel = 0;
    uint32_t target = 0;
    uint32_t lun = 0;
    std::string plugin = "NMP";
    std::string state = "active";
    uint64_t maxIoSize = 33553920;
    HostCtl::Storage::ScsiStats scsiStats;
};

struct DatastoreModel {
    std::string id;
    std::string type = "VMFS";
    std::string volumeName;
    uint64_t blockSize = 1048576;
    uint64_t totalBlocks = 0;
    uint64_t blocksUsed = 0;
    uint32_t majorVersion = 6;
    uint32_t minorVersion = 82;
    std::vector<std::string> extents;  // device names, in order
};

struct WorldModel {
    int64_t id = 0;
    int32_t type = 8;  // 8: a world that does guest I/O
};

struct VmModel {
    std::string displayName;
    std::string uuid;
    std::string configFile;
    uint64_t worldListId = 0;
    uint64_t deviceListId = 0;
    std::vector<WorldModel> worlds;
    std::vector<std::string> devices;
};

// The per-device, per-world kernel record's two counters (bytes 48 and 64).
struct DeviceWorldModel {
    std::string device;
    int64_t world = 0;
    uint64_t readCommands = 0;
    uint64_t writeCommands = 0;
};

struct IpInterfaceModel {
    std::string name;
    std::string portGroup;  // empty: no connection point
    int connectionKind = 1;
    bool ipv4None = false;
    uint32_t ipv4Address = 0;  // host byte order
};

// Virtual-volume objects of the kernel module "cask". Statistics are the 16
// counters at the start of the kernel's 232-byte record, in record order.
using CaskStats = std::array<uint64_t, 16>;

struct CaskContainerModel {
    std::string id;
    std::vector<std::string> endpoints;  // ids, in kernel order
    std::vector<std::string> volumes;
    CaskStats stats{};
};

struct CaskEndpointModel {
    std::string id;
    std::string instanceName;  // instance of the endpoint's own list nodes; empty: the id
    uint32_t backend = 0x0DEADEB0;
    std::vector<std::string> containers;
    std::vector<std::string> volumes;
    CaskStats stats{};
};

struct CaskVolumeModel {
    std::string id;
    uint32_t type = 1;
    std::string container;
    uint32_t backend = 0x0DEADEB0;
    uint32_t openCount = 0;
    uint64_t idle = 0;
    uint8_t unbindReady = 0;
    uint32_t bindState = 0x0BEDBADF;
    std::string boundEndpoint;
    std::string secondaryId;
    CaskStats stats{};
};

struct SysinfoEntry {
    std::optional<std::vector<uint8_t>> record;
    std::optional<std::vector<std::string>> list;
};

// Kernel sysinfo node ids the sysinfo objects answer from the model.
namespace SysinfoNode {
inline constexpr uint32_t driverInfo = 2115;
inline constexpr uint32_t worldInfo = 899;
inline constexpr uint32_t vmWorldList = 902;
inline constexpr uint32_t deviceWorldList = 1925;
inline constexpr uint32_t deviceWorldStats = 1927;
inline constexpr uint32_t vmDeviceList = 2368;
inline constexpr uint32_t caskVolumeList = 5005;
inline constexpr uint32_t caskVolumeInfo = 5012;
inline constexpr uint32_t caskVolumeStats = 5013;
inline constexpr uint32_t caskVolumeBind = 5014;
inline constexpr uint32_t caskEndpointList = 5016;
inline constexpr uint32_t caskEndpointInfo = 5017;
inline constexpr uint32_t caskEndpointStats = 5018;
inline constexpr uint32_t caskEndpointVolumes = 5020;
inline constexpr uint32_t caskEndpointContainers = 5021;
inline constexpr uint32_t caskContainerList = 5023;
inline constexpr uint32_t caskContainerInfo = 5024;
inline constexpr uint32_t caskContainerStats = 5025;
inline constexpr uint32_t caskContainerVolumes = 5026;
inline constexpr uint32_t caskContainerEndpoints = 5027;
}  // namespace SysinfoNode

inline constexpr std::string_view caskModule = "cask";

inline constexpr std::size_t driverInfoRecordSize = 737;
inline constexpr std::size_t driverInfoVersionOffset = 32;
inline constexpr std::size_t worldInfoRecordSize = 69;
inline constexpr std::size_t deviceWorldRecordSize = 842;

// Driver information record: the driver name (at most 31 bytes) zero-padded
// in bytes 0..31, the version text from byte 32, NUL-terminated when it is
// shorter than 705 bytes, cut at the record's end otherwise.
std::vector<uint8_t> makeDriverInfoRecord(std::string_view driverName, std::string_view version);

// Faults a host carries; they are armed whenever it becomes the active host
// (see faults/Faults.h).
struct QueryFaultModel {
    std::string query;       // a HostCtl method name, such as "GetUid"
    std::string objectName;  // empty: every object
    uint64_t fromCall = 1;   // the rule's earlier matching calls succeed
    std::string message;
};

struct SysinfoFaultModel {
    uint32_t node = 0;
    std::vector<std::string> pathPrefix;  // empty: every instance of the node
    std::string message;
};

// A sysinfo entry found once, as the model was indexed, for the object at one
// position, and for a list the position of each object it names. The name
// and the record's bytes are kept here too, so that a read through the
// place touches neither the object nor the entry's node.
struct PlacedSysinfo {
    std::string_view name;                // the name the entry is kept under
    const SysinfoEntry* entry = nullptr;  // what findSysinfo answers; null: nothing
    const uint8_t* record = nullptr;      // the entry's record, if it has one
    std::size_t recordSize = 0;
    std::vector<std::size_t> listPlaces;  // noIndex: no object of that name
};

// The places of the cask objects' sysinfo entries, by node and position
// (see HostModel::sysinfoAt). They point into the model's own maps: a copy
// starts without them, and its reads search by name until it is indexed; a
// move keeps them, as the maps keep their entries.
class SysinfoPlaces {
public:
    SysinfoPlaces() = default;
    SysinfoPlaces(const SysinfoPlaces&) {}
    SysinfoPlaces& operator=(const SysinfoPlaces& other) {
        if (this != &other) nodes.clear();
        return *this;
    }
    SysinfoPlaces(SysinfoPlaces&&) noexcept = default;
    SysinfoPlaces& operator=(SysinfoPlaces&&) noexcept = default;
    ~SysinfoPlaces() = default;

    std::vector<std::vector<PlacedSysinfo>> nodes;  // in the order of Model.cpp's placedNodes
};

struct HostModel;

// The parts a host may leave unread until a request needs them: each comes
// from a source of its own that the other classes never need (the Linux
// host: smartctl, the mounted filesystems, libvirt, the network interfaces).
enum class LatePart { smart, datastores, virtualMachines, interfaces };
inline constexpr std::size_t latePartCount = 4;

// Reads a model's late parts. read() fills the part's fields of `into`, an
// empty model: the LUNs' `smart` (into.luns has an empty LUN per LUN of
// `base`, in its order), `datastores`, `vms` and `deviceWorlds`, or
// `ipInterfaces`. `base` is the model itself, indexed. It is called at most
// once per part and model, and may be called for different parts at once.
class LateSources {
public:
    virtual ~LateSources() = default;
    virtual void read(LatePart part, const HostModel& base, HostModel& into) = 0;
};

struct HostModel {
    std::string hostName = "simhost.local";  // fully qualified
    std::vector<AdapterModel> adapters;
    std::vector<LunModel> luns;
    std::vector<PathModel> paths;
    std::vector<DatastoreModel> datastores;
    std::vector<VmModel> vms;
    std::vector<DeviceWorldModel> deviceWorlds;
    std::vector<IpInterfaceModel> ipInterfaces;
    std::vector<CaskContainerModel> caskContainers;
    std::vector<CaskEndpointModel> caskEndpoints;
    std::vector<CaskVolumeModel> caskVolumes;
    // Whether the kernel module "cask" is loaded; without it none of the
    // nodes made from the cask objects exist, not even its lists.
    bool caskLoaded = true;
    // Raw nodes given explicitly; they win over the ones made from the model.
    std::unordered_map<std::string, SysinfoEntry> sysinfo;
    std::vector<QueryFaultModel> queryFaults;
    std::vector<SysinfoFaultModel> sysinfoFaults;
    // Where the late parts come from; null: the fields above hold them all.
    std::shared_ptr<LateSources> lateSources;

    // Built by index().
    std::unordered_map<std::string, std::size_t> adapterByName;
    std::unordered_map<std::string, std::size_t> lunByName;
    std::unordered_map<std::string, std::size_t> lunByFoldedName;
    std::unordered_map<std::string, std::size_t> pathByRuntimeName;
    std::unordered_map<std::string, std::size_t> datastoreById;
    std::vector<std::vector<std::size_t>> pathsOfLun;
    // What each path and each datastore extent names, by position (noIndex:
    // nothing of that name). Requests follow these instead of hashing the
    // name: on a large host each name lookup is a few cache misses.
    static constexpr std::size_t noIndex = static_cast<std::size_t>(-1);
    std::vector<std::size_t> adapterOfPath;
    std::vector<std::size_t> lunOfPath;
    std::vector<std::vector<std::size_t>> lunsOfExtents;  // per datastore, per extent
    // The LUNs StorageInfo::GetLocalLuns lists, by position: direct-access
    // ones that are local, SSDs, or claimed by a local plug-in.
    std::vector<std::size_t> localLuns;
    std::unordered_map<std::string, SysinfoEntry> derivedSysinfo;
    // The late parts read so far (built by index() when there is a source).
    struct Late;
    std::shared_ptr<Late> late;
    SysinfoPlaces sysinfoPlaces;

    // Checks names are unique (std::invalid_argument naming the duplicate),
    // builds the lookups and the sysinfo nodes that derive from the model.
    void index();

    // The model whose fields hold `which`: this one, or, for a host that
    // reads it late, the one its source filled on the first call (indexed
    // against this model's LUNs). A source that fails gives an empty part,
    // with one log line. Safe from several threads at once.
    const HostModel& part(LatePart which) const;
    // A LUN's SMART record, by its position; null: none.
    const HostCtl::Storage::SmartRecord* smartOf(std::size_t lun) const;
    // A copy holding every part in its fields, indexed (reads the late ones).
    HostModel whole() const;

    const SysinfoEntry* findSysinfo(uint32_t node, std::string_view module,
                                    const std::vector<std::string>& path) const;
    // What findSysinfo(node, module, path) answers, reached through `place`,
    // the position a list of this model gave with path's one name; a cask
    // module's list of every object of a kind takes no path and no place.
    // Null when the place does not hold that name for that node (the caller
    // then searches by name), and for the nodes not reached by position.
    const PlacedSysinfo* sysinfoAt(uint32_t node, std::string_view module, const std::vector<std::string>& path,
                                  std::size_t place) const;

private:
    // The parts of index() that a late part builds for itself.
    void indexDatastores(const HostModel& lunsFrom);
    void deriveVirtualMachineNodes();
    void indexSysinfoPlaces();
};

std::string sysinfoKey(uint32_t node, std::string_view module, const std::vector<std::string>& path);

}  // namespace nexa::model

#pragma GCC visibility pop
