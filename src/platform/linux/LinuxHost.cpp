#include "platform/linux/LinuxHost.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <set>

#include "platform/linux/BlockStats.h"
#include "platform/linux/Filesystems.h"
#include "platform/linux/LayoutWatch.h"
#include "platform/linux/Management.h"
#include "platform/linux/MultipathMaps.h"
#include "platform/linux/Nvme.h"
#include "platform/linux/OtherDisks.h"
#include "platform/linux/Reading.h"
#include "platform/linux/ScsiDevices.h"
#include "platform/linux/ScsiHosts.h"
#include "platform/linux/Smartctl.h"
#include "platform/linux/VirtualMachines.h"
#include "platform/log/Log.h"
#include "platform/model/Internal.h"

namespace nexa::linuxhost {

namespace {

namespace S = HostCtl::Storage;
using namespace nexa::model;

// What a whole read saw of the machine's layout: its model and where each
// path was read from, and the uevent stamp taken before it (LayoutWatch).
struct Layout {
    std::shared_ptr<const HostModel> model;
    std::shared_ptr<const Places> places;  // shared with the reader, which reads the counters through them
    uint64_t stamp = 0;
};

// Reads the machine from its sources (one unit each, Reading.h): read()
// its topology (adapters, LUNs, paths and their states), or one
// object, or the whole again through an earlier read's layout; each late
// part from a source of its own, with what the first read learned. The
// late parts are read once each, from one thread at a time (LateParts
// below), after the first read.
class Reader {
public:
    explicit Reader(const ReadOptions& options)
        : reading_(options), devices_(reading_), otherDisks_(reading_), filesystems_(reading_) {}

    HostModel read() {
        readHostName(reading_);
        readScsiHosts(reading_);
        addAdapterEvents(host(), reading_.root(), reading_.options());
        readMultipathMaps(reading_);
        devices_.readAll();
        readNvme(reading_);
        otherDisks_.readAll();
        host().caskLoaded = false;
        noteSmartDisks();
        return take();
    }

    // The LUNs at `luns` (positions in `layout`, which an earlier read()
    // made and left `places`; ascending) read anew with all their paths,
    // adapters and maps; take() gives them. A LUN is read as a whole read
    // reads it: through its SCSI devices, its NVMe controller or subsystem,
    // or a disk's block device. An adapter's counters, the sums of all its
    // paths', are read as for an adapter read alone, when a request asks for
    // them. False when what is there now is not what the layout says.
    bool readLuns(std::shared_ptr<const Layout> layoutRead, const std::vector<std::size_t>& luns) {
        const HostModel& layout = *layoutRead->model;
        const Places& places = *layoutRead->places;
        HostModel& host_ = host();
        host_.hostName = layout.hostName;
        host_.caskLoaded = false;
        std::vector<bool> lunWanted(layout.luns.size());
        for (std::size_t lun : luns) lunWanted[lun] = true;
        // Every path of the wanted LUNs in layout order: the SCSI devices' come first, as read() reads them.
        std::vector<std::size_t> wanted, scsi;
        for (std::size_t i = 0; i < layout.paths.size(); ++i) {
            const std::size_t lun = layout.lunOfPath[i];
            if (lun == HostModel::noIndex || !lunWanted[lun]) continue;
            wanted.push_back(i);
            if (!places.paths[i].scsiId.empty()) scsi.push_back(i);
        }
        if (!readScsiPaths(layout, places, scsi)) return false;
        std::set<std::string> controllers;
        for (std::size_t lun : luns) {
            const auto& paths = layout.pathsOfLun[lun];
            const bool throughScsi = std::any_of(paths.begin(), paths.end(),
                                                 [&](std::size_t p) { return !places.paths[p].scsiId.empty(); });
            if (!throughScsi && !readLocalLun(layout, places, paths, controllers)) return false;
        }
        if (scsi.size() != wanted.size()) keepWanted(layout, wanted);
        if (host_.paths.size() != wanted.size() || host_.luns.size() != luns.size()) return false;
        for (std::size_t k = 0; k < wanted.size(); ++k) {
            const auto& then = layout.paths[wanted[k]];
            if (host_.paths[k].runtimeName != then.runtimeName || host_.paths[k].deviceName != then.deviceName) return false;
        }
        for (std::size_t k = 0; k < luns.size(); ++k) {
            if (host_.luns[k].name != layout.luns[luns[k]].name) return false;
        }
        std::vector<std::size_t> positions;
        for (const auto& a : host_.adapters) positions.push_back(layout.adapterByName.at(a.name));
        countedAdapters_.emplace(std::move(layoutRead), std::move(positions));
        noteSmartDisks();
        return true;
    }

