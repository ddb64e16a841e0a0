#include "adapters/NEXA_FCAdapter.h"

#include "adapters/AdapterSource.h"
#include "framework/NEXA_Util.h"

using kelInt::CmpiContext;
using kelInt::CmpiData;
using kelInt::CmpiInstance;
using kelInt::CmpiObjectPath;
using kelInt::CmpiString;
namespace S = HostCtl::Storage;

NEXA_FCAdapter::NEXA_FCAdapter(const kelInt::CmpiBroker& broker, const CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), NEXA_SCSIAdapter(broker, ctx) {
    nexa::log(LOG_DEBUG, "Loading NEXA_FCAdapter");
    setClassAndFixedKeys("NEXA_FCAdapter");
}

NEXA_FCAdapter::~NEXA_FCAdapter() = default;

NEXA_InstanceMI::KeyedSource<S::ScsiInterface> NEXA_FCAdapter::source() {
    return nexa::adapters::adapterSource<KeyedSource<S::ScsiInterface>>("NEXA_FCAdapter", "DeviceID",
                                                                        nexa::adapters::Transport::fibreChannel);
}

std::list<CmpiInstance> NEXA_FCAdapter::getInstances(const CmpiContext& ctx, const CmpiString& nameSpace,
                                                     const char**, const CmpiObjectPath* filter) {
    return produce(ctx, nameSpace, filter, source());
}

std::list<CmpiInstance> NEXA_FCAdapter::getInstances(const CmpiContext& ctx, const CmpiString& nameSpace,
                                                     const std::string& key) {
    return produceByKey(ctx, nameSpace, key, source());
}

void NEXA_FCAdapter::populateObjectSpecificKeys(const void* object, const CmpiContext&, CmpiObjectPath& path) {
    guarded("populateObjectSpecificKeys()", [&] {
        path.setKey("DeviceID",
                    CmpiData(NEXA_Util::trimTrailingChars(nexa::adapters::adapterOf(object).GetName(), ' ')));
    });
}

void NEXA_FCAdapter::populateObjectSpecificProperties(const void* object, const CmpiContext&,
                                                      CmpiInstance& instance) {
    guarded("populateObjectSpecificProperties()", [&] {
        const auto& adapter = dynamic_cast<const S::FibreChannelInterface&>(nexa::adapters::adapterOf(object));
        setIdentity(instance, adapter, "fc");
        setPortAttributes(instance, adapter.GetFcAttrs());
    });
}
