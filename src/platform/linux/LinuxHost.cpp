#include "platform/linux/LinuxHost.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "platform/linux/Capture.h"
#include "platform/linux/CapturedDomains.h"
#include "platform/linux/DeviceMapper.h"
#include "platform/linux/LayoutWatch.h"
#include "platform/linux/Libvirt.h"
#include "platform/linux/Parse.h"
#include "platform/linux/Management.h"
#include "platform/linux/PciNames.h"
#include "platform/linux/Smartctl.h"
#include "platform/linux/SystemRoot.h"
#include "platform/log/Log.h"
#include "platform/model/Internal.h"

namespace nexa::linuxhost {

namespace {

namespace S = HostCtl::Storage;
using namespace nexa::model;

std::vector<std::string_view> pathParts(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string wwnText(const std::optional<std::string>& text) {
    if (!text) return {};
    const auto wwn = parseWwn(*text);
    return wwn ? wwnColons(*wwn) : std::string();
}

std::string deviceTypeText(uint64_t type) {
    switch (type) {
        case 0: return "Direct-Access";
        case 1: return "Sequential-Access";
        case 2: return "Printer";
        case 3: return "Processor";
        case 4: return "WORM";
        case 5: return "CD-ROM";
        case 6: return "Scanner";
        case 7: return "Optical Device";
        case 8: return "Medium Changer";
        case 9: return "Communications";
        case 12: return "RAID";
        case 13: return "Enclosure";
        case 14: return "Simplified Direct-Access";
        default: return "Unknown";
    }
}

// Block-layer counters into the SCSI statistics (see README.md beside this file).
S::ScsiStats statsFromBlock(const BlockStat& stat) {
    S::ScsiStats stats;
    stats.readOperations = stat[0];
    stats.blocksRead = stat[2];
    stats.writeOperations = stat[4];
    stats.blocksWritten = stat[6];
    stats.successfulCommands = stat[0] + stat[4];
    stats.activeCommands = stat[8];
    // Milliseconds in the kernel, microseconds here.
    stats.totalTimeReads = stat[3] * 1000;
    stats.totalTimeWrites = stat[7] * 1000;
    stats.totalTime = (stat[3] + stat[7]) * 1000;
    stats.queueTime = stat[10] * 1000;
    return stats;
}

void addStats(S::ScsiStats& into, const S::ScsiStats& from) {
    for (const auto& field : S::scsiStatsFields) into.*field.member += from.*field.member;
}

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
// SCSI, what read it: its NVMe controller ("nvme0"; empty: a subsystem's
// namespace, or no NVMe), or its block device and number behind its adapter.
struct PathPlace {
    std::string scsiId;
    std::string block;
    std::string dm;
    std::string nvmeController;
    std::string disk;
    uint32_t diskNumber = 0;
};

// Where a read found what it read: each path's place, in order, and each
// multipath map's members.
struct Places {
    std::vector<PathPlace> paths;
    std::map<std::string, std::vector<std::string>> mapMembers;
};

// What a whole read saw of the machine's layout: its model and where each
// path was read from, and the uevent stamp taken before it (LayoutWatch).
struct Layout {
    std::shared_ptr<const HostModel> model;
    Places places;
    uint64_t stamp = 0;
};

// Reads the machine: read() its topology (adapters, LUNs, paths, their
// states and counters); each late part from a source of its own, with what
// read() learned. The late parts are read once each, from one thread at a
// time (LateParts below), after read().
class Reader {
public:
    explicit Reader(const ReadOptions& options) : options_(options), root_(options.root) {
        if (options.observer) root_.observe(options.observer);
    }

    HostModel read() {
        readHostName();
        readAdapters();
        addAdapterEvents(host_, root_, options_);
        readMultipathMaps();
        readDevices();
        host_.caskLoaded = false;
        noteSmartDisks();
        return std::move(host_);
    }

    // The paths at `wanted` (positions in `layout`, which an earlier read()
    // made and left `places`) read anew with their adapters, maps and LUNs;
    // take() gives them. `wanted` holds every path of each LUN it touches,
    // in layout order, so each LUN is read from the device a whole read
    // reads it from. An adapter's counters are the layout's: its other
    // paths are not read. False when what is there now is not what the
    // layout says.
    bool readPaths(const HostModel& layout, const Places& places, const std::vector<std::size_t>& wanted) {
        host_.hostName = layout.hostName;
        host_.caskLoaded = false;
        std::set<std::string> adapters, maps;
        for (std::size_t i : wanted) {
            const PathPlace& place = places.paths[i];
            if (place.scsiId.empty()) return false;
            adapters.insert(layout.paths[i].adapterName);
            if (!place.dm.empty()) maps.insert(place.dm);
        }
        for (const auto& name : adapters) readAdapter(name);
        if (host_.adapters.size() != adapters.size()) return false;
        addAdapterEvents(host_, root_, options_);
        for (const auto& dm : maps) {
            const auto then = places.mapMembers.find(dm);
            if (then == places.mapMembers.end() || readMultipathMap(dm) != then->second) return false;
        }
        for (std::size_t i : wanted) readDevice(places.paths[i].scsiId, *parseHctl(places.paths[i].scsiId));
        if (host_.paths.size() != wanted.size()) return false;
        for (std::size_t k = 0; k < wanted.size(); ++k) {
            const auto& then = layout.paths[wanted[k]];
            if (host_.paths[k].runtimeName != then.runtimeName || host_.paths[k].deviceName != then.deviceName) return false;
        }
        sumLunCounters();
        keepLayoutAdapterCounters(layout);
        noteSmartDisks();
        return true;
    }

    // SCSI host adapters (`positions` in the layout) read anew, without
    // their LUNs and paths; take() gives them. Their counters, the sums of
    // their paths', are their late part (readAdapterCounters). False when
    // one is no SCSI host, has a path that is not a SCSI device's, or is gone.
    bool readAdaptersAlone(std::shared_ptr<const Layout> layout, const std::vector<std::size_t>& positions) {
        const HostModel& then = *layout->model;
        host_.hostName = then.hostName;
        host_.caskLoaded = false;
        std::vector<bool> wanted(then.adapters.size());
        for (std::size_t position : positions) {
            if (!parseHostName(then.adapters[position].name)) return false;
            wanted[position] = true;
        }
        for (std::size_t i = 0; i < then.paths.size(); ++i) {
            const std::size_t a = then.adapterOfPath[i];
            if (a != HostModel::noIndex && wanted[a] && layout->places.paths[i].scsiId.empty()) return false;
        }
        for (std::size_t position : positions) readAdapter(then.adapters[position].name);
        if (host_.adapters.size() != positions.size()) return false;
        addAdapterEvents(host_, root_, options_);
        countedAdapters_.emplace(std::move(layout), positions);
        return true;
    }

    // The adapters' counters into `into.adapters`: a whole read summed them
    // as it read the paths; adapters read alone sum their paths' now, as
    // the layout places them (a path gone since is left out, with a line).
    void readAdapterCounters(const HostModel& base, HostModel& into) {
        if (!countedAdapters_) {
            for (std::size_t i = 0; i < base.adapters.size(); ++i) into.adapters[i].scsiStats = base.adapters[i].scsiStats;
            return;
        }
        const auto& [layout, positions] = *countedAdapters_;
        const HostModel& then = *layout->model;
        std::vector<std::size_t> slot(then.adapters.size(), HostModel::noIndex);
        for (std::size_t k = 0; k < positions.size(); ++k) slot[positions[k]] = k;
        for (std::size_t i = 0; i < then.paths.size(); ++i) {
            const std::size_t a = then.adapterOfPath[i];
            if (a == HostModel::noIndex || slot[a] == HostModel::noIndex) continue;
            const PathPlace& place = layout->places.paths[i];
            const auto dev = deviceFolder(place.scsiId);
            if (!dev) {
                nexa::log(LOG_WARNING, "Linux host: adapter %s: path %s gone, its counters left out",
                          then.adapters[a].name.c_str(), then.paths[i].runtimeName.c_str());
                continue;
            }
            addStats(into.adapters[slot[a]].scsiStats, pathCounters(dev, place.block));
        }
    }

    // The local disk outside SCSI that the path at `wanted` (a position in
    // `layout`) leads to, read anew with its adapter: an NVMe controller's
    // namespace, or another disk. False when what is there now is not what
    // the layout says, or the disk is a multipath NVMe subsystem's.
    bool readLocalDisk(const HostModel& layout, const Places& places, std::size_t wanted) {
        const PathPlace& place = places.paths[wanted];
        const PathModel& then = layout.paths[wanted];
        host_.hostName = layout.hostName;
        host_.caskLoaded = false;
        if (!place.nvmeController.empty()) {
            readNvme(place.nvmeController);
        } else if (!place.disk.empty()) {
            disksOfAdapter_[then.adapterName] = place.diskNumber;
            readOtherDisk(place.disk);
        } else {
            return false;
        }
        // A controller's other namespaces are not asked for.
        HostModel one;
        one.hostName = host_.hostName;
        one.caskLoaded = false;
        for (auto& path : host_.paths) {
            if (path.runtimeName == then.runtimeName && path.deviceName == then.deviceName) one.paths.push_back(std::move(path));
        }
        for (auto& lun : host_.luns) {
            if (lun.name == then.deviceName) one.luns.push_back(std::move(lun));
        }
        for (auto& adapter : host_.adapters) {
            if (adapter.name == then.adapterName) one.adapters.push_back(std::move(adapter));
        }
        if (one.paths.size() != 1 || one.luns.size() != 1 || one.adapters.size() != 1) return false;
        host_ = std::move(one);
        keepLayoutAdapterCounters(layout);
        smartDisks_.clear();
        noteSmartDisks();
        return true;
    }

    // The whole machine through the layout an earlier read() saw, as read()
    // would read it: what changes without a uevent is read anew (the SCSI
    // hosts, each path's state, its map's view of it, counters, queue depth
    // and largest I/O, each LUN's state and whether it spins, the maps'
    // counters), the rest of each SCSI device is the layout's, and the disks
    // outside SCSI are read as read() reads them. take() gives it. False
    // when what is there now is not what the layout says.
    bool refresh(const Layout& layout) {
        const HostModel& then = *layout.model;
        const Places& places = layout.places;
        host_.hostName = then.hostName;
        host_.caskLoaded = false;
        for (const auto& a : then.adapters) {
            if (parseHostName(a.name)) readAdapter(a.name);
        }
        addAdapterEvents(host_, root_, options_);
        for (const auto& [dm, members] : places.mapMembers) {
            if (readMultipathMap(dm) != members) return false;
        }
        // The SCSI devices' paths come first, as read() reads them.
        std::size_t scsiPaths = 0;
        while (scsiPaths < then.paths.size() && !places.paths[scsiPaths].scsiId.empty()) ++scsiPaths;
        for (std::size_t i = scsiPaths; i < then.paths.size(); ++i) {
            if (!places.paths[i].scsiId.empty()) return false;
        }
        for (std::size_t i = 0; i < scsiPaths; ++i) {
            const PathPlace& place = places.paths[i];
            const auto dev = deviceFolder(place.scsiId);
            const std::size_t lun = then.lunOfPath[i];
            if (!dev || lun == HostModel::noIndex) return false;
            const MultipathMap* map = nullptr;
            if (!place.dm.empty()) {
                auto it = mapByDm_.find(place.dm);
                if (it == mapByDm_.end()) return false;
                map = &it->second;
            }
            PathModel p = then.paths[i];
            const std::string state = attr(dev, "state").value_or("");
            readPathValues(p, dev, place.block, state, map);
            if (lunIndex_.emplace(p.deviceName, host_.luns.size()).second) {
                if (lun != host_.luns.size()) return false;
                LunModel l = then.luns[lun];
                setLunState(l, state);
                l.ssd = attr(dev, "block/" + place.block + "/queue/rotational") == "0";
                l.scsiStats = {};
                l.smart.reset();
                if (map) readMapCounters(l, *map);
                blockOfLun_[l.name] = place.block;
                host_.luns.push_back(std::move(l));
            }
            lunOfBlock_[place.block] = p.deviceName;
            pathsOfLun_[p.deviceName].push_back(host_.paths.size());
            host_.paths.push_back(std::move(p));
            places_.paths.push_back(place);
        }
        for (const auto& controller : root_.list("/sys/class/nvme")) readNvme(controller);
        readNvmeSubsystems();
        for (const auto& place : places.paths) {
            if (!place.disk.empty()) readOtherDisk(place.disk);
        }
        // The disks outside SCSI must be the layout's, as must every name.
        if (host_.paths.size() != then.paths.size() || host_.luns.size() != then.luns.size() ||
            host_.adapters.size() != then.adapters.size()) {
            return false;
        }
        for (std::size_t i = scsiPaths; i < then.paths.size(); ++i) {
            if (host_.paths[i].runtimeName != then.paths[i].runtimeName || host_.paths[i].deviceName != then.paths[i].deviceName)
                return false;
        }
        for (std::size_t i = 0; i < then.luns.size(); ++i) {
            if (host_.luns[i].name != then.luns[i].name) return false;
        }
        for (std::size_t i = 0; i < then.adapters.size(); ++i) {
            if (host_.adapters[i].name != then.adapters[i].name) return false;
        }
        sumLunCounters();
        sumAdapterCounters();
        noteSmartDisks();
        return true;
    }

    HostModel take() { return std::move(host_); }
    Places takePlaces() { return std::move(places_); }

    // Each LUN's SMART record into `luns` (one per LUN read, in read()'s
    // order). On the live system smartctl runs off this thread; the caller
    // needs no lock for that part.
    void readSmart(std::vector<LunModel>& luns, std::mutex& lock) {
        if (!options_.readSmart || smartDisks_.empty()) return;
        // A captured tree's drives are not this machine's: their answers come from the tree.
        if (!root_.live()) {
            const std::lock_guard held(lock);
            for (const auto& [lun, block] : smartDisks_) {
                if (auto record = capturedSmartRecord(root_, block, options_.smartMaxAge))
                    luns[lun].smart = std::make_shared<const S::SmartRecord>(*record);
            }
            return;
        }
        std::vector<std::string> devices;
        for (const auto& disk : smartDisks_) devices.push_back("/dev/" + disk.second);
        const auto readings = smartReadings(devices, options_.smartMaxAge, options_.smartWait);
        for (std::size_t i = 0; i < smartDisks_.size(); ++i) {
            if (readings[i].record)
                luns[smartDisks_[i].first].smart = std::make_shared<const S::SmartRecord>(*readings[i].record);
        }
    }

    void readInterfaces(HostModel& into) { addManagementInterface(into, root_, options_); }

    // The domains are asked for with no lock held: libvirt may be slow.
    void readVirtualMachines(HostModel& into, std::mutex& lock) {
        if (options_.libvirtUri.empty() && !options_.domains) return;
        try {
            std::vector<Domain> domains;
            if (options_.domains) {
                domains = options_.domains();
            } else if (options_.libvirtUri == capturedLibvirtSetting) {
                // A captured tree's domains are its files, never a connection's.
                const std::lock_guard held(lock);
                domains = capturedDomains(root_);
            } else {
                domains = domainsWithin(options_.libvirtUri, options_.libvirtWait);
            }
            const std::lock_guard held(lock);
            addVirtualMachines(into, domains, [this](const DomainDisk& disk) { return lunsOfDisk(disk); });
        } catch (const std::exception& e) {
            nexa::log(LOG_WARNING, "Linux host: no virtual machines from %s: %s", options_.libvirtUri.c_str(), e.what());
            into.vms.clear();
            into.deviceWorlds.clear();
        }
    }

private:
    std::optional<std::string> attr(const std::string& path) {
        SystemRoot::Lost lost = SystemRoot::Lost::nothing;
        auto value = root_.attribute(path, &lost);
        noteLost(path, lost, SystemRoot::attributeLimit);
        return value;
    }

    std::optional<std::string> attr(const SystemRoot::Folder& folder, std::string_view name) {
        SystemRoot::Lost lost = SystemRoot::Lost::nothing;
        auto value = folder.attribute(name, &lost);
        noteLost(name, lost, SystemRoot::attributeLimit);
        return value;
    }

    // What the reads of one object (an adapter, a SCSI device, an NVMe
    // controller) lost, said in one warning when the object is done.
    class LostValues {
    public:
        LostValues(Reader& reader, const char* kind, const std::string& name) : reader_(reader), kind_(kind), name_(name) {
            reader_.lost_.clear();
            reader_.inObject_ = true;
        }
        ~LostValues() {
            reader_.inObject_ = false;
            if (reader_.lost_.empty()) return;
            try {
                nexa::log(LOG_WARNING, "Linux host: %s %s: %s", kind_, name_.c_str(), reader_.lost_.c_str());
            } catch (...) {  // a destructor: the warning is worth less than the read
            }
            reader_.lost_.clear();
        }
        LostValues(const LostValues&) = delete;
        LostValues& operator=(const LostValues&) = delete;

    private:
        Reader& reader_;
        const char* kind_;
        const std::string& name_;
    };

    void noteLost(std::string_view path, SystemRoot::Lost lost, std::size_t limit) {
        if (lost == SystemRoot::Lost::nothing || !inObject_) return;
        if (!lost_.empty()) lost_ += ", ";
        lost_ += path.substr(path.rfind('/') + 1);
        lost_ += lost == SystemRoot::Lost::cut ? " cut at " + std::to_string(limit) + " bytes" : " unreadable";
    }

    void readHostName() {
        std::string name = attr("/proc/sys/kernel/hostname").value_or("");
        const std::string domain = attr("/proc/sys/kernel/domainname").value_or("");
        if (!name.empty() && !domain.empty() && domain != "(none)" && name.find('.') == std::string::npos) {
            name += "." + domain;
        }
        if (name.empty() || !nameFault(name).empty()) {
            nexa::log(LOG_WARNING, "Linux host: no usable host name in %s", "/proc/sys/kernel/hostname");
            name = "localhost";
        }
        host_.hostName = name;
    }

    // ---- adapters ----

    void readAdapters() {
        for (const auto& name : root_.list("/sys/class/scsi_host")) {
            if (!parseHostName(name)) continue;
            try {
                readAdapter(name);
            } catch (const std::exception& e) {
                nexa::log(LOG_WARNING, "Linux host: adapter %s left out: %s", name.c_str(), e.what());
            }
        }
    }

    void readAdapter(const std::string& name) {
        const LostValues lost(*this, "adapter", name);
        const std::string host = "/sys/class/scsi_host/" + name;
        const auto device = root_.resolve(host + "/device");
        if (!device) {
            nexa::log(LOG_WARNING, "Linux host: adapter %s left out: %s", name.c_str(), "its device is gone");
            return;
        }
        const auto hostFolder = root_.folder(host);
        AdapterModel a;
        a.name = name;
        a.driverName = attr(hostFolder, "proc_name").value_or("");
        bool fcoe = false;
        std::string pciFunction;
        for (auto part : pathParts(*device)) {
            if (auto address = parsePciAddress(part)) {
                readPci(a, std::string(part), *address);
                pciFunction = std::string(part);
            }
            if (part.substr(0, 5) == "ctlr_") fcoe = true;
        }
        if (a.driverName.empty()) {
            // Without proc_name the driver bound to the host's PCI function
            // names it; without either only the driver is unknown.
            if (!pciFunction.empty()) {
                a.driverName = root_.linkName("/sys/bus/pci/devices/" + pciFunction + "/driver").value_or("");
            }
            if (!plainName(a.driverName)) a.driverName.clear();
            if (a.driverName.empty()) {
                nexa::log(LOG_INFO, "Linux host: adapter %s has no driver name: %s", name.c_str(),
                          "no proc_name and no driver link");
            }
        }
        if (plainName(a.driverName)) a.driverVersion = attr("/sys/module/" + a.driverName + "/version").value_or("");
        // Opening the transport's folder is the check that the host has one.
        if (const auto fc = root_.folder("/sys/class/fc_host/" + name)) {
            a.kind = fcoe ? AdapterKind::fcoe : AdapterKind::fc;
            a.typeCode = fcoe ? S::AdapterType::fcoe : S::AdapterType::fibreChannel;
            readFcAttributes(a, fc, hostFolder);
            if (fcoe) readFcoe(a, *device);
        } else {
            a.kind = AdapterKind::other;
            a.typeCode = otherTypeCode(name, a.driverName, *device);
        }
        adapterIndex_[a.name] = host_.adapters.size();
        host_.adapters.push_back(std::move(a));
    }

    int otherTypeCode(const std::string& name, const std::string& driver, const std::string& device) {
        if (root_.exists("/sys/class/sas_host/" + name)) return S::AdapterType::sas;
        if (root_.exists("/sys/class/iscsi_host/" + name)) return S::AdapterType::iscsi;
        for (auto part : pathParts(device)) {
            if (part.size() > 3 && part.substr(0, 3) == "ata" && parseUnsigned(part.substr(3))) return S::AdapterType::sata;
            if (part.substr(0, 3) == "usb") return S::AdapterType::usb;
        }
        if (driver == "virtio_scsi") return S::AdapterType::parallelScsi;
        return S::AdapterType::unknown;
    }

    void readPci(AdapterModel& a, const std::string& address, const PciAddress& numbers) {
        PciModel pci;
        pci.bus = numbers.bus;
        pci.slot = numbers.slot;
        pci.function = numbers.function;
        const auto folder = root_.folder("/sys/bus/pci/devices/" + address);
        const auto vendor = parseNumber(attr(folder, "vendor").value_or(""));
        const auto device = parseNumber(attr(folder, "device").value_or(""));
        if (vendor && device && *vendor <= 0xffff && *device <= 0xffff) {
            // A captured tree names its devices from its own database, if it has one.
            if (!root_.live() && !pciDatabase_) pciDatabase_ = pciDatabaseOf(root_);
            const auto v = static_cast<uint16_t>(*vendor), d = static_cast<uint16_t>(*device);
            const auto names = root_.live() ? pciNames(v, d) : pciNamesIn(*pciDatabase_, v, d);
            pci.vendor = names.vendor;
            pci.model = names.device;
        }
        a.pci = pci;  // the deepest PCI function in the device's path wins
    }

    // The first of several attribute names that exists: drivers name the
    // same fact differently (qla2xxx, lpfc, ...).
    std::string firstOf(const SystemRoot::Folder& folder, std::initializer_list<const char*> names) {
        for (const char* n : names) {
            if (auto value = attr(folder, n)) return *value;
        }
        return {};
    }

    void readFcAttributes(AdapterModel& a, const SystemRoot::Folder& fc, const SystemRoot::Folder& host) {
        auto& t = a.attrs;
        const auto node = parseWwn(attr(fc, "node_name").value_or(""));
        const auto port = parseWwn(attr(fc, "port_name").value_or(""));
        if (node) t.nodeName = wwnColons(*node);
        if (port) t.portName = wwnColons(*port);
        if (node && port) {
            a.uid = std::string(a.kind == AdapterKind::fcoe ? "fcoe." : "fc.") + wwnHex(*node) + ":" + wwnHex(*port);
        }
        t.portFcId = attr(fc, "port_id").value_or("");
        t.portType = attr(fc, "port_type").value_or("");
        t.portState = attr(fc, "port_state").value_or("");
        t.fabricName = wwnText(attr(fc, "fabric_name"));
        t.nodeSymbolicName = attr(fc, "symbolic_name").value_or("");
        if (auto speed = parseSpeedGbit(attr(fc, "speed").value_or(""))) t.portSpeed = *speed;
        const auto speeds = parseSpeedList(attr(fc, "supported_speeds").value_or(""));
        for (std::size_t i = 0; i < speeds.size() && i < t.supportedSpeeds.size(); ++i) t.supportedSpeeds[i] = speeds[i];
        // "2048 bytes"
        std::string frameText = attr(fc, "maxframe_size").value_or("");
        if (frameText.size() > 6 && frameText.ends_with(" bytes")) frameText.resize(frameText.size() - 6);
        if (auto frame = parseUnsigned(frameText); frame && *frame <= UINT32_MAX) {
            t.maxFrameSize = static_cast<uint32_t>(*frame);
        }
        t.serialNumber = firstOf(host, {"serial_num", "serialnum"});
        t.model = firstOf(host, {"model_name", "modelname"});
        t.modelDescription = firstOf(host, {"model_desc", "modeldesc"});
        t.firmwareVersion = firstOf(host, {"fw_version", "fwrev"});
        t.optionRomVersion = firstOf(host, {"optrom_bios_version", "option_rom_version"});
        t.hardwareVersion = firstOf(host, {"hdw"});
        t.driverVersion = a.driverVersion;
        if (a.pci) t.manufacturer = a.pci->vendor;
        readFcCounters(a, fc.folder("statistics"));
    }

    void readFcCounters(AdapterModel& a, const SystemRoot::Folder& folder) {
        struct Source {
            const char* file;
            uint64_t S::FcPortStats::*fc;
            uint64_t S::FcoePortStats::*fcoe;
        };
        static constexpr Source sources[] = {
            {"tx_frames", &S::FcPortStats::txFrames, &S::FcoePortStats::txFrames},
            {"rx_frames", &S::FcPortStats::rxFrames, &S::FcoePortStats::rxFrames},
            {"lip_count", &S::FcPortStats::lipCount, nullptr},
            {"error_frames", &S::FcPortStats::errorFrames, &S::FcoePortStats::errorFrames},
            {"dumped_frames", &S::FcPortStats::dumpedFrames, &S::FcoePortStats::dumpedFrames},
            {"link_failure_count", &S::FcPortStats::linkFailureCount, &S::FcoePortStats::linkFailureCount},
            {"loss_of_signal_count", &S::FcPortStats::lossOfSignalCount, &S::FcoePortStats::lossOfSignalCount},
            {"prim_seq_protocol_err_count", &S::FcPortStats::primSeqProtocolErrCount, nullptr},
            {"invalid_tx_word_count", &S::FcPortStats::invalidTxWordCount, &S::FcoePortStats::invalidTxWordCount},
            {"invalid_crc_count", &S::FcPortStats::invalidCrcCount, &S::FcoePortStats::invalidCrcCount},
            {"fcp_input_requests", &S::FcPortStats::inputRequests, &S::FcoePortStats::inputRequests},
            {"fcp_output_requests", &S::FcPortStats::outputRequests, &S::FcoePortStats::outputRequests},
            {"fcp_control_requests", &S::FcPortStats::controlRequests, &S::FcoePortStats::controlRequests},
        };
        for (const auto& source : sources) {
            const auto text = attr(folder, source.file);
            if (!text) continue;
            // The transport writes "0xffffffffffffffff" for a counter the driver lacks.
            const uint64_t value = parseNumber(*text).value_or(S::counterNotAvailable);
            // Each kind has its own record; an FCoE port's counters have no "not available".
            if (a.kind == AdapterKind::fcoe) {
                if (source.fcoe) a.fcoePortStats.*source.fcoe = value == S::counterNotAvailable ? 0 : value;
            } else {
                a.fcPortStats.*source.fc = value;
            }
        }
    }

    void readFcoe(AdapterModel& a, const std::string& device) {
        // The fcoe controller is the host's parent, and its parent the network interface.
        const auto parts = pathParts(device);
        std::string controller, controllerPath = "";
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (parts[i].substr(0, 5) == "ctlr_") {
                controller = std::string(parts[i]);
                if (i > 0) a.attrs.hynicName = std::string(parts[i - 1]);
                for (std::size_t j = 0; j <= i; ++j) controllerPath.append("/").append(parts[j]);
            }
        }
        if (!plainName(a.attrs.hynicName)) a.attrs.hynicName.clear();
        if (!a.attrs.hynicName.empty()) {
            a.attrs.enodeMacAddress = normalizedMac(attr("/sys/class/net/" + a.attrs.hynicName + "/address").value_or(""));
        }
        const std::string ctlr = "/sys/bus/fcoe/devices/" + controller;
        if (auto v = parseNumber(attr(ctlr + "/lesb/vlink_fail").value_or(""))) a.fcoePortStats.vlinkFailureCount = *v;
        if (auto v = parseNumber(attr(ctlr + "/lesb/miss_fka").value_or(""))) a.fcoePortStats.missDiscAdvCount = *v;
        // The controller's forwarder: the fcf device below the controller.
        for (const auto& name : root_.list("/sys/bus/fcoe/devices")) {
            if (name.substr(0, 4) != "fcf_") continue;
            const std::string fcf = "/sys/bus/fcoe/devices/" + name;
            const auto where = root_.resolve(fcf);
            if (!where || controllerPath.empty() || where->rfind(controllerPath + "/", 0) != 0) continue;
            a.attrs.fcfMacAddress = normalizedMac(attr(fcf + "/mac").value_or(""));
            if (auto vlan = parseUnsigned(attr(fcf + "/vlan_id").value_or("")); vlan && *vlan <= 4095) {
                a.attrs.vlanId = static_cast<uint16_t>(*vlan);
            }
            if (a.attrs.fabricName.empty()) a.attrs.fabricName = wwnText(attr(fcf + "/fabric_name"));
            const auto map = parseNumber(attr(fcf + "/fc_map").value_or(""));
            const auto portId = parseNumber(a.attrs.portFcId);
            if (map && portId && *map <= 0xffffff && *portId <= 0xffffff) {
                a.attrs.vnPortMacAddress = fabricProvidedMac(static_cast<uint32_t>(*map), static_cast<uint32_t>(*portId));
            }
            break;
        }
    }

    // ---- LUNs and paths ----

    void readMultipathMaps() {
        for (const auto& block : root_.list("/sys/block")) {
            if (block.substr(0, 3) == "dm-") readMultipathMap(block);
        }
    }

    // A device-mapper device ("dm-3") that is a multipath map; its members'
    // block devices, none when it is no map.
    std::vector<std::string> readMultipathMap(const std::string& block) {
        const auto folder = root_.folder("/sys/block/" + block);
        const std::string lun = lunNameFromMpathUuid(attr(folder, "dm/uuid").value_or(""));
        if (lun.empty()) return {};
        MultipathMap map{block, attr(folder, "dm/name").value_or(block), lun, {}};
        if (!plainName(map.mapName)) map.mapName = block;
        readPathStates(map);
        auto slaves = folder.list("slaves");
        for (const auto& slave : slaves) mapOfSlave_[slave] = map;
        mapByDm_[block] = map;
        places_.mapMembers[block] = slaves;
        return slaves;
    }

    // sysfs holds no map's view of its paths: the device-mapper's status
    // does. A captured tree carries that status in a file per map.
    void readPathStates(MultipathMap& map) {
        std::optional<std::string> status;
        std::string why;
        if (root_.live()) {
            status = deviceMapperStatus(map.mapName, why);
            static std::atomic<bool> told{false};
            if (!status && !told.exchange(true)) {
                nexa::log(LOG_WARNING, "Linux host: multipath path states from sysfs only: %s", why.c_str());
            }
        } else {
            status = root_.read(capturedDmStatusPath(map.dm), 64 * 1024);
        }
        if (!status) return;
        std::size_t start = 0;
        while (start < status->size()) {
            std::size_t end = status->find('\n', start);
            if (end == std::string::npos) end = status->size();
            const auto paths = parseMultipathStatusLine(std::string_view(*status).substr(start, end - start));
            start = end + 1;
            if (!paths) continue;
            for (const auto& p : *paths) {
                map.pathActive[std::to_string(p.major) + ":" + std::to_string(p.minor)] = p.active;
            }
        }
    }

    void readDevices() {
        for (const auto& id : root_.list("/sys/class/scsi_device")) {
            const auto hctl = parseHctl(id);
            if (!hctl) continue;
            try {
                readDevice(id, *hctl);
            } catch (const std::exception& e) {
                nexa::log(LOG_WARNING, "Linux host: SCSI device %s left out: %s", id.c_str(), e.what());
            }
        }
        for (const auto& controller : root_.list("/sys/class/nvme")) {
            try {
                readNvme(controller);
            } catch (const std::exception& e) {
                nexa::log(LOG_WARNING, "Linux host: NVMe controller %s left out: %s", controller.c_str(), e.what());
            }
        }
        readNvmeSubsystems();
        readOtherDisks();
        sumLunCounters();
        sumAdapterCounters();
    }

    void sumAdapterCounters() {
        for (const auto& path : host_.paths) {
            if (auto it = adapterIndex_.find(path.adapterName); it != adapterIndex_.end()) {
                addStats(host_.adapters[it->second].scsiStats, path.scsiStats);
            }
        }
    }

    // The adapters read with some of their paths keep the counters the
    // layout summed: their other paths are not read.
    void keepLayoutAdapterCounters(const HostModel& layout) {
        for (auto& a : host_.adapters) a.scsiStats = layout.adapters[layout.adapterByName.at(a.name)].scsiStats;
    }

    void sumLunCounters() {
        for (auto& lun : host_.luns) {
            // A LUN reached through several devices without a map: its counters are theirs together.
            if (!lunStatsSet_.count(lun.name)) {
                for (std::size_t i : pathsOfLun_[lun.name]) addStats(lun.scsiStats, host_.paths[i].scsiStats);
            }
        }
    }

    void noteSmartDisks() {
        for (std::size_t i = 0; i < host_.luns.size(); ++i) {
            const auto& lun = host_.luns[i];
            if (lun.local && lun.deviceKind == S::Lun::directAccessKind) smartDisks_.emplace_back(i, blockOfLun_[lun.name]);
        }
    }

    // The SCSI device's own folder: its class link, followed by its text (a
    // large host has thousands), else the slow way.
    SystemRoot::Folder deviceFolder(const std::string& id) const {
        if (auto classDir = root_.follow("/sys/class/scsi_device/" + id)) {
            const std::string suffix = "/scsi_device/" + id;
            if (classDir->size() > suffix.size() && classDir->ends_with(suffix)) {
                // The link's text is right when its folder is there, looked up from the device's.
                auto folder = root_.folder(std::string_view(*classDir).substr(0, classDir->size() - suffix.size()));
                if (folder && folder.exists(std::string_view(suffix).substr(1))) return folder;
            }
        }
        const auto where = root_.resolve("/sys/class/scsi_device/" + id + "/device");
        return where ? root_.folder(*where) : SystemRoot::Folder();
    }

    void readDevice(const std::string& id, const Hctl& hctl) {
        const LostValues lost(*this, "SCSI device", id);
        const auto dev = deviceFolder(id);
        if (!dev) {
            nexa::log(LOG_WARNING, "Linux host: SCSI device %s left out: %s", id.c_str(), "it is gone");
            return;
        }
        const auto blocks = dev.list("block");
        if (blocks.empty() || !plainName(blocks.front())) {
            nexa::log(LOG_DEBUG, "Linux host: SCSI device %s has no block device", id.c_str());
            return;
        }
        const std::string block = blocks.front();
        const std::string adapter = "host" + std::to_string(hctl.host);
        auto adapterIt = adapterIndex_.find(adapter);
        if (adapterIt == adapterIndex_.end()) {
            nexa::log(LOG_WARNING, "Linux host: SCSI device %s left out: %s", id.c_str(), "its adapter is unknown");
            return;
        }
        if (hctl.lun > UINT32_MAX) {
            nexa::log(LOG_WARNING, "Linux host: SCSI device %s left out: %s", id.c_str(), "LUN number too large");
            return;
        }
        const MultipathMap* map = nullptr;
        if (auto it = mapOfSlave_.find(block); it != mapOfSlave_.end()) map = &it->second;
        std::string name = lunNameFromWwid(attr(dev, "wwid").value_or(""));
        if (name.empty() && map) name = map->lunName;
        if (name.empty()) name = "scsi." + adapter + ":C" + std::to_string(hctl.channel) + ":T" +
                                 std::to_string(hctl.target) + ":L" + std::to_string(hctl.lun);
        const std::string state = attr(dev, "state").value_or("");

        const AdapterModel& a = host_.adapters[adapterIt->second];
        const bool san = a.kind != AdapterKind::other;
        auto [lunIt, added] = lunIndex_.emplace(name, host_.luns.size());
        if (added) {
            host_.luns.push_back(makeLun(name, dev, dev.folder("block/" + block), block, state, !san, map));
            if (map) readMapCounters(host_.luns.back(), *map);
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
            transport.type = a.kind == AdapterKind::fc ? S::PathTransportType::fibreChannel : S::PathTransportType::fcoe;
            transport.adapterDetails = a.uid;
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
        lunOfBlock_[block] = name;
        pathsOfLun_[name].push_back(host_.paths.size());
        host_.paths.push_back(std::move(p));
        PathPlace& place = places_.paths.emplace_back();
        place.scsiId = id;
        place.block = block;
        if (map) place.dm = map->dm;
    }

    // What a path says without a uevent when it changes: its state (and its
    // map's view of it), counters, queue depth and largest I/O. The block
    // device's files are read from the device's folder: one open fewer each.
    void readPathValues(PathModel& p, const SystemRoot::Folder& dev, const std::string& block, const std::string& state,
                        const MultipathMap* map) {
        const std::string blockFolder = "block/" + block + "/";
        p.state = state == "running" ? "active" : (state == "offline" || state == "transport-offline") ? "dead" : state;
        if (map && !map->pathActive.empty()) {
            // A path the map has failed carries no I/O, whatever the SCSI device says.
            auto known = map->pathActive.find(attr(dev, blockFolder + "dev").value_or(""));
            if (known != map->pathActive.end() && !known->second) p.state = "dead";
        }
        p.maxIoSize = PathModel{}.maxIoSize;
        if (auto maxKb = parseUnsigned(attr(dev, blockFolder + "queue/max_sectors_kb").value_or(""))) {
            p.maxIoSize = *maxKb * 1024;
        }
        p.scsiStats = pathCounters(dev, block);
    }

    // A SCSI device's block counters and queue depth.
    S::ScsiStats pathCounters(const SystemRoot::Folder& dev, const std::string& block) {
        S::ScsiStats counters;
        if (auto stat = parseBlockStat(dev.read("block/" + block + "/stat", 4096).value_or("")))
            counters = statsFromBlock(*stat);
        counters.currentQueueDepth = parseUnsigned(attr(dev, "queue_depth").value_or("")).value_or(0);
        return counters;
    }

    // A map's own counters for its LUN, when it has them; else the LUN's are its paths' together.
    void readMapCounters(LunModel& lun, const MultipathMap& map) {
        if (auto stat = parseBlockStat(root_.read("/sys/block/" + map.dm + "/stat", 4096).value_or(""))) {
            lun.scsiStats = statsFromBlock(*stat);
            lunStatsSet_.insert(lun.name);
        }
    }

    // What a LUN says without a uevent when it changes, from its first
    // device: its state and whether it spins.
    static void setLunState(LunModel& l, const std::string& state) {
        l.offline = state == "offline" || state == "transport-offline";
        l.accessible = state == "running";
        l.status = l.offline ? "off" : l.accessible ? "on" : state;
    }

    // An NVMe controller is a local adapter of its own and each namespace a
    // local disk behind it, with one path: "nvme0:C0:T0:L<namespace id>".
    void readNvme(const std::string& controller) {
        if (controller.substr(0, 4) != "nvme" || !parseUnsigned(controller.substr(4))) return;
        const LostValues lost(*this, "NVMe controller", controller);
        const std::string folder = "/sys/class/nvme/" + controller;
        const auto where = root_.resolve(folder);
        if (!where) {
            nexa::log(LOG_WARNING, "Linux host: NVMe controller %s left out: %s", controller.c_str(), "it is gone");
            return;
        }
        AdapterModel a;
        a.name = controller;
        a.kind = AdapterKind::other;
        a.typeCode = S::AdapterType::pcie;
        a.driverName = "nvme";
        a.driverVersion = attr("/sys/module/nvme/version").value_or("");
        for (auto part : pathParts(*where)) {
            if (auto address = parsePciAddress(part)) readPci(a, std::string(part), *address);
        }
        const auto controllerFolder = root_.folder(folder);
        const std::string model = attr(controllerFolder, "model").value_or("");
        const std::string firmware = attr(controllerFolder, "firmware_rev").value_or("");
        const std::string state = attr(controllerFolder, "state").value_or("") == "live" ? "running" : "offline";
        adapterIndex_[a.name] = host_.adapters.size();
        host_.adapters.push_back(std::move(a));
        for (const auto& ns : root_.list(*where)) {
            // Namespaces are the controller's block devices: nvme0n1, not nvme0n1p1.
            if (ns.rfind(controller + "n", 0) != 0 || !parseUnsigned(ns.substr(controller.size() + 1))) continue;
            const auto blockFolder = root_.folder(*where + "/" + ns);
            const auto nsid = parseUnsigned(attr(blockFolder, "nsid").value_or("")).value_or(
                *parseUnsigned(ns.substr(controller.size() + 1)));
            if (nsid > UINT32_MAX) continue;
            nvmeController_ = controller;
            addNvmeNamespace(ns, blockFolder, static_cast<uint32_t>(nsid), "nvme." + controller + "n" + std::to_string(nsid),
                             {{controller, state, blockFolder.path()}}, model, firmware);
            nvmeController_.clear();
        }
    }

    // One way to a namespace: the controller, its state ("running" or
    // "offline") and the block device whose counters are that way's.
    struct NvmeRoute {
        std::string controller;
        std::string state;
        std::string statFolder;
    };

    // A namespace becomes a local disk with one path per controller that reaches it.
    void addNvmeNamespace(const std::string& ns, const SystemRoot::Folder& blockFolder, uint32_t nsid,
                          const std::string& fallbackName, const std::vector<NvmeRoute>& routes, const std::string& model,
                          const std::string& firmware) {
        std::string name = lunNameFromWwid(attr(blockFolder, "wwid").value_or(""));
        if (name.empty()) name = fallbackName;
        if (lunIndex_.count(name)) {
            nexa::log(LOG_WARNING, "Linux host: NVMe namespace %s left out: %s", ns.c_str(), "its name is taken");
            return;
        }
        const bool running = std::any_of(routes.begin(), routes.end(), [](const NvmeRoute& r) { return r.state == "running"; });
        LunModel l = makeLun(name, blockFolder, blockFolder, ns, running ? "running" : "offline", true, nullptr);
        l.vendor = "NVMe";
        l.model = model;
        l.revision = firmware;
        l.displayName = "NVMe " + model + " (" + name + ")";
        l.deviceKind = S::Lun::directAccessKind;
        l.deviceType = deviceTypeText(0);
        if (auto stat = parseBlockStat(blockFolder.read("stat", 4096).value_or(""))) {
            l.scsiStats = statsFromBlock(*stat);
        }
        lunStatsSet_.insert(name);
        for (const NvmeRoute& route : routes) {
            PathModel p;
            p.runtimeName = route.controller + ":C0:T0:L" + std::to_string(nsid);
            p.adapterName = route.controller;
            p.deviceName = name;
            p.lun = nsid;
            p.plugin = "";
            p.state = route.state == "running" ? "active" : "dead";
            if (route.statFolder == blockFolder.path()) {
                p.scsiStats = l.scsiStats;
            } else if (auto stat = parseBlockStat(root_.read(route.statFolder + "/stat", 4096).value_or(""))) {
                p.scsiStats = statsFromBlock(*stat);
            }
            pathsOfLun_[name].push_back(host_.paths.size());
            host_.paths.push_back(std::move(p));
            places_.paths.emplace_back().nvmeController = nvmeController_;
        }
        lunIndex_.emplace(name, host_.luns.size());
        host_.luns.push_back(std::move(l));
        lunOfBlock_[ns] = name;
    }

    // With native NVMe multipath a namespace is one block device of its
    // subsystem (nvme-subsys0/nvme0n1), and each controller that reaches it
    // holds a hidden path device named nvme<subsystem>c<controller>n<namespace>.
    void readNvmeSubsystems() {
        const std::string top = "/sys/devices/virtual/nvme-subsystem";
        for (const auto& subsystem : root_.list(top)) {
            if (subsystem.rfind("nvme-subsys", 0) != 0 || !plainName(subsystem)) continue;
            try {
                readNvmeSubsystem(top + "/" + subsystem);
            } catch (const std::exception& e) {
                nexa::log(LOG_WARNING, "Linux host: NVMe subsystem %s left out: %s", subsystem.c_str(), e.what());
            }
        }
    }

    void readNvmeSubsystem(const std::string& folder) {
        const auto names = root_.list(folder);
        std::vector<std::string> controllers;
        for (const auto& name : names) {
            if (name.size() > 4 && name.rfind("nvme", 0) == 0 && parseUnsigned(name.substr(4)) && adapterIndex_.count(name)) {
                controllers.push_back(name);
            }
        }
        for (const auto& ns : names) {
            // nvme<subsystem>n<namespace>: the subsystem's instance, then the namespace's.
            const auto n = ns.find('n', 4);
            if (ns.rfind("nvme", 0) != 0 || n == std::string::npos || !parseUnsigned(ns.substr(4, n - 4)) ||
                !parseUnsigned(ns.substr(n + 1)) || lunOfBlock_.count(ns)) {
                continue;
            }
            const auto blockFolder = root_.folder(folder + "/" + ns);
            const auto nsid = parseUnsigned(attr(blockFolder, "nsid").value_or("")).value_or(*parseUnsigned(ns.substr(n + 1)));
            if (nsid > UINT32_MAX) continue;
            std::vector<NvmeRoute> routes;
            for (const auto& controller : controllers) {
                const auto where = root_.resolve("/sys/class/nvme/" + controller);
                const std::string pathDevice = ns.substr(0, n) + "c" + controller.substr(4) + ns.substr(n);
                if (!where || !root_.exists(*where + "/" + pathDevice)) continue;
                const std::string state = attr(*where + "/state").value_or("") == "live" ? "running" : "offline";
                routes.push_back({controller, state, *where + "/" + pathDevice});
            }
            if (routes.empty()) {
                nexa::log(LOG_WARNING, "Linux host: NVMe namespace %s left out: %s", ns.c_str(), "no known controller reaches it");
                continue;
            }
            const std::string controllerFolder = "/sys/class/nvme/" + routes.front().controller;
            const std::string model = attr(folder + "/model").value_or(attr(controllerFolder + "/model").value_or(""));
            const std::string firmware =
                attr(folder + "/firmware_rev").value_or(attr(controllerFolder + "/firmware_rev").value_or(""));
            addNvmeNamespace(ns, blockFolder, static_cast<uint32_t>(nsid), "nvme." + ns, routes, model, firmware);
        }
    }

    // Whole disks that are neither SCSI devices nor NVMe namespaces: virtio
    // (vda), Xen (xvda), MMC and SD cards (mmcblk0), ... Each is a local disk
    // behind the device it hangs from, which becomes a local adapter.
    void readOtherDisks() {
        for (const auto& block : root_.list("/sys/block")) {
            try {
                readOtherDisk(block);
            } catch (const std::exception& e) {
                nexa::log(LOG_WARNING, "Linux host: disk %s left out: %s", block.c_str(), e.what());
            }
        }
    }

    void readOtherDisk(const std::string& block) {
        if (!plainName(block) || lunOfBlock_.count(block)) return;
        // Block devices that are no disk (loop, RAM, compressed RAM,
        // device-mapper, md arrays: their members are the disks) and NVMe,
        // whose namespaces are read with their controllers.
        for (const char* prefix : {"loop", "ram", "zram", "dm-", "md", "nvme"}) {
            if (block.rfind(prefix, 0) == 0) return;
        }
        const auto folder = root_.folder("/sys/block/" + block);
        if (folder.exists("partition") || attr(folder, "hidden") == "1") return;
        const auto device = root_.resolve(folder.path() + "/device");
        if (!device) {
            // Devices the kernel makes up (nbd, rbd, zd, bcache, ...) hang from no device.
            nexa::log(LOG_DEBUG, "Linux host: block device %s is no disk: %s", block.c_str(), "it hangs from no device");
            return;
        }
        const std::string bus = root_.linkName(*device + "/subsystem").value_or("");
        // A SCSI device's disk is the SCSI device's to report, or to leave out with its reason.
        if (bus == "scsi" || parseHctl(device->substr(device->rfind('/') + 1))) return;
        // A card's disks hang from the card (mmc0:0001); the adapter is its host controller (mmc0).
        std::string adapterFolder = *device;
        if (bus == "mmc" && adapterFolder.find('/', 1) != std::string::npos) {
            adapterFolder = adapterFolder.substr(0, adapterFolder.rfind('/'));
        }
        const std::string adapter = adapterFolder.substr(adapterFolder.rfind('/') + 1);
        if (!plainName(adapter) || hasControl(bus)) {
            nexa::log(LOG_WARNING, "Linux host: disk %s left out: %s", block.c_str(), "its device has no usable name");
            return;
        }
        if (!adapterIndex_.count(adapter)) {
            AdapterModel a;
            a.name = adapter;
            a.kind = AdapterKind::other;
            a.typeCode = S::AdapterType::blockDevice;
            a.driverName = root_.linkName(*device + "/driver").value_or("");
            if (plainName(a.driverName)) a.driverVersion = attr("/sys/module/" + a.driverName + "/version").value_or("");
            else a.driverName.clear();
            for (auto part : pathParts(adapterFolder)) {
                if (auto address = parsePciAddress(part)) readPci(a, std::string(part), *address);
            }
            adapterIndex_[a.name] = host_.adapters.size();
            host_.adapters.push_back(std::move(a));
            diskAdapters_.insert(adapter);
        } else if (!diskAdapters_.count(adapter)) {
            nexa::log(LOG_WARNING, "Linux host: disk %s left out: %s", block.c_str(), "its device's name is an adapter's");
            return;
        }
        const std::string prefix = bus.empty() ? "block" : bus;
        const auto deviceFolder = root_.folder(*device);
        std::string name = lunNameFromWwid(attr(folder, "wwid").value_or(attr(deviceFolder, "wwid").value_or("")));
        if (name.empty()) {
            if (auto serial = lunNameFromWwid(attr(folder, "serial").value_or("")); !serial.empty()) {
                name = prefix + "." + serial;  // virtio-blk: the serial the host gave the disk
            } else if (auto cid = lunNameFromWwid(attr(deviceFolder, "cid").value_or("")); bus == "mmc" && !cid.empty()) {
                // The card's id; its boot areas (mmcblk0boot0) add what follows the disk's number.
                std::size_t digits = block.find_first_of("0123456789");
                digits = digits == std::string::npos ? block.size() : block.find_first_not_of("0123456789", digits);
                name = "mmc." + cid + (digits == std::string::npos ? "" : "." + block.substr(digits));
            }
        }
        if (name.empty() || lunIndex_.count(name)) name = prefix + "." + block;
        if (lunIndex_.count(name)) {
            nexa::log(LOG_WARNING, "Linux host: disk %s left out: %s", block.c_str(), "its name is taken");
            return;
        }
        LunModel l = makeLun(name, folder, folder, block, "running", true, nullptr);
        l.vendor.clear();
        l.model = firstOf(deviceFolder, {"model", "name"});
        l.revision.clear();
        l.displayName = (l.model.empty() ? block : l.model) + " (" + name + ")";
        l.deviceKind = S::Lun::directAccessKind;
        l.deviceType = deviceTypeText(0);
        if (auto stat = parseBlockStat(folder.read("stat", 4096).value_or(""))) l.scsiStats = statsFromBlock(*stat);
        lunStatsSet_.insert(name);
        // The adapter's disks are numbered in name order: mmcblk0 L0, mmcblk0boot0 L1, ...
        const uint32_t number = disksOfAdapter_[adapter]++;
        PathModel p;
        p.runtimeName = adapter + ":C0:T0:L" + std::to_string(number);
        p.adapterName = adapter;
        p.deviceName = name;
        p.lun = number;
        p.plugin = "";
        p.state = "active";
        if (auto maxKb = parseUnsigned(attr(folder, "queue/max_sectors_kb").value_or(""))) p.maxIoSize = *maxKb * 1024;
        p.scsiStats = l.scsiStats;
        lunIndex_.emplace(name, host_.luns.size());
        host_.luns.push_back(std::move(l));
        lunOfBlock_[block] = name;
        pathsOfLun_[name].push_back(host_.paths.size());
        host_.paths.push_back(std::move(p));
        PathPlace& place = places_.paths.emplace_back();
        place.disk = block;
        place.diskNumber = number;
    }

    struct RemotePort {
        std::string identifier;  // "fc.<node>:<port>"; empty without both names
        std::string port;
    };

    // Read once per remote port: every LUN behind a target port shares it.
    const RemotePort& remotePort(const std::string& name) {
        auto [it, fresh] = remotePorts_.try_emplace(name);
        if (fresh) {
            const auto rport = root_.folder("/sys/class/fc_remote_ports/" + name);
            const auto node = parseWwn(attr(rport, "node_name").value_or(""));
            const auto port = parseWwn(attr(rport, "port_name").value_or(""));
            if (node && port) it->second = {"fc." + wwnHex(*node) + ":" + wwnHex(*port), wwnHex(*port)};
        }
        return it->second;
    }

    LunModel makeLun(const std::string& name, const SystemRoot::Folder& dev, const SystemRoot::Folder& folder,
                     const std::string& block,
                     const std::string& state, bool local, const MultipathMap* map) {
        LunModel l;
        l.name = name;
        l.local = local;
        // SCSI inquiry texts keep their padding; only the line end goes.
        auto padded = [&](const char* file) {
            constexpr std::size_t limit = 256;
            SystemRoot::Lost lost = SystemRoot::Lost::nothing;
            std::string text = dev.read(file, limit, &lost).value_or("");
            noteLost(file, lost, limit);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
            return validUtf8(text);
        };
        l.vendor = padded("vendor");
        l.model = padded("model");
        l.revision = padded("rev");
        const auto type = parseUnsigned(attr(dev, "type").value_or(""));
        l.deviceKind = type && *type < 32 ? static_cast<int>(*type) : 31;
        l.deviceType = deviceTypeText(type.value_or(31));
        if (auto level = parseUnsigned(attr(dev, "scsi_level").value_or("")); level && *level < 256) {
            l.scsiLevel = static_cast<int>(*level);
        }
        setLunState(l, state);
        l.ssd = attr(folder, "queue/rotational") == "0";
        l.removable = attr(folder, "removable") == "1";
        const auto logical = parseUnsigned(attr(folder, "queue/logical_block_size").value_or(""));
        l.blockSize = logical && *logical > 0 ? *logical : 512;
        // The kernel counts a block device's size in 512-byte sectors, whatever its block size.
        if (auto sectors = parseUnsigned(attr(folder, "size").value_or("")); sectors && *sectors <= UINT64_MAX / 512) {
            l.size = *sectors * 512;
            l.numberOfBlocks = l.size / l.blockSize;
        }
        l.devfsPath = map ? "/dev/mapper/" + map->mapName : "/dev/" + block;
        std::string vendor(trimmed(l.vendor)), model(trimmed(l.model));
        l.displayName = vendor + (vendor.empty() ? "" : " ") + model + " (" + name + ")";
        l.hasDisplayName = true;
        l.settableDisplayName = false;
        l.configKind = map ? DeviceConfigKind::nmp : DeviceConfigKind::none;
        l.owningPlugin = map ? "dm-multipath" : "";
        l.partitionTableType = 0;
        l.uids = {name};
        blockOfLun_[name] = block;
        return l;
    }

    // ---- datastores ----

    std::map<std::string, std::string> linkNames(const std::string& folder, bool unescape) const {
        std::map<std::string, std::string> byDevice;
        for (const auto& entry : root_.list(folder)) {
            const auto target = root_.linkName(folder + "/" + entry);
            if (!target) continue;
            std::string name = entry;
            if (unescape) name = unescapeUdev(entry);
            if (!nameFault(name).empty()) continue;
            byDevice.emplace(*target, name);
        }
        return byDevice;
    }

    // udev writes unsafe characters of labels as \xNN.
    static std::string unescapeUdev(std::string_view text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
                if (auto code = parseNumber("0x" + std::string(text.substr(i + 2, 2)))) {
                    out += static_cast<char>(*code);
                    i += 3;
                    continue;
                }
            }
            out += text[i];
        }
        return out;
    }

