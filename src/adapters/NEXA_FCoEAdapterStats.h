#pragma once
// Counters of the host's FCoE adapters as "NEXA_FCoEAdapterStats" instances.

#include "adapters/NEXA_SCSIAdapterStats.h"

class NEXA_FCoEAdapterStats : public NEXA_SCSIAdapterStats {
public:
    NEXA_FCoEAdapterStats(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~NEXA_FCoEAdapterStats() override;

    std::list<kelInt::CmpiInstance> getInstances(const kelInt::CmpiContext& ctx, const kelInt::CmpiString& nameSpace,
                                                 const char** properties,
                                                 const kelInt::CmpiObjectPath* filter) override;
    std::list<kelInt::CmpiInstance> getInstances(const kelInt::CmpiContext& ctx, const kelInt::CmpiString& nameSpace,
                                                 const std::string& key) override;
    void populateObjectSpecificProperties(const void* object, const kelInt::CmpiContext& ctx,
                                          kelInt::CmpiInstance& instance) override;

private:
    static KeyedSource<HostCtl::Storage::ScsiInterface> source();
};
