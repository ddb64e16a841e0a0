/*
 * Keeps the state of one read. The add methods of Found put each model into `host` and record its
 * position or block device in the indexes that later sources look things up by. Reading wraps
 * SystemRoot's reads so that a file that was cut or could not be read is noted, but only while an
 * Object is alive; that Object turns the notes into one warning when it ends. makeLun builds a LUN
 * from inquiry texts and block-device attributes, and the free functions map type codes, device
 * states and the host name.
 */
#include "platform/linux/Reading.h"

#include "platform/linux/PciNames.h"
#include "platform/log/Log.h"
#include "platform/model/Internal.h"

namespace nexa::linuxhost {

using namespace nexa::model;
namespace S = HostCtl::Storage;

void Found::addAdapter(AdapterModel a) {
    // The position is taken before push_back, so it is the new adapter's index; a second adapter
    // of the same name moves the index to itself, and both stay in the list.
    adapterIndex[a.name] = host.adapters.size();
    host.adapters.push_back(std::move(a));
}

std::size_t Found::addLun(LunModel l, const std::string& block) {
    const std::size_t position = host.luns.size();
    // emplace keeps a duplicate name's first position, while blockOfLun below takes the later
    // block.
    lunIndex.emplace(l.name, position);
    blockOfLun[l.name] = block;
    host.luns.push_back(std::move(l));
    return position;
}

void Found::addPath(PathModel p, PathPlace place) {
    // A namespace's block device is its LUN's, not its paths'.
    if (const std::string& block = place.block.empty() ? place.disk : place.block; !block.empty())
        lunOfBlock[block] = p.deviceName;
    // host.paths and places.paths grow together, so entry i of one belongs to entry i of the
    // other.
    host.paths.push_back(std::move(p));
    places.paths.push_back(std::move(place));
}

Reading::Reading(const ReadOptions& options) : options_(options), root_(options.root) {
    if (options.observer) root_.observe(options.observer);
}

std::optional<std::string> Reading::attr(const std::string& path) {
    SystemRoot::Lost lost = SystemRoot::Lost::nothing;
    // Losses are only noted while an Object is alive (see noteLost).
    auto value = root_.attribute(path, &lost);
    noteLost(path, lost, SystemRoot::attributeLimit);
    return value;
}

std::optional<std::string> Reading::attr(const SystemRoot::Folder& folder, std::string_view name) {
    SystemRoot::Lost lost = SystemRoot::Lost::nothing;
    auto value = folder.attribute(name, &lost);
    noteLost(name, lost, SystemRoot::attributeLimit);
    return value;
}

std::string Reading::firstOf(const SystemRoot::Folder& folder, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        if (auto value = attr(folder, n)) return *value;
    }
    // Empty when none of the names gives a value, so a missing attribute and an empty one look
    // alike to callers.
    return {};
}

std::string Reading::inquiryText(const SystemRoot::Folder& folder, const char* file) {
    constexpr std::size_t limit = 256;
    SystemRoot::Lost lost = SystemRoot::Lost::nothing;
    // Its own 256-byte limit, not attributeLimit. Blanks are kept, so "ATA     \n" becomes "ATA
    // ", and bytes that are not valid UTF-8 become '?'.
    std::string text = folder.read(file, limit, &lost).value_or("");
    noteLost(file, lost, limit);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
    return validUtf8(text);
}

