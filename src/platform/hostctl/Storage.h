#pragma once
// Storage objects of the host: adapters (SCSI, Fibre Channel, FCoE), LUNs,
// paths, datastores, and the records they return by value. Ownership and
// error rules are in HostCtlObject.h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hostctl/HostCtlObject.h"

#pragma GCC visibility push(default)

namespace HostCtl {

// Passed as a name to the queries that take "all" as the empty name.
extern const std::string emptyString;

namespace Storage {

// Transport of an adapter, as GetAdapterType() reports it.
namespace AdapterType {
inline constexpr int unknown = 0;
inline constexpr int parallelScsi = 1;
inline constexpr int fibreChannel = 2;
inline constexpr int iscsi = 3;
inline constexpr int ide = 4;
inline constexpr int usb = 5;
inline constexpr int sata = 6;
inline constexpr int blockDevice = 7;
inline constexpr int pcie = 8;
inline constexpr int sas = 10;
inline constexpr int fcoe = 11;
}  // namespace AdapterType

// Transport of a path, as TransportDescription::GetTransportType() reports it.
namespace PathTransportType {
inline constexpr int fibreChannel = 0;
inline constexpr int parallelScsi = 1;
inline constexpr int sas = 2;
inline constexpr int fcoe = 3;
inline constexpr int iscsi = 4;
}  // namespace PathTransportType

// A 64-bit counter with every bit set is "not available".
inline constexpr uint64_t counterNotAvailable = ~uint64_t{0};

// Fibre Channel port attributes. Member order is part of the interface.
struct FcAttrs {
    std::string manufacturer;
    std::string serialNumber;
    std::string model;
    std::string modelDescription;
    std::string nodeSymbolicName;
    std::string hardwareVersion;
    std::string driverVersion;
    std::string optionRomVersion;
    std::string firmwareVersion;
    std::string nodeName;
    uint32_t vendorSpecificId = 0;
    std::string portFcId;
    std::string portName;
    std::string portSymbolicName;
    uint32_t portSpeed = 0;  // Gbit/s
    std::string portType;
    std::string portState;
    std::string fabricName;
    uint32_t maxFrameSize = 0;
    // Gbit/s; unused entries are 0 and may sit between used ones.
    std::array<uint32_t, 8> supportedSpeeds{};
};

// FCoE port attributes: the Fibre Channel ones first, then the Ethernet side.
struct FcoeAttrs : FcAttrs {
    std::string fcfMacAddress;
    std::string enodeMacAddress;
    std::string vnPortMacAddress;
    uint16_t vlanId = 0;
    std::string hynicName;  // network adapter carrying the FCoE traffic
};

// Link counters of a Fibre Channel port. Six of them may be
// counterNotAvailable: lipCount, errorFrames, dumpedFrames, inputRequests,
// outputRequests, controlRequests.
struct FcPortStats {
    uint64_t txFrames = 0;
    uint64_t rxFrames = 0;
    uint64_t lipCount = 0;
    uint64_t errorFrames = 0;
    uint64_t dumpedFrames = 0;
    uint64_t linkFailureCount = 0;
    uint64_t lossOfSignalCount = 0;
    uint64_t primSeqProtocolErrCount = 0;
    uint64_t invalidTxWordCount = 0;
    uint64_t invalidCrcCount = 0;
    uint64_t inputRequests = 0;
    uint64_t outputRequests = 0;
    uint64_t controlRequests = 0;
};

// Link counters of an FCoE port; no value is special.
struct FcoePortStats {
    uint64_t txFrames = 0;
    uint64_t rxFrames = 0;
    uint64_t errorFrames = 0;
    uint64_t dumpedFrames = 0;
    uint64_t linkFailureCount = 0;
    uint64_t lossOfSignalCount = 0;
    uint64_t invalidTxWordCount = 0;
    uint64_t invalidCrcCount = 0;
    uint64_t vlinkFailureCount = 0;
    uint64_t missDiscAdvCount = 0;
    uint64_t inputRequests = 0;
    uint64_t outputRequests = 0;
    uint64_t controlRequests = 0;
};

// SCSI command statistics of an adapter, a LUN or a path. The caller creates
// it empty and has the object fill it.
class ScsiStats : public Lib::HostCtlObject {
public:
    ScsiStats() = default;
    ScsiStats(const ScsiStats&) = default;
    ScsiStats& operator=(const ScsiStats&) = default;
    ~ScsiStats() override;

