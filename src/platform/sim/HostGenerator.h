#pragma once
// Generated host descriptions for scale runs: the same JSON a user writes,
// with `size` objects of each kind, so that every class has `size`-ish
// instances and every cost can be compared across sizes.
//
//   adapters    `size`: every sixteenth a local SAS adapter ("other"), of the
//               rest one in four FCoE and the others FC, QLogic and Emulex
//               taking turns; attributes, port and SCSI counters, an event
//   luns        `size`: every thirty-second a local disk behind the SAS
//               adapters, the others SAN LUNs of three arrays
//   paths       four per LUN, over four different adapters of its kind when
//               there are four (SAN LUNs over FC and FCoE adapters)
//   datastores  `size`: one extent each on the LUN of the same number, every
//               eighth spanning the next LUN too
//   cask        `size` containers, endpoints and volumes; container i holds
//               volume i and endpoint i (every fourth endpoint i + 1 as
//               well); three volumes in four are bound to their endpoint
//
// The text depends on `size` alone.

#include <cstddef>
#include <string>

#pragma GCC visibility push(default)

namespace nexa::sim {

std::string generateHostJson(std::size_t size);

}  // namespace nexa::sim

#pragma GCC visibility pop
