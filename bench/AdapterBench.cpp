// The adapter providers against the broker's own cost of building the same
// instances. Run: build/bench/bin/nexa_adapter_bench
//
// Debug lines are masked out of syslog, as on a host whose broker logs at
// the default level; the provider still formats its trace arguments.

#include <benchmark/benchmark.h>
#include <syslog.h>

#include <cstdio>
#include <memory>
#include <string>

#include "broker/Broker.h"
#include "platform/sim/HostBuilder.h"
#include "platform/sim/Simulator.h"

namespace {

namespace nb = nexa::broker;

nexa::sim::HostModel hostWith(int adapters) {
    nexa::sim::HostBuilder b;
    b.hostName("bench.lab.local");
    for (int i = 0; i < adapters; ++i) {
        char uid[64];
        std::snprintf(uid, sizeof uid, "fc.%016x:%016x", 0x20000000u + i, 0x10000000u + i);
        auto fc = b.fcAdapter("hyhba" + std::to_string(i))
                      .uid(uid)
                      .driver("qlnativefc", "4.1.9.0")
                      .pci("QLogic Corp", "ISP2532", 4, 0, 0)
                      .supportedSpeeds({0, 4, 0, 8, 16, 0, 0, 0})
                      .fabricName("10:00:00:05:1e:12:34:56")
                      .vendorSpecificId(0x1234);
        fc.fcPortStats().txFrames = 1000 + i;
    }
    return b.build();
}

// One broker with the provider library loaded, on a host of `adapters` FC adapters.
struct Loaded {
    explicit Loaded(int adapters) : host(hostWith(adapters)), broker(nb::Schema::builtIn()) {
        setlogmask(LOG_UPTO(LOG_INFO));
        broker.loadProviderLibrary(std::string(NEXA_LIBRARY_DIR) + "/libnexa_providers.so");
    }
    nexa::sim::ScopedHost host;
    nb::Broker broker;
};

void enumerate(benchmark::State& state, const char* className) {
    Loaded loaded(static_cast<int>(state.range(0)));
    const nb::ObjectPath ref = nb::ObjectPath::parse(className);
    for (auto _ : state) {
        const nb::Result result = loaded.broker.enumerateInstances(ref);
        if (!result.ok() || result.instances.size() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("enumeration failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_EnumerateFcAdapters(benchmark::State& state) { enumerate(state, "NEXA_FCAdapter"); }
void BM_EnumerateFcAdapterStats(benchmark::State& state) { enumerate(state, "NEXA_FCAdapterStats"); }

// The broker alone: the same instance built and returned N times.
void BM_BrokerBuildsFcAdapterInstances(benchmark::State& state) {
    Loaded loaded(1);
    const nb::Result one = loaded.broker.enumerateInstances(nb::ObjectPath::parse("NEXA_FCAdapter"));
    if (!one.ok() || one.instances.empty()) {
        state.SkipWithError("no prototype instance");
        return;
    }
    const nb::Instance prototype = one.instances.front();
    for (auto _ : state) {
        const nb::Result result = loaded.broker.buildInstances(prototype, static_cast<std::size_t>(state.range(0)));
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_EnumerateFcAdapters)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnumerateFcAdapterStats)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrokerBuildsFcAdapterInstances)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
