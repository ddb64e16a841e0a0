#pragma once
// The SCSI devices of /sys/class/scsi_device with a block device: each is
// a path (its state, the multipath map's view of it, its largest I/O, its
// FC remote port; where its counters are) and, the first time its name
// is met, a LUN (inquiry texts, type, size, state). Devices with one WWID,
// or the members of one multipath map, are the paths of one LUN. Needs the
// adapters (ScsiHosts.h) and maps (MultipathMaps.h) read first.

#include <string>
#include <unordered_map>

#include "platform/hostctl/Storage.h"
#include "platform/linux/Parse.h"
#include "platform/linux/Reading.h"

#pragma GCC visibility push(default)

namespace nexa::linuxhost {

class ScsiDevices {
public:
    explicit ScsiDevices(Reading& reading) : reading_(reading) {}

    // Every device, in the listing's order; one that cannot be read is left out with a line.
    void readAll();
    // The device `id` ("2:0:1:4"), added to reading.found with its LUN the
    // first time the LUN is met; nothing, with a line, when it cannot be.
    void read(const std::string& id, const Hctl& hctl);

    // The device's own folder; a false one when it is gone.
    SystemRoot::Folder folder(const std::string& id) const;

    // What a path says without a uevent when it changes, but its counters
    // (BlockStats.h): its state (and its map's view of it) and largest I/O.
    void readPathValues(nexa::model::PathModel& p, const SystemRoot::Folder& dev, const std::string& block,
                        const std::string& state, const MultipathMap* map);

private:
    struct RemotePort {
        std::string identifier;  // "fc.<node>:<port>"; empty without both names
        std::string port;
    };
    const RemotePort& remotePort(const std::string& name);

    Reading& reading_;
    std::unordered_map<std::string, RemotePort> remotePorts_;
};

}  // namespace nexa::linuxhost

#pragma GCC visibility pop