    uint64_t issueTime = 0;
    uint64_t issueTimeReads = 0;
    uint64_t issueTimeWrites = 0;
    uint64_t layerTime = 0;
    uint64_t layerTimeReads = 0;
    uint64_t layerTimeWrites = 0;
    uint64_t queueTime = 0;
    uint64_t queueTimeReads = 0;
    uint64_t queueTimeWrites = 0;
    uint64_t totalTime = 0;
    uint64_t totalTimeReads = 0;
    uint64_t totalTimeWrites = 0;
    uint64_t activeCommands = 0;
    uint64_t queuedCommands = 0;
    uint64_t currentQueueDepth = 0;
    uint64_t maxQueueDepth = 0;
    uint64_t alignmentSplits = 0;
    uint64_t maxTransferSplits = 0;
    uint64_t physicalAddressExtentSplits = 0;
    uint64_t scatterGatherSizeSplits = 0;
    uint64_t forcedCopy = 0;
    uint64_t forcedSplit = 0;
    uint64_t aborts = 0;
    uint64_t virtualLunResets = 0;
    uint64_t abortTasks = 0;
    uint64_t lunResets = 0;
    uint64_t deviceResets = 0;
    uint64_t busResets = 0;
    uint64_t successfulCommands = 0;
    uint64_t blocksRead = 0;
    uint64_t blocksWritten = 0;
    uint64_t readOperations = 0;
    uint64_t writeOperations = 0;
    uint64_t reserveOperations = 0;
    uint64_t reservationConflicts = 0;
    uint64_t failedCommands = 0;
    uint64_t failedBlocksRead = 0;
    uint64_t failedBlocksWritten = 0;
    uint64_t failedReadOperations = 0;
    uint64_t failedWriteOperations = 0;
    uint64_t failedReserveOperations = 0;
    uint64_t totalCommandsSplit = 0;
    uint64_t totalPaeCommands = 0;
};

// Counter tables, in record order, named as the CIM properties they feed.
template <class Record>
struct CounterField {
    std::string_view name;
    uint64_t Record::*member;
};

inline constexpr std::array<CounterField<ScsiStats>, 43> scsiStatsFields{{
    {"IssueTime", &ScsiStats::issueTime},
    {"IssueTimeReads", &ScsiStats::issueTimeReads},
    {"IssueTimeWrites", &ScsiStats::issueTimeWrites},
    {"LayerTime", &ScsiStats::layerTime},
    {"LayerTimeReads", &ScsiStats::layerTimeReads},
    {"LayerTimeWrites", &ScsiStats::layerTimeWrites},
    {"QueueTime", &ScsiStats::queueTime},
    {"QueueTimeReads", &ScsiStats::queueTimeReads},
    {"QueueTimeWrites", &ScsiStats::queueTimeWrites},
    {"TotalTime", &ScsiStats::totalTime},
    {"TotalTimeReads", &ScsiStats::totalTimeReads},
    {"TotalTimeWrites", &ScsiStats::totalTimeWrites},
    {"ActiveCommands", &ScsiStats::activeCommands},
    {"QueuedCommands", &ScsiStats::queuedCommands},
    {"CurrentQueueDepth", &ScsiStats::currentQueueDepth},
    {"MaxQueueDepth", &ScsiStats::maxQueueDepth},
    {"AlignmentSplits", &ScsiStats::alignmentSplits},
    {"MaxTransferSplits", &ScsiStats::maxTransferSplits},
    {"PhysicalAddressExtentSplits", &ScsiStats::physicalAddressExtentSplits},
    {"ScatterGatherSizeSplits", &ScsiStats::scatterGatherSizeSplits},
    {"ForcedCopy", &ScsiStats::forcedCopy},
    {"ForcedSplit", &ScsiStats::forcedSplit},
    {"Aborts", &ScsiStats::aborts},
    {"VirtualLunResets", &ScsiStats::virtualLunResets},
    {"AbortTasks", &ScsiStats::abortTasks},
    {"LunResets", &ScsiStats::lunResets},
    {"DeviceResets", &ScsiStats::deviceResets},
    {"BusResets", &ScsiStats::busResets},
    {"SuccessfulCommands", &ScsiStats::successfulCommands},
    {"BlocksRead", &ScsiStats::blocksRead},
    {"BlocksWritten", &ScsiStats::blocksWritten},
    {"ReadOperations", &ScsiStats::readOperations},
    {"WriteOperations", &ScsiStats::writeOperations},
    {"ReserveOperations", &ScsiStats::reserveOperations},
    {"ReservationConflicts", &ScsiStats::reservationConflicts},
    {"FailedCommands", &ScsiStats::failedCommands},
    {"FailedBlocksRead", &ScsiStats::failedBlocksRead},
    {"FailedBlocksWritten", &ScsiStats::failedBlocksWritten},
    {"FailedReadOperations", &ScsiStats::failedReadOperations},
    {"FailedWriteOperations", &ScsiStats::failedWriteOperations},
    {"FailedReserveOperations", &ScsiStats::failedReserveOperations},
    {"TotalCommandsSplit", &ScsiStats::totalCommandsSplit},
    {"TotalPAECommands", &ScsiStats::totalPaeCommands},
}};

inline constexpr std::array<CounterField<FcPortStats>, 13> fcPortStatsFields{{
    {"TxFrames", &FcPortStats::txFrames},
    {"RxFrames", &FcPortStats::rxFrames},
    {"LipCount", &FcPortStats::lipCount},
    {"ErrorFrames", &FcPortStats::errorFrames},
    {"DumpedFrames", &FcPortStats::dumpedFrames},
    {"LinkFailureCount", &FcPortStats::linkFailureCount},
    {"LossOfSignalCount", &FcPortStats::lossOfSignalCount},
    {"PrimSeqProtocolErrCount", &FcPortStats::primSeqProtocolErrCount},
    {"InvalidTxWordCount", &FcPortStats::invalidTxWordCount},
    {"InvalidCRCCount", &FcPortStats::invalidCrcCount},
    {"InputRequests", &FcPortStats::inputRequests},
    {"OutputRequests", &FcPortStats::outputRequests},
    {"ControlRequests", &FcPortStats::controlRequests},
}};

inline constexpr std::array<CounterField<FcoePortStats>, 13> fcoePortStatsFields{{
    {"TxFrames", &FcoePortStats::txFrames},
    {"RxFrames", &FcoePortStats::rxFrames},
    {"ErrorFrames", &FcoePortStats::errorFrames},
    {"DumpedFrames", &FcoePortStats::dumpedFrames},
    {"LinkFailureCount", &FcoePortStats::linkFailureCount},
    {"LossOfSignalCount", &FcoePortStats::lossOfSignalCount},
    {"InvalidTxWordCount", &FcoePortStats::invalidTxWordCount},
    {"InvalidCRCCount", &FcoePortStats::invalidCrcCount},
    {"VlinkFailureCount", &FcoePortStats::vlinkFailureCount},
    {"MissDiscAdvCount", &FcoePortStats::missDiscAdvCount},
    {"InputRequests", &FcoePortStats::inputRequests},
    {"OutputRequests", &FcoePortStats::outputRequests},
    {"ControlRequests", &FcoePortStats::controlRequests},
}};

// The entry of a table with the given name, or null.
template <class Record, std::size_t N>
constexpr const CounterField<Record>* findCounterField(const std::array<CounterField<Record>, N>& table,
                                                       std::string_view name) {
    for (const auto& field : table) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

// One SMART parameter of a local drive; 40 bytes.
struct SmartParameter {
    static constexpr uint8_t valueValid = 1;
    static constexpr uint8_t worstValid = 2;
    static constexpr uint8_t thresholdValid = 4;

    int64_t value = 0;
    int64_t worst = 0;
    int64_t threshold = 0;
    int64_t raw = 0;
    uint8_t flags = 0;
    uint8_t padding[7] = {};
};

// The SMART record of a drive: parameter i at byte 40 * i; 768 bytes.
struct SmartRecord {
    static constexpr std::size_t parameterCount = 19;
    enum Parameter {
        healthStatus,
        mediaWearoutIndicator,
        writeErrorCount,
        readErrorCount,
        poweronHours,
        powerCycleCount,
        reallocatedSectorCount,
        rawReadErrorRate,
        driveTemperature,
        driveRatedMaxTemperature,
        writeSectorsTotCount,
        readSectorsTotCount,
        initialBadBlockCount,
    };

    SmartParameter parameters[parameterCount] = {};
    uint8_t reserved[8] = {};
};
static_assert(sizeof(SmartParameter) == 40);
static_assert(sizeof(SmartRecord) == 768);

// One entry of an adapter's event log; 64 bytes.
struct FcEventRecord {
    uint64_t time = 0;  // seconds since the epoch, UTC
    uint32_t eventId = 0;
    uint32_t severity = 0;
    char message[48] = {};
};
static_assert(sizeof(FcEventRecord) == 64);

class PciDevice : public virtual Lib::HostCtlObject {
public:
    ~PciDevice() override;
    virtual std::string GetVendorName() const = 0;
    virtual std::string GetDeviceName() const = 0;  // the model
    virtual uint8_t GetBus() const = 0;
    virtual uint8_t GetSlot() const = 0;
    virtual uint8_t GetFunction() const = 0;
};

class ScsiInterface : public virtual Lib::HostCtlObject {
public:
    ~ScsiInterface() override;
    // As the host reports it; may carry trailing blanks.
    virtual std::string GetName() const = 0;
    // "fc.<node>:<port>" for Fibre Channel, "fcoe.<node>:<port>" for FCoE.
    virtual std::string GetUid() const = 0;
    virtual int GetAdapterType() const = 0;            // AdapterType
    virtual PciDevice* GetPciDevice() const = 0;       // owned or null
    virtual std::string GetDriverName() const = 0;     // untrimmed
    virtual void GetStats(ScsiStats& stats) const = 0;
};

class FibreChannelInterface : public virtual ScsiInterface {
public:
    ~FibreChannelInterface() override;
    virtual FcAttrs GetFcAttrs() const = 0;
    virtual FcPortStats GetFcPortStats() const = 0;
    // The adapter's event log, oldest first.
    virtual std::vector<FcEventRecord> GetEvents() const = 0;
    // Text form of one event: begins with the fixed-width UTC time
    // "YYYY-MM-DD HH:MM:SS".
    virtual std::string GetEventText(const FcEventRecord& event) const = 0;
};

class FibreChannelOverEthernetInterface : public virtual FibreChannelInterface {
public:
    ~FibreChannelOverEthernetInterface() override;
    virtual FcoeAttrs GetFcoeAttrs() const = 0;
    virtual FcoePortStats GetFcoePortStats() const = 0;
};

// Multipathing configuration of a device; the native multipathing kind is
// HykCtl::Storage::Nmp::NmpDeviceConfigImpl (platform/hostctl/Nmp.h).
class PsaDeviceConfig : public virtual Lib::HostCtlObject {
public:
    ~PsaDeviceConfig() override;
    virtual std::string GetPluginName() const = 0;
};

class ScsiPath;

// A SCSI device (LUN).
class Lun : public virtual Lib::HostCtlObject {
public:
    // GetDeviceKind(): 0 is a direct-access disk.
    static constexpr int directAccessKind = 0;

    ~Lun() override;
    virtual std::string GetName() const = 0;  // device identifier, may carry trailing blanks
    virtual std::string GetDisplayName() const = 0;
    virtual bool HasDisplayName() const = 0;  // the display name is meaningful
    virtual bool IsLocal() const = 0;
    virtual bool IsSsd() const = 0;
    virtual int GetDeviceKind() const = 0;
    virtual std::vector<ScsiPath*> GetPaths() const = 0;
    virtual PsaDeviceConfig* GetDeviceConfig() const = 0;  // owned or null
    virtual void GetStats(ScsiStats& stats) const = 0;
    // Throws when the device has no SMART data.
    virtual SmartRecord GetSmartData() const = 0;

    virtual std::string GetOwningPlugin() const = 0;
    virtual std::string GetDevfsPath() const = 0;
    virtual std::string GetVendor() const = 0;    // padded
    virtual std::string GetModel() const = 0;     // padded
    virtual std::string GetRevision() const = 0;  // padded
    virtual std::string GetDeviceTypeText() const = 0;
    virtual int GetPartitionTableType() const = 0;  // 1 MBR, 2 GPT, 0 unknown
    virtual int GetScsiLevel() const = 0;
    virtual int GetAvailability() const = 0;
    virtual bool IsAccessible() const = 0;
    virtual int GetState() const = 0;
    virtual std::string GetStatus() const = 0;
    virtual uint64_t GetNumberOfBlocks() const = 0;
    virtual uint64_t GetBlockSize() const = 0;
    virtual uint64_t GetSize() const = 0;  // bytes
    virtual int GetThinProvisioningStatus() const = 0;
    virtual bool IsPseudo() const = 0;
    virtual bool IsReserved() const = 0;
    virtual bool IsRemovable() const = 0;
    virtual bool IsProtocolEndpoint() const = 0;
    virtual bool IsOffline() const = 0;
    virtual bool IsPerenniallyReserved() const = 0;
    virtual bool HasSettableDisplayName() const = 0;
    virtual int GetHwAccelState() const = 0;
    virtual int GetHwAccelAtsStatus() const = 0;
    virtual int GetHwAccelCloneStatus() const = 0;
    virtual int GetHwAccelZeroStatus() const = 0;
    virtual int GetHwAccelDeleteStatus() const = 0;
    virtual uint32_t GetQueueFullSampleSize() const = 0;
    virtual uint32_t GetQueueFullThreshold() const = 0;
    // Every unique identifier of the device; the first is its name.
    virtual std::vector<std::string> GetUids() const = 0;
};

// Transport details of a path.
class TransportDescription : public virtual Lib::HostCtlObject {
public:
    ~TransportDescription() override;
    virtual std::string GetAdapterDetails() const = 0;
    virtual std::string GetTargetDetails() const = 0;
    virtual int GetTransportType() const = 0;  // PathTransportType
};

class ScsiPath : public virtual Lib::HostCtlObject {
public:
    ~ScsiPath() override;
    virtual std::string GetName() const = 0;
    virtual std::string GetRuntimeName() const = 0;  // "hyhba2:C0:T1:L4"
    virtual std::string GetAdapterName() const = 0;
    virtual ScsiInterface* GetAdapter() const = 0;                 // owned or null
    virtual Lun* GetDevice() const = 0;                            // owned or null
    virtual TransportDescription* GetTransport() const = 0;        // owned or null
    virtual std::string GetAdapterIdentifier() const = 0;
    virtual std::string GetTargetIdentifier() const = 0;
    virtual uint32_t GetChannel() const = 0;
    virtual uint32_t GetTarget() const = 0;
    virtual uint32_t GetLunNumber() const = 0;
    virtual std::string GetPluginName() const = 0;
    virtual std::string GetState() const = 0;
    virtual uint64_t GetMaxIoSize() const = 0;
    virtual void GetStats(ScsiStats& stats) const = 0;
};

class Extent : public virtual Lib::HostCtlObject {
public:
    ~Extent() override;
    virtual std::string GetDeviceName() const = 0;
    virtual Lun* GetDevice() const = 0;  // owned or null
};

class Datastore : public virtual Lib::HostCtlObject {
public:
    ~Datastore() override;
    virtual std::string GetId() const = 0;
    virtual std::string GetType() const = 0;
    virtual std::string GetVolumeName() const = 0;
    virtual uint64_t GetBlockSize() const = 0;
    virtual uint64_t GetTotalBlocks() const = 0;
    virtual uint64_t GetBlocksUsed() const = 0;
    virtual uint32_t GetMajorVersion() const = 0;
    virtual uint32_t GetMinorVersion() const = 0;
    virtual std::vector<Extent*> GetExtents() const = 0;
};

class StorageInfo : public virtual Lib::HostCtlObject {
public:
    ~StorageInfo() override;
    virtual std::vector<FibreChannelInterface*> GetFibreChannelAdapters() const = 0;
    virtual std::vector<FibreChannelOverEthernetInterface*> GetFcoeAdapters() const = 0;
    // Any kind of adapter; exact name.
    virtual ScsiInterface* GetAdapter(const std::string& name) const = 0;
    virtual bool AdapterExists(const std::string& name) const = 0;
    // includeOffline false leaves offline devices out; rescan is accepted
    // and has no effect on the answer.
    virtual std::vector<Lun*> GetLuns(bool includeOffline, bool rescan) const = 0;
    // The LUNs that may be local disks, offline ones included, in the order
    // GetLuns gives them: at least every LUN of device kind
    // Lun::directAccessKind that is local, is an SSD, or has a native
    // multipathing configuration whose plug-in Nmp::isLocalArrayType names.
    // A host may give more of its LUNs, up to all of them, so the caller
    // still tests each. For faults it is a call of GetLuns.
    virtual std::vector<Lun*> GetLocalLuns() const = 0;
    // exactMatch false also accepts a name that differs in letter case.
    virtual Lun* GetLun(const std::string& deviceName, bool exactMatch) const = 0;
    virtual std::vector<ScsiPath*> GetPaths() const = 0;
    virtual ScsiPath* GetPath(const std::string& runtimeName) const = 0;
    // By volume name; HostCtl::emptyString lists every datastore.
    virtual std::vector<Datastore*> GetDatastores(const std::string& name) const = 0;
    virtual Datastore* GetDatastore(const std::string& id) const = 0;
};

}  // namespace Storage
}  // namespace HostCtl

#pragma GCC visibility pop