    std::optional<FsUsage> usage(const std::string& mountPoint) {
        if (root_.live()) {
            struct statvfs info {};
            if (::statvfs(mountPoint.c_str(), &info) != 0) return std::nullopt;
            return FsUsage{info.f_frsize ? info.f_frsize : info.f_bsize, info.f_blocks, info.f_bfree};
        }
        // A captured tree has no mounted filesystems to ask: it carries their
        // answers in one file, a line each: mount point (escaped as in
        // mountinfo), block size, blocks, free blocks.
        if (!capturedUsage_) capturedUsage_ = parseCapturedUsage(root_.read("/nexa-statvfs", 1 << 20).value_or(""));
        auto it = capturedUsage_->find(mountPoint);
        if (it == capturedUsage_->end()) return std::nullopt;
        return it->second;
    }

    // The LUNs a block device rests on: through partitions, device-mapper
    // (LVM, crypt, multipath), md arrays and their slaves.
    std::vector<std::string> lunsBeneath(const std::string& block) {
        std::vector<std::string> out;
        std::unordered_set<std::string> visited;
        lunsBeneath(block, out, visited, 0);
        return out;
    }

    // Each device is looked at once: a broken table can make device-mapper
    // devices list one another under slaves/, and without a memory of them
    // the walk would grow with every level until the depth limit.
    void lunsBeneath(const std::string& block, std::vector<std::string>& out, std::unordered_set<std::string>& visited,
                     int depth) {
        if (depth > 16 || !plainName(block) || !visited.insert(block).second) return;
        if (auto map = mapByDm_.find(block); map != mapByDm_.end()) {
            if (lunIndex_.count(map->second.lunName)) {
                add(out, map->second.lunName);
                return;
            }
            // The map's LUN goes by another name: any of its paths that is
            // known leads to it (the first may be gone).
            for (const auto& slave : root_.list("/sys/block/" + block + "/slaves"))
                lunsBeneath(slave, out, visited, depth + 1);
            return;
        }
        if (auto lun = lunOfBlock_.find(block); lun != lunOfBlock_.end()) {
            add(out, lun->second);
            return;
        }
        if (root_.exists("/sys/class/block/" + block + "/partition")) {
            if (auto where = root_.resolve("/sys/class/block/" + block)) {
                const auto parts = pathParts(*where);
                if (parts.size() >= 2) lunsBeneath(std::string(parts[parts.size() - 2]), out, visited, depth + 1);
            }
            return;
        }
        for (const auto& slave : root_.list("/sys/block/" + block + "/slaves")) lunsBeneath(slave, out, visited, depth + 1);
    }

