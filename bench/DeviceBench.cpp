// The LUN providers: enumeration, where every LUN passes an admission test
// that asks for its paths and the first path's adapter, and get-instance by
// key, which for a host that pads its LUN names falls back to going through
// every LUN. Run: build/bench/bin/nexa_device_bench

#include <benchmark/benchmark.h>
#include <syslog.h>

#include <string>

#include "broker/Broker.h"
#include "platform/registry/Registry.h"
#include "platform/sim/HostBuilder.h"

namespace {

namespace nb = nexa::broker;

constexpr int pathsPerLun = 4;

std::string lunName(int i) { return "naa.600a0980383000" + std::to_string(100000 + i); }

// `luns` SAN LUNs with four paths each over two FC adapters; `pad` blanks
// after every LUN name, as some hosts report them.
nexa::model::HostModel hostWith(int luns, const std::string& pad) {
    nexa::sim::HostBuilder b;
    b.hostName("bench.lab.local");
    b.fcAdapter("hyhba1").uid("fc.2000000000000001:1000000000000001").driver("qlnativefc", "4.1.9.0");
    b.fcAdapter("hyhba2").uid("fc.2000000000000002:1000000000000002").driver("qlnativefc", "4.1.9.0");
    for (int i = 0; i < luns; ++i) {
        const std::string name = lunName(i) + pad;
        b.lun(name).displayName("NETAPP Fibre Channel Disk").vendor("NETAPP  ").uids({name, "hyl." + name});
        for (int p = 0; p < pathsPerLun; ++p) {
            const std::string adapter = p % 2 == 0 ? "hyhba1" : "hyhba2";
            b.path(adapter + ":C0:T" + std::to_string(p) + ":L" + std::to_string(i), adapter, name);
        }
    }
    return b.build();
}

struct Loaded {
    Loaded(int luns, const std::string& pad) : host(hostWith(luns, pad)), broker(nb::Schema::builtIn()) {
        setlogmask(LOG_UPTO(LOG_INFO));
        broker.loadProviderLibrary(std::string(NEXA_LIBRARY_DIR) + "/libnexa_providers.so");
    }
    nexa::registry::ScopedHost host;
    nb::Broker broker;
};

void enumerate(benchmark::State& state, const char* className) {
    Loaded loaded(static_cast<int>(state.range(0)), "");
    const nb::ObjectPath ref = nb::ObjectPath::parse(className);
    for (auto _ : state) {
        const nb::Result result = loaded.broker.enumerateInstances(ref);
        if (!result.ok() || result.instances.size() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("enumeration failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The last LUN of the host by its key, the host's names padded or not.
void getLast(benchmark::State& state, const std::string& pad) {
    const int luns = static_cast<int>(state.range(0));
    Loaded loaded(luns, pad);
    const nb::ObjectPath path = nb::ObjectPath::parse(
        "NEXA_SCSIDevice.CreationClassName=\"NEXA_SCSIDevice\",SystemCreationClassName=\"NEXA_HostComputerSystem\","
        "SystemName=\"bench.lab.local\",DeviceID=\"" +
        lunName(luns - 1) + "\"");
    for (auto _ : state) {
        const nb::Result result = loaded.broker.getInstance(path);
        if (!result.ok() || result.instances.size() != 1) state.SkipWithError("get-instance failed");
        benchmark::DoNotOptimize(result);
    }
}

void BM_EnumerateScsiDevices(benchmark::State& state) { enumerate(state, "NEXA_SCSIDevice"); }
void BM_EnumerateScsiDeviceStats(benchmark::State& state) { enumerate(state, "NEXA_SCSIDeviceStats"); }
void BM_GetScsiDeviceByExactName(benchmark::State& state) { getLast(state, ""); }
void BM_GetScsiDeviceOfPaddedName(benchmark::State& state) { getLast(state, "  "); }

BENCHMARK(BM_EnumerateScsiDevices)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnumerateScsiDeviceStats)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetScsiDeviceByExactName)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetScsiDeviceOfPaddedName)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
