#pragma once
// The host's Fibre Channel adapters as "NEXA_FCAdapter" instances.

#include "adapters/NEXA_SCSIAdapter.h"

class NEXA_FCAdapter : public NEXA_SCSIAdapter {
public:
    NEXA_FCAdapter(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~NEXA_FCAdapter() override;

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