    // SCSI host adapters (`positions` in the layout) read anew, without
    // their LUNs and paths; take() gives them. Their counters, the sums of
    // their paths', are their late part (readAdapterCounters). False when
    // one is no SCSI host, has a path that is not a SCSI device's, or is gone.
    bool readAdaptersAlone(std::shared_ptr<const Layout> layout, const std::vector<std::size_t>& positions) {
        HostModel& host_ = host();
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
            if (a != HostModel::noIndex && wanted[a] && layout->places->paths[i].scsiId.empty()) return false;
        }
        for (std::size_t position : positions) readScsiHost(reading_, then.adapters[position].name);
        if (host_.adapters.size() != positions.size()) return false;
        addAdapterEvents(host_, reading_.root(), reading_.options());
        countedAdapters_.emplace(std::move(layout), positions);
        return true;
    }

    // The adapters' counters into `into.adapters`: the sums of the paths'
    // counters, those a whole read read, or, for adapters read alone, every
    // path of theirs as the layout places them (a path gone since is left
    // out, with a line).
    void readAdapterCounters(const HostModel& base, HostModel& into) {
        if (!countedAdapters_) {
            const auto sums = adapterSums(base, pathCounters(base));
            for (std::size_t i = 0; i < base.adapters.size(); ++i) into.adapters[i].scsiStats = sums[i];
            return;
        }
        const auto& [layout, positions] = *countedAdapters_;
        const HostModel& then = *layout->model;
        std::vector<std::size_t> slot(then.adapters.size(), HostModel::noIndex);
        for (std::size_t k = 0; k < positions.size(); ++k) slot[positions[k]] = k;
        for (std::size_t i = 0; i < then.paths.size(); ++i) {
            const std::size_t a = then.adapterOfPath[i];
            if (a == HostModel::noIndex || slot[a] == HostModel::noIndex) continue;
            const auto counters = linuxhost::pathCounters(reading_, layout->places->paths[i]);
            if (!counters) {
                nexa::log(LOG_WARNING, "Linux host: adapter %s: path %s gone, its counters left out",
                          then.adapters[a].name.c_str(), then.paths[i].runtimeName.c_str());
                continue;
            }
            addStats(into.adapters[slot[a]].scsiStats, *counters);
        }
    }

    // Every datastore, read anew through the layout an earlier read() saw,
    // with the LUNs beneath them read as readLuns reads them; take() gives
    // the LUNs, the datastores are the late part. The mounts and the
    // devices beneath them are read now; which LUN a block device or map
    // is comes from the layout. False when what is there now is not what
    // the layout says.
    bool readDatastoresAlone(std::shared_ptr<const Layout> layoutRead) {
        const HostModel& then = *layoutRead->model;
        const Places& places = *layoutRead->places;
        Reading seen(reading_.options());
        Found& found = seen.found;
        for (std::size_t i = 0; i < then.luns.size(); ++i) {
            const LunModel& lun = then.luns[i];
            found.lunIndex.emplace(lun.name, i);
            // A namespace's or a disk's block device is its LUN's alone.
            if (lun.devfsPath.starts_with("/dev/") && !lun.devfsPath.starts_with("/dev/mapper/"))
                found.lunOfBlock.emplace(lun.devfsPath.substr(5), lun.name);
        }
        for (std::size_t i = 0; i < places.paths.size(); ++i) {
            const PathPlace& place = places.paths[i];
            const std::string& block = place.block.empty() ? place.disk : place.block;
            if (!block.empty()) found.lunOfBlock[block] = then.paths[i].deviceName;
        }
        for (const auto& [dm, lun] : places.mapLuns) found.mapByDm[dm] = MultipathMap{dm, dm, lun, {}};
        std::vector<DatastoreModel> stores;
        Filesystems(seen).readDatastores(stores);

        std::vector<bool> lunWanted(then.luns.size());
        for (const auto& store : stores) {
            for (const auto& extent : store.extents) {
                const std::size_t lun = then.lunPosition(extent, true);
                if (lun == HostModel::noIndex) return false;
                lunWanted[lun] = true;
            }
        }
        std::vector<std::size_t> luns;
        for (std::size_t i = 0; i < lunWanted.size(); ++i) {
            if (lunWanted[i]) luns.push_back(i);
        }
        if (!readLuns(std::move(layoutRead), luns)) return false;
        datastores_ = std::move(stores);
        return true;
    }

