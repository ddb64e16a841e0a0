#pragma once
// Vendor and device names of PCI ids from the PCI ID database (libpci).

#include <cstdint>
#include <string>

namespace nexa::linuxhost {

struct PciNames {
    std::string vendor;  // empty when the database does not know it
    std::string device;
};

// Looked up once per id pair and kept: the database is a large text file.
PciNames pciNames(uint16_t vendorId, uint16_t deviceId);

}  // namespace nexa::linuxhost
