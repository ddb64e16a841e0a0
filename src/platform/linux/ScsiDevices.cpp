/*
 * Turns each entry of /sys/class/scsi_device whose name parses as H:C:T:L and that has a block
 * device into a path in reading.found, and into a LUN the first time the LUN's name is met. The
 * device's adapter must already be in found.adapterIndex, and its multipath map, if it has one, in
 * found.mapOfSlave, so the adapters and maps have to be read first. The identity of each FC remote
 * port is read once and cached for all the paths behind it. A device that fails is logged and left
 * out, and the others are still read.
 */
#include "platform/linux/ScsiDevices.h"

#include <exception>

#include "platform/linux/MultipathMaps.h"
#include "platform/log/Log.h"

namespace nexa::linuxhost {

using namespace nexa::model;
namespace S = HostCtl::Storage;

void ScsiDevices::readAll() {
    for (const auto& id : reading_.root().list("/sys/class/scsi_device")) {
        const auto hctl = parseHctl(id);
        // Entries whose names do not parse as H:C:T:L are skipped without a line.
        if (!hctl) continue;
        try {
            read(id, *hctl);
        } catch (const std::exception& e) {
            nexa::log(LOG_WARNING, "Linux host: SCSI device %s left out: %s", id.c_str(), e.what());
        }
    }
}

// The class link, followed by its text (a large host has thousands), else the slow way.
SystemRoot::Folder ScsiDevices::folder(const std::string& id) const {
    const SystemRoot& root = reading_.root();
    if (auto classDir = root.follow("/sys/class/scsi_device/" + id)) {
        const std::string suffix = "/scsi_device/" + id;
        // The link's target ends in "/scsi_device/<id>"; cutting that off leaves the device's own
        // folder.
        if (classDir->size() > suffix.size() && classDir->ends_with(suffix)) {
            // The link's text is right when its folder is there, looked up from the device's.
            auto folder = root.folder(std::string_view(*classDir).substr(0, classDir->size() - suffix.size()));
            if (folder && folder.exists(std::string_view(suffix).substr(1))) return folder;
        }
    }
    // The slow way resolves the class entry's "device" link; when that fails, the Folder is false
    // and read() leaves the device out.
    const auto where = root.resolve("/sys/class/scsi_device/" + id + "/device");
    return where ? root.folder(*where) : SystemRoot::Folder();
}

void ScsiDevices::read(const std::string& id, const Hctl& hctl) {
    // Everything read below is noted for this device and said in one warning when read() returns.
    const Reading::Object lost(reading_, "SCSI device", id);
    Found& found = reading_.found;
    const auto dev = folder(id);
    if (!dev) {
        nexa::log(LOG_WARNING, "Linux host: SCSI device %s left out: %s", id.c_str(), "it is gone");
        return;
    }
    const auto blocks = dev.list("block");
    // Only the first block entry is used; a name that is not a plain path part counts as none.
    if (blocks.empty() || !plainName(blocks.front())) {
        nexa::log(LOG_DEBUG, "Linux host: SCSI device %s has no block device", id.c_str());
        return;
    }
    const std::string block = blocks.front();
    const std::string adapter = "host" + std::to_string(hctl.host);
    auto adapterIt = found.adapterIndex.find(adapter);
    if (adapterIt == found.adapterIndex.end()) {
        nexa::log(LOG_WARNING, "Linux host: SCSI device %s left out: %s", id.c_str(), "its adapter is unknown");
        return;
    }
    // PathModel's LUN number is 32 bits.
    if (hctl.lun > UINT32_MAX) {
        nexa::log(LOG_WARNING, "Linux host: SCSI device %s left out: %s", id.c_str(), "LUN number too large");
        return;
    }
    const MultipathMap* map = nullptr;
    if (auto it = found.mapOfSlave.find(block); it != found.mapOfSlave.end()) map = &it->second;
    // The LUN name comes from the wwid, else from the map's uuid, else from the address, as in
    // "scsi.host2:C0:T1:L4". Devices with one wwid, or in one map, therefore get one LUN.
    std::string name = lunNameFromWwid(reading_.attr(dev, "wwid").value_or(""));
    if (name.empty() && map) name = map->lunName;
    if (name.empty()) name = "scsi." + adapter + ":C" + std::to_string(hctl.channel) + ":T" +
                             std::to_string(hctl.target) + ":L" + std::to_string(hctl.lun);
    const std::string state = reading_.attr(dev, "state").value_or("");

    // This reference stays valid, because addLun and addPath below do not touch the adapters.
    const AdapterModel& a = found.host.adapters[adapterIt->second];
    const bool san = a.kind != AdapterKind::other;
    // Only the first device of a name builds the LUN, so its inquiry texts, state and size stand
    // for every path.
    if (!found.lunIndex.count(name)) {
        LunModel l = reading_.makeLun(name, dev, dev.folder("block/" + block), block, state, !san, map);
        if (map) noteMapCounters(reading_, name, *map);
        found.addLun(std::move(l), block);
    }

    PathModel p;
    p.runtimeName = adapter + ":C" + std::to_string(hctl.channel) + ":T" + std::to_string(hctl.target) + ":L" +
                    std::to_string(hctl.lun);
    p.adapterName = adapter;
    p.deviceName = name;
    p.channel = hctl.channel;
    p.target = hctl.target;
    p.lun = static_cast<uint32_t>(hctl.lun);
    p.plugin = map ? "dm-multipath" : "";
    readPathValues(p, dev, block, state, map);
    if (san) {
        p.adapterIdentifier = a.uid;
        TransportModel transport;
        // Any SAN kind other than FC is taken as FCoE.
        transport.type = a.kind == AdapterKind::fc ? S::PathTransportType::fibreChannel : S::PathTransportType::fcoe;
        transport.adapterDetails = a.uid;
        // Each rport part that has both names overwrites the last one; without any, the path keeps
        // no target identifier or name.
        for (auto part : pathParts(dev.path())) {
            if (part.substr(0, 6) != "rport-" || !plainName(part)) continue;
            const RemotePort& remote = remotePort(std::string(part));
            if (!remote.identifier.empty()) {
                p.targetIdentifier = remote.identifier;
                p.name = adapter + "-" + remote.port + "-" + name;
            }
        }
        transport.targetDetails = p.targetIdentifier;
        p.transport = transport;
    } else if (a.typeCode == S::AdapterType::sas) {
        p.transport = TransportModel{S::PathTransportType::sas, {}, {}};
    }
    PathPlace place;
    place.scsiId = id;
    place.block = block;
    place.folder = dev.path();
    if (map) place.dm = map->dm;
    found.addPath(std::move(p), std::move(place));
}

// The block device's files are read from the device's folder: one open fewer each.
// The counters are left to the requests that answer them.
void ScsiDevices::readPathValues(PathModel& p, const SystemRoot::Folder& dev, const std::string& block,
                                 const std::string& state, const MultipathMap* map) {
    const std::string blockFolder = "block/" + block + "/";
    // "running" becomes "active", "offline" and "transport-offline" become "dead", and any other
    // state is kept as it is.
    p.state = state == "running" ? "active" : (state == "offline" || state == "transport-offline") ? "dead" : state;
    if (map && !map->pathActive.empty()) {
        // A path the map has failed carries no I/O, whatever the SCSI device says.
        auto known = map->pathActive.find(reading_.attr(dev, blockFolder + "dev").value_or(""));
        if (known != map->pathActive.end() && !known->second) p.state = "dead";
    }
    // Reset to the default, so that a missing max_sectors_kb does not leave the old value in place
    // on a re-read; 512 KB gives 524288 bytes.
    p.maxIoSize = PathModel{}.maxIoSize;
    if (auto maxKb = parseUnsigned(reading_.attr(dev, blockFolder + "queue/max_sectors_kb").value_or(""))) {
        p.maxIoSize = *maxKb * 1024;
    }
}

// Read once per remote port: every LUN behind a target port shares it.
const ScsiDevices::RemotePort& ScsiDevices::remotePort(const std::string& name) {
    // try_emplace caches an empty entry at once, so a port without both names is not read again
    // for each LUN.
    auto [it, fresh] = remotePorts_.try_emplace(name);
    if (fresh) {
        const auto rport = reading_.root().folder("/sys/class/fc_remote_ports/" + name);
        const auto node = parseWwn(reading_.attr(rport, "node_name").value_or(""));
        const auto port = parseWwn(reading_.attr(rport, "port_name").value_or(""));
        if (node && port) it->second = {"fc." + wwnHex(*node) + ":" + wwnHex(*port), wwnHex(*port)};
    }
    return it->second;
}

}  // namespace nexa::linuxhost
