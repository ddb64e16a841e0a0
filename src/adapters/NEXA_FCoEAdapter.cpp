/*
 * Serves the host's FCoE adapters keyed by "DeviceID". Each object is read back as an FCoE
 * interface and gets its identity with the "fcoe" tag and the Fibre Channel port attributes. It
 * then gets the Ethernet-side name and VLAN.
 */
#include "adapters/NEXA_FCoEAdapter.h"

#include "adapters/AdapterSource.h"
#include "framework/NEXA_Util.h"

using kelInt::CmpiData;
namespace S = HostCtl::Storage;

NEXA_FCoEAdapter::NEXA_FCoEAdapter(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), NEXA_KeyedLeaf(broker, ctx) {}

NEXA_FCoEAdapter::~NEXA_FCoEAdapter() = default;

NEXA_InstanceMI::KeyedSource<S::ScsiInterface> NEXA_FCoEAdapter::source() {
    return nexa::adapters::adapterSource<KeyedSource<Object>>(cimClass, "DeviceID", nexa::adapters::Transport::fcoe);
}

void NEXA_FCoEAdapter::populateObjectSpecificProperties(const void* object, const kelInt::CmpiContext&,
                                                        kelInt::CmpiInstance& instance) {
    guarded("populateObjectSpecificProperties()", [&] {
        const auto& adapter =
            dynamic_cast<const S::FibreChannelOverEthernetInterface&>(nexa::adapters::adapterOf(object));
        setIdentity(instance, adapter, "fcoe");
        // The attributes are copied once, so the port attributes, HynicName and VLANID all come
        // from the same read.
        const S::FcoeAttrs attrs = adapter.GetFcoeAttrs();
        setPortAttributes(instance, attrs);
        // Trailing spaces are trimmed here just as keyOf trims adapter names.
        instance.setProperty("HynicName", CmpiData(NEXA_Util::trimTrailingChars(attrs.hynicName, ' ')));
        // The braces forbid narrowing, so vlanId must be a type that fits CMPIUint16 without
        // conversion loss.
        instance.setProperty("VLANID", CmpiData(CMPIUint16{attrs.vlanId}));
    });
}
