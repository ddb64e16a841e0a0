#pragma once
// Block-layer counters (a block device's `stat`) as SCSI statistics, and
// the sums that make a LUN's and an adapter's counters of their paths'.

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

// Each LUN without counters of its own gets its paths' summed.
void sumLunCounters(Found& found);
// Each adapter gets its paths' counters summed.
void sumAdapterCounters(Found& found);

}  // namespace nexa::linuxhost

#pragma GCC visibility pop
