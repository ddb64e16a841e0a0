/*
 * Builds NEXA_SCSIPathStats instances over the same supported paths as NEXA_SCSIPath, keyed by
 * InstanceID holding the path key. Each fill stamps the statistic time and copies adapter and
 * target identity, plus transport details when the path has a transport. It adds the path's
 * descriptive fields only when the path has a device. It then reads a ScsiStats snapshot from the
 * path into the counter properties.
 */
#include "paths/NEXA_SCSIPathStats.h"

#include "framework/Owned.h"
#include "framework/Statistics.h"

using kelInt::CmpiData;
using nexa::framework::own;
using nexa::paths::text;
namespace S = HostCtl::Storage;

// As in NEXA_SCSIPath, the virtual base CmpiBaseMI is initialized here by the most derived class.
NEXA_SCSIPathStats::NEXA_SCSIPathStats(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), NEXA_PathLeaf(broker, ctx) {}

NEXA_SCSIPathStats::~NEXA_SCSIPathStats() = default;

void NEXA_SCSIPathStats::populateObjectSpecificKeys(const void* object, const kelInt::CmpiContext&,
                                                    kelInt::CmpiObjectPath& path) {
    // Holds the same path key that NEXA_SCSIPath puts in DeviceID, so a stats instance and its
    // path instance carry equal key values.
    path.setKey("InstanceID", CmpiData(NEXA_Util::getPathKey(&nexa::paths::pathOf(object))));
}

void NEXA_SCSIPathStats::populateObjectProperties(const void* object, const kelInt::CmpiContext&,
                                                  kelInt::CmpiInstance& instance) {
    const S::ScsiPath& path = nexa::paths::pathOf(object);
    guardedWithoutBlank("NEXA_SCSIPathStats::populateObjectProperties", [&] {
        instance.setProperty("StatisticTime", nexa::framework::statisticTime());
        instance.setProperty("AdapterIdentifier", text(path.GetAdapterIdentifier()));
        instance.setProperty("TargetIdentifier", text(path.GetTargetIdentifier()));
        if (const auto transport = own(path.GetTransport())) {
            instance.setProperty("AdapterTransportDetails", text(transport->GetAdapterDetails()));
            instance.setProperty("TargetTransportDetails", text(transport->GetTargetDetails()));
        }
        // What describes the path itself comes along with its device only.
        if (const auto device = own(path.GetDevice())) {
            instance.setProperty("Device", text(device->GetName()));
            instance.setProperty("DeviceDisplayName", text(device->GetDisplayName()));
            instance.setProperty("Adapter", text(path.GetAdapterName()));
            instance.setProperty("ChannelID", CmpiData(CMPIUint32{path.GetChannel()}));
            instance.setProperty("TargetID", CmpiData(CMPIUint32{path.GetTarget()}));
            instance.setProperty("LunID", CmpiData(CMPIUint32{path.GetLunNumber()}));
            instance.setProperty("Plugin", text(path.GetPluginName()));
            instance.setProperty("State", text(path.GetState()));
            instance.setProperty("MaxIOSize", CmpiData(CMPIUint64{path.GetMaxIoSize()}));
        }
        // Read on every fill, so the counters belong to the moment this instance is built, and a
        // path without a device still gets them.
        S::ScsiStats stats;
        path.GetStats(stats);
        // The shared framework helper writes the counters, with the withoutFailedBlocksRead choice
        // passed on as given.
        nexa::framework::setScsiCounters(instance, stats, nexa::framework::ScsiCounters::withoutFailedBlocksRead);
    });
}
