/*
 * Fills any of the three statistics classes from one decoded counter record.
 */
#include "cask/NEXA_CaskStats.h"

using kelInt::CmpiData;
namespace cask = nexa::cask;

kelInt::CmpiStatus NEXA_CaskStats::populateInstance(kelInt::CmpiInstance& instance, const nexa::cask::Id& id,
                                                    cask::Bytes bytes) {
    const auto record = decode(bytes);
    if (!record) return cask::refuseShortRecord(instance, id, bytes, recordSize);
    // Counter slot i goes to the property named by statsCounters entry i.
    for (std::size_t i = 0; i < cask::statsCounters.size(); ++i)
        instance.setProperty(cask::statsCounters[i].property, CmpiData(CMPIUint64{record->counters[i]}));
    return kelInt::CmpiStatus(CMPI_RC_OK);
}
