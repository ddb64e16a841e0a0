/*
 * Pairs each local device with its SMART readings instance as "NEXA_SCSILocalDeviceSMARTData". The
 * constructor names the two ends and their roles. Both makeAssociations overloads match a
 * reading's "InstanceID" to a device's "DeviceID", ignoring case: the instance overload through
 * getDevice, the path overload through pairEachStatistic. A reading with no matching device makes
 * the match log an error line and throw CMPI_RC_ERR_NOT_FOUND.
 */
#include "devices/NEXA_SCSILocalDeviceSMARTData.h"

#include "devices/NEXA_SCSILocalDevice.h"
#include "devices/NEXA_SCSILocalDeviceSMART.h"
#include "platform/log/Log.h"

using kelInt::CmpiInstance;
using kelInt::CmpiObjectPath;

NEXA_SCSILocalDeviceSMARTData::NEXA_SCSILocalDeviceSMARTData(const kelInt::CmpiBroker& broker,
                                                             const kelInt::CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), NEXA_AssociationMI(broker, ctx) {
    nexa::log(LOG_DEBUG, "Loading NEXA_SCSILocalDeviceSMARTData");
    // The device class is the antecedent, "ManagedElement", and the SMART class the dependent,
    // "Stats"; this order fixes which list each makeAssociations argument receives.
    setEnds<NEXA_SCSILocalDevice, NEXA_SCSILocalDeviceSMART>("NEXA_SCSILocalDeviceSMARTData", "ManagedElement",
                                                             "Stats", ctx);
}

NEXA_SCSILocalDeviceSMARTData::~NEXA_SCSILocalDeviceSMARTData() = default;

std::list<CmpiInstance> NEXA_SCSILocalDeviceSMARTData::makeAssociations(const std::list<CmpiInstance>& devices,
                                                                        const std::list<CmpiInstance>& readings) {
    nexa::log(LOG_DEBUG, "NEXA_SCSILocalDeviceSMARTData::makeAssociations");
    return pairEachDependent("NEXA_SCSILocalDeviceSMARTData", devices, readings, &getDevice);
}

std::list<CmpiInstance> NEXA_SCSILocalDeviceSMARTData::makeAssociations(const std::list<CmpiObjectPath>& devices,
                                                                        const std::list<CmpiObjectPath>& readings) {
    nexa::log(LOG_DEBUG, "NEXA_SCSILocalDeviceSMARTData::makeAssociations");
    return pairEachStatistic("NEXA_SCSILocalDeviceSMARTData", "NEXA_SCSILocalDeviceSMARTData::getDevice",
                             devices, readings);
}

CmpiInstance NEXA_SCSILocalDeviceSMARTData::getDevice(const ElementsByDeviceID& devices,
                                                      const CmpiInstance& statistic) {
    return matchStatistic(devices, statistic, "NEXA_SCSILocalDeviceSMARTData::getDevice");
}