    static void add(std::vector<std::string>& out, const std::string& name) {
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    }

    // Every mount, in mountinfo's order; read once.
    const std::vector<MountEntry>& mounts() {
        if (mounts_) return *mounts_;
        const std::string text = root_.read("/proc/self/mountinfo", 4 << 20).value_or("");
        if (text.empty()) nexa::log(LOG_WARNING, "Linux host: no mounts: %s", "/proc/self/mountinfo is unreadable");
        mounts_ = parseMountinfo(text);
        return *mounts_;
    }

public:
    void readDatastores(std::vector<DatastoreModel>& into) {
        if (mounts().empty()) return;
        const auto uuids = linkNames("/dev/disk/by-uuid", false);
        const auto labels = linkNames("/dev/disk/by-label", true);
        std::set<std::pair<uint32_t, uint32_t>> seen;
        std::unordered_set<std::string> ids;
        for (const auto& entry : mounts()) {
            if (entry.major == 0 || !seen.insert({entry.major, entry.minor}).second) continue;
            const auto block = blockByNumber(entry.major, entry.minor);
            if (!block || !plainName(*block)) {
                nexa::log(LOG_INFO, "Linux host: the filesystem on %s left out: no block device %s",
                          entry.mountPoint.c_str(),
                          (std::to_string(entry.major) + ":" + std::to_string(entry.minor)).c_str());
                continue;
            }
            DatastoreModel d;
            auto uuid = uuids.find(*block);
            d.id = validUtf8(uuid != uuids.end() ? uuid->second : entry.mountPoint);
            auto label = labels.find(*block);
            d.volumeName = validUtf8(label != labels.end() ? label->second : entry.mountPoint);
            d.type = validUtf8(entry.fsType);
            d.majorVersion = 0;
            d.minorVersion = 0;
            if (const auto used = usage(entry.mountPoint)) {
                d.blockSize = used->blockSize;
                d.totalBlocks = used->blocks;
                d.blocksUsed = used->blocks >= used->free ? used->blocks - used->free : 0;
            } else {
                nexa::log(LOG_INFO, "Linux host: no usage for the filesystem on %s", entry.mountPoint.c_str());
                d.blockSize = 0;
            }
            d.extents = lunsBeneath(*block);
            if (d.extents.empty()) {
                // A datastore lies on disks; one whose disks cannot be told is no answer at all.
                nexa::log(LOG_INFO, "Linux host: the filesystem on %s left out: no disk beneath %s",
                          entry.mountPoint.c_str(), block->c_str());
                continue;
            }
            if (!nameFault(d.id).empty() || !ids.insert(nameKey(d.id)).second) continue;
            into.push_back(std::move(d));
        }
    }

private:
    // ---- virtual machines ----

