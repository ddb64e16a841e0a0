#pragma once
// What the sources of one read share (ScsiHosts.h, ScsiDevices.h, ...): the
// root they read through, the options, and what the read has found so far,
// which each source adds to and the later ones look things up in. Each
// source is a unit of its own; LinuxHost.cpp says which run, in what order.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/linux/LinuxHost.h"
#include "platform/linux/Parse.h"
#include "platform/linux/SystemRoot.h"
#include "platform/model/Model.h"

#pragma GCC visibility push(default)

namespace nexa::linuxhost {

// A device-mapper multipath map.
struct MultipathMap {
    std::string dm;       // "dm-3"
    std::string mapName;  // dm/name
    std::string lunName;  // from the map's uuid
    // The device-mapper's state of each path, by "MAJOR:MINOR": true when
    // active. Empty when the device-mapper could not be asked.
    std::map<std::string, bool> pathActive;
};

// Where a path was read from, for reading it again alone: the SCSI
// device ("2:0:1:4"; empty for NVMe and other disks), its block device and
// the multipath map it belongs to ("dm-3"; empty: none); for a disk outside
// SCSI, what read it: its NVMe controller ("nvme0"), or its subsystem's
// folder and namespace (native NVMe multipath), or its block device and
// number behind its adapter. Where its counters are: a SCSI device's
// folder (its block device's `stat` and its `queue_depth` below it), else
// the `stat` file itself.
struct PathPlace {
    std::string scsiId;
    std::string block;
    std::string dm;
    std::string nvmeController;
    std::string nvmeSubsystem;
    std::string nvmeNamespace;
    std::string disk;
    uint32_t diskNumber = 0;
    std::string folder;
    std::string stat;
};

// Where a read found what it read: each path's place, in order, and each
// multipath map's members and the LUN name its uuid gives.
struct Places {
    std::vector<PathPlace> paths;
    std::map<std::string, std::vector<std::string>> mapMembers;
    std::map<std::string, std::string> mapLuns;
};

// What a read has found, with the indexes the sources look it up by.
struct Found {
    nexa::model::HostModel host;
    Places places;
    std::unordered_map<std::string, std::size_t> adapterIndex;
    std::unordered_map<std::string, std::size_t> lunIndex;
    std::unordered_map<std::string, std::string> blockOfLun;
    std::unordered_map<std::string, std::string> lunOfBlock;
    // The `stat` file of each LUN whose counters are its own (a map's, a
    // multipath namespace's), not its paths' summed.
    std::unordered_map<std::string, std::string> lunStat;
    std::unordered_map<std::string, MultipathMap> mapOfSlave;
    std::unordered_map<std::string, MultipathMap> mapByDm;

    void addAdapter(nexa::model::AdapterModel a);
    // A LUN read from `block`; its position.
    std::size_t addLun(nexa::model::LunModel l, const std::string& block);
    // A path of a LUN already added, read from `place`.
    void addPath(nexa::model::PathModel p, PathPlace place);
};

class Reading {
public:
    explicit Reading(const ReadOptions& options);
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    const ReadOptions& options() const { return options_; }
    const SystemRoot& root() const { return root_; }
    Found found;

    // An attribute's text; a cut or unreadable one is noted for the object
    // being read (Object below).
    std::optional<std::string> attr(const std::string& path);
    std::optional<std::string> attr(const SystemRoot::Folder& folder, std::string_view name);
    // The first of several attribute names that exists: drivers name the
    // same fact differently (qla2xxx, lpfc, ...).
    std::string firstOf(const SystemRoot::Folder& folder, std::initializer_list<const char*> names);
    // A SCSI inquiry text: its padding kept, its line end dropped.
    std::string inquiryText(const SystemRoot::Folder& folder, const char* file);

    // The PCI function at `address` on the adapter, with its names.
    void readPci(nexa::model::AdapterModel& a, const std::string& address, const PciAddress& numbers);

    // A disk's LUN from its SCSI device (or namespace, or disk) folder `dev`
    // and block device folder `folder`; its vendor, model and revision
    // from the inquiry texts, which the sources outside SCSI overwrite.
    nexa::model::LunModel makeLun(const std::string& name, const SystemRoot::Folder& dev,
                                  const SystemRoot::Folder& folder, const std::string& block, const std::string& state,
                                  bool local, const MultipathMap* map);

    // What the reads of one object (an adapter, a SCSI device, an NVMe
    // controller) lost, said in one warning when the object is done.
    class Object {
    public:
        Object(Reading& reading, const char* kind, const std::string& name);
        ~Object();
        Object(const Object&) = delete;
        Object& operator=(const Object&) = delete;

    private:
        Reading& reading_;
        const char* kind_;
        const std::string& name_;
    };

private:
    void noteLost(std::string_view path, SystemRoot::Lost lost, std::size_t limit);

    const ReadOptions options_;
    SystemRoot root_;
    std::optional<std::string> pciDatabase_;  // a captured tree's pci.ids, read at the first PCI device
    std::string lost_;                         // what the current object's reads lost
    bool inObject_ = false;
};

// The SCSI peripheral type's name (0: "Direct-Access").
std::string deviceTypeText(uint64_t type);

// A LUN's state and status from its first device's state.
void setLunState(nexa::model::LunModel& l, const std::string& state);

// The host name from procfs, "localhost" when it is unusable.
void readHostName(Reading& reading);

}  // namespace nexa::linuxhost

#pragma GCC visibility pop
