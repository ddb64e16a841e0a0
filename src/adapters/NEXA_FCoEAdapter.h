#pragma once
// The host's FCoE adapters as "NEXA_FCoEAdapter" instances: the Fibre
// Channel port attributes plus the Ethernet side that carries them.

#include "adapters/NEXA_SCSIAdapter.h"
#include "framework/NEXA_KeyedLeaf.h"

class NEXA_FCoEAdapter : public NEXA_KeyedLeaf<NEXA_FCoEAdapter, NEXA_SCSIAdapter> {
public:
    using Object = HostCtl::Storage::ScsiInterface;
    static constexpr const char* cimClass = "NEXA_FCoEAdapter";
    static KeyedSource<Object> source();

    NEXA_FCoEAdapter(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~NEXA_FCoEAdapter() override;

    void populateObjectSpecificProperties(const void* object, const kelInt::CmpiContext& ctx,
                                          kelInt::CmpiInstance& instance) override;
};
