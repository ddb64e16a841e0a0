#pragma once
// The live device-mapper's view of a map: what sysfs does not hold, such as
// which paths of a multipath map it has failed.

#include <optional>
#include <string>

namespace nexa::linuxhost {

// The map's status, a line per target as dmsetup prints it
// ("START LENGTH TYPE PARAMS"). None when the device-mapper cannot be asked
// (it needs root and /dev/mapper/control) or does not know the map; `why`
// then says what went wrong.
std::optional<std::string> deviceMapperStatus(const std::string& mapName, std::string& why);

}  // namespace nexa::linuxhost
