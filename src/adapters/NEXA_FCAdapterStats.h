/*
 * Declares the Fibre Channel counters provider, built on the shared SCSI adapter statistics base
 * with the same keyed-leaf pattern as the adapter provider.
 */
#pragma once
// Counters of the host's Fibre Channel adapters as "NEXA_FCAdapterStats" instances.

#include "adapters/NEXA_SCSIAdapterStats.h"
#include "framework/NEXA_KeyedLeaf.h"

class NEXA_FCAdapterStats : public NEXA_KeyedLeaf<NEXA_FCAdapterStats, NEXA_SCSIAdapterStats> {
public:
    using Object = HostCtl::Storage::ScsiInterface;
    static constexpr const char* cimClass = "NEXA_FCAdapterStats";
    static KeyedSource<Object> source();

    NEXA_FCAdapterStats(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~NEXA_FCAdapterStats() override;

    void populateObjectSpecificProperties(const void* object, const kelInt::CmpiContext& ctx,
                                          kelInt::CmpiInstance& instance) override;
};
