/*
 * Describes containers to the instance template through static constants: the node that lists
 * their ids, the node that holds one record, its size, how to decode it, and the fill step. Two
 * more nodes hold each container's endpoint and volume lists.
 */
#pragma once
// Storage containers of the host's virtual-volume stack as "NEXA_CaskContainer" instances.

#include <string>
#include <vector>

#include "cask/NEXA_CaskInstance.h"

class NEXA_CaskContainer : public NEXA_CaskInstance<NEXA_CaskContainer> {
public:
    static constexpr const char* className = "NEXA_CaskContainer";
    static constexpr const char* idKey = "DeviceID";
    static constexpr uint32_t listNode = 5023;
    static constexpr uint32_t infoNode = 5024;
    // readRecord's buffer is sized to this before the info node is read into it.
    static constexpr std::size_t recordSize = nexa::cask::ContainerRecord::size;
    // Lists kept under the container's id.
    static constexpr uint32_t endpointsNode = 5027;
    // Both list nodes are read under the container's own id, unlike the endpoint's lists, which
    // are read under the name its record holds.
    static constexpr uint32_t volumesNode = 5026;

    NEXA_CaskContainer(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), NEXA_CaskInstance(broker, ctx) {}

    using Record = nexa::cask::ContainerRecord;
    static constexpr auto decode = &nexa::cask::decodeContainer;
    // The ids its "PEs" and its "Casks" list.
    static std::vector<nexa::cask::Id> endpointIds(const nexa::cask::Id& id, const Record& record);
    static std::vector<nexa::cask::Id> volumeIds(const nexa::cask::Id& id, const Record& record);

    static kelInt::CmpiStatus populateInstance(kelInt::CmpiInstance& instance, const nexa::cask::Id& id,
                                               nexa::cask::Bytes record);
};
