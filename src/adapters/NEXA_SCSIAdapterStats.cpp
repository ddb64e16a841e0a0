/*
 * Provides the base for adapter statistics providers. Each instance is keyed by the adapter's
 * trimmed name and UID. populateObjectProperties stamps the statistic time, reads the adapter's
 * SCSI counters once into a local struct, writes all of them, and then lets the leaf add its
 * transport counters to the same instance under one guard.
 */
#include "adapters/NEXA_SCSIAdapterStats.h"

#include "adapters/AdapterSource.h"
#include "framework/NEXA_Util.h"
#include "framework/Statistics.h"

using kelInt::CmpiData;
namespace S = HostCtl::Storage;

NEXA_SCSIAdapterStats::NEXA_SCSIAdapterStats(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), NEXA_InstanceMI(broker, ctx) {
    nexa::log(LOG_DEBUG, "Loading NEXA_SCSIAdapterStats");
}

NEXA_SCSIAdapterStats::~NEXA_SCSIAdapterStats() = default;

void NEXA_SCSIAdapterStats::populateObjectSpecificKeys(const void* object, const kelInt::CmpiContext&,
                                                       kelInt::CmpiObjectPath& path) {
    guarded("populateObjectSpecificKeys()", [&] {
        const S::ScsiInterface& adapter = nexa::adapters::adapterOf(object);
        path.setKey("InstanceID", CmpiData(NEXA_Util::trimTrailingChars(adapter.GetName(), ' ')));
        path.setKey("AdapterUid", CmpiData(NEXA_Util::trimTrailingChars(adapter.GetUid(), ' ')));
    });
}

void NEXA_SCSIAdapterStats::populateObjectProperties(const void* object, const kelInt::CmpiContext& ctx,
                                                     kelInt::CmpiInstance& instance) {
    guarded("populateObjectProperties()", [&] {
        // The time is taken before the counters are read, so it marks the start of the sample.
        instance.setProperty("StatisticTime", nexa::framework::statisticTime());
        S::ScsiStats stats;
        nexa::adapters::adapterOf(object).GetStats(stats);
        // ScsiCounters::all selects every SCSI counter, so no adapter counter is left out of the
        // instance.
        nexa::framework::setScsiCounters(instance, stats, nexa::framework::ScsiCounters::all);
        populateObjectSpecificProperties(object, ctx, instance);
    });
}
