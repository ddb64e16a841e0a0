// The path providers at the scale paths reach on real hosts (a LUN count
// times several paths): enumeration, where every path is admitted by its
// adapter, and get-instance by path key and by device name, which must not
// grow with the host. Run: build/bench/bin/nexa_path_bench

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
std::string runtimeName(int lun, int p) {
    return std::string(p % 2 == 0 ? "hyhba1" : "hyhba2") + ":C0:T" + std::to_string(p) + ":L" + std::to_string(lun);
}

// `paths` paths, four per SAN LUN, over two FC adapters.
nexa::model::HostModel hostWith(int paths) {
    nexa::sim::HostBuilder b;
    b.hostName("bench.lab.local");
    b.fcAdapter("hyhba1").uid("fc.2000000000000001:1000000000000001").driver("qlnativefc", "4.1.9.0");
    b.fcAdapter("hyhba2").uid("fc.2000000000000002:1000000000000002").driver("qlnativefc", "4.1.9.0");
    for (int i = 0; i < paths / pathsPerLun; ++i) {
        b.lun(lunName(i)).displayName("NETAPP Fibre Channel Disk").vendor("NETAPP  ");
        for (int p = 0; p < pathsPerLun; ++p) {
            b.path(runtimeName(i, p), p % 2 == 0 ? "hyhba1" : "hyhba2", lunName(i));
        }
    }
    return b.build();
}

struct Loaded {
    explicit Loaded(int paths) : host(hostWith(paths)), broker(nb::Schema::builtIn()) {
        setlogmask(LOG_UPTO(LOG_INFO));
        broker.loadProviderLibrary(std::string(NEXA_LIBRARY_DIR) + "/libnexa_providers.so");
    }
    nexa::registry::ScopedHost host;
    nb::Broker broker;
};

void enumerate(benchmark::State& state, const char* className) {
    const int paths = static_cast<int>(state.range(0));
    Loaded loaded(paths);
    const nb::ObjectPath ref = nb::ObjectPath::parse(className);
    for (auto _ : state) {
        const nb::Result result = loaded.broker.enumerateInstances(ref);
        if (!result.ok() || result.instances.size() != static_cast<std::size_t>(paths))
            state.SkipWithError("enumeration failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * paths);
}

// The last LUN's paths by one of their keys: its last path's key, or the
// device name, which answers all four.
void getLast(benchmark::State& state, bool byDeviceName) {
    const int paths = static_cast<int>(state.range(0));
    Loaded loaded(paths);
    const int last = paths / pathsPerLun - 1;
    const std::string key = byDeviceName ? lunName(last) : lunName(last) + "-" + runtimeName(last, pathsPerLun - 1);
    const nb::ObjectPath path = nb::ObjectPath::parse(
        "NEXA_SCSIPath.CreationClassName=\"NEXA_SCSIPath\",SystemCreationClassName=\"NEXA_HostComputerSystem\","
        "SystemName=\"bench.lab.local\",DeviceID=\"" +
        key + "\"");
    const std::size_t expected = byDeviceName ? pathsPerLun : 1;
    for (auto _ : state) {
        const nb::Result result = loaded.broker.getInstance(path);
        if (!result.ok() || result.instances.size() != expected) state.SkipWithError("get-instance failed");
        benchmark::DoNotOptimize(result);
    }
}

void BM_EnumerateScsiPaths(benchmark::State& state) { enumerate(state, "NEXA_SCSIPath"); }
void BM_EnumerateScsiPathStats(benchmark::State& state) { enumerate(state, "NEXA_SCSIPathStats"); }
void BM_GetScsiPathByPathKey(benchmark::State& state) { getLast(state, false); }
void BM_GetScsiPathsByDeviceName(benchmark::State& state) { getLast(state, true); }

BENCHMARK(BM_EnumerateScsiPaths)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnumerateScsiPathStats)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetScsiPathByPathKey)->Arg(256)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetScsiPathsByDeviceName)->Arg(256)->Arg(4096)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
