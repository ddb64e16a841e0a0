// The Linux host on a generated captured tree of N LUNs with four paths each
// (four FC ports, every LUN a multipath map, a datastore on every eighth):
//   Read/N          reading the tree into a model, at several N (linear?)
//   Enumerate/C     every instance class at the largest N, the read included,
//                   as a request after the model has gone stale pays it
//   Provider/C      the same enumeration on the model already read
//   Floor/C         the broker building as many instances like the class's first
// A summary prints each class's provider time against its floor.
//
//   build/bench/bin/nexa_linux_bench
//   NEXA_BENCH_LUNS=250,1000,2000 build/bench/bin/nexa_linux_bench

#include <benchmark/benchmark.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FactoryClasses.h"
#include "LinuxBenchTree.h"
#include "SystemTree.h"
#include "broker/Broker.h"
#include "platform/linux/LinuxHost.h"
#include "platform/registry/Registry.h"

namespace {

namespace nb = nexa::broker;
namespace fs = std::filesystem;

std::vector<std::size_t> lunCounts() {
    const char* text = std::getenv("NEXA_BENCH_LUNS");
    std::stringstream in(text && *text ? text : "250,1000");
    std::vector<std::size_t> counts;
    std::string item;
    while (std::getline(in, item, ',')) {
        const unsigned long n = std::strtoul(item.c_str(), nullptr, 10);
        if (n == 0) {
            std::fprintf(stderr, "NEXA_BENCH_LUNS: \"%s\" is no positive number\n", item.c_str());
            std::exit(2);
        }
        counts.push_back(n);
    }
    return counts;
}

struct Tree {
    fs::path folder;
    explicit Tree(std::size_t luns)
        : folder(fs::temp_directory_path() / ("nexa_bench_root_" + std::to_string(::getpid()) + "_" + std::to_string(luns))) {
        fs::remove_all(folder);
        nexa::test::writeSystemTree(nexa::bench::linuxTreeManifest(luns), folder);
    }
    ~Tree() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

struct Session {
    Session() : broker(nb::Schema::builtIn()) {
        broker.loadProviderLibrary(std::string(NEXA_LIBRARY_DIR) + "/libnexa_providers.so");
    }
    nb::Broker broker;
    std::map<std::size_t, std::unique_ptr<Tree>> trees;
    std::map<std::string, std::pair<double, double>> providerVsFloor;  // ns per request
};

Session* session = nullptr;

const Tree& tree(std::size_t luns) {
    auto& t = session->trees[luns];
    if (!t) t = std::make_unique<Tree>(luns);
    return *t;
}

nexa::linuxhost::ReadOptions options(std::size_t luns) {
    nexa::linuxhost::ReadOptions o;
    o.root = tree(luns).folder.string();
    o.readSmart = false;
    return o;
}

void runRead(benchmark::State& state, std::size_t luns) {
    const auto o = options(luns);
    for (auto _ : state) {
        auto model = nexa::linuxhost::readHost(o);
        if (model.luns.size() != luns || model.paths.size() != 4 * luns) state.SkipWithError("short read");
        benchmark::DoNotOptimize(model);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(luns));
}

void runEnumerate(benchmark::State& state, const std::string& className, std::size_t luns) {
    const std::string setting = "linux:" + tree(luns).folder.string();
    const auto ref = nb::ObjectPath::parse(className);
    std::size_t count = 0;
    for (auto _ : state) {
        nexa::registry::useHost(setting);  // stale: this request reads the tree
        nb::Result result = session->broker.enumerateInstances(ref);
        if (!result.ok()) state.SkipWithError(result.message.c_str());
        count = result.instances.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["instances"] = static_cast<double>(count);
}

void runProvider(benchmark::State& state, const std::string& className, std::size_t luns, bool floor) {
    nexa::registry::install(nexa::linuxhost::readHost(options(luns)));
    const auto ref = nb::ObjectPath::parse(className);
    const nb::Result all = session->broker.enumerateInstances(ref);
    if (!all.ok() || all.instances.empty()) {
        state.SkipWithError(all.ok() ? "no instances" : all.message.c_str());
        return;
    }
    for (auto _ : state) {
        nb::Result result = floor ? session->broker.buildInstances(all.instances.front(), all.instances.size())
                                  : session->broker.enumerateInstances(ref);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.instances.size()));
}

class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const std::string name = run.benchmark_name();
            const auto slash = name.find('/');
            if (slash == std::string::npos) continue;
            const std::string kind = name.substr(0, slash), rest = name.substr(slash + 1);
            if (kind == "Provider") session->providerVsFloor[rest].first = run.GetAdjustedCPUTime();
            if (kind == "Floor") session->providerVsFloor[rest].second = run.GetAdjustedCPUTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-36s %12s %12s %8s\n", "class/LUNs", "provider ms", "floor ms", "ratio");
        for (const auto& [name, times] : session->providerVsFloor) {
            if (times.first <= 0 || times.second <= 0) continue;
            std::printf("%-36s %12.2f %12.2f %8.2f\n", name.c_str(), times.first, times.second,
                        times.first / times.second);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    setlogmask(LOG_UPTO(LOG_INFO));
    Session s;
    session = &s;
    const auto counts = lunCounts();
    for (std::size_t luns : counts) {
        benchmark::RegisterBenchmark(("Read/" + std::to_string(luns)).c_str(),
                                     [luns](benchmark::State& st) { runRead(st, luns); })
            ->Unit(benchmark::kMillisecond);
    }
    const std::size_t largest = counts.back();
    // Classes the Linux host has no instance of (the virtual-volume ones) are left out.
    nexa::registry::install(nexa::linuxhost::readHost(options(largest)));
    std::vector<std::string> present;
    for (const auto& className : nexa::test::classesWith("Instance")) {
        if (!s.broker.enumerateInstanceNames(nb::ObjectPath::parse(className)).paths.empty()) present.push_back(className);
    }
    for (const auto& className : present) {
        const std::string suffix = className + "/" + std::to_string(largest);
        benchmark::RegisterBenchmark(("Enumerate/" + suffix).c_str(),
                                     [=](benchmark::State& st) { runEnumerate(st, className, largest); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Provider/" + suffix).c_str(),
                                     [=](benchmark::State& st) { runProvider(st, className, largest, false); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Floor/" + suffix).c_str(),
                                     [=](benchmark::State& st) { runProvider(st, className, largest, true); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    benchmark::Shutdown();
    nexa::registry::uninstall();
    s.trees.clear();
    return 0;
}
