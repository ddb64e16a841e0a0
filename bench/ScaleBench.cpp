// Every instance class of the factory table on generated hosts of growing
// size, against the broker's own cost of building the same instances (the
// floor), and host loading against the JSON parser alone. A summary marks
// each figure against its target after the runs.
//
//   build/bench/bin/nexa_scale_bench                      1000, 8000 and 64000 objects of each kind
//   NEXA_BENCH_SIZES=1000 build/bench/bin/nexa_scale_bench
//   NEXA_BENCH_REPETITIONS=5 ...                          medians of 5 (default 3)
//
// Times are CPU times of the requesting thread, which the provider runs on:
// on a shared machine they move less than wall-clock times. Debug lines are
// masked out of syslog, as on a host whose broker logs at the default level;
// the providers still format their trace arguments.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "FactoryClasses.h"
#include "broker/Broker.h"
#include "platform/registry/Registry.h"
#include "platform/sim/HostGenerator.h"
#include "platform/sim/HostLoader.h"

namespace {

namespace nb = nexa::broker;

// ---- what to run ----------------------------------------------------------

std::vector<std::size_t> listOfSizes(const char* text) {
    std::vector<std::size_t> sizes;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(item.c_str(), &end, 10);
        if (end == item.c_str() || *end != '\0' || n == 0) {
            std::fprintf(stderr, "NEXA_BENCH_SIZES: \"%s\" is not a positive number\n", item.c_str());
            std::exit(2);
        }
        sizes.push_back(n);
    }
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}

std::vector<std::size_t> benchSizes() {
    const char* text = std::getenv("NEXA_BENCH_SIZES");
    return listOfSizes(text != nullptr && *text != '\0' ? text : "1000,8000,64000");
}

int repetitions() {
    const char* text = std::getenv("NEXA_BENCH_REPETITIONS");
    const int n = text != nullptr ? std::atoi(text) : 3;
    return n > 0 ? n : 3;
}

// ---- memory of this process ------------------------------------------------

long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
    }
    return -1;
}

long residentKiB() { return statusKiB("VmRSS"); }
long peakKiB() { return statusKiB("VmHWM"); }
// The peak starts again from the present resident size.
bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

// ---- the hosts and the broker ------------------------------------------------

// One generated host and one description text at a time: the largest take
// gigabytes.
struct Scale {
    std::size_t hostSize = 0;
    std::shared_ptr<const nexa::model::HostModel> model;
    std::size_t textSize = 0;
    std::string text;
};

// What the benchmarks of one class on one host start from: the floor's
// prototype and count, and a path for get-instance.
struct ClassOnHost {
    std::size_t count = 0;
    std::optional<nb::Instance> prototype;
    std::optional<nb::ObjectPath> middle;
    std::string failure;
};

// Lives in main(), so that the broker cleans its providers up before the
// libraries' own statics go away at exit.
struct Session {
    Session() : broker(nb::Schema::builtIn()) {
        broker.loadProviderLibrary(std::string(NEXA_LIBRARY_DIR) + "/libnexa_providers.so");
    }
    nb::Broker broker;
    Scale current;
    std::map<std::pair<std::string, std::size_t>, ClassOnHost> classes;
};

Session* session = nullptr;

nb::Broker& broker() { return session->broker; }

// The host is generated and loaded on a thread of its own. The allocator
// gives each thread its own arena, so the freed pieces of a multi-gigabyte
// JSON document stay out of the heap the requests allocate from, as the
// host's management library lives outside a real provider's process.
// Loading itself is measured apart (Parse, Load).
void useHost(std::size_t size) {
    Scale& scale = session->current;
    if (scale.hostSize == size) return;
    scale.model.reset();
    nexa::registry::uninstall();
    std::jthread([&] {
        const std::string text = nexa::sim::generateHostJson(size);
        scale.model = std::make_shared<const nexa::model::HostModel>(
            nexa::sim::loadHostJson(text, "generated host of " + std::to_string(size)));
    }).join();
    scale.hostSize = size;
    nexa::registry::install(scale.model);
}

const std::string& hostText(std::size_t size) {
    Scale& scale = session->current;
    if (scale.textSize != size) {
        scale.text.clear();
        scale.text.shrink_to_fit();
        scale.text = nexa::sim::generateHostJson(size);
        scale.textSize = size;
    }
    return scale.text;
}

