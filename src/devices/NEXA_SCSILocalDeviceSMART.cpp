#include "devices/NEXA_SCSILocalDeviceSMART.h"

#include <string>

#include "devices/LunSource.h"
#include "devices/SmartReadings.h"
#include "framework/Statistics.h"

using kelInt::CmpiData;
namespace S = HostCtl::Storage;

NEXA_SCSILocalDeviceSMART::NEXA_SCSILocalDeviceSMART(const kelInt::CmpiBroker& broker,
                                                     const kelInt::CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), NEXA_KeyedLeaf(broker, ctx),
      brokerDropsReadings_(broker.dropsUndeclaredProperties()) {}

NEXA_SCSILocalDeviceSMART::~NEXA_SCSILocalDeviceSMART() = default;

bool NEXA_SCSILocalDeviceSMART::IsLunSupported(S::Lun* lun) {
    if (!NEXA_Util::isLunLocal(lun)) return false;
    // A drive without readable SMART data is simply not listed: no log line.
    try {
        (void)lun->GetSmartData();
    } catch (...) {
        return false;
    }
    return true;
}

NEXA_InstanceMI::KeyedSource<S::Lun> NEXA_SCSILocalDeviceSMART::source() {
    auto source = NEXA_SCSIDeviceStats::source();
    source.candidates = nexa::devices::localLuns;
    return source;
}

void NEXA_SCSILocalDeviceSMART::populateObjectProperties(const void* object, const kelInt::CmpiContext&,
                                                         kelInt::CmpiInstance& instance) {
    const S::Lun& lun = nexa::devices::lunOf(object);
    guarded("populateDeviceProperties()", "populateDeviceProperties())", [&] {
        instance.setProperty("StatisticTime", nexa::framework::statisticTime());
        instance.setProperty("StartStatisticTime", CmpiData(CMPISint32{0}));
        instance.setProperty("SampleInterval", CmpiData(CMPISint32{0}));
        // No schema can declare the dotted reading names: a broker that drops
        // undeclared properties would only warn about each one, and its
        // clients see none of them either way.
        if (brokerDropsReadings_) return;
        for (const auto& [name, value] : nexa::devices::smartReadings(lun.GetSmartData()))
            instance.setProperty(name.c_str(), CmpiData(CMPISint64{value}));
    });
}
