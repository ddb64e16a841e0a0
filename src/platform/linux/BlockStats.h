#pragma once
// Block-layer counters (a block device's `stat`) as SCSI statistics: each
// path's from where it was read, each LUN's its own or its paths' summed.
// They are read when a request first asks for them, not with the paths.

#include <string_view>

#include "platform/hostctl/Storage.h"
#include "platform/linux/Parse.h"
#include "platform/linux/Reading.h"

#pragma GCC visibility push(default)

namespace nexa::linuxhost {

HostCtl::Storage::ScsiStats statsFromBlock(const BlockStat& stat);

// The counters of the `stat` file at `file` below `folder`; none when it is missing or odd.
std::optional<HostCtl::Storage::ScsiStats> blockCounters(const SystemRoot::Folder& folder, std::string_view file);
std::optional<HostCtl::Storage::ScsiStats> blockCounters(const SystemRoot& root, std::string_view file);

void addStats(HostCtl::Storage::ScsiStats& into, const HostCtl::Storage::ScsiStats& from);

// A SCSI device's counters: its block device's `stat` and its `queue_depth`.
HostCtl::Storage::ScsiStats scsiDeviceCounters(Reading& reading, const SystemRoot::Folder& device,
                                               const std::string& block);

// A path's counters, read where `place` says; none when its SCSI device is gone.
std::optional<HostCtl::Storage::ScsiStats> pathCounters(Reading& reading, const PathPlace& place);

// The counters of `host`'s paths, read where `places` (one per path, in
// order) says. A path gone since is counted zero, with a line.
std::vector<HostCtl::Storage::ScsiStats> readPathCounters(Reading& reading, const nexa::model::HostModel& host,
                                                          const std::vector<PathPlace>& places);
// The counters of `host`'s LUNs: a LUN's own `stat` (reading.found.lunStat)
// when it has one, else its paths' (`paths`, one per path) summed.
std::vector<HostCtl::Storage::ScsiStats> readLunCounters(Reading& reading, const nexa::model::HostModel& host,
                                                         const std::vector<HostCtl::Storage::ScsiStats>& paths);

// Each adapter's counters: its paths' (`paths`, one per path) summed.
std::vector<HostCtl::Storage::ScsiStats> adapterSums(const nexa::model::HostModel& host,
                                                     const std::vector<HostCtl::Storage::ScsiStats>& paths);

}  // namespace nexa::linuxhost

#pragma GCC visibility pop
