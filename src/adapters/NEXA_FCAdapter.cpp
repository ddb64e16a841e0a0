/*
 * Serves the host's Fibre Channel adapters. source() lists them, finds one by name and keys each
 * by "DeviceID", which is the name without trailing spaces. populateObjectSpecificProperties reads
 * each untyped object back as an adapter and fills in its identity and port attributes.
 */
#include "adapters/NEXA_FCAdapter.h"

#include "adapters/AdapterSource.h"

namespace S = HostCtl::Storage;

// CmpiBaseMI can only be named here because it is a virtual base, which the most derived class
// must construct itself.
NEXA_FCAdapter::NEXA_FCAdapter(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), NEXA_KeyedLeaf(broker, ctx) {}

NEXA_FCAdapter::~NEXA_FCAdapter() = default;

NEXA_InstanceMI::KeyedSource<S::ScsiInterface> NEXA_FCAdapter::source() {
    return nexa::adapters::adapterSource<KeyedSource<Object>>(cimClass, "DeviceID",
                                                              nexa::adapters::Transport::fibreChannel);
}

void NEXA_FCAdapter::populateObjectSpecificProperties(const void* object, const kelInt::CmpiContext&,
                                                      kelInt::CmpiInstance& instance) {
    guarded("populateObjectSpecificProperties()", [&] {
        // A reference dynamic_cast throws std::bad_cast rather than yielding null when the object
        // is not a FibreChannelInterface, which ends the fill inside guarded.
        const auto& adapter = dynamic_cast<const S::FibreChannelInterface&>(nexa::adapters::adapterOf(object));
        setIdentity(instance, adapter, "fc");
        setPortAttributes(instance, adapter.GetFcAttrs());
    });
}
