#pragma once
// Vendor and device names of PCI ids from the PCI ID database: this
// machine's through libpci, a captured tree's own pci.ids by a small reader.

#include <cstdint>
#include <string>
#include <string_view>

namespace nexa::linuxhost {

class SystemRoot;

struct PciNames {
    std::string vendor;  // empty when the database does not know it
    std::string device;
};

// This machine's database. Looked up once per id pair and kept: the
// database is a large text file.
PciNames pciNames(uint16_t vendorId, uint16_t deviceId);

// The names in `database`, a pci.ids text. libpci ends the process on a
// malformed file, and a captured tree's file may be anything.
PciNames pciNamesIn(std::string_view database, uint16_t vendorId, uint16_t deviceId);

// A captured tree's own pci.ids, from the places distributions keep it;
// empty when the tree has none.
std::string pciDatabaseOf(const SystemRoot& root);

}  // namespace nexa::linuxhost
