/*
 * Finds the device-mapper multipath maps among /sys/block's dm- devices and records them in
 * reading.found. A map's LUN name comes from dm/uuid, its name from dm/name and its members from
 * slaves/. Each member's active state comes from the device-mapper's status: on the live system,
 * by asking for it; on a captured tree, from the file its capture wrote. noteMapCounters makes the
 * map's own stat file the LUN's counters.
 */
#include "platform/linux/MultipathMaps.h"

#include <atomic>

#include "platform/linux/Capture.h"
#include "platform/linux/DeviceMapper.h"
#include "platform/log/Log.h"

namespace nexa::linuxhost {

namespace {

// sysfs holds no map's view of its paths: the device-mapper's status
// does. A captured tree carries that status in a file per map.
void readPathStates(const SystemRoot& root, MultipathMap& map) {
    std::optional<std::string> status;
    std::string why;
    if (root.live()) {
        status = deviceMapperStatus(map.mapName, why);
        // Static, so the warning is logged once per process, not once per map on every read.
        static std::atomic<bool> told{false};
        if (!status && !told.exchange(true)) {
            nexa::log(LOG_WARNING, "Linux host: multipath path states from sysfs only: %s", why.c_str());
        }
    } else {
        // The captured status is read up to 64 KiB.
        status = root.read(capturedDmStatusPath(map.dm), 64 * 1024);
    }
    if (!status) return;
    std::size_t start = 0;
    while (start < status->size()) {
        std::size_t end = status->find('\n', start);
        if (end == std::string::npos) end = status->size();
        const auto paths = parseMultipathStatusLine(std::string_view(*status).substr(start, end - start));
        start = end + 1;
        // Lines that give no paths are skipped.
        if (!paths) continue;
        for (const auto& p : *paths) {
            // Keyed "major:minor", e.g. "8:16"; a later line naming the same device overwrites the
            // earlier one.
            map.pathActive[std::to_string(p.major) + ":" + std::to_string(p.minor)] = p.active;
        }
    }
}

}  // namespace

void readMultipathMaps(Reading& reading) {
    for (const auto& block : reading.root().list("/sys/block")) {
        if (block.substr(0, 3) == "dm-") readMultipathMap(reading, block);
    }
}

std::vector<std::string> readMultipathMap(Reading& reading, const std::string& dm) {
    const auto folder = reading.root().folder("/sys/block/" + dm);
    const std::string lun = lunNameFromMpathUuid(reading.attr(folder, "dm/uuid").value_or(""));
    // A uuid that gives no LUN name means the device is no multipath map, and no members are
    // returned.
    if (lun.empty()) return {};
    MultipathMap map{dm, reading.attr(folder, "dm/name").value_or(dm), lun, {}};
    // A map name that fails plainName falls back to the device name, e.g. "dm-3".
    if (!plainName(map.mapName)) map.mapName = dm;
    readPathStates(reading.root(), map);
    auto slaves = folder.list("slaves");
    Found& found = reading.found;
    // A member listed under two maps ends up recorded under the later one.
    for (const auto& slave : slaves) found.mapOfSlave[slave] = map;
    found.mapByDm[dm] = map;
    found.places.mapMembers[dm] = slaves;
    found.places.mapLuns[dm] = lun;
    return slaves;
}

void noteMapCounters(Reading& reading, const std::string& lun, const MultipathMap& map) {
    reading.found.lunStat[lun] = "/sys/block/" + map.dm + "/stat";
}

}  // namespace nexa::linuxhost
