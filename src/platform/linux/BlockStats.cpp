/*
 * Turns a block device's `stat` counters into ScsiStats for paths, LUNs and adapters.
 * readPathCounters reads each path at the place its PathPlace names and produces one entry per
 * path, in order. readLunCounters and adapterSums then combine those per-path entries by name: a
 * path joins the LUN named by its deviceName and the adapter named by its adapterName. A LUN
 * listed in reading.found.lunStat uses its own `stat` instead of its paths' sum. A path whose
 * counters cannot be read is left at zero.
 */
#include "platform/linux/BlockStats.h"

#include <unordered_map>

#include "platform/log/Log.h"

namespace nexa::linuxhost {

namespace S = HostCtl::Storage;

// Block-layer counters into the SCSI statistics (see README.md beside this file).
S::ScsiStats statsFromBlock(const BlockStat& stat) {
    S::ScsiStats stats;
    stats.readOperations = stat[0];
    stats.blocksRead = stat[2];
    stats.writeOperations = stat[4];
    stats.blocksWritten = stat[6];
    // Every read and every write operation counts as successful: 5 reads and 3 writes give 8.
    stats.successfulCommands = stat[0] + stat[4];
    stats.activeCommands = stat[8];
    // Milliseconds in the kernel, microseconds here.
    stats.totalTimeReads = stat[3] * 1000;
    stats.totalTimeWrites = stat[7] * 1000;
    // The sum is taken before scaling, so read times of 12 ms and write times of 3 ms give 15000.
    stats.totalTime = (stat[3] + stat[7]) * 1000;
    stats.queueTime = stat[10] * 1000;
    return stats;
}

std::optional<S::ScsiStats> blockCounters(const SystemRoot::Folder& folder, std::string_view file) {
    // A missing or unreadable file is passed on as empty text, read up to 4096 bytes. The result
    // is none exactly when parseBlockStat gives none.
    auto stat = parseBlockStat(folder.read(file, 4096).value_or(""));
    if (!stat) return std::nullopt;
    return statsFromBlock(*stat);
}

// Same as the folder overload, but `file` is taken relative to the system root.
std::optional<S::ScsiStats> blockCounters(const SystemRoot& root, std::string_view file) {
    auto stat = parseBlockStat(root.read(file, 4096).value_or(""));
    if (!stat) return std::nullopt;
    return statsFromBlock(*stat);
}

void addStats(S::ScsiStats& into, const S::ScsiStats& from) {
    // Adds only the fields that scsiStatsFields lists, through their member pointers; any field
    // not listed keeps `into`'s value.
    for (const auto& field : S::scsiStatsFields) into.*field.member += from.*field.member;
}

S::ScsiStats scsiDeviceCounters(Reading& reading, const SystemRoot::Folder& device, const std::string& block) {
    // A missing or malformed `stat` gives all-zero counters here, not none. A `queue_depth` that
    // is missing or not a number gives 0.
    S::ScsiStats counters = blockCounters(device, "block/" + block + "/stat").value_or(S::ScsiStats{});
    counters.currentQueueDepth = parseUnsigned(reading.attr(device, "queue_depth").value_or("")).value_or(0);
    return counters;
}

std::optional<S::ScsiStats> pathCounters(Reading& reading, const PathPlace& place) {
    // A place names either a SCSI device folder or a bare `stat` path. One with neither gives zero
    // counters, not none; only a vanished device folder gives none.
    if (!place.folder.empty()) {
        const auto device = reading.root().folder(place.folder);
        if (!device) return std::nullopt;
        return scsiDeviceCounters(reading, device, place.block);
    }
    return place.stat.empty() ? S::ScsiStats{} : blockCounters(reading.root(), place.stat).value_or(S::ScsiStats{});
}

std::vector<S::ScsiStats> readPathCounters(Reading& reading, const nexa::model::HostModel& host,
                                           const std::vector<PathPlace>& places) {
    std::vector<S::ScsiStats> out(host.paths.size());
    if (host.paths.empty()) return out;
    // Places are matched to paths by index, so a count mismatch leaves every path at zero after a
    // single warning.
    if (places.size() != host.paths.size()) {
        nexa::log(LOG_WARNING, "Linux host: no path counters: %s", "the paths are not the ones read");
        return out;
    }
    for (std::size_t i = 0; i < host.paths.size(); ++i) {
        if (auto counters = pathCounters(reading, places[i])) {
            out[i] = *counters;
        } else {
            nexa::log(LOG_WARNING, "Linux host: path %s gone, its counters left out", host.paths[i].runtimeName.c_str());
        }
    }
    return out;
}

std::vector<S::ScsiStats> readLunCounters(Reading& reading, const nexa::model::HostModel& host,
                                          const std::vector<S::ScsiStats>& paths) {
    std::unordered_map<std::string, std::size_t> lunOf;
    for (std::size_t i = 0; i < host.luns.size(); ++i) lunOf.emplace(host.luns[i].name, i);
    std::vector<std::vector<std::size_t>> pathsOf(host.luns.size());
    // Bounded by both sizes, so a `paths` shorter than host.paths is not overrun.
    for (std::size_t i = 0; i < host.paths.size() && i < paths.size(); ++i) {
        // A path whose deviceName names no LUN is dropped. For duplicate LUN names, emplace keeps
        // the first index, so a later LUN with that name gets no paths.
        if (auto lun = lunOf.find(host.paths[i].deviceName); lun != lunOf.end()) pathsOf[lun->second].push_back(i);
    }
    std::vector<S::ScsiStats> out(host.luns.size());
    for (std::size_t l = 0; l < host.luns.size(); ++l) {
        // A map's, a namespace's or a disk's own counters; else, a LUN reached
        // through several devices without a map, its devices' together.
        if (auto own = reading.found.lunStat.find(host.luns[l].name); own != reading.found.lunStat.end()) {
            // An own `stat` that cannot be read falls through to summing the LUN's paths.
            if (auto counters = blockCounters(reading.root(), own->second)) {
                out[l] = *counters;
                continue;
            }
        }
        // A LUN with no paths keeps zero counters.
        for (std::size_t i : pathsOf[l]) addStats(out[l], paths[i]);
    }
    return out;
}

std::vector<S::ScsiStats> adapterSums(const nexa::model::HostModel& host, const std::vector<S::ScsiStats>& paths) {
    std::unordered_map<std::string, std::size_t> adapterOf;
    // Duplicate adapter names keep the first index, as for LUNs.
    for (std::size_t i = 0; i < host.adapters.size(); ++i) adapterOf.emplace(host.adapters[i].name, i);
    std::vector<S::ScsiStats> sums(host.adapters.size());
    for (std::size_t i = 0; i < host.paths.size() && i < paths.size(); ++i) {
        if (auto it = adapterOf.find(host.paths[i].adapterName); it != adapterOf.end()) addStats(sums[it->second], paths[i]);
    }
    return sums;
}

}  // namespace nexa::linuxhost
