#pragma once
// I/O counters of the paths that "NEXA_SCSIPath" lists, as
// "NEXA_SCSIPathStats" instances whose "InstanceID" is the path's "DeviceID".

#include "paths/NEXA_PathLeaf.h"

class NEXA_SCSIPathStats : public NEXA_PathLeaf<NEXA_SCSIPathStats> {
public:
    static constexpr const char* cimClass = "NEXA_SCSIPathStats";
    static constexpr const char* ownKey = "InstanceID";
    static constexpr bool tracesRuntimeName = true;

    NEXA_SCSIPathStats(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~NEXA_SCSIPathStats() override;

    // "InstanceID", the path key; unguarded, as for the path class.
    void populateObjectSpecificKeys(const void* object, const kelInt::CmpiContext& ctx,
                                    kelInt::CmpiObjectPath& path) override;
    void populateObjectProperties(const void* object, const kelInt::CmpiContext& ctx,
                                  kelInt::CmpiInstance& instance) override;
};