    std::vector<std::string> lunsOfDisk(const DomainDisk& disk) {
        std::vector<std::string> luns;
        std::optional<std::string> block;
        if (disk.kind == DomainDisk::Source::block) block = blockOfDevice(disk.path);
        else if (disk.kind == DomainDisk::Source::file) block = blockOfFile(disk.path);
        if (block) luns = lunsBeneath(*block);
        return luns;
    }

    std::optional<std::string> blockByNumber(uint32_t major, uint32_t minor) const {
        return root_.linkName("/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
    }

    // The kernel's name of the block device a path such as /dev/mapper/mpatha
    // or /dev/vg/lv leads to.
    std::optional<std::string> blockOfDevice(const std::string& path) const {
        const auto node = root_.resolve(path);
        if (!node) return std::nullopt;
        struct stat info {};
        if (::stat(root_.full(*node).c_str(), &info) == 0 && S_ISBLK(info.st_mode)) {
            return blockByNumber(major(info.st_rdev), minor(info.st_rdev));
        }
        // A captured tree holds no device nodes; udev names them as the kernel does.
        if (node->rfind("/dev/", 0) != 0) return std::nullopt;
        const std::string name = node->substr(5);
        if (!plainName(name) || !root_.exists("/sys/class/block/" + name)) return std::nullopt;
        return name;
    }

    // The block device of the filesystem a file lies on: the last mount over
    // the longest mount point that holds it.
    std::optional<std::string> blockOfFile(const std::string& path) {
        auto mountHolding = [this](const std::string& where) {
            const MountEntry* best = nullptr;
            for (const MountEntry& m : mounts()) {
                const std::string& point = m.mountPoint;
                const bool holds = point == "/" || where == point ||
                                   (where.size() > point.size() && where.rfind(point, 0) == 0 &&
                                    where[point.size()] == '/');
                if (holds && (best == nullptr || point.size() >= best->mountPoint.size())) best = &m;
            }
            return best;
        };
        // A file on NFS or another deviceless filesystem is no LUN's, and
        // following its links could hang on a server that is gone: decided
        // from the path's text before anything is asked of the filesystem.
        const std::string lexical = std::filesystem::path(path).lexically_normal().string();
        if (const MountEntry* m = mountHolding(lexical); m != nullptr && m->major == 0) return std::nullopt;
        const MountEntry* best = mountHolding(root_.resolve(path).value_or(lexical));
        if (best == nullptr || best->major == 0) return std::nullopt;
        auto block = blockByNumber(best->major, best->minor);
        if (block && !plainName(*block)) return std::nullopt;
        return block;
    }

    const ReadOptions options_;
    SystemRoot root_;
    HostModel host_;
    std::unordered_map<std::string, std::size_t> adapterIndex_;
    std::unordered_map<std::string, std::size_t> lunIndex_;
    std::unordered_map<std::string, std::vector<std::size_t>> pathsOfLun_;
    std::unordered_map<std::string, std::string> blockOfLun_;
    std::unordered_set<std::string> lunStatsSet_;
    std::unordered_map<std::string, MultipathMap> mapOfSlave_;
    std::unordered_map<std::string, MultipathMap> mapByDm_;
    std::unordered_map<std::string, std::string> lunOfBlock_;
    std::unordered_set<std::string> diskAdapters_;                // adapters made for disks outside SCSI and NVMe
    std::unordered_map<std::string, uint32_t> disksOfAdapter_;  // how many such disks each has
    std::optional<std::map<std::string, FsUsage>> capturedUsage_;
    std::optional<std::string> pciDatabase_;  // a captured tree's pci.ids, read at the first PCI device
    std::string lost_;                         // what the current object's reads lost
    bool inObject_ = false;
    std::unordered_map<std::string, RemotePort> remotePorts_;
    std::optional<std::vector<MountEntry>> mounts_;
    std::vector<std::pair<std::size_t, std::string>> smartDisks_;  // local disks: LUN position, block device
    Places places_;
    std::string nvmeController_;  // the controller whose own namespaces are being read
    // Adapters read alone, whose counters are still to be summed: the layout and their positions there.
    std::optional<std::pair<std::shared_ptr<const Layout>, std::vector<std::size_t>>> countedAdapters_;
};

// The late parts of one read, from the reader that read the rest: the
// reader's state is guarded by one lock, which no part holds while it waits
// for smartctl or libvirt.
class LateParts final : public LateSources {
public:
    explicit LateParts(std::unique_ptr<Reader> reader) : reader_(std::move(reader)) {}

