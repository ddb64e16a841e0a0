#pragma once
// Pieces shared by the simulator's own sources; not for providers or tests.

#include <atomic>

namespace HostCtl {
class Host;
}

namespace nexa::sim {
struct HostModel;
struct PathModel;
// Channel, target and LUN numbers from the runtime name; the transport from
// the adapter's kind.
void applyPathDefaults(PathModel& path, const HostModel& model);
}  // namespace nexa::sim

namespace nexa::sim::detail {

std::atomic<long>& liveCounter();

// Base of every handed-out object: counts it while it lives.
class Tracked {
public:
    Tracked() { liveCounter().fetch_add(1, std::memory_order_relaxed); }
    Tracked(const Tracked&) : Tracked() {}
    Tracked& operator=(const Tracked&) { return *this; }
    ~Tracked() { liveCounter().fetch_sub(1, std::memory_order_relaxed); }
};

// The process-wide host object.
HostCtl::Host& simulatedHost();

}  // namespace nexa::sim::detail
