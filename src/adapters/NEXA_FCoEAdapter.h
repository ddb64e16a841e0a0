#pragma once
// The host's FCoE adapters as "NEXA_FCoEAdapter" instances: the Fibre
// Channel port attributes plus the Ethernet side that carries them.

#include "adapters/NEXA_SCSIAdapter.h"

class NEXA_FCoEAdapter : public NEXA_SCSIAdapter {
public:
    NEXA_FCoEAdapter(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~NEXA_FCoEAdapter() override;

    std::list<kelInt::CmpiInstance> getInstances(const kelInt::CmpiContext& ctx, const kelInt::CmpiString& nameSpace,
                                                 const char** properties,
                                                 const kelInt::CmpiObjectPath* filter) override;
    std::list<kelInt::CmpiInstance> getInstances(const kelInt::CmpiContext& ctx, const kelInt::CmpiString& nameSpace,
                                                 const std::string& key) override;
    void populateObjectSpecificKeys(const void* object, const kelInt::CmpiContext& ctx,
                                    kelInt::CmpiObjectPath& path) override;
    void populateObjectSpecificProperties(const void* object, const kelInt::CmpiContext& ctx,
                                          kelInt::CmpiInstance& instance) override;

private:
    static KeyedSource<HostCtl::Storage::ScsiInterface> source();
};
