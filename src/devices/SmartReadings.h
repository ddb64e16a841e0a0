#pragma once
// The readings of a drive's SMART record: 19 entries of 40 bytes, decoded
// from the record's bytes; each entry's value, threshold and worst reading
// that its flag byte marks valid, named "<parameter>.<reading>". Entries from
// the 14th on are all "InvalidParameter", a later one after an earlier.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/hostctl/Storage.h"

namespace nexa::devices {

std::vector<std::pair<std::string, int64_t>> smartReadings(const HostCtl::Storage::SmartRecord& record);

}  // namespace nexa::devices