    // The whole machine through the layout an earlier read() saw, as read()
    // would read it: what changes without a uevent is read anew (the SCSI
    // hosts, each path's state, its map's view of it and largest I/O, each
    // LUN's state and whether it spins; the counters are a late part), the
    // rest of each SCSI device is the layout's, and the disks
    // outside SCSI are read as read() reads them. take() gives it. False
    // when what is there now is not what the layout says.
    bool refresh(const Layout& layout) {
        Found& found = reading_.found;
        HostModel& host_ = found.host;
        const HostModel& then = *layout.model;
        const Places& places = *layout.places;
        host_.hostName = then.hostName;
        host_.caskLoaded = false;
        for (const auto& a : then.adapters) {
            if (parseHostName(a.name)) readScsiHost(reading_, a.name);
        }
        addAdapterEvents(host_, reading_.root(), reading_.options());
        for (const auto& [dm, members] : places.mapMembers) {
            if (readMultipathMap(reading_, dm) != members) return false;
        }
        // The SCSI devices' paths come first, as read() reads them.
        std::size_t scsiPaths = 0;
        while (scsiPaths < then.paths.size() && !places.paths[scsiPaths].scsiId.empty()) ++scsiPaths;
        for (std::size_t i = scsiPaths; i < then.paths.size(); ++i) {
            if (!places.paths[i].scsiId.empty()) return false;
        }
        for (std::size_t i = 0; i < scsiPaths; ++i) {
            const PathPlace& place = places.paths[i];
            const auto dev = devices_.folder(place.scsiId);
            const std::size_t lun = then.lunOfPath[i];
            if (!dev || lun == HostModel::noIndex) return false;
            const MultipathMap* map = nullptr;
            if (!place.dm.empty()) {
                auto it = found.mapByDm.find(place.dm);
                if (it == found.mapByDm.end()) return false;
                map = &it->second;
            }
            PathModel p = then.paths[i];
            const std::string state = reading_.attr(dev, "state").value_or("");
            devices_.readPathValues(p, dev, place.block, state, map);
            if (!found.lunIndex.count(p.deviceName)) {
                if (lun != host_.luns.size()) return false;
                LunModel l = then.luns[lun];
                setLunState(l, state);
                l.ssd = reading_.attr(dev, "block/" + place.block + "/queue/rotational") == "0";
                l.scsiStats = {};
                l.smart.reset();
                if (map) noteMapCounters(reading_, l.name, *map);
                found.addLun(std::move(l), place.block);
            }
            found.addPath(std::move(p), place);
        }
        for (const auto& controller : reading_.root().list("/sys/class/nvme")) readNvmeController(reading_, controller);
        readNvmeSubsystems(reading_);
        for (const auto& place : places.paths) {
            if (!place.disk.empty()) otherDisks_.read(place.disk);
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
        noteSmartDisks();
        return true;
    }

    HostModel take() { return std::move(reading_.found.host); }
    // Where the whole read read each path, for its layout; the reader reads
    // the counters through them too.
    std::shared_ptr<const Places> places() {
        if (!places_) places_ = std::make_shared<const Places>(std::move(reading_.found.places));
        return places_;
    }

    // The paths' and LUNs' own counters into `into` (LatePart::counters).
    void readCounters(const HostModel& base, HostModel& into) {
        const auto& paths = pathCounters(base);
        const auto luns = readLunCounters(reading_, base, paths);
        for (std::size_t i = 0; i < into.paths.size() && i < paths.size(); ++i) into.paths[i].scsiStats = paths[i];
        for (std::size_t i = 0; i < into.luns.size() && i < luns.size(); ++i) into.luns[i].scsiStats = luns[i];
    }

    // Each LUN's SMART record into `luns` (one per LUN read, in read()'s
    // order). On the live system smartctl runs off this thread; the caller
    // needs no lock for that part.
    void readSmart(std::vector<LunModel>& luns, std::mutex& lock) {
        if (!reading_.options().readSmart || smartDisks_.empty()) return;
        const SystemRoot& root = reading_.root();
        // A captured tree's drives are not this machine's: their answers come from the tree.
        if (!root.live()) {
            const std::lock_guard held(lock);
            for (const auto& [lun, block] : smartDisks_) {
                if (auto record = capturedSmartRecord(root, block, reading_.options().smartMaxAge))
                    luns[lun].smart = std::make_shared<const S::SmartRecord>(*record);
            }
            return;
        }
        std::vector<std::string> devices;
        for (const auto& disk : smartDisks_) devices.push_back("/dev/" + disk.second);
        const auto readings = smartReadings(devices, reading_.options().smartMaxAge, reading_.options().smartWait);
        for (std::size_t i = 0; i < smartDisks_.size(); ++i) {
            if (readings[i].record)
                luns[smartDisks_[i].first].smart = std::make_shared<const S::SmartRecord>(*readings[i].record);
        }
    }

    void readInterfaces(HostModel& into) { addManagementInterface(into, reading_.root(), reading_.options()); }
    void readDatastores(std::vector<DatastoreModel>& into) {
        if (datastores_) into = std::move(*datastores_);
        else filesystems_.readDatastores(into);
    }
    void readVirtualMachines(HostModel& into, std::mutex& lock) {
        linuxhost::readVirtualMachines(reading_, filesystems_, into, lock);
    }

private:
    HostModel& host() { return reading_.found.host; }

    // The SCSI devices at `wanted` (positions in `layout`, in layout order,
    // every path of each LUN they touch) with their adapters, maps and LUNs.
    bool readScsiPaths(const HostModel& layout, const Places& places, const std::vector<std::size_t>& wanted) {
        HostModel& host_ = host();
        std::set<std::string> adapters, maps;
        for (std::size_t i : wanted) {
            adapters.insert(layout.paths[i].adapterName);
            if (!places.paths[i].dm.empty()) maps.insert(places.paths[i].dm);
        }
        for (const auto& name : adapters) readScsiHost(reading_, name);
        if (host_.adapters.size() != adapters.size()) return false;
        addAdapterEvents(host_, reading_.root(), reading_.options());
        for (const auto& dm : maps) {
            const auto then = places.mapMembers.find(dm);
            if (then == places.mapMembers.end() || readMultipathMap(reading_, dm) != then->second) return false;
        }
        for (std::size_t i : wanted) devices_.read(places.paths[i].scsiId, *parseHctl(places.paths[i].scsiId));
        return host_.paths.size() == wanted.size();
    }

    // A LUN outside SCSI whose paths are `paths` (positions in `layout`):
    // its NVMe controller's namespace, a namespace of a multipath NVMe
    // subsystem through each controller that reaches it, or another disk.
    // `controllers`: the NVMe controllers this read has read.
    bool readLocalLun(const HostModel& layout, const Places& places, const std::vector<std::size_t>& paths,
                      std::set<std::string>& controllers) {
        if (paths.empty()) return false;
        const PathPlace& place = places.paths[paths.front()];
        auto readController = [&](const std::string& name) {
            if (controllers.insert(name).second) readNvmeController(reading_, name);
        };
        if (!place.nvmeSubsystem.empty()) {
            for (std::size_t p : paths) {
                if (places.paths[p].nvmeSubsystem != place.nvmeSubsystem ||
                    places.paths[p].nvmeNamespace != place.nvmeNamespace)
                    return false;
                readController(layout.paths[p].adapterName);
            }
            readNvmeSubsystemNamespace(reading_, place.nvmeSubsystem, place.nvmeNamespace);
        } else if (paths.size() != 1) {
            return false;
        } else if (!place.nvmeController.empty()) {
            readController(place.nvmeController);
        } else if (!place.disk.empty()) {
            otherDisks_.numberFrom(layout.paths[paths.front()].adapterName, place.diskNumber);
            otherDisks_.read(place.disk);
        } else {
            return false;
        }
        return true;
    }

    // Only the LUNs of the paths at `wanted` (positions in `layout`), their
    // paths and adapters: a controller's other namespaces are not asked for.
    void keepWanted(const HostModel& layout, const std::vector<std::size_t>& wanted) {
        HostModel& host_ = host();
        std::set<std::string> luns, adapters;
        for (std::size_t i : wanted) {
            luns.insert(layout.paths[i].deviceName);
            adapters.insert(layout.paths[i].adapterName);
        }
        HostModel kept;
        kept.hostName = host_.hostName;
        kept.caskLoaded = false;
        std::vector<PathPlace> keptPlaces;
        auto& places = reading_.found.places.paths;
        for (std::size_t i = 0; i < host_.paths.size(); ++i) {
            if (!luns.count(host_.paths[i].deviceName)) continue;
            kept.paths.push_back(std::move(host_.paths[i]));
            keptPlaces.push_back(std::move(places[i]));
        }
        places = std::move(keptPlaces);
        for (auto& lun : host_.luns) {
            if (luns.count(lun.name)) kept.luns.push_back(std::move(lun));
        }
        for (auto& adapter : host_.adapters) {
            if (adapters.count(adapter.name)) kept.adapters.push_back(std::move(adapter));
        }
        host_ = std::move(kept);
        smartDisks_.clear();
    }

    // The paths' counters, read once for the two parts that answer them:
    // the paths' and LUNs', and the adapters' sums, which need no LUN's own.
    const std::vector<S::ScsiStats>& pathCounters(const HostModel& base) {
        if (!pathCounters_)
            pathCounters_ = readPathCounters(reading_, base, places_ ? places_->paths : reading_.found.places.paths);
        return *pathCounters_;
    }

    void noteSmartDisks() {
        const HostModel& host_ = reading_.found.host;
        for (std::size_t i = 0; i < host_.luns.size(); ++i) {
            const auto& lun = host_.luns[i];
            if (lun.local && lun.deviceKind == S::Lun::directAccessKind)
                smartDisks_.emplace_back(i, reading_.found.blockOfLun[lun.name]);
        }
    }

    Reading reading_;
    ScsiDevices devices_;
    OtherDisks otherDisks_;
    Filesystems filesystems_;
    std::vector<std::pair<std::size_t, std::string>> smartDisks_;  // local disks: LUN position, block device
    std::optional<std::vector<DatastoreModel>> datastores_;        // read with the LUNs beneath them
    std::optional<std::vector<S::ScsiStats>> pathCounters_;
    std::shared_ptr<const Places> places_;  // once places() has given them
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
            case LatePart::counters: {
                const std::lock_guard held(lock_);
                reader_->readCounters(base, into);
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
        counted.paths.resize(host.paths.size());
        counted.luns.resize(host.luns.size());
        reader->readAdapterCounters(host, counted);
        reader->readCounters(host, counted);
        for (std::size_t i = 0; i < host.adapters.size(); ++i) host.adapters[i].scsiStats = counted.adapters[i].scsiStats;
        for (std::size_t i = 0; i < host.paths.size(); ++i) host.paths[i].scsiStats = counted.paths[i].scsiStats;
        for (std::size_t i = 0; i < host.luns.size(); ++i) host.luns[i].scsiStats = counted.luns[i].scsiStats;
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
        auto places = reader->places();
        auto model = std::make_shared<const HostModel>(finish(std::move(host), std::move(reader), options_));
        std::shared_ptr<const Layout> layout;
        if (stamp && model->paths.size() == places->paths.size())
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
                read = readLun(*reader, layout, lun);
                break;
            }
            case model::ObjectKey::Kind::datastores: read = reader->readDatastoresAlone(layout); break;
            case model::ObjectKey::Kind::path: {
                auto it = then.pathByRuntimeName.find(key.name);
                if (it == then.pathByRuntimeName.end()) return emptyHost(then.hostName);
                const std::size_t lun = then.lunOfPath[it->second];
                if (lun == HostModel::noIndex) return std::nullopt;
                read = readLun(*reader, layout, lun);
                break;
            }
        }
        if (!read) return std::nullopt;
        HostModel host = reader->take();
        return finish(std::move(host), std::move(reader), options_);
    }

    static bool readLun(Reader& reader, std::shared_ptr<const Layout> layout, std::size_t lun) {
        return reader.readLuns(std::move(layout), {lun});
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