void Reading::readPci(AdapterModel& a, const std::string& address, const PciAddress& numbers) {
    PciModel pci;
    pci.bus = numbers.bus;
    pci.slot = numbers.slot;
    pci.function = numbers.function;
    const auto folder = root_.folder("/sys/bus/pci/devices/" + address);
    const auto vendor = parseNumber(attr(folder, "vendor").value_or(""));
    const auto device = parseNumber(attr(folder, "device").value_or(""));
    // parseNumber takes sysfs's "0x8086" as hexadecimal; ids above 0xffff, or unreadable ones,
    // give a PCI model with no names.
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

LunModel Reading::makeLun(const std::string& name, const SystemRoot::Folder& dev, const SystemRoot::Folder& folder,
                          const std::string& block, const std::string& state, bool local, const MultipathMap* map) {
    LunModel l;
    l.name = name;
    l.local = local;
    l.vendor = inquiryText(dev, "vendor");
    l.model = inquiryText(dev, "model");
    l.revision = inquiryText(dev, "rev");
    const auto type = parseUnsigned(attr(dev, "type").value_or(""));
    // A missing type or one of 32 and above gives kind 31; the text falls back to "Unknown" for
    // every code deviceTypeText does not name.
    l.deviceKind = type && *type < 32 ? static_cast<int>(*type) : 31;
    l.deviceType = deviceTypeText(type.value_or(31));
    if (auto level = parseUnsigned(attr(dev, "scsi_level").value_or("")); level && *level < 256) {
        l.scsiLevel = static_cast<int>(*level);
    }
    setLunState(l, state);
    // An attribute that is missing compares unequal, so ssd and removable default to false.
    l.ssd = attr(folder, "queue/rotational") == "0";
    l.removable = attr(folder, "removable") == "1";
    const auto logical = parseUnsigned(attr(folder, "queue/logical_block_size").value_or(""));
    // A zero or missing block size becomes 512, which also keeps the division below from dividing
    // by zero.
    l.blockSize = logical && *logical > 0 ? *logical : 512;
    // The kernel counts a block device's size in 512-byte sectors, whatever its block size.
    if (auto sectors = parseUnsigned(attr(folder, "size").value_or("")); sectors && *sectors <= UINT64_MAX / 512) {
        l.size = *sectors * 512;
        l.numberOfBlocks = l.size / l.blockSize;
    }
    l.devfsPath = map ? "/dev/mapper/" + map->mapName : "/dev/" + block;
    std::string vendor(trimmed(l.vendor)), model(trimmed(l.model));
    // Vendor "ATA     ", model "X" and name "naa.1" give "ATA X (naa.1)"; without a vendor, "X
    // (naa.1)".
    l.displayName = vendor + (vendor.empty() ? "" : " ") + model + " (" + name + ")";
    l.hasDisplayName = true;
    l.settableDisplayName = false;
    l.configKind = map ? DeviceConfigKind::nmp : DeviceConfigKind::none;
    l.owningPlugin = map ? "dm-multipath" : "";
    l.partitionTableType = 0;
    l.uids = {name};
    return l;
}

Reading::Object::Object(Reading& reading, const char* kind, const std::string& name)
    : reading_(reading), kind_(kind), name_(name) {
    // One object at a time is tracked: its notes start empty.
    reading_.lost_.clear();
    reading_.inObject_ = true;
}

Reading::Object::~Object() {
    reading_.inObject_ = false;
    if (reading_.lost_.empty()) return;
    try {
        nexa::log(LOG_WARNING, "Linux host: %s %s: %s", kind_, name_.c_str(), reading_.lost_.c_str());
    } catch (...) {  // a destructor: the warning is worth less than the read
    }
    reading_.lost_.clear();
}

// Keeps the last path part only: "queue/rotational" cut at 4096 becomes "rotational cut at 4096
// bytes"; a name with no slash is kept whole, because npos + 1 is 0.
void Reading::noteLost(std::string_view path, SystemRoot::Lost lost, std::size_t limit) {
    if (lost == SystemRoot::Lost::nothing || !inObject_) return;
    if (!lost_.empty()) lost_ += ", ";
    lost_ += path.substr(path.rfind('/') + 1);
    lost_ += lost == SystemRoot::Lost::cut ? " cut at " + std::to_string(limit) + " bytes" : " unreadable";
}

std::string deviceTypeText(uint64_t type) {
    // Codes 10, 11 and those of 15 and above fall to "Unknown".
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

void setLunState(LunModel& l, const std::string& state) {
    // "running" gives accessible and status "on", "offline" gives "off", and any other state such
    // as "blocked" is neither and becomes the status as it stands.
    l.offline = state == "offline" || state == "transport-offline";
    l.accessible = state == "running";
    l.status = l.offline ? "off" : l.accessible ? "on" : state;
}

void readHostName(Reading& reading) {
    std::string name = reading.attr("/proc/sys/kernel/hostname").value_or("");
    const std::string domain = reading.attr("/proc/sys/kernel/domainname").value_or("");
    // The domain is added only to a name without a dot and only when it is not "(none)": "db1"
    // with "lab" gives "db1.lab".
    if (!name.empty() && !domain.empty() && domain != "(none)" && name.find('.') == std::string::npos) {
        name += "." + domain;
    }
    if (name.empty() || !nameFault(name).empty()) {
        nexa::log(LOG_WARNING, "Linux host: no usable host name in %s", "/proc/sys/kernel/hostname");
        name = "localhost";
    }
    reading.found.host.hostName = name;
}

}  // namespace nexa::linuxhost
