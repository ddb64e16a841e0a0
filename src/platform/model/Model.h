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

// Each object's fields are the rows of HostProperties.inc, where they are
// described.

enum class AdapterKind { fc, fcoe, other };

struct PciModel {
#define NEXA_PCI(type, field, init, key, how, answer, getter) type field = init;
#include "platform/model/HostProperties.inc"
};

struct EventModel {
#define NEXA_EVENT(type, field, init, key, how, answer, getter) type field = init;
#include "platform/model/HostProperties.inc"
};

struct AdapterModel {
#define NEXA_ADAPTER(type, field, init, key, how, answer, getter) type field = init;
#include "platform/model/HostProperties.inc"
};

enum class DeviceConfigKind { none, nmp, other };

struct LunModel {
#define NEXA_LUN(type, field, init, key, how, answer, getter) type field = init;
#include "platform/model/HostProperties.inc"
};

struct TransportModel {
#define NEXA_TRANSPORT(type, field, init, key, how, answer, getter) type field = init;
#include "platform/model/HostProperties.inc"
};

struct PathModel {
#define NEXA_PATH(type, field, init, key, how, answer, getter) type field = init;
#include "platform/model/HostProperties.inc"
};

struct DatastoreModel {
#define NEXA_DATASTORE(type, field, init, key, how, answer, getter) type field = init;
#include "platform/model/HostProperties.inc"
};

struct WorldModel {
#define NEXA_WORLD(type, field, init, key, how, answer, getter) type field = init;
#include "platform/model/HostProperties.inc"
};

struct VmModel {
#define NEXA_VM(type, field, init, key, how, answer, getter) type field = init;
#include "platform/model/HostProperties.inc"
};

// The per-device, per-world kernel record's two counters (bytes 48 and 64).
struct DeviceWorldModel {
#define NEXA_DEVICE_WORLD(type, field, init, key, how, answer, getter) type field = init;
#include "platform/model/HostProperties.inc"
};

struct IpInterfaceModel {
#define NEXA_IP_INTERFACE(type, field, init, key, how, answer, getter) type field = init;
#include "platform/model/HostProperties.inc"
};

// Virtual-volume objects of the kernel module "cask". Statistics are the 16
// counters at the start of the kernel's 232-byte record, in record order.
using CaskStats = std::array<uint64_t, 16>;

struct CaskContainerModel {
#define NEXA_CASK_CONTAINER(type, field, init, key, how, answer, getter) type field = init;
#include "platform/model/HostProperties.inc"
};

struct CaskEndpointModel {
#define NEXA_CASK_ENDPOINT(type, field, init, key, how, answer, getter) type field = init;
#include "platform/model/HostProperties.inc"
};

struct CaskVolumeModel {
#define NEXA_CASK_VOLUME(type, field, init, key, how, answer, getter) type field = init;
#include "platform/model/HostProperties.inc"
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
// host: smartctl, the mounted filesystems, libvirt, the network interfaces,
// the counters of every path an adapter's counters sum, and the paths' and
// LUNs' own counters).
enum class LatePart { smart, datastores, virtualMachines, interfaces, adapterCounters, counters };
inline constexpr std::size_t latePartCount = 6;

// Reads a model's late parts. read() fills the part's fields of `into`, an
// empty model: the LUNs' `smart` (into.luns has an empty LUN per LUN of
// `base`, in its order), `datastores`, `vms` and `deviceWorlds`,
// `ipInterfaces`, the adapters' `scsiStats` (into.adapters has an empty
// adapter per adapter of `base`, in its order), or the paths' and LUNs'
// `scsiStats` (into.paths and into.luns likewise). `base` is the model
// itself, indexed. It is called at most once per part and model, and may be
// called for different parts at once.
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
    // An adapter's, a path's or a LUN's counters, by its position.
    const HostCtl::Storage::ScsiStats& adapterCountersOf(std::size_t adapter) const;
    const HostCtl::Storage::ScsiStats& pathCountersOf(std::size_t path) const;
    const HostCtl::Storage::ScsiStats& lunCountersOf(std::size_t lun) const;
    // The position of the LUN of that name, or, unless `exact`, of one whose
    // name differs only in letter case; noIndex: none.
    std::size_t lunPosition(std::string_view name, bool exact) const;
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

// An object a request names by its key (a get-instance, an association from
// one object), which a host read on request may read alone.
struct ObjectKey {
    // fcAdapters: every FC and FCoE adapter; datastores: every datastore, with the LUNs beneath them.
    enum class Kind { adapter, lun, path, fcAdapters, datastores };
    Kind kind = Kind::adapter;
    std::string name;    // an adapter's or LUN's name, a path's runtime name; none for fcAdapters and datastores
    bool exact = true;   // false: a LUN whose name differs only in letter case will do
};

// A host read anew for requests (the Linux host). Safe from several threads
// at once.
class HostSource {
public:
    virtual ~HostSource() = default;
    // The whole host as it is now, indexed.
    virtual std::shared_ptr<const HostModel> read() = 0;
    // The object `key` names and what its answer needs, read now into a
    // model of its own, indexed, found through the layout the last read()
    // saw while nothing says it has changed; a model without it when that
    // layout has none. Nothing when the source cannot tell (no read yet, a
    // change, an object it does not read alone): the caller reads the whole
    // host.
    virtual std::optional<HostModel> readObject(const ObjectKey& key) = 0;
    // The last whole read while nothing says the layout it saw has changed
    // (what changes with the layout alone, such as a driver's version, is
    // still right there); null otherwise.
    virtual std::shared_ptr<const HostModel> lastRead() = 0;
};

}  // namespace nexa::model

#pragma GCC visibility pop
