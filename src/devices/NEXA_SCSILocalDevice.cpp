/*
 * Serves local disks as "NEXA_SCSILocalDevice" by reusing the device class's source, keys and
 * properties, changing only the candidate LUNs and the admission test.
 */
#include "devices/NEXA_SCSILocalDevice.h"

#include "devices/LunSource.h"

NEXA_SCSILocalDevice::NEXA_SCSILocalDevice(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), NEXA_KeyedLeaf(broker, ctx) {}

NEXA_SCSILocalDevice::~NEXA_SCSILocalDevice() = default;

// Local disks only; they need not be reached through a supported adapter.
bool NEXA_SCSILocalDevice::IsLunSupported(HostCtl::Storage::Lun* lun) { return NEXA_Util::isLunLocal(lun); }

NEXA_InstanceMI::KeyedSource<HostCtl::Storage::Lun> NEXA_SCSILocalDevice::source() {
    auto source = NEXA_SCSIDevice::source();
    // Only the candidates change; the admission lambda still calls this class's override.
    source.candidates = nexa::devices::localLuns;
    return source;
}
