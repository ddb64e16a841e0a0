// Loading a host description: the time per adapter should not grow with the
// host. Each adapter comes with 4 LUNs and 8 paths, all with their counters.
// Run: build/bench/bin/nexa_host_loader_bench

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "platform/hostctl/Storage.h"
#include "platform/sim/HostLoader.h"

namespace {

namespace S = HostCtl::Storage;

// Renders a JSON object that gives each field of `table` (anything with size() and entries with a
// `name`) a distinct count, seed plus its index. Fields a and b at seed 3 give {"a": 3, "b": 4},
// and an empty table gives {}.
template <class Table>
std::string counters(const Table& table, int seed) {
    std::string out = "{";
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i) out += ", ";
        // Appended piece by piece: g++ 12 at -O3 warns falsely on `"..." + std::string&&`.
        out += '"';
        out += table[i].name;
        out += "\": ";
        out += std::to_string(seed + static_cast<int>(i));
    }
    return out + "}";
}

// Builds the JSON text of a host with `adapters` FC adapters, four LUNs each and two paths per
// LUN, so 16 adapters give 64 LUNs and 128 paths.
std::string hostText(int adapters) {
    std::string adapterList, lunList, pathList;
    char buf[512];
    for (int a = 0; a < adapters; ++a) {
        std::snprintf(buf, sizeof buf,
                      R"({"name": "hyhba%d", "kind": "fc", "uid": "fc.2000%012x:1000%012x",)"
                      R"( "driver": {"name": "qlnativefc", "version": "4.1.9.0"},)"
                      R"( "pci": {"vendor": "QLogic Corp", "model": "ISP2532", "bus": %d, "slot": 0, "function": 0},)"
                      R"( "fc": {"portSpeed": 8, "supportedSpeeds": [0, 4, 0, 8, 16, 0, 0, 0],)"
                      R"( "fabricName": "10:00:00:05:1e:12:34:56", "vendorSpecificId": 4660},)",
                      a, a, a, a % 256);
        // Each list gets ", " only before items after its first; the adapter object left open in
        // `buf` is closed after its two counter objects.
        adapterList += (a ? ", " : "") + std::string(buf) + R"( "portStats": )" + counters(S::fcPortStatsFields, a) +
                       R"(, "scsiStats": )" + counters(S::scsiStatsFields, a) + "}";
        for (int l = 0; l < 4; ++l) {
            std::snprintf(buf, sizeof buf, R"({"name": "naa.600a0b80%06d%02d", "vendor": "NETAPP  ", "scsiStats": )", a, l);
            lunList += (a || l ? ", " : "") + std::string(buf) + counters(S::scsiStatsFields, l) + "}";
            // Path p of adapter a runs through adapter (a + p) % adapters, so each LUN is reached
            // from its own adapter and the next; with one adapter both paths use hyhba0. The L
            // number a * 4 + l keeps runtime names apart across adapters.
            for (int p = 0; p < 2; ++p) {
                std::snprintf(buf, sizeof buf,
                              R"({"runtimeName": "hyhba%d:C0:T%d:L%d", "adapter": "hyhba%d", "device": "naa.600a0b80%06d%02d", "scsiStats": )",
                              (a + p) % adapters, p, a * 4 + l, (a + p) % adapters, a, l);
                pathList += (a || l || p ? ", " : "") + std::string(buf) + counters(S::scsiStatsFields, p) + "}";
            }
        }
    }
    return R"({"hostName": "bench.lab.local", "adapters": [)" + adapterList + R"(], "luns": [)" + lunList +
           R"(], "paths": [)" + pathList + "]}";
}

void loadHost(benchmark::State& state) {
    const std::string text = hostText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto host = nexa::sim::loadHostJson(text, "bench.json");
        benchmark::DoNotOptimize(host);
    }
    // Feeds Complexity() at registration, which fits the time against the adapter count.
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
// Sizes of 16, 64, 256 and 1024 adapters.
BENCHMARK(loadHost)->RangeMultiplier(4)->Range(16, 1024)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
