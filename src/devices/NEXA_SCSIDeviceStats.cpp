/*
 * Serves the I/O counters of LUNs as "NEXA_SCSIDeviceStats" instances, built the same way as the
 * device class but keyed by "InstanceID". The key is the LUN's name with trailing blanks dropped,
 * the same text the device class puts in "DeviceID", and the SMART association matches the two
 * ignoring case. Properties come from a fresh ScsiStats that the LUN fills and setScsiCounters
 * writes out.
 */
#include "devices/NEXA_SCSIDeviceStats.h"

#include "devices/LunSource.h"
#include "framework/Statistics.h"

using kelInt::CmpiData;
namespace S = HostCtl::Storage;

NEXA_SCSIDeviceStats::NEXA_SCSIDeviceStats(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), NEXA_KeyedLeaf(broker, ctx) {}

NEXA_SCSIDeviceStats::~NEXA_SCSIDeviceStats() = default;

// As in the device class, the lambda reaches the virtual IsLunSupported through this, so the SMART
// subclass's test applies to the source it takes from here.
NEXA_InstanceMI::KeyedSource<S::Lun> NEXA_SCSIDeviceStats::source() {
    auto source = nexa::devices::lunSource<KeyedSource<Object>>(
        cimClass, "InstanceID", [this](S::Lun& lun) { return IsLunSupported(&lun); });
    source.byKeyTrace = "Loading getInstances()";
    return source;
}

bool NEXA_SCSIDeviceStats::IsLunSupported(S::Lun* lun) { return NEXA_Util::isLunSupported(lun); }

// The blank before the colon of the "Unhandled Exception" line is part of
// these texts, so each region name ends in one.
void NEXA_SCSIDeviceStats::populateObjectSpecificKeys(const void* object, const kelInt::CmpiContext&,
                                                      kelInt::CmpiObjectPath& path) {
    guarded("NEXA_SCSIDeviceStats::populateObjectSpecificKeys ", "NEXA_SCSIDeviceStats::populateObjectSpecificKeys",
            [&] {
                path.setKey("InstanceID",
                            CmpiData(NEXA_Util::trimTrailingChars(nexa::devices::lunOf(object).GetName(), ' ')));
            });
}

void NEXA_SCSIDeviceStats::populateObjectProperties(const void* object, const kelInt::CmpiContext&,
                                                    kelInt::CmpiInstance& instance) {
    const S::Lun& lun = nexa::devices::lunOf(object);
    guarded("NEXA_SCSIDeviceStats::populateObjectProperties ", "NEXA_SCSIDeviceStats::populateObjectProperties", [&] {
        // StatisticTime and AdapterDeviceID are set before the host call, so a GetStats failure
        // still leaves both on the instance.
        instance.setProperty("StatisticTime", nexa::framework::statisticTime());
        instance.setProperty("AdapterDeviceID", nexa::devices::textArray(nexa::devices::adapterDeviceIds(lun)));
        S::ScsiStats stats;
        lun.GetStats(stats);
        nexa::framework::setScsiCounters(instance, stats, nexa::framework::ScsiCounters::withoutFailedBlocksRead);
    });
}
