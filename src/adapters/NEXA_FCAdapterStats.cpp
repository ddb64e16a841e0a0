/*
 * Serves the counters of Fibre Channel adapters over the same adapter list the adapter provider
 * uses, but keyed by "InstanceID". Both keys come from the same trimmed adapter name, so a
 * statistic's InstanceID equals its adapter's DeviceID. Each counter is written as a uint64
 * property, except that a few counters are dropped when they hold the not-available value.
 */
#include "adapters/NEXA_FCAdapterStats.h"

#include <string>
#include <string_view>

#include "adapters/AdapterSource.h"

using kelInt::CmpiContext;
using kelInt::CmpiData;
namespace S = HostCtl::Storage;

NEXA_FCAdapterStats::NEXA_FCAdapterStats(const kelInt::CmpiBroker& broker, const CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), NEXA_KeyedLeaf(broker, ctx) {}

NEXA_FCAdapterStats::~NEXA_FCAdapterStats() = default;

NEXA_InstanceMI::KeyedSource<S::ScsiInterface> NEXA_FCAdapterStats::source() {
    return nexa::adapters::adapterSource<KeyedSource<Object>>(cimClass, "InstanceID",
                                                              nexa::adapters::Transport::fibreChannel);
}

namespace {

// Counters a Fibre Channel port may not keep; all ones then stands for
// "not available" and the property is left out.
bool mayBeUnavailable(std::string_view name) {
    // Only these six names get the sentinel test, and any other counter is written even when it
    // equals counterNotAvailable. For example, LipCount at the sentinel is left out, while another
    // counter with that same value is kept.
    return name == "LipCount" || name == "ErrorFrames" || name == "DumpedFrames" || name == "InputRequests" ||
           name == "OutputRequests" || name == "ControlRequests";
}

}  // namespace

void NEXA_FCAdapterStats::populateObjectSpecificProperties(const void* object, const CmpiContext&,
                                                           kelInt::CmpiInstance& instance) {
    guarded("populateObjectSpecificProperties()", [&] {
        const auto& adapter = dynamic_cast<const S::FibreChannelInterface&>(nexa::adapters::adapterOf(object));
        // The stats are copied once, so every property comes from a single read of the port.
        const S::FcPortStats stats = adapter.GetFcPortStats();
        for (const auto& field : S::fcPortStatsFields) {
            // Each table entry carries a pointer to a member, which selects its counter from the
            // snapshot.
            const uint64_t value = stats.*(field.member);
            if (value == S::counterNotAvailable && mayBeUnavailable(field.name)) continue;
            // setProperty takes a C string, so the name is first copied into a std::string. Brace
            // initialisation would reject any narrowing into CMPIUint64.
            instance.setProperty(std::string(field.name).c_str(), CmpiData(CMPIUint64{value}));
        }
    });
}
