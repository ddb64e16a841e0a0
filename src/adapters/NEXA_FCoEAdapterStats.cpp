#include "adapters/NEXA_FCoEAdapterStats.h"

#include <string>

#include "adapters/AdapterSource.h"
#include "framework/NEXA_Util.h"

using kelInt::CmpiContext;
using kelInt::CmpiData;
using kelInt::CmpiInstance;
using kelInt::CmpiObjectPath;
using kelInt::CmpiString;
namespace S = HostCtl::Storage;

NEXA_FCoEAdapterStats::NEXA_FCoEAdapterStats(const kelInt::CmpiBroker& broker, const CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), NEXA_SCSIAdapterStats(broker, ctx) {
    nexa::log(LOG_DEBUG, "Loading NEXA_FCoEAdapterStats");
    setClassAndFixedKeys("NEXA_FCoEAdapterStats");
}

NEXA_FCoEAdapterStats::~NEXA_FCoEAdapterStats() = default;

NEXA_InstanceMI::KeyedSource<S::ScsiInterface> NEXA_FCoEAdapterStats::source() {
    return nexa::adapters::adapterSource<KeyedSource<S::ScsiInterface>>("NEXA_FCoEAdapterStats", "InstanceID",
                                                                        nexa::adapters::Transport::fcoe);
}

std::list<CmpiInstance> NEXA_FCoEAdapterStats::getInstances(const CmpiContext& ctx, const CmpiString& nameSpace,
                                                          const char**, const CmpiObjectPath* filter) {
    return produce(ctx, nameSpace, filter, source());
}

std::list<CmpiInstance> NEXA_FCoEAdapterStats::getInstances(const CmpiContext& ctx, const CmpiString& nameSpace,
                                                          const std::string& key) {
    return produceByKey(ctx, nameSpace, key, source());
}

void NEXA_FCoEAdapterStats::populateObjectSpecificProperties(const void* object, const CmpiContext&,
                                                             CmpiInstance& instance) {
    guarded("populateObjectSpecificProperties()", [&] {
        const auto& adapter =
            dynamic_cast<const S::FibreChannelOverEthernetInterface&>(nexa::adapters::adapterOf(object));
        const S::FcoePortStats stats = adapter.GetFcoePortStats();
        for (const auto& field : S::fcoePortStatsFields) {
            instance.setProperty(std::string(field.name).c_str(), CmpiData(CMPIUint64{stats.*(field.member)}));
        }
    });
}
