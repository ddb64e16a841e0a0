#pragma once
// The host's SCSI paths through Fibre Channel and FCoE adapters as
// "NEXA_SCSIPath" instances, keyed by the path key.

#include "paths/NEXA_PathLeaf.h"

class NEXA_SCSIPath : public NEXA_PathLeaf<NEXA_SCSIPath> {
public:
    static constexpr const char* cimClass = "NEXA_SCSIPath";
    static constexpr const char* ownKey = "DeviceID";
    static constexpr bool tracesRuntimeName = false;

    NEXA_SCSIPath(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~NEXA_SCSIPath() override;

    // "DeviceID", the path key. Unguarded: a path without a key is no
    // instance, and the producer says so.
    void populateObjectSpecificKeys(const void* object, const kelInt::CmpiContext& ctx,
                                    kelInt::CmpiObjectPath& path) override;
    void populateObjectProperties(const void* object, const kelInt::CmpiContext& ctx,
                                  kelInt::CmpiInstance& instance) override;
};
