#pragma once
// The keys of a host description, as tables made from the host's property
// rows (HostProperties.inc): docs/host-format.md holds them between its
// "keys" markers, and a test keeps the two the same.

#include <string>

#pragma GCC visibility push(default)

namespace nexa::sim {

// Markdown: one table per kind of object (key, type, default, the HostCtl
// getter that answers it), then the counter names.
std::string describeHostKeys();

}  // namespace nexa::sim

#pragma GCC visibility pop
