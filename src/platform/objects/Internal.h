#pragma once
// Pieces shared by the objects that answer from the active host's model.

#include <atomic>

#include "platform/registry/Registry.h"

namespace HostCtl {
class Host;
}

namespace nexa::objects::detail {

// Base of every handed-out object: counts it while it lives.
class Tracked {
public:
    Tracked() { registry::detail::liveCounter().fetch_add(1, std::memory_order_relaxed); }
    Tracked(const Tracked&) : Tracked() {}
    Tracked& operator=(const Tracked&) { return *this; }
    ~Tracked() { registry::detail::liveCounter().fetch_sub(1, std::memory_order_relaxed); }
};

// The process-wide host object.
HostCtl::Host& hostObject();

}  // namespace nexa::objects::detail
