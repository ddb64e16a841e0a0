#pragma once
// Protocol endpoints, through which virtual volumes are reached, as
// "NEXA_CaskProtocolEndpoint" instances.

#include <string>
#include <vector>

#include "cask/NEXA_CaskInstance.h"

class NEXA_CaskProtocolEndpoint : public NEXA_CaskInstance<NEXA_CaskProtocolEndpoint> {
public:
    static constexpr const char* className = "NEXA_CaskProtocolEndpoint";
    static constexpr const char* idKey = "DeviceID";
    static constexpr uint32_t listNode = 5016;
    static constexpr uint32_t infoNode = 5017;
    static constexpr std::size_t recordSize = nexa::cask::EndpointRecord::size;
    // Lists kept under the name the endpoint's record holds, not its id.
    static constexpr uint32_t containersNode = 5021;
    static constexpr uint32_t volumesNode = 5020;

    NEXA_CaskProtocolEndpoint(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), NEXA_CaskInstance(broker, ctx) {}

    using Record = nexa::cask::EndpointRecord;
    static constexpr auto decode = &nexa::cask::decodeEndpoint;
    // The ids its "Containers" and its "Devices" list.
    static std::vector<nexa::cask::Id> containerIds(const nexa::cask::Id& id, const Record& record);
    static std::vector<nexa::cask::Id> volumeIds(const nexa::cask::Id& id, const Record& record);

    static kelInt::CmpiStatus populateInstance(kelInt::CmpiInstance& instance, const nexa::cask::Id& id,
                                               nexa::cask::Bytes record);
};
