/*
 * Builds the FCoE adapter statistics provider, whose instances are FCoE-transport adapters keyed
 * by "InstanceID". The inherited statistics base writes the common SCSI counters and then calls
 * this class's hook, which adds the FCoE port counters read from the same adapter object.
 */
#include "adapters/NEXA_FCoEAdapterStats.h"

#include <string>

#include "adapters/AdapterSource.h"

using kelInt::CmpiContext;
using kelInt::CmpiData;
namespace S = HostCtl::Storage;

NEXA_FCoEAdapterStats::NEXA_FCoEAdapterStats(const kelInt::CmpiBroker& broker, const CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), NEXA_KeyedLeaf(broker, ctx) {}

NEXA_FCoEAdapterStats::~NEXA_FCoEAdapterStats() = default;

NEXA_InstanceMI::KeyedSource<S::ScsiInterface> NEXA_FCoEAdapterStats::source() {
    // The objects behind the instances are the adapters of the FCoE transport, keyed by
    // "InstanceID" under this class name.
    return nexa::adapters::adapterSource<KeyedSource<Object>>(cimClass, "InstanceID",
                                                              nexa::adapters::Transport::fcoe);
}

void NEXA_FCoEAdapterStats::populateObjectSpecificProperties(const void* object, const CmpiContext&,
                                                             kelInt::CmpiInstance& instance) {
    guarded("populateObjectSpecificProperties()", [&] {
        const auto& adapter =
            dynamic_cast<const S::FibreChannelOverEthernetInterface&>(nexa::adapters::adapterOf(object));
        const S::FcoePortStats stats = adapter.GetFcoePortStats();
        // Each table entry pairs a property name with a pointer to a member of FcoePortStats.
        // stats.*(field.member) reads that counter and writes it as a 64-bit property, so a
        // counter added to the table needs no code here.
        for (const auto& field : S::fcoePortStatsFields) {
            instance.setProperty(std::string(field.name).c_str(), CmpiData(CMPIUint64{stats.*(field.member)}));
        }
    });
}
