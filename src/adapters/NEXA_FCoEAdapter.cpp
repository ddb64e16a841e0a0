#include "adapters/NEXA_FCoEAdapter.h"

#include "adapters/AdapterSource.h"
#include "framework/NEXA_Util.h"

using kelInt::CmpiContext;
using kelInt::CmpiData;
using kelInt::CmpiInstance;
using kelInt::CmpiObjectPath;
using kelInt::CmpiString;
namespace S = HostCtl::Storage;

NEXA_FCoEAdapter::NEXA_FCoEAdapter(const kelInt::CmpiBroker& broker, const CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), NEXA_SCSIAdapter(broker, ctx) {
    nexa::log(LOG_DEBUG, "Loading NEXA_FCoEAdapter");
    setClassAndFixedKeys("NEXA_FCoEAdapter");
}

NEXA_FCoEAdapter::~NEXA_FCoEAdapter() = default;

NEXA_InstanceMI::KeyedSource<S::ScsiInterface> NEXA_FCoEAdapter::source() {
    return nexa::adapters::adapterSource<KeyedSource<S::ScsiInterface>>("NEXA_FCoEAdapter", "DeviceID",
                                                                        nexa::adapters::Transport::fcoe);
}

std::list<CmpiInstance> NEXA_FCoEAdapter::getInstances(const CmpiContext& ctx, const CmpiString& nameSpace,
                                                       const char**, const CmpiObjectPath* filter) {
    return produce(ctx, nameSpace, filter, source());
}

std::list<CmpiInstance> NEXA_FCoEAdapter::getInstances(const CmpiContext& ctx, const CmpiString& nameSpace,
                                                       const std::string& key) {
    return produceByKey(ctx, nameSpace, key, source());
}

void NEXA_FCoEAdapter::populateObjectSpecificKeys(const void* object, const CmpiContext&, CmpiObjectPath& path) {
    guarded("populateObjectSpecificKeys()", [&] {
        path.setKey("DeviceID",
                    CmpiData(NEXA_Util::trimTrailingChars(nexa::adapters::adapterOf(object).GetName(), ' ')));
    });
}

void NEXA_FCoEAdapter::populateObjectSpecificProperties(const void* object, const CmpiContext&,
                                                        CmpiInstance& instance) {
    guarded("populateObjectSpecificProperties()", [&] {
        const auto& adapter =
            dynamic_cast<const S::FibreChannelOverEthernetInterface&>(nexa::adapters::adapterOf(object));
        setIdentity(instance, adapter, "fcoe");
        const S::FcoeAttrs attrs = adapter.GetFcoeAttrs();
        setPortAttributes(instance, attrs);
        instance.setProperty("HynicName", CmpiData(NEXA_Util::trimTrailingChars(attrs.hynicName, ' ')));
        instance.setProperty("VLANID", CmpiData(CMPIUint16{attrs.vlanId}));
    });
}
