#pragma once
// Statistics of the storage containers, protocol endpoints and virtual
// volumes. Each kind's statistics share its list node, so there is one
// statistics instance per object, whose "InstanceID" is the object's
// "DeviceID".

#include "cask/NEXA_CaskContainer.h"
#include "cask/NEXA_CaskDevice.h"
#include "cask/NEXA_CaskInstance.h"
#include "cask/NEXA_CaskProtocolEndpoint.h"

// What the three statistics classes share: their id key and their fill step.
class NEXA_CaskStats {
public:
    static constexpr const char* idKey = "InstanceID";
    static constexpr std::size_t recordSize = nexa::cask::StatsRecord::size;
    using Record = nexa::cask::StatsRecord;
    static constexpr auto decode = &nexa::cask::decodeStats;

    // The fifteen counters, as the kernel gives them.
    static kelInt::CmpiStatus populateInstance(kelInt::CmpiInstance& instance, const nexa::cask::Id& id,
                                               nexa::cask::Bytes record);
};

class NEXA_CaskContainerStats : public NEXA_CaskInstance<NEXA_CaskContainerStats>, public NEXA_CaskStats {
public:
    static constexpr const char* className = "NEXA_CaskContainerStats";
    static constexpr uint32_t listNode = NEXA_CaskContainer::listNode;
    static constexpr uint32_t infoNode = 5025;

    NEXA_CaskContainerStats(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), NEXA_CaskInstance(broker, ctx) {}
};

class NEXA_CaskProtocolEndpointStats : public NEXA_CaskInstance<NEXA_CaskProtocolEndpointStats>,
                                       public NEXA_CaskStats {
public:
    static constexpr const char* className = "NEXA_CaskProtocolEndpointStats";
    static constexpr uint32_t listNode = NEXA_CaskProtocolEndpoint::listNode;
    static constexpr uint32_t infoNode = 5018;

    NEXA_CaskProtocolEndpointStats(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), NEXA_CaskInstance(broker, ctx) {}
};

class NEXA_CaskDeviceStats : public NEXA_CaskInstance<NEXA_CaskDeviceStats>, public NEXA_CaskStats {
public:
    static constexpr const char* className = "NEXA_CaskDeviceStats";
    static constexpr uint32_t listNode = NEXA_CaskDevice::listNode;
    static constexpr uint32_t infoNode = 5013;

    NEXA_CaskDeviceStats(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), NEXA_CaskInstance(broker, ctx) {}
};
