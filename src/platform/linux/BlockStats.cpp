#include "platform/linux/BlockStats.h"

namespace nexa::linuxhost {

namespace S = HostCtl::Storage;

// Block-layer counters into the SCSI statistics (see README.md beside this file).
S::ScsiStats statsFromBlock(const BlockStat& stat) {
    S::ScsiStats stats;
    stats.readOperations = stat[0];
    stats.blocksRead = stat[2];
    stats.writeOperations = stat[4];
    stats.blocksWritten = stat[6];
    stats.successfulCommands = stat[0] + stat[4];
    stats.activeCommands = stat[8];
    // Milliseconds in the kernel, microseconds here.
    stats.totalTimeReads = stat[3] * 1000;
    stats.totalTimeWrites = stat[7] * 1000;
    stats.totalTime = (stat[3] + stat[7]) * 1000;
    stats.queueTime = stat[10] * 1000;
    return stats;
}

std::optional<S::ScsiStats> blockCounters(const SystemRoot::Folder& folder, std::string_view file) {
    auto stat = parseBlockStat(folder.read(file, 4096).value_or(""));
    if (!stat) return std::nullopt;
    return statsFromBlock(*stat);
}

std::optional<S::ScsiStats> blockCounters(const SystemRoot& root, std::string_view file) {
    auto stat = parseBlockStat(root.read(file, 4096).value_or(""));
    if (!stat) return std::nullopt;
    return statsFromBlock(*stat);
}

void addStats(S::ScsiStats& into, const S::ScsiStats& from) {
    for (const auto& field : S::scsiStatsFields) into.*field.member += from.*field.member;
}

void sumLunCounters(Found& found) {
    for (auto& lun : found.host.luns) {
        // A LUN reached through several devices without a map: its counters are theirs together.
        if (found.lunStatsSet.count(lun.name)) continue;
        for (std::size_t i : found.pathsOfLun[lun.name]) addStats(lun.scsiStats, found.host.paths[i].scsiStats);
    }
}

void sumAdapterCounters(Found& found) {
    for (const auto& path : found.host.paths) {
        if (auto it = found.adapterIndex.find(path.adapterName); it != found.adapterIndex.end()) {
            addStats(found.host.adapters[it->second].scsiStats, path.scsiStats);
        }
    }
}

}  // namespace nexa::linuxhost
