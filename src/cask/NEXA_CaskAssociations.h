#pragma once
// The six virtual-volume associations: each object to its statistics, a
// container to its volumes and to its protocol endpoints, and a protocol
// endpoint to the volumes bound through it.

#include <string>
#include <vector>

#include "cask/NEXA_CaskAssociation.h"
#include "cask/NEXA_CaskContainer.h"
#include "cask/NEXA_CaskDevice.h"
#include "cask/NEXA_CaskProtocolEndpoint.h"
#include "cask/NEXA_CaskStats.h"

// What the three statistics associations share: an object ("ManagedElement")
// names its one statistics instance ("Stats") by its own "DeviceID".
class NEXA_CaskStatisticalData {
public:
    static constexpr const char* antecedentKey = "ManagedElement";
    static constexpr const char* dependentKey = "Stats";
    template <class Record>
    static std::vector<nexa::cask::Id> dependentIds(const nexa::cask::Id& id, const Record&) {
        return {id};
    }
};

class NEXA_CaskStatsForContainer : public NEXA_CaskAssociation<NEXA_CaskStatsForContainer>,
                                   public NEXA_CaskStatisticalData {
public:
    static constexpr const char* assocName = "NEXA_CaskStatsForContainer";
    using Antecedent = NEXA_CaskContainer;
    using Dependent = NEXA_CaskContainerStats;

    NEXA_CaskStatsForContainer(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), NEXA_CaskAssociation(broker, ctx) {}
};

class NEXA_CaskStatsForProtocolEndpoint : public NEXA_CaskAssociation<NEXA_CaskStatsForProtocolEndpoint>,
                                          public NEXA_CaskStatisticalData {
public:
    static constexpr const char* assocName = "NEXA_CaskStatsForProtocolEndpoint";
    using Antecedent = NEXA_CaskProtocolEndpoint;
    using Dependent = NEXA_CaskProtocolEndpointStats;

    NEXA_CaskStatsForProtocolEndpoint(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), NEXA_CaskAssociation(broker, ctx) {}
};

class NEXA_CaskStatsForDevice : public NEXA_CaskAssociation<NEXA_CaskStatsForDevice>, public NEXA_CaskStatisticalData {
public:
    static constexpr const char* assocName = "NEXA_CaskStatsForDevice";
    using Antecedent = NEXA_CaskDevice;
    using Dependent = NEXA_CaskDeviceStats;

    NEXA_CaskStatsForDevice(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), NEXA_CaskAssociation(broker, ctx) {}
};

// A container ("GroupComponent") to the volumes it holds ("PartComponent").
class NEXA_CaskDevicesOnContainer : public NEXA_CaskAssociation<NEXA_CaskDevicesOnContainer> {
public:
    static constexpr const char* assocName = "NEXA_CaskDevicesOnContainer";
    using Antecedent = NEXA_CaskContainer;
    static constexpr const char* antecedentKey = "GroupComponent";
    using Dependent = NEXA_CaskDevice;
    static constexpr const char* dependentKey = "PartComponent";
    static constexpr auto dependentIds = &NEXA_CaskContainer::volumeIds;  // what its "Casks" lists

    NEXA_CaskDevicesOnContainer(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), NEXA_CaskAssociation(broker, ctx) {}
};

// A protocol endpoint to the volumes bound through it.
class NEXA_CaskDevicesOnProtocolEndpoint : public NEXA_CaskAssociation<NEXA_CaskDevicesOnProtocolEndpoint> {
public:
    static constexpr const char* assocName = "NEXA_CaskDevicesOnProtocolEndpoint";
    using Antecedent = NEXA_CaskProtocolEndpoint;
    static constexpr const char* antecedentKey = "GroupComponent";
    using Dependent = NEXA_CaskDevice;
    static constexpr const char* dependentKey = "PartComponent";
    static constexpr auto dependentIds = &NEXA_CaskProtocolEndpoint::volumeIds;  // what its "Devices" lists

    NEXA_CaskDevicesOnProtocolEndpoint(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), NEXA_CaskAssociation(broker, ctx) {}
};

// A container to the protocol endpoints that serve it.
class NEXA_CaskProtocolEndpointsOfContainer : public NEXA_CaskAssociation<NEXA_CaskProtocolEndpointsOfContainer> {
public:
    static constexpr const char* assocName = "NEXA_CaskProtocolEndpointsOfContainer";
    using Antecedent = NEXA_CaskContainer;
    static constexpr const char* antecedentKey = "GroupComponent";
    using Dependent = NEXA_CaskProtocolEndpoint;
    static constexpr const char* dependentKey = "PartComponent";
    static constexpr auto dependentIds = &NEXA_CaskContainer::endpointIds;  // what its "PEs" lists

    NEXA_CaskProtocolEndpointsOfContainer(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), NEXA_CaskAssociation(broker, ctx) {}
};
