/*
 * Builds the adapter id list of a LUN and turns text lists into CMPI string arrays.
 */
#include "devices/LunSource.h"

#include <strings.h>

#include <algorithm>
#include <iterator>

#include "framework/Owned.h"

namespace nexa::devices {

std::vector<std::string> adapterDeviceIds(const HostCtl::Storage::Lun& lun) {
    std::vector<std::string> names;
    for (const auto& path : nexa::framework::ownAll(lun.GetPaths())) {
        names.push_back(NEXA_Util::trimTrailingChars(path->GetAdapterName(), ' '));
    }
    // Each pass removes later case-insensitive repeats of the current name, so the first spelling
    // and the path order are kept: a1, A1, b2 gives a1, b2.
    for (auto name = names.begin(); name != names.end(); ++name) {
        const auto again = [&](const std::string& other) { return strcasecmp(other.c_str(), name->c_str()) == 0; };
        names.erase(std::remove_if(std::next(name), names.end(), again), names.end());
    }
    return names;
}

kelInt::CmpiArray textArray(const std::vector<std::string>& texts) {
    // The array's length equals the text count, so every element is set in the loop below.
    kelInt::CmpiArray array(static_cast<CMPICount>(texts.size()), CMPI_string);
    for (std::size_t i = 0; i < texts.size(); ++i) array[static_cast<CMPICount>(i)] = kelInt::CmpiData(texts[i]);
    return array;
}

}  // namespace nexa::devices
