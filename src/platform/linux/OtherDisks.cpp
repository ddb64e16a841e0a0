#include "platform/linux/OtherDisks.h"

#include <exception>

#include "platform/log/Log.h"

namespace nexa::linuxhost {

using namespace nexa::model;
namespace S = HostCtl::Storage;

void OtherDisks::readAll() {
    for (const auto& block : reading_.root().list("/sys/block")) {
        try {
            read(block);
        } catch (const std::exception& e) {
            nexa::log(LOG_WARNING, "Linux host: disk %s left out: %s", block.c_str(), e.what());
        }
    }
}

void OtherDisks::read(const std::string& block) {
    const SystemRoot& root = reading_.root();
    Found& found = reading_.found;
    if (!plainName(block) || found.lunOfBlock.count(block)) return;
    // Block devices that are no disk (loop, RAM, compressed RAM,
    // device-mapper, md arrays: their members are the disks) and NVMe,
    // whose namespaces are read with their controllers.
    for (const char* prefix : {"loop", "ram", "zram", "dm-", "md", "nvme"}) {
        if (block.rfind(prefix, 0) == 0) return;
    }
    const auto folder = root.folder("/sys/block/" + block);
    if (folder.exists("partition") || reading_.attr(folder, "hidden") == "1") return;
    const auto device = root.resolve(folder.path() + "/device");
    if (!device) {
        // Devices the kernel makes up (nbd, rbd, zd, bcache, ...) hang from no device.
        nexa::log(LOG_DEBUG, "Linux host: block device %s is no disk: %s", block.c_str(), "it hangs from no device");
        return;
    }
    const std::string bus = root.linkName(*device + "/subsystem").value_or("");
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
    if (!found.adapterIndex.count(adapter)) {
        AdapterModel a;
        a.name = adapter;
        a.kind = AdapterKind::other;
        a.typeCode = S::AdapterType::blockDevice;
        a.driverName = root.linkName(*device + "/driver").value_or("");
        if (plainName(a.driverName)) a.driverVersion = reading_.attr("/sys/module/" + a.driverName + "/version").value_or("");
        else a.driverName.clear();
        for (auto part : pathParts(adapterFolder)) {
            if (auto address = parsePciAddress(part)) reading_.readPci(a, std::string(part), *address);
        }
        found.addAdapter(std::move(a));
        diskAdapters_.insert(adapter);
    } else if (!diskAdapters_.count(adapter)) {
        nexa::log(LOG_WARNING, "Linux host: disk %s left out: %s", block.c_str(), "its device's name is an adapter's");
        return;
    }
    const std::string prefix = bus.empty() ? "block" : bus;
    const auto deviceFolder = root.folder(*device);
    std::string name =
        lunNameFromWwid(reading_.attr(folder, "wwid").value_or(reading_.attr(deviceFolder, "wwid").value_or("")));
    if (name.empty()) {
        if (auto serial = lunNameFromWwid(reading_.attr(folder, "serial").value_or("")); !serial.empty()) {
            name = prefix + "." + serial;  // virtio-blk: the serial the host gave the disk
        } else if (auto cid = lunNameFromWwid(reading_.attr(deviceFolder, "cid").value_or("")); bus == "mmc" && !cid.empty()) {
            // The card's id; its boot areas (mmcblk0boot0) add what follows the disk's number.
            std::size_t digits = block.find_first_of("0123456789");
            digits = digits == std::string::npos ? block.size() : block.find_first_not_of("0123456789", digits);
            name = "mmc." + cid + (digits == std::string::npos ? "" : "." + block.substr(digits));
        }
    }
    if (name.empty() || found.lunIndex.count(name)) name = prefix + "." + block;
    if (found.lunIndex.count(name)) {
        nexa::log(LOG_WARNING, "Linux host: disk %s left out: %s", block.c_str(), "its name is taken");
        return;
    }
    LunModel l = reading_.makeLun(name, folder, folder, block, "running", true, nullptr);
    l.vendor.clear();
    l.model = reading_.firstOf(deviceFolder, {"model", "name"});
    l.revision.clear();
    l.displayName = (l.model.empty() ? block : l.model) + " (" + name + ")";
    l.deviceKind = S::Lun::directAccessKind;
    l.deviceType = deviceTypeText(0);
    // The adapter's disks are numbered in name order: mmcblk0 L0, mmcblk0boot0 L1, ...
    const uint32_t number = disksOfAdapter_[adapter]++;
    PathModel p;
    p.runtimeName = adapter + ":C0:T0:L" + std::to_string(number);
    p.adapterName = adapter;
    p.deviceName = name;
    p.lun = number;
    p.plugin = "";
    p.state = "active";
    if (auto maxKb = parseUnsigned(reading_.attr(folder, "queue/max_sectors_kb").value_or(""))) p.maxIoSize = *maxKb * 1024;
    found.addLun(std::move(l), block);
    PathPlace place;
    place.disk = block;
    place.diskNumber = number;
    place.stat = folder.path() + "/stat";
    found.addPath(std::move(p), std::move(place));
}

}  // namespace nexa::linuxhost
