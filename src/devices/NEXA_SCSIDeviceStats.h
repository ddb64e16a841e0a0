#pragma once
// I/O counters of the LUNs that "NEXA_SCSIDevice" lists, as
// "NEXA_SCSIDeviceStats" instances. The SMART class keeps its keys and
// producers and replaces its admission test and properties.

#include "framework/NEXA_KeyedLeaf.h"

class NEXA_SCSIDeviceStats : public NEXA_KeyedLeaf<NEXA_SCSIDeviceStats, NEXA_InstanceMI> {
public:
    using Object = HostCtl::Storage::Lun;
    static constexpr const char* cimClass = "NEXA_SCSIDeviceStats";
    // The subclass keeps these log texts, so they name this class.
    KeyedSource<Object> source();

    NEXA_SCSIDeviceStats(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~NEXA_SCSIDeviceStats() override;

    // "InstanceID", the "DeviceID" of the same LUN's device instance.
    void populateObjectSpecificKeys(const void* object, const kelInt::CmpiContext& ctx,
                                    kelInt::CmpiObjectPath& path) override;
    void populateObjectProperties(const void* object, const kelInt::CmpiContext& ctx,
                                  kelInt::CmpiInstance& instance) override;

    // Which LUNs an enumeration lists; a lookup by key takes any LUN.
    virtual bool IsLunSupported(HostCtl::Storage::Lun* lun);
};
