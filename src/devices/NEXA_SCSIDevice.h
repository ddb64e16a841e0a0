#pragma once
// The host's LUNs reached through Fibre Channel or FCoE adapters as
// "NEXA_SCSIDevice" instances. The local-device class is this class with
// another admission test.

#include "framework/NEXA_KeyedLeaf.h"

class NEXA_SCSIDevice : public NEXA_KeyedLeaf<NEXA_SCSIDevice, NEXA_InstanceMI> {
public:
    using Object = HostCtl::Storage::Lun;
    static constexpr const char* cimClass = "NEXA_SCSIDevice";
    // The subclass keeps these log texts, so they name this class.
    KeyedSource<Object> source();

    NEXA_SCSIDevice(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~NEXA_SCSIDevice() override;

    // "DeviceID", "InstanceID" and "Name"; a failure leaves the keys after it unset.
    void populateObjectSpecificKeys(const void* object, const kelInt::CmpiContext& ctx,
                                    kelInt::CmpiObjectPath& path) override;
    void populateObjectProperties(const void* object, const kelInt::CmpiContext& ctx,
                                  kelInt::CmpiInstance& instance) override;

    // Which LUNs an enumeration lists; a lookup by key takes any LUN.
    virtual bool IsLunSupported(HostCtl::Storage::Lun* lun);
};
