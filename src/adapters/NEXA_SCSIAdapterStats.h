#pragma once
// Common base of the adapter statistics providers: the request time and the
// adapter's SCSI command counters. The leaves add their port's counters in
// populateObjectSpecificProperties.

#include "framework/NEXA_InstanceMI.h"

class NEXA_SCSIAdapterStats : public NEXA_InstanceMI {
public:
    NEXA_SCSIAdapterStats(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~NEXA_SCSIAdapterStats() override;

    void populateObjectProperties(const void* object, const kelInt::CmpiContext& ctx,
                                  kelInt::CmpiInstance& instance) override;
    virtual void populateObjectSpecificProperties(const void* object, const kelInt::CmpiContext& ctx,
                                                  kelInt::CmpiInstance& instance) = 0;

    // "InstanceID" (the adapter's name) then "AdapterUid"; both leaves key
    // their instances the same way.
    void populateObjectSpecificKeys(const void* object, const kelInt::CmpiContext& ctx,
                                    kelInt::CmpiObjectPath& path) override;
};
