#pragma once
// What the statistics providers share: the time stamp of a reading and the
// one table of the order in which SCSI command counters are reported.

#include "platform/hostctl/Storage.h"
#include "platform/kelint/kelInt.h"

namespace nexa::framework {

// The request time as a point in time, in whole seconds.
kelInt::CmpiDateTime statisticTime();

// Which SCSI counters a class reports: adapters report every one, devices
// and paths all but the failed-blocks-read counter.
enum class ScsiCounters { all, withoutFailedBlocksRead };

// Sets the counters of `stats` on `instance` as uint64 properties named
// after them, in the reporting order.
void setScsiCounters(kelInt::CmpiInstance& instance, const HostCtl::Storage::ScsiStats& stats, ScsiCounters which);

}  // namespace nexa::framework