const ClassOnHost& classOnHost(const std::string& className, std::size_t size) {
    useHost(size);
    auto [it, fresh] = session->classes.try_emplace({className, size});
    if (fresh) {
        const nb::Result all = broker().enumerateInstances(nb::ObjectPath::parse(className));
        ClassOnHost& c = it->second;
        if (!all.ok()) {
            c.failure = "enumeration failed: " + all.message;
        } else if (!all.instances.empty()) {
            c.count = all.instances.size();
            c.prototype = all.instances.front();
            c.middle = all.instances[all.instances.size() / 2].path;
        }
    }
    return it->second;
}

// ---- the benchmarks --------------------------------------------------------------

enum class Op { names, instances, floor, get, memory, parse, load };

const char* opName(Op op) {
    switch (op) {
        case Op::names: return "Names";
        case Op::instances: return "Instances";
        case Op::floor: return "Floor";
        case Op::get: return "Get";
        case Op::memory: return "Memory";
        case Op::parse: return "Parse";
        case Op::load: return "Load";
    }
    return "?";
}

struct Key {
    Op op;
    std::string className;  // empty for parse and load
    std::size_t size;
    bool operator<(const Key& o) const {
        return std::tie(op, className, size) < std::tie(o.op, o.className, o.size);
    }
};

// Registered name -> what it measures, for the summary.
std::map<std::string, Key>& registered() {
    static std::map<std::string, Key> names;
    return names;
}

// A class the generator makes no objects for yet: nothing to measure, and
// no failure either.
constexpr const char* noInstances = "no instances on the generated host";

bool prepared(benchmark::State& state, const ClassOnHost& c) {
    if (!c.failure.empty()) {
        state.SkipWithError(c.failure.c_str());
        return false;
    }
    if (c.count == 0) {
        state.SkipWithError(noInstances);
        return false;
    }
    return true;
}

// Minor page faults of this process so far: memory the allocator gives back
// to the kernel between requests is faulted in again by the next one.
long minorFaults() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Page faults per instance over the timed iterations, from `since` on.
void countFaults(benchmark::State& state, long since, std::size_t count) {
    const double instances = static_cast<double>(state.iterations()) * static_cast<double>(count);
    if (instances > 0) state.counters["faults_per_inst"] = static_cast<double>(minorFaults() - since) / instances;
}

// Each measurement starts from a heap with nothing left to consolidate, so
// that the one before it does not bill it for its frees; then one request
// goes untimed. The trim hands the pages back to the kernel, and the first
// request faults its whole working set in again: at 8000 objects a run has
// only two or three iterations to spread that over, at 1000 about thirty, which
// made every class, the floor too, look slower than linear.
template <class Request>
void settle(Request warmUp) {
    malloc_trim(0);
    auto result = warmUp();
    benchmark::DoNotOptimize(result);
}

void checked(benchmark::State& state, const nb::Result& result, std::size_t expected, const char* what) {
    if (!result.ok()) {
        state.SkipWithError((std::string(what) + " failed: " + result.message).c_str());
    } else if (result.instances.size() + result.paths.size() != expected) {
        state.SkipWithError((std::string(what) + " answered " +
                             std::to_string(result.instances.size() + result.paths.size()) + ", expected " +
                             std::to_string(expected))
                                .c_str());
    }
}

void runNames(benchmark::State& state, const std::string& className, std::size_t size) {
    const ClassOnHost& c = classOnHost(className, size);
    if (!prepared(state, c)) return;
    const nb::ObjectPath ref = nb::ObjectPath::parse(className);
    settle([&] { return broker().enumerateInstanceNames(ref); });
    const long faults = minorFaults();
    for (auto _ : state) {
        nb::Result result = broker().enumerateInstanceNames(ref);
        checked(state, result, c.count, "enumerateInstanceNames");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.count));
    countFaults(state, faults, c.count);
}

void runInstances(benchmark::State& state, const std::string& className, std::size_t size) {
    const ClassOnHost& c = classOnHost(className, size);
    if (!prepared(state, c)) return;
    const nb::ObjectPath ref = nb::ObjectPath::parse(className);
    settle([&] { return broker().enumerateInstances(ref); });
    const long faults = minorFaults();
    for (auto _ : state) {
        nb::Result result = broker().enumerateInstances(ref);
        checked(state, result, c.count, "enumerateInstances");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.count));
    countFaults(state, faults, c.count);
}

