/*
 * Associates FCoE adapter instances with their statistics instances, in the same way as the Fibre
 * Channel association. The constructor binds "ManagedElement" to the adapter provider and "Stats"
 * to the counters provider. The instance overload passes getAdapterDevice to pairEachDependent as
 * its matcher. The path overload hands only that matcher's name to pairEachStatistic.
 * getAdapterDevice itself delegates to matchStatistic, labelled with its own name.
 */
#include "adapters/NEXA_FCoEAdapterStatisticalData.h"

#include "adapters/NEXA_FCoEAdapter.h"
#include "adapters/NEXA_FCoEAdapterStats.h"
#include "platform/log/Log.h"

using kelInt::CmpiInstance;
using kelInt::CmpiObjectPath;

NEXA_FCoEAdapterStatisticalData::NEXA_FCoEAdapterStatisticalData(const kelInt::CmpiBroker& broker,
                                                               const kelInt::CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), NEXA_AssociationMI(broker, ctx) {
    nexa::log(LOG_DEBUG, "Loading NEXA_FCoEAdapterStatisticalData");
    // The association class name comes first, followed by the role names of the adapter end and
    // then the statistics end.
    setEnds<NEXA_FCoEAdapter, NEXA_FCoEAdapterStats>("NEXA_FCoEAdapterStatisticalData", "ManagedElement", "Stats", ctx);
}

NEXA_FCoEAdapterStatisticalData::~NEXA_FCoEAdapterStatisticalData() = default;

std::list<CmpiInstance> NEXA_FCoEAdapterStatisticalData::makeAssociations(const std::list<CmpiInstance>& adapters,
                                                                        const std::list<CmpiInstance>& statistics) {
    nexa::log(LOG_DEBUG, "NEXA_FoECAdapterStatisticalData::makeAssociations");
    // pairEachDependent calls getAdapterDevice for each statistic to find the adapter it belongs
    // to.
    return pairEachDependent("NEXA_FCoEAdapterStatisticalData", adapters, statistics, &getAdapterDevice);
}

std::list<CmpiInstance> NEXA_FCoEAdapterStatisticalData::makeAssociations(const std::list<CmpiObjectPath>& adapters,
                                                                          const std::list<CmpiObjectPath>& statistics) {
    nexa::log(LOG_DEBUG, "NEXA_FoECAdapterStatisticalData::makeAssociations");
    // The first label names the association and the second names the matcher, even though the path
    // form calls no matcher function.
    return pairEachStatistic("NEXA_FCoEAdapterStatisticalData", "NEXA_FCoEAdapterStatisticalData::getAdapterDevice",
                             adapters, statistics);
}

CmpiInstance NEXA_FCoEAdapterStatisticalData::getAdapterDevice(const ElementsByDeviceID& adapters,
                                                               const CmpiInstance& statistic) {
    // matchStatistic does the lookup among the adapters, and the label tells this provider's calls
    // apart from the Fibre Channel one's.
    return matchStatistic(adapters, statistic, "NEXA_FCoEAdapterStatisticalData::getAdapterDevice");
}
