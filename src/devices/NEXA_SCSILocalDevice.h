#pragma once
// The host's local disks as "NEXA_SCSILocalDevice" instances: the device
// class with the local admission test, its log texts unchanged.

#include "devices/NEXA_SCSIDevice.h"

class NEXA_SCSILocalDevice : public NEXA_KeyedLeaf<NEXA_SCSILocalDevice, NEXA_SCSIDevice> {
public:
    static constexpr const char* cimClass = "NEXA_SCSILocalDevice";

    NEXA_SCSILocalDevice(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~NEXA_SCSILocalDevice() override;

    bool IsLunSupported(HostCtl::Storage::Lun* lun) override;
    // The device source, listing only the LUNs that may be local.
    KeyedSource<Object> source();
};
