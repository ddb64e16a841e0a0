#include "platform/linux/PciNames.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/linux/Parse.h"
#include "platform/linux/SystemRoot.h"

extern "C" {
#include <pci/pci.h>
}

namespace nexa::linuxhost {

namespace {

struct AccessDeleter {
    void operator()(pci_access* access) const { pci_cleanup(access); }
};

std::mutex namesMutex;
std::map<std::pair<uint16_t, uint16_t>, PciNames> known;

std::string lookup(pci_access* access, int flags, uint16_t vendorId, uint16_t deviceId) {
    char text[256];
    // NO_NUMBERS: an unknown id gives nothing rather than a made-up name;
    // no network look-up is ever asked for, and only the ID file is read.
    const char* name = pci_lookup_name(access, text, sizeof text, flags | PCI_LOOKUP_NO_NUMBERS | PCI_LOOKUP_NO_HWDB, vendorId, deviceId);
    return name ? std::string(name) : std::string();
}

// "8086  Intel Corporation": the id and the name after it.
std::optional<std::pair<uint16_t, std::string_view>> idLine(std::string_view line) {
    if (line.size() < 6 || line[4] != ' ') return std::nullopt;
    uint16_t id = 0;
    for (char c : line.substr(0, 4)) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        id = static_cast<uint16_t>(id * 16 + digit);
    }
    std::string_view name = line.substr(5);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\r')) name.remove_suffix(1);
    return std::make_pair(id, name);
}

std::string nameText(std::string_view name) {
    constexpr std::size_t longest = 255;  // as libpci's lookups
    return validUtf8(name.substr(0, longest));
}

}  // namespace

PciNames pciNamesIn(std::string_view database, uint16_t vendorId, uint16_t deviceId) {
    PciNames names;
    bool inVendor = false;
    std::size_t start = 0;
    while (start < database.size()) {
        std::size_t end = database.find('\n', start);
        if (end == std::string_view::npos) end = database.size();
        const std::string_view line = database.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() != '\t') {
            if (inVendor) break;  // a vendor's devices follow it directly
            const auto vendor = idLine(line);
            inVendor = vendor && vendor->first == vendorId;
            if (inVendor) names.vendor = nameText(vendor->second);
            continue;
        }
        // Devices have one tab; subsystems two.
        if (!inVendor || line.size() < 2 || line[1] == '\t') continue;
        if (const auto device = idLine(line.substr(1)); device && device->first == deviceId) {
            names.device = nameText(device->second);
            break;
        }
    }
    return names;
}

std::string pciDatabaseOf(const SystemRoot& root) {
    // The whole database is about 1.5 MiB; a file far larger is not one.
    constexpr std::size_t limit = 16 * 1024 * 1024;
    for (const char* place : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids", "/usr/share/pci.ids"}) {
        if (auto text = root.read(place, limit)) return std::move(*text);
    }
    return {};
}

PciNames pciNames(uint16_t vendorId, uint16_t deviceId) {
    std::lock_guard lock(namesMutex);
    const auto key = std::make_pair(vendorId, deviceId);
    if (auto it = known.find(key); it != known.end()) return it->second;
    PciNames names;
    // pci_alloc only sets defaults; the database is read at the first lookup,
    // and a missing database answers NULL instead of ending the process.
    std::unique_ptr<pci_access, AccessDeleter> access(pci_alloc());
    if (access) {
        names.vendor = lookup(access.get(), PCI_LOOKUP_VENDOR, vendorId, deviceId);
        names.device = lookup(access.get(), PCI_LOOKUP_DEVICE, vendorId, deviceId);
    }
    known.emplace(key, names);
    return names;
}

}  // namespace nexa::linuxhost