    void read(LatePart part, const HostModel& base, HostModel& into) override {
        switch (part) {
            case LatePart::smart: reader_->readSmart(into.luns, lock_); return;
            case LatePart::virtualMachines: reader_->readVirtualMachines(into, lock_); return;
            case LatePart::datastores: {
                const std::lock_guard held(lock_);
                reader_->readDatastores(into.datastores);
                return;
            }
            case LatePart::interfaces: {
                const std::lock_guard held(lock_);
                reader_->readInterfaces(into);
                return;
            }
            case LatePart::adapterCounters: {
                const std::lock_guard held(lock_);
                reader_->readAdapterCounters(base, into);
                return;
            }
        }
    }

private:
    std::unique_ptr<Reader> reader_;
    std::mutex lock_;
};

HostModel emptyHost(const std::string& hostName) {
    HostModel empty;
    empty.hostName = hostName;
    empty.caskLoaded = false;
    empty.index();
    return empty;
}

// What the reader read, with its late parts (read now, or left to the
// reader), indexed.
HostModel finish(HostModel host, std::unique_ptr<Reader> reader, const ReadOptions& options) {
    if (options.lateParts) {
        host.lateSources = std::make_shared<LateParts>(std::move(reader));
    } else {
        std::mutex lock;
        reader->readSmart(host.luns, lock);
        reader->readDatastores(host.datastores);
        reader->readVirtualMachines(host, lock);
        reader->readInterfaces(host);
        HostModel counted;
        counted.adapters.resize(host.adapters.size());
        reader->readAdapterCounters(host, counted);
        for (std::size_t i = 0; i < host.adapters.size(); ++i) host.adapters[i].scsiStats = counted.adapters[i].scsiStats;
    }
    try {
        host.index();
    } catch (const std::exception& e) {
        // The reader keeps names unique and free of control characters, so
        // this is a fault of ours: answer an empty host rather than none.
        nexa::log(LOG_ERR, "Linux host: cannot index what was read: %s", e.what());
        return emptyHost(host.hostName);
    }
    return host;
}

// The machine read whole for requests that need it, and the layout that
// read saw, through which a request naming one object reads that object
// alone until the layout changes.
class LinuxSource final : public model::HostSource {
public:
    explicit LinuxSource(ReadOptions options) : options_(std::move(options)), root_(options_.root), watch_(root_) {}

