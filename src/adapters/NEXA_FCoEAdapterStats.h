/*
 * Declares a keyed leaf of NEXA_SCSIAdapterStats over ScsiInterface objects. source() supplies the
 * adapters, and the override adds the FCoE port counters after the base class has set the common
 * ones.
 */
#pragma once
// Counters of the host's FCoE adapters as "NEXA_FCoEAdapterStats" instances.

#include "adapters/NEXA_SCSIAdapterStats.h"
#include "framework/NEXA_KeyedLeaf.h"

class NEXA_FCoEAdapterStats : public NEXA_KeyedLeaf<NEXA_FCoEAdapterStats, NEXA_SCSIAdapterStats> {
public:
    using Object = HostCtl::Storage::ScsiInterface;
    static constexpr const char* cimClass = "NEXA_FCoEAdapterStats";
    static KeyedSource<Object> source();

    NEXA_FCoEAdapterStats(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~NEXA_FCoEAdapterStats() override;

    void populateObjectSpecificProperties(const void* object, const kelInt::CmpiContext& ctx,
                                          kelInt::CmpiInstance& instance) override;
};
