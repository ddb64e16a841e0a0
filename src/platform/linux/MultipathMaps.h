#pragma once
// Device-mapper multipath maps: a `dm-N` whose `dm/uuid` says "mpath-", its
// members under `slaves/`, the device-mapper's view of each member (active
// or failed; a captured tree: the status its capture wrote); the map's own
// counters are its LUN's.

#include <string>
#include <vector>

#include "platform/linux/Reading.h"

#pragma GCC visibility push(default)

namespace nexa::linuxhost {

// Every map in /sys/block, into reading.found (mapByDm, mapOfSlave, places).
void readMultipathMaps(Reading& reading);

// The device-mapper device `dm` ("dm-3") when it is a multipath map: its
// members' block devices, none when it is no map.
std::vector<std::string> readMultipathMap(Reading& reading, const std::string& dm);

// The map's own counters are its LUN's (BlockStats.h reads them).
void noteMapCounters(Reading& reading, const std::string& lun, const MultipathMap& map);

}  // namespace nexa::linuxhost

#pragma GCC visibility pop
