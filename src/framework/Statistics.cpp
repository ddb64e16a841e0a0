/*
 * Maps the statistics record's counters to CIM properties in a fixed reporting order. The order is
 * a list of counter names that is resolved at compile time to the record's field descriptors. Two
 * static_asserts stop the build if a name has no field or the counts differ. setScsiCounters walks
 * those descriptors and reads each counter through its member pointer.
 */
#include "framework/Statistics.h"

#include <array>
#include <ctime>
#include <string>
#include <string_view>

namespace S = HostCtl::Storage;

namespace nexa::framework {

namespace {

// The order the counters are reported in; the record keeps them in another.
constexpr std::array<std::string_view, 43> reportingOrder{
    "SuccessfulCommands", "FailedCommands", "BlocksRead", "FailedBlocksRead", "BlocksWritten",
    "FailedBlocksWritten", "ReadOperations", "FailedReadOperations", "WriteOperations", "FailedWriteOperations",
    "ReserveOperations", "FailedReserveOperations", "ReservationConflicts", "TotalCommandsSplit",
    "TotalPAECommands", "IssueTime", "IssueTimeReads", "IssueTimeWrites", "LayerTime", "LayerTimeReads",
    "LayerTimeWrites", "QueueTime", "QueueTimeReads", "QueueTimeWrites", "TotalTime", "TotalTimeReads",
    "TotalTimeWrites", "ActiveCommands", "QueuedCommands", "CurrentQueueDepth", "MaxQueueDepth",
    "AlignmentSplits", "MaxTransferSplits", "PhysicalAddressExtentSplits", "ScatterGatherSizeSplits",
    "ForcedCopy", "ForcedSplit", "Aborts", "VirtualLunResets", "AbortTasks", "LunResets", "DeviceResets",
    "BusResets"};

constexpr std::string_view failedBlocksRead = "FailedBlocksRead";

// Entry i is the record's descriptor for reportingOrder[i], or null when the record has no counter
// of that name.
constexpr auto reportedFields = [] {
    std::array<const S::CounterField<S::ScsiStats>*, reportingOrder.size()> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        fields[i] = S::findCounterField(S::scsiStatsFields, reportingOrder[i]);
    }
    return fields;
}();

constexpr bool everyCounterKnown() {
    for (const auto* field : reportedFields) {
        if (field == nullptr) return false;
    }
    return true;
}
// A name the record lacks breaks the build, so setScsiCounters dereferences each descriptor
// without a null check.
static_assert(everyCounterKnown(), "a reported counter is missing from the statistics record");
static_assert(reportingOrder.size() == S::scsiStatsFields.size(), "every counter of the record is reported");

}  // namespace

kelInt::CmpiDateTime statisticTime() {
    const auto seconds = static_cast<CMPIUint64>(std::time(nullptr));
    // Whole seconds from the C clock are scaled by 1,000,000, so 1,234 s become 1,234,000,000.
    return kelInt::CmpiDateTime(seconds * 1000000, false);
}

void setScsiCounters(kelInt::CmpiInstance& instance, const S::ScsiStats& stats, ScsiCounters which) {
    for (const auto* field : reportedFields) {
        if (which == ScsiCounters::withoutFailedBlocksRead && field->name == failedBlocksRead) continue;
        // The std::string copy gives the view the terminating NUL that the C-string setter needs.
        instance.setProperty(std::string(field->name).c_str(), kelInt::CmpiData(CMPIUint64{stats.*(field->member)}));
    }
}

}  // namespace nexa::framework
