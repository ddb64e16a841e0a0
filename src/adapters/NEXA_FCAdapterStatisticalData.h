/*
 * Declares the Fibre Channel association provider. It overrides both makeAssociations overloads of
 * NEXA_AssociationMI, one taking instances and one taking object paths, each with adapters before
 * statistics. It also declares a static matcher that the instance overload passes to the base as a
 * plain function pointer.
 */
#pragma once
// Ties each Fibre Channel adapter ("ManagedElement") to its statistics ("Stats").

#include "framework/NEXA_AssociationMI.h"

class NEXA_FCAdapterStatisticalData : public NEXA_AssociationMI {
public:
    NEXA_FCAdapterStatisticalData(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~NEXA_FCAdapterStatisticalData() override;

    std::list<kelInt::CmpiInstance> makeAssociations(const std::list<kelInt::CmpiInstance>& adapters,
                                                     const std::list<kelInt::CmpiInstance>& statistics) override;
    std::list<kelInt::CmpiInstance> makeAssociations(const std::list<kelInt::CmpiObjectPath>& adapters,
                                                     const std::list<kelInt::CmpiObjectPath>& statistics) override;
    // The adapter whose "DeviceID" is the statistic's "InstanceID".
    static kelInt::CmpiInstance getAdapterDevice(const ElementsByDeviceID& adapters,
                                                 const kelInt::CmpiInstance& statistic);
};
