/*
 * Declares the Fibre Channel adapter provider. The static cimClass, Object and source() describe
 * what it serves without needing an instance, and the single override fills the properties only
 * this adapter kind has.
 */
#pragma once
// The host's Fibre Channel adapters as "NEXA_FCAdapter" instances.

#include "adapters/NEXA_SCSIAdapter.h"
#include "framework/NEXA_KeyedLeaf.h"

class NEXA_FCAdapter : public NEXA_KeyedLeaf<NEXA_FCAdapter, NEXA_SCSIAdapter> {
public:
    using Object = HostCtl::Storage::ScsiInterface;
    static constexpr const char* cimClass = "NEXA_FCAdapter";
    static KeyedSource<Object> source();

    NEXA_FCAdapter(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~NEXA_FCAdapter() override;

    void populateObjectSpecificProperties(const void* object, const kelInt::CmpiContext& ctx,
                                          kelInt::CmpiInstance& instance) override;
};
