/*
 * Associates Fibre Channel adapter instances with their statistics instances. The constructor
 * binds each role name to its provider class. The two makeAssociations overloads, one over full
 * instances and one over object paths, pass the pairing to shared base helpers. getAdapterDevice
 * is the matcher that the instance form hands over, and it delegates to matchStatistic under its
 * own name as a label.
 */
#include "adapters/NEXA_FCAdapterStatisticalData.h"

#include "adapters/NEXA_FCAdapter.h"
#include "adapters/NEXA_FCAdapterStats.h"
#include "platform/log/Log.h"

using kelInt::CmpiInstance;
using kelInt::CmpiObjectPath;

NEXA_FCAdapterStatisticalData::NEXA_FCAdapterStatisticalData(const kelInt::CmpiBroker& broker,
                                                               const kelInt::CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), NEXA_AssociationMI(broker, ctx) {
    nexa::log(LOG_DEBUG, "Loading NEXA_FCAdapterStatisticalData");
    // Binds the role "ManagedElement" to NEXA_FCAdapter and the role "Stats" to
    // NEXA_FCAdapterStats, under the association class name passed first.
    setEnds<NEXA_FCAdapter, NEXA_FCAdapterStats>("NEXA_FCAdapterStatisticalData", "ManagedElement", "Stats", ctx);
}

NEXA_FCAdapterStatisticalData::~NEXA_FCAdapterStatisticalData() = default;

std::list<CmpiInstance> NEXA_FCAdapterStatisticalData::makeAssociations(const std::list<CmpiInstance>& adapters,
                                                                        const std::list<CmpiInstance>& statistics) {
    nexa::log(LOG_DEBUG, "NEXA_FCAdapterStatisticalData::makeAssociations");
    // The instance form passes getAdapterDevice as a function pointer, so pairEachDependent can
    // call it once per statistic to find its adapter.
    return pairEachDependent("NEXA_FCAdapterStatisticalData", adapters, statistics, &getAdapterDevice);
}

std::list<CmpiInstance> NEXA_FCAdapterStatisticalData::makeAssociations(const std::list<CmpiObjectPath>& adapters,
                                                                        const std::list<CmpiObjectPath>& statistics) {
    nexa::log(LOG_DEBUG, "NEXA_FCAdapterStatisticalData::makeAssociations");
    // The path form gets no matcher function, only the matcher's name as a label, and
    // pairEachStatistic does the pairing itself.
    return pairEachStatistic("NEXA_FCAdapterStatisticalData", "NEXA_FCAdapterStatisticalData::getAdapterDevice",
                             adapters, statistics);
}

CmpiInstance NEXA_FCAdapterStatisticalData::getAdapterDevice(const ElementsByDeviceID& adapters,
                                                             const CmpiInstance& statistic) {
    // The matcher differs from the FCoE provider's only in this label.
    return matchStatistic(adapters, statistic, "NEXA_FCAdapterStatisticalData::getAdapterDevice");
}