    std::shared_ptr<const HostModel> read() override {
        if (const auto layout = trustedLayout()) {
            try {
                auto reader = std::make_unique<Reader>(options_);
                if (reader->refresh(*layout)) {
                    HostModel host = reader->take();
                    return std::make_shared<const HostModel>(finish(std::move(host), std::move(reader), options_));
                }
            } catch (const std::exception& e) {
                nexa::log(LOG_DEBUG, "Linux host: not read through its layout: %s", e.what());
            }
        }
        const auto stamp = watch_.stamp();
        auto reader = std::make_unique<Reader>(options_);
        HostModel host = reader->read();
        auto places = reader->takePlaces();
        auto model = std::make_shared<const HostModel>(finish(std::move(host), std::move(reader), options_));
        std::shared_ptr<const Layout> layout;
        if (stamp && model->paths.size() == places.paths.size())
            layout = std::make_shared<const Layout>(Layout{model, std::move(places), *stamp});
        const std::lock_guard lock(mutex_);
        layout_ = std::move(layout);
        return model;
    }

    std::optional<HostModel> readObject(const model::ObjectKey& key) override {
        try {
            return readAlone(key);
        } catch (const std::exception& e) {
            // The whole read that follows leaves out what cannot be read, with its reason.
            nexa::log(LOG_DEBUG, "Linux host: %s not read alone: %s", key.name.c_str(), e.what());
            return std::nullopt;
        }
    }

