#include "adapters/NEXA_SCSIAdapterStats.h"

#include <array>
#include <ctime>
#include <string_view>

#include "adapters/AdapterSource.h"
#include "framework/NEXA_Util.h"

using kelInt::CmpiData;
namespace S = HostCtl::Storage;

namespace {

// The order the counters are reported in; the record keeps them in another.
constexpr std::array<std::string_view, 43> scsiCounterOrder{
    "SuccessfulCommands", "FailedCommands", "BlocksRead", "FailedBlocksRead", "BlocksWritten",
    "FailedBlocksWritten", "ReadOperations", "FailedReadOperations", "WriteOperations", "FailedWriteOperations",
    "ReserveOperations", "FailedReserveOperations", "ReservationConflicts", "TotalCommandsSplit",
    "TotalPAECommands", "IssueTime", "IssueTimeReads", "IssueTimeWrites", "LayerTime", "LayerTimeReads",
    "LayerTimeWrites", "QueueTime", "QueueTimeReads", "QueueTimeWrites", "TotalTime", "TotalTimeReads",
    "TotalTimeWrites", "ActiveCommands", "QueuedCommands", "CurrentQueueDepth", "MaxQueueDepth",
    "AlignmentSplits", "MaxTransferSplits", "PhysicalAddressExtentSplits", "ScatterGatherSizeSplits",
    "ForcedCopy", "ForcedSplit", "Aborts", "VirtualLunResets", "AbortTasks", "LunResets", "DeviceResets",
    "BusResets"};

constexpr auto scsiCounters = [] {
    std::array<const S::CounterField<S::ScsiStats>*, scsiCounterOrder.size()> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        fields[i] = S::findCounterField(S::scsiStatsFields, scsiCounterOrder[i]);
    }
    return fields;
}();

constexpr bool everyCounterKnown() {
    for (const auto* field : scsiCounters) {
        if (field == nullptr) return false;
    }
    return true;
}
static_assert(everyCounterKnown(), "a reported counter is missing from the statistics record");

}  // namespace

NEXA_SCSIAdapterStats::NEXA_SCSIAdapterStats(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), NEXA_InstanceMI(broker, ctx) {
    nexa::log(LOG_DEBUG, "Loading NEXA_SCSIAdapterStats");
}

NEXA_SCSIAdapterStats::~NEXA_SCSIAdapterStats() = default;

void NEXA_SCSIAdapterStats::populateObjectSpecificKeys(const void* object, const kelInt::CmpiContext&,
                                                       kelInt::CmpiObjectPath& path) {
    guarded("populateObjectSpecificKeys()", [&] {
        const S::ScsiInterface& adapter = nexa::adapters::adapterOf(object);
        path.setKey("InstanceID", CmpiData(NEXA_Util::trimTrailingChars(adapter.GetName(), ' ')));
        path.setKey("AdapterUid", CmpiData(NEXA_Util::trimTrailingChars(adapter.GetUid(), ' ')));
    });
}

void NEXA_SCSIAdapterStats::populateObjectProperties(const void* object, const kelInt::CmpiContext& ctx,
                                                     kelInt::CmpiInstance& instance) {
    guarded("populateObjectProperties()", [&] {
        const auto seconds = static_cast<CMPIUint64>(std::time(nullptr));
        instance.setProperty("StatisticTime", CmpiData(kelInt::CmpiDateTime(seconds * 1000000, false)));
        S::ScsiStats stats;
        nexa::adapters::adapterOf(object).GetStats(stats);
        for (const auto* field : scsiCounters) {
            instance.setProperty(std::string(field->name).c_str(), CmpiData(CMPIUint64{stats.*(field->member)}));
        }
        populateObjectSpecificProperties(object, ctx, instance);
    });
}
