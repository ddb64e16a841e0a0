// Several broker threads issue mixed requests over every class of the
// factory table (enumerations, get-instance, the association operations
// from both ends, the methods) against one loaded library, on each test
// host; every answer must equal the answer the same request got on one
// thread.
//
// NEXA_SOAK_ROUNDS sets the rounds per thread (a longer run: 1000); from
// 1000 rounds on, the resident memory sampled along the run must stay flat.

#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "broker/Broker.h"
#include "platform/cmpi/NexaCmpi.h"
#include "platform/registry/Registry.h"
#include "platform/sim/HostLoader.h"
#include "tests/support/AccessFile.h"
#include "tests/support/Answers.h"
#include "tests/support/FactoryClasses.h"
#include "tests/support/Hosts.h"
#include "tests/support/MethodCalls.h"

namespace {

namespace nb = nexa::broker;

constexpr int kThreads = 4;

int rounds() {
    const char* text = std::getenv("NEXA_SOAK_ROUNDS");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : 15;
}

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Request {
    std::string label;
    std::function<nb::Result(nb::Broker&)> run;
    nb::Result expected;
};

// Time stamps move on during a long run; the rest of an answer may not.
nb::Result withoutTimes(nb::Result result) {
    for (auto& instance : result.instances)
        for (auto& [name, value] : instance.properties)
            if (value.type == nb::CimType::DateTime && !value.isNull && !value.isArray) value = nb::Value::null(value.type);
    return result;
}

bool sameAnswer(const nb::Result& a, const nb::Result& b) {
    if (a.rc != b.rc || a.paths.size() != b.paths.size() || a.instances.size() != b.instances.size()) return false;
    if (a.data != b.data || a.outArgs != b.outArgs) return false;
    for (std::size_t i = 0; i < a.paths.size(); ++i)
        if (!a.paths[i].sameAs(b.paths[i])) return false;
    for (std::size_t i = 0; i < a.instances.size(); ++i)
        if (!nexa::test::isSameInstance(a.instances[i], b.instances[i])) return false;
    return true;
}

nb::ObjectPath classPath(const std::string& cls) {
    nb::ObjectPath path;
    path.nameSpace = "root/cimv2";
    path.className = cls;
    return path;
}

class Soak : public ::testing::TestWithParam<std::string> {};

TEST_P(Soak, ConcurrentRequestsGetTheSingleThreadedAnswers) {
    nexa::registry::ScopedHost host(nexa::test::harnessHost(GetParam()).make());
    // Trace lines would only slow the threads down; a broker's default mask
    // drops them too.
    const int mask = setlogmask(LOG_UPTO(LOG_WARNING));
    testing::internal::CaptureStderr();
    nb::Broker broker(nb::Schema::builtIn());
    broker.loadProviderLibrary(std::string(NEXA_LIBRARY_DIR) + "/libnexa_providers.so");
    constexpr uint64_t accessValue = 0x00c0ffee00c0ffeeULL;
    const nexa::test::AccessFile access(accessValue);

    std::vector<Request> requests;
    for (const std::string& cls : nexa::test::classesWith("Instance")) {
        requests.push_back({"ein " + cls, [cls](nb::Broker& b) { return b.enumerateInstanceNames(classPath(cls)); }, {}});
        requests.push_back({"ei " + cls, [cls](nb::Broker& b) { return b.enumerateInstances(classPath(cls)); }, {}});
        const nb::Result names = broker.enumerateInstanceNames(classPath(cls));
        for (const nb::ObjectPath& path : names.paths)
            requests.push_back({"gi " + path.toString(), [path](nb::Broker& b) { return b.getInstance(path); }, {}});
        const std::vector<std::string> list{"InstanceID"};
        requests.push_back(
            {"ei " + cls + " with a property list",
             [cls, list](nb::Broker& b) { return b.enumerateInstances(classPath(cls), &list); }, {}});
    }
    // The four association operations from both ends of each association
    // class's first two associations, named by the class and not.
    for (const std::string& cls : nexa::test::classesWith("Association")) {
        const nb::Result associations = broker.enumerateInstanceNames(classPath(cls));
        for (std::size_t i = 0; i < associations.paths.size() && i < 2; ++i) {
            for (const auto& [key, value] : associations.paths[i].keys) {
                if (value.type != nb::CimType::Reference || value.isNull) continue;
                const std::string role = key;
                const nb::ObjectPath end = value.asReference();
                const std::string from = " " + cls + " from " + end.toString();
                nb::Broker::AssociationFilter named;
                named.assocClass = cls;
                requests.push_back({"ai" + from, [end, named](nb::Broker& b) { return b.associators(end, named); }, {}});
                requests.push_back({"ain" + from, [end](nb::Broker& b) { return b.associatorNames(end); }, {}});
                requests.push_back({"ri" + from, [end, cls](nb::Broker& b) { return b.references(end, cls); }, {}});
                requests.push_back(
                    {"rin" + from, [end, role](nb::Broker& b) { return b.referenceNames(end, {}, role); }, {}});
            }
        }
    }
    for (const auto& call : nexa::test::methodCalls(broker, accessValue)) {
        requests.push_back({"cm " + call.label,
                            [call](nb::Broker& b) { return b.invokeMethod(call.path, call.method, call.in); }, {}});
    }
    for (Request& request : requests) {
        request.expected = withoutTimes(request.run(broker));
        ASSERT_TRUE(request.expected.ok()) << request.label << ": " << request.expected.message;
    }

    // The other hosts add kinds, not a longer run: a third of the rounds.
    const int perThread = GetParam() == "demo" ? rounds() : std::max(3, rounds() / 3);
    std::atomic<int> mismatches{0};
    std::mutex reportMutex;
    std::vector<std::string> reports;
    std::vector<long> samples;
    auto worker = [&](int id) {
        std::mt19937 random(static_cast<unsigned>(id) * 7919u + 1u);
        std::vector<std::size_t> order(requests.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        for (int round = 0; round < perThread; ++round) {
            std::shuffle(order.begin(), order.end(), random);
            for (std::size_t index : order) {
                const Request& request = requests[index];
                const nb::Result answer = withoutTimes(request.run(broker));
                if (sameAnswer(answer, request.expected)) continue;
                ++mismatches;
                std::lock_guard lock(reportMutex);
                if (reports.size() < 5) reports.push_back(request.label + ": " + answer.message);
            }
            if (id == 0 && perThread >= 10 && round % (perThread / 10) == 0) {
                std::lock_guard lock(reportMutex);
                samples.push_back(residentKiB());
            }
        }
    };
    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id) threads.emplace_back(worker, id);
    for (auto& thread : threads) thread.join();
    testing::internal::GetCapturedStderr();
    setlogmask(mask);

    EXPECT_EQ(mismatches.load(), 0);
    for (const auto& report : reports) ADD_FAILURE() << report;
    std::cout << "soak " << GetParam() << ": " << kThreads << " threads x " << perThread << " rounds x " << requests.size()
              << " requests, " << mismatches.load() << " mismatches; resident KiB";
    for (long kib : samples) std::cout << " " << kib;
    std::cout << "\n";
    // A leak per request shows over a long run: after the first tenth, the
    // resident memory may not keep growing.
    if (perThread >= 1000 && samples.size() >= 3) {
        EXPECT_LE(samples.back() - samples[1], 2048) << "KiB grown";
    }
}

std::vector<std::string> hostNames() {
    std::vector<std::string> names;
    for (const auto& host : nexa::test::harnessHosts()) names.push_back(host.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Library, Soak, ::testing::ValuesIn(hostNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
