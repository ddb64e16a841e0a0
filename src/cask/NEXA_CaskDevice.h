/*
 * Describes volumes to the instance template: the list and info nodes, the record size and
 * decoder, plus the node of each volume's bind record, which the fill step reads on its own.
 */
#pragma once
// Virtual volumes as "NEXA_CaskDevice" instances, with how each is bound.

#include "cask/NEXA_CaskInstance.h"

class NEXA_CaskDevice : public NEXA_CaskInstance<NEXA_CaskDevice> {
public:
    static constexpr const char* className = "NEXA_CaskDevice";
    static constexpr const char* idKey = "DeviceID";
    static constexpr uint32_t listNode = 5005;
    static constexpr uint32_t infoNode = 5012;
    // An info record shorter than this fails to decode, and the volume is skipped with a warning.
    static constexpr std::size_t recordSize = nexa::cask::VolumeRecord::size;
    // The bind record, kept under the volume's id.
    static constexpr uint32_t bindNode = 5014;

    NEXA_CaskDevice(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), NEXA_CaskInstance(broker, ctx) {}

    using Record = nexa::cask::VolumeRecord;
    static constexpr auto decode = &nexa::cask::decodeVolume;

    static kelInt::CmpiStatus populateInstance(kelInt::CmpiInstance& instance, const nexa::cask::Id& id,
                                               nexa::cask::Bytes record);
};
