#pragma once
// SMART readings of the local drives that deliver them, as
// "NEXA_SCSILocalDeviceSMART" instances: the device statistics class with
// another admission test and other properties.

#include "devices/NEXA_SCSIDeviceStats.h"

class NEXA_SCSILocalDeviceSMART : public NEXA_KeyedLeaf<NEXA_SCSILocalDeviceSMART, NEXA_SCSIDeviceStats> {
public:
    static constexpr const char* cimClass = "NEXA_SCSILocalDeviceSMART";

    NEXA_SCSILocalDeviceSMART(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~NEXA_SCSILocalDeviceSMART() override;

    // The time properties, then "<Parameter>.Value", ".Threshold" and
    // ".Worst" of every reading the drive marks valid.
    void populateObjectProperties(const void* object, const kelInt::CmpiContext& ctx,
                                  kelInt::CmpiInstance& instance) override;

    // Local drives whose SMART record can be read now.
    bool IsLunSupported(HostCtl::Storage::Lun* lun) override;
    // The statistics source, listing only the LUNs that may be local.
    KeyedSource<Object> source();

private:
    // The broker does not change while the provider lives: asked once.
    const bool brokerDropsReadings_;
};