// The broker building as many instances like the class's first one, with no
// provider behind them.
void runFloor(benchmark::State& state, const std::string& className, std::size_t size) {
    const ClassOnHost& c = classOnHost(className, size);
    if (!prepared(state, c)) return;
    settle([&] { return broker().buildInstances(*c.prototype, c.count); });
    const long faults = minorFaults();
    for (auto _ : state) {
        nb::Result result = broker().buildInstances(*c.prototype, c.count);
        checked(state, result, c.count, "buildInstances");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.count));
    countFaults(state, faults, c.count);
}

void runGet(benchmark::State& state, const std::string& className, std::size_t size) {
    const ClassOnHost& c = classOnHost(className, size);
    if (!prepared(state, c)) return;
    settle([&] { return broker().getInstance(*c.middle); });
    for (auto _ : state) {
        nb::Result result = broker().getInstance(*c.middle);
        checked(state, result, 1, "getInstance");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}

// Bytes the allocator has handed out and not taken back.
long inUseKiB() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

struct Footprint {
    long answerKiB = 0;  // heap the kept answer holds
    long peakKiB = 0;    // peak resident growth while the request ran
};

// The answer is counted by the allocator: on pages its objects share with
// freed ones, resident sizes cannot tell them apart.
template <class Request>
Footprint footprint(benchmark::State& state, std::size_t expected, const char* what, Request request) {
    malloc_trim(0);
    const long base = residentKiB();
    const long used = inUseKiB();
    if (!resetPeak()) {
        state.SkipWithError("cannot reset the peak resident size");
        return {};
    }
    const nb::Result result = request();
    const long peak = peakKiB();
    checked(state, result, expected, what);
    return {std::max(inUseKiB() - used, 1L), peak - base};
}

// Peak memory while an enumeration runs against the memory its answer keeps
// (and the same for the floor), then the resident size over repeated
// requests, and the host objects left behind.
void runMemory(benchmark::State& state, const std::string& className, std::size_t size) {
    const ClassOnHost& c = classOnHost(className, size);
    if (!prepared(state, c)) return;
    constexpr int requests = 10;
    const nb::ObjectPath ref = nb::ObjectPath::parse(className);
    for (auto _ : state) {
        const Footprint enumeration = footprint(state, c.count, "enumerateInstances",
                                                [&] { return broker().enumerateInstances(ref); });
        const Footprint floor = footprint(state, c.count, "buildInstances",
                                          [&] { return broker().buildInstances(*c.prototype, c.count); });
        const long objectsBefore = nexa::registry::liveObjects();
        std::vector<long> resident;
        for (int i = 0; i < requests; ++i) {
            nb::Result result = broker().enumerateInstances(ref);
            benchmark::DoNotOptimize(result);
            resident.push_back(residentKiB());
        }
        const auto answer = static_cast<double>(enumeration.answerKiB);
        state.counters["answer_KiB"] = answer;
        state.counters["peak_KiB"] = static_cast<double>(enumeration.peakKiB);
        state.counters["peak_per_answer"] = static_cast<double>(enumeration.peakKiB) / answer;
        state.counters["floor_peak_per_answer"] =
            static_cast<double>(floor.peakKiB) / static_cast<double>(floor.answerKiB);
        // From the second request on, once the allocator has what it keeps.
        state.counters["rss_growth_KiB"] = static_cast<double>(resident.back() - resident[1]);
        state.counters["host_objects_left"] = static_cast<double>(nexa::registry::liveObjects() - objectsBefore);
    }
}

void runParse(benchmark::State& state, std::size_t size) {
    const std::string& text = hostText(size);
    settle([&] { return nlohmann::json::parse(text); });
    for (auto _ : state) {
        nlohmann::json document = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void runLoad(benchmark::State& state, std::size_t size) {
    const std::string& text = hostText(size);
    settle([&] { return nexa::sim::loadHostJson(text, "generated host"); });
    for (auto _ : state) {
        nexa::model::HostModel model = nexa::sim::loadHostJson(text, "generated host");
        benchmark::DoNotOptimize(model);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

template <class Fn>
void add(Op op, const std::string& className, std::size_t size, Fn fn) {
    std::string name = std::string(opName(op)) + "/";
    if (!className.empty()) name += className + "/";
    name += std::to_string(size);
    registered().emplace(name, Key{op, className, size});
    auto* b = benchmark::RegisterBenchmark(name.c_str(), fn);
    b->Unit(op == Op::get ? benchmark::kMicrosecond : benchmark::kMillisecond);
    if (op == Op::memory) {
        b->Iterations(1);
    } else {
        b->Repetitions(repetitions())->ReportAggregatesOnly(repetitions() > 1);
    }
}

// Loading last: what it leaves behind in the allocator is then billed to
// no request.
void registerAll(const std::vector<std::size_t>& sizes) {
    for (std::size_t size : sizes) {
        for (const std::string& c : nexa::test::classesWith("Instance")) {
            add(Op::names, c, size, [c, size](benchmark::State& s) { runNames(s, c, size); });
            add(Op::instances, c, size, [c, size](benchmark::State& s) { runInstances(s, c, size); });
            add(Op::floor, c, size, [c, size](benchmark::State& s) { runFloor(s, c, size); });
            add(Op::get, c, size, [c, size](benchmark::State& s) { runGet(s, c, size); });
            add(Op::memory, c, size, [c, size](benchmark::State& s) { runMemory(s, c, size); });
        }
    }
    for (std::size_t size : sizes) {
        add(Op::parse, "", size, [size](benchmark::State& s) { runParse(s, size); });
        add(Op::load, "", size, [size](benchmark::State& s) { runLoad(s, size); });
    }
}

// ---- the summary -------------------------------------------------------------

struct Measured {
    double cpuNs = 0;  // per iteration: the median when there are repetitions
    double items = 0;  // per iteration
    std::map<std::string, double> counters;
    std::string error;
};

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto it = registered().find(run.run_name.function_name);
            if (it == registered().end()) continue;
            if (run.error_occurred) {
                results[it->second].error = run.error_message;
                if (run.error_message != noInstances) ++errors;
                continue;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            Measured& m = results[it->second];
            if (!median && m.cpuNs > 0 && sawMedian.count(it->first)) continue;
            if (median) sawMedian.insert(it->first);
            m.cpuNs = run.GetAdjustedCPUTime() * toNs(run.time_unit);
            for (const auto& [name, counter] : run.counters) m.counters[name] = counter.value;
            if (auto items = run.counters.find("items_per_second"); items != run.counters.end())
                m.items = items->second.value * m.cpuNs / 1e9;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<Key, Measured> results;
    int errors = 0;

private:
    static double toNs(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kNanosecond: return 1;
            case benchmark::kMicrosecond: return 1e3;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kSecond: return 1e9;
        }
        return 1;
    }
    std::set<std::string> sawMedian;
};

const char* mark(bool met) { return met ? "ok" : "MISS"; }

void printSummary(const Collector& collector, const std::vector<std::size_t>& sizes) {
    const auto find = [&](Op op, const std::string& c, std::size_t size) -> const Measured* {
        auto it = collector.results.find(Key{op, c, size});
        return it == collector.results.end() || !it->second.error.empty() || it->second.cpuNs <= 0 ? nullptr
                                                                                                       : &it->second;
    };
    // Linear: the largest size over the one before, at most 1.1 times their ratio.
    const bool scaling = sizes.size() >= 2;
    const std::size_t big = sizes.back(), small = scaling ? sizes[sizes.size() - 2] : sizes.back();
    const double linearLimit = 1.1 * static_cast<double>(big) / static_cast<double>(small);
    const auto scaleText = [&](Op op, const std::string& c) -> std::string {
        const Measured* a = find(op, c, big);
        const Measured* b = find(op, c, small);
        if (!scaling || a == nullptr || b == nullptr) return "-";
        const double r = a->cpuNs / b->cpuNs;
        char text[48];
        std::snprintf(text, sizeof text, "%.2f %s", r, op == Op::get ? "" : mark(r <= linearLimit));
        return text;
    };

    std::printf("\nSummary (CPU time of the requesting thread, medians of %d; per instance in microseconds)\n",
                repetitions());
    std::printf("Targets: enumerations and loading linear (T(big)/T(small) <= 1.1 x big/small");
    if (scaling) std::printf(", here T(%zu)/T(%zu) <= %.1f", big, small, linearLimit);
    std::printf("); instances at most 1.2x the floor per instance;\n         loading at most 2x the JSON parse; "
                "peak memory at most 2x the answer; resident size flat over repeated requests.\n\n");
    std::printf("%-24s %7s %9s | %10s %8s %8s %11s | %10s %8s %9s | %9s\n", "class", "size", "instances", "enum ms",
                "us/inst", "floor us", "vs floor", "names ms", "us/inst", "vs floor", "get us");
    for (const std::string& c : nexa::test::classesWith("Instance")) {
        for (std::size_t size : sizes) {
            const Measured* inst = find(Op::instances, c, size);
            const Measured* names = find(Op::names, c, size);
            const Measured* floor = find(Op::floor, c, size);
            const Measured* get = find(Op::get, c, size);
            if (inst == nullptr || floor == nullptr || inst->items <= 0) {
                auto it = collector.results.find(Key{Op::instances, c, size});
                std::printf("%-24s %7zu   %s\n", c.c_str(), size,
                            it != collector.results.end() && !it->second.error.empty() ? it->second.error.c_str()
                                                                                         : "not measured");
                continue;
            }
            const double n = inst->items;
            const double ratio = inst->cpuNs / floor->cpuNs;
            std::printf("%-24s %7zu %9.0f | %10.2f %8.2f %8.2f %6.2f %-4s |", c.c_str(), size, n, inst->cpuNs / 1e6,
                        inst->cpuNs / n / 1e3, floor->cpuNs / n / 1e3, ratio, mark(ratio <= 1.2));
            if (names != nullptr) {
                std::printf(" %10.2f %8.2f %8.2fx |", names->cpuNs / 1e6, names->cpuNs / n / 1e3,
                            names->cpuNs / floor->cpuNs);
            } else {
                std::printf(" %10s %8s %9s |", "-", "-", "-");
            }
            if (get != nullptr) std::printf(" %9.1f\n", get->cpuNs / 1e3);
            else std::printf(" %9s\n", "-");
        }
        if (scaling) {
            std::printf("%-24s %7s T(%zu)/T(%zu): instances %s, names %s, floor %s, get %s\n", "", "", big, small,
                        scaleText(Op::instances, c).c_str(), scaleText(Op::names, c).c_str(),
                        scaleText(Op::floor, c).c_str(), scaleText(Op::get, c).c_str());
        }
    }

    std::printf("\n%-24s %7s %10s %10s %10s\n", "host loading", "size", "parse ms", "load ms", "load/parse");
    for (std::size_t size : sizes) {
        const Measured* parse = find(Op::parse, "", size);
        const Measured* load = find(Op::load, "", size);
        if (parse == nullptr || load == nullptr) {
            std::printf("%-24s %7zu   not measured\n", "", size);
            continue;
        }
        const double ratio = load->cpuNs / parse->cpuNs;
        std::printf("%-24s %7zu %10.1f %10.1f %6.2f %s\n", "", size, parse->cpuNs / 1e6, load->cpuNs / 1e6, ratio,
                    mark(ratio <= 2.0));
    }
    if (scaling) {
        std::printf("%-24s T(%zu)/T(%zu): load %s, parse %s\n", "", big, small, scaleText(Op::load, "").c_str(),
                    scaleText(Op::parse, "").c_str());
    }

    std::printf("\n%-24s %7s %12s %12s %10s %11s %14s %12s\n", "memory (instances)", "size", "answer KiB",
                "peak KiB", "peak/ans", "floor's", "rss growth KiB", "host objects");
    for (const std::string& c : nexa::test::classesWith("Instance")) {
        for (std::size_t size : sizes) {
            auto it = collector.results.find(Key{Op::memory, c, size});
            if (it == collector.results.end() || !it->second.error.empty()) continue;
            const auto& k = it->second.counters;
            const auto at = [&](const char* name) {
                auto f = k.find(name);
                return f == k.end() ? 0.0 : f->second;
            };
            const double ratio = at("peak_per_answer");
            const double growth = at("rss_growth_KiB");
            // Flat: less than a twentieth of one answer over nine requests.
            const bool flat = growth <= 0.05 * at("answer_KiB") && at("host_objects_left") == 0;
            std::printf("%-24s %7zu %12.0f %12.0f %6.2f %-4s %10.2f %9.0f %-4s %12.0f\n", c.c_str(), size,
                        at("answer_KiB"), at("peak_KiB"), ratio, mark(ratio <= 2.0), at("floor_peak_per_answer"), growth,
                        mark(flat), at("host_objects_left"));
        }
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    setlogmask(LOG_UPTO(LOG_INFO));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const std::vector<std::size_t> sizes = benchSizes();
    registerAll(sizes);
    Collector collector;
    {
        Session running;
        session = &running;
        benchmark::RunSpecifiedBenchmarks(&collector);
        session = nullptr;
        nexa::registry::uninstall();
    }
    printSummary(collector, sizes);
    benchmark::Shutdown();
    // Failures fail the run, so that a smoke run at a small size notices.
    return collector.errors == 0 ? 0 : 1;
}
