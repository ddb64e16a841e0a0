#include "platform/linux/PciNames.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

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

}  // namespace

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