    std::shared_ptr<const HostModel> lastRead() override {
        const auto layout = trustedLayout();
        return layout ? layout->model : nullptr;
    }

private:
    // The layout of the last whole read, while nothing says it has changed.
    std::shared_ptr<const Layout> trustedLayout() {
        std::shared_ptr<const Layout> layout;
        {
            const std::lock_guard lock(mutex_);
            layout = layout_;
        }
        if (!layout) return nullptr;
        const auto stamp = watch_.stamp();
        return stamp && *stamp == layout->stamp ? layout : nullptr;
    }

    std::optional<HostModel> readAlone(const model::ObjectKey& key) {
        const auto layout = trustedLayout();
        if (!layout) return std::nullopt;
        const HostModel& then = *layout->model;
        auto reader = std::make_unique<Reader>(options_);
        bool read = false;
        switch (key.kind) {
            case model::ObjectKey::Kind::adapter: {
                auto it = then.adapterByName.find(key.name);
                if (it == then.adapterByName.end()) return emptyHost(then.hostName);
                read = reader->readAdaptersAlone(layout, {it->second});
                break;
            }
            case model::ObjectKey::Kind::fcAdapters: {
                std::vector<std::size_t> positions;
                for (std::size_t i = 0; i < then.adapters.size(); ++i) {
                    if (then.adapters[i].kind != AdapterKind::other) positions.push_back(i);
                }
                read = reader->readAdaptersAlone(layout, positions);
                break;
            }
            case model::ObjectKey::Kind::lun: {
                const std::size_t lun = then.lunPosition(key.name, key.exact);
                if (lun == HostModel::noIndex) return emptyHost(then.hostName);
                read = readLun(*reader, *layout, lun);
                break;
            }
            case model::ObjectKey::Kind::path: {
                auto it = then.pathByRuntimeName.find(key.name);
                if (it == then.pathByRuntimeName.end()) return emptyHost(then.hostName);
                const std::size_t lun = then.lunOfPath[it->second];
                if (lun == HostModel::noIndex) return std::nullopt;
                read = readLun(*reader, *layout, lun);
                break;
            }
        }
        if (!read) return std::nullopt;
        HostModel host = reader->take();
        return finish(std::move(host), std::move(reader), options_);
    }

    // A LUN with its paths: through SCSI devices, or one disk outside SCSI.
    static bool readLun(Reader& reader, const Layout& layout, std::size_t lun) {
        const auto& paths = layout.model->pathsOfLun[lun];
        const bool scsi = std::all_of(paths.begin(), paths.end(),
                                      [&](std::size_t p) { return !layout.places.paths[p].scsiId.empty(); });
        if (scsi) return reader.readPaths(*layout.model, layout.places, paths);
        return paths.size() == 1 && reader.readLocalDisk(*layout.model, layout.places, paths.front());
    }

    const ReadOptions options_;
    const SystemRoot root_;
    LayoutWatch watch_;
    std::mutex mutex_;
    std::shared_ptr<const Layout> layout_;
};

}  // namespace

HostModel readHost(const ReadOptions& options) {
    auto reader = std::make_unique<Reader>(options);
    HostModel host = reader->read();
    return finish(std::move(host), std::move(reader), options);
}

std::shared_ptr<model::HostSource> hostSource(const ReadOptions& options) {
    return std::make_shared<LinuxSource>(options);
}

}  // namespace nexa::linuxhost
