// SMART records of any content: the decoder reads only the record, names
// only known parameters and readings, and reports each reading whose valid
// bit is set.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "devices/SmartReadings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    HostCtl::Storage::SmartRecord record;
    std::memcpy(&record, data, std::min(size, sizeof record));
    std::size_t valid = 0;
    for (const auto& parameter : record.parameters)
        for (const uint8_t bit : {HostCtl::Storage::SmartParameter::valueValid,
                                  HostCtl::Storage::SmartParameter::worstValid,
                                  HostCtl::Storage::SmartParameter::thresholdValid})
            valid += (parameter.flags & bit) != 0 ? 1 : 0;
    const auto readings = nexa::devices::smartReadings(record);
    if (readings.size() != valid) std::abort();
    for (const auto& [name, value] : readings) {
        const std::size_t dot = name.find('.');
        if (dot == std::string::npos || dot == 0) std::abort();
        const std::string_view reading = std::string_view(name).substr(dot);
        if (reading != ".Value" && reading != ".Worst" && reading != ".Threshold") std::abort();
    }
    return 0;
}
