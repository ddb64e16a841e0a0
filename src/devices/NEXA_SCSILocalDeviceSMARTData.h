#pragma once
// Ties each local device ("ManagedElement") to its SMART readings ("Stats").

#include "framework/NEXA_AssociationMI.h"

class NEXA_SCSILocalDeviceSMARTData : public NEXA_AssociationMI {
public:
    NEXA_SCSILocalDeviceSMARTData(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~NEXA_SCSILocalDeviceSMARTData() override;

    std::list<kelInt::CmpiInstance> makeAssociations(const std::list<kelInt::CmpiInstance>& devices,
                                                     const std::list<kelInt::CmpiInstance>& readings) override;
    std::list<kelInt::CmpiInstance> makeAssociations(const std::list<kelInt::CmpiObjectPath>& devices,
                                                     const std::list<kelInt::CmpiObjectPath>& readings) override;
    // The device whose "DeviceID" is the readings' "InstanceID".
    static kelInt::CmpiInstance getDevice(const ElementsByDeviceID& devices,
                                          const kelInt::CmpiInstance& statistic);
};
