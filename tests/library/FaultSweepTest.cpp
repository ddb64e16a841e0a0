// Every class of the factory table, every request kind it serves, and every
// host call (and, separately, every sysinfo read) that request makes, failed
// one at a time. Each run must delete every host object it obtained, answer
// with the status a keyed provider answers (for a method: a status its
// failure rows give), break no broker rule, and hand back a part of the
// healthy answer with nothing invented.
//
// Requests with many host calls are swept at a stride; NEXA_SWEEP_FULL=1
// sweeps every position.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "platform/sim/HostLoader.h"
#include "tests/support/AccessFile.h"
#include "tests/support/Answers.h"
#include "tests/support/FactoryClasses.h"
#include "tests/support/LibraryFixture.h"
#include "tests/support/MethodCalls.h"

namespace {

namespace nb = nexa::broker;
using nexa::test::isPartOf;
using nexa::test::isSubsequenceOf;

constexpr uint64_t kDefaultPositions = 150;
constexpr uint64_t kAccessValue = 0x0123456789abcdefULL;

// With an error status a client gets no out argument; with OK each out
// array holds a part of the healthy one, in order, and other values are equal.
bool outArgsArePart(const nb::Result& part, const nb::Result& whole) {
    if (!part.ok()) return true;
    for (const auto& [name, value] : part.outArgs) {
        const nb::Value* healthy = nb::findValue(whole.outArgs, name);
        if (healthy == nullptr) return false;
        if (value.isArray && !value.isNull && !healthy->isNull) {
            std::size_t at = 0;
            for (const nb::Value& element : value.elements()) {
                while (at < healthy->elements().size() && !(healthy->elements()[at] == element)) ++at;
                if (at == healthy->elements().size()) return false;
                ++at;
            }
        } else if (!(value == *healthy)) {
            return false;
        }
    }
    return true;
}

// The positions swept for a request that makes `count` calls.
std::vector<uint64_t> positions(uint64_t count) {
    const char* full = std::getenv("NEXA_SWEEP_FULL");
    const uint64_t limit = full != nullptr && *full == '1' ? count : kDefaultPositions;
    const uint64_t stride = count <= limit ? 1 : (count + limit - 1) / limit;
    std::vector<uint64_t> out;
    for (uint64_t n = 1; n <= count; n += stride) out.push_back(n);
    if (!out.empty() && out.back() != count) out.push_back(count);
    return out;
}

struct Request {
    std::string label;
    std::function<nb::Result()> run;
    // What a request of this kind may answer when a host call fails.
    std::vector<int> statuses;
};

class FaultSweep : public nexa::test::LibraryFixture {
protected:

    // Sweeps one request; answers the number of positions run.
    uint64_t sweep(const Request& request) {
        SCOPED_TRACE(request.label);
        auto& faults = nexa::sim::faults();
        faults.clear();
        nb::Result healthy = request.run();
        auto healthyAt = std::chrono::steady_clock::now();
        const uint64_t calls = faults.hostCalls();
        const uint64_t reads = faults.sysinfoReads();
        EXPECT_TRUE(healthy.ok()) << healthy.message;
        uint64_t runs = 0;
        auto runFailing = [&](const char* what, uint64_t n, const std::function<void()>& arm) {
            SCOPED_TRACE(std::string(what) + " " + std::to_string(n));
            // Answers carry the time of their request: a long sweep (a slow
            // build, a busy machine) compares with a healthy answer of its own time.
            if (std::chrono::steady_clock::now() - healthyAt > std::chrono::seconds(1)) {
                faults.clear();
                healthy = request.run();
                healthyAt = std::chrono::steady_clock::now();
            }
            faults.clear();
            arm();
            const long before = nexa::sim::liveObjects();
            const nb::Result result = request.run();
            ++runs;
            const bool released = nexa::sim::liveObjects() == before;
            bool statusAllowed = false;
            for (int rc : request.statuses) statusAllowed = statusAllowed || result.rc == rc;
            const bool pathsPart = isSubsequenceOf(result.paths, healthy.paths);
            const bool instancesPart = isSubsequenceOf(result.instances, healthy.instances);
            const bool outArgsPart = outArgsArePart(result, healthy);
            const bool brokerRulesKept = !result.brokerCheckFailed;
            EXPECT_TRUE(released) << "host objects left alive";
            EXPECT_TRUE(statusAllowed) << "status " << result.rc << ": " << result.message;
            EXPECT_TRUE(pathsPart) << "a path the healthy answer lacks";
            EXPECT_TRUE(instancesPart) << "an instance or property the healthy answer lacks";
            EXPECT_TRUE(outArgsPart) << "an out argument the healthy answer lacks";
            EXPECT_TRUE(brokerRulesKept) << result.message;
            if (!(released && statusAllowed && pathsPart && instancesPart && outArgsPart && brokerRulesKept))
                ++failures_;
        };
        for (uint64_t n : positions(calls))
            runFailing("host call", n, [&] { faults.failNthCall(n, "swept host failure"); });
        for (uint64_t n : positions(reads))
            runFailing("sysinfo read", n, [&] { faults.failNthSysinfoRead(n, "swept read failure"); });
        faults.clear();
        return runs;
    }

    // The requests an instance class serves: both enumerations and a
    // get-instance of each enumerated path.
    std::vector<Request> instanceRequests(const std::string& cls) {
        std::vector<Request> requests;
        requests.push_back({"enumerateInstanceNames", [this, cls] { return broker().enumerateInstanceNames(classPath(cls)); },
                            {CMPI_RC_OK}});
        requests.push_back({"enumerateInstances", [this, cls] { return broker().enumerateInstances(classPath(cls)); },
                            {CMPI_RC_OK}});
        const nb::Result names = broker().enumerateInstanceNames(classPath(cls));
        for (const nb::ObjectPath& path : names.paths) {
            requests.push_back({"getInstance " + path.toString(), [this, path] { return broker().getInstance(path); },
                                {CMPI_RC_OK, CMPI_RC_ERR_NOT_FOUND}});
        }
        return requests;
    }

    // The association operations from both ends of the class's first
    // association, named by the association class. The end providers'
    // errors are not caught on this way: a failed host call fails the
    // operation as a whole.
    std::vector<Request> associationRequests(const std::string& cls) {
        std::vector<Request> requests;
        const nb::Result associations = broker().enumerateInstanceNames(classPath(cls));
        if (associations.paths.empty()) return requests;
        nb::Broker::AssociationFilter filter;
        filter.assocClass = cls;
        for (const auto& [role, value] : associations.paths.front().keys) {
            if (value.type != nb::CimType::Reference || value.isNull) continue;
            const nb::ObjectPath end = value.asReference();
            const std::string from = " from " + role;
            requests.push_back({"associators" + from, [this, end, filter] { return broker().associators(end, filter); },
                                {CMPI_RC_OK, CMPI_RC_ERR_FAILED}});
            requests.push_back({"associatorNames" + from,
                                [this, end, filter] { return broker().associatorNames(end, filter); },
                                {CMPI_RC_OK, CMPI_RC_ERR_FAILED}});
            requests.push_back({"references" + from, [this, end, cls] { return broker().references(end, cls); },
                                {CMPI_RC_OK, CMPI_RC_ERR_FAILED}});
            requests.push_back({"referenceNames" + from,
                                [this, end, cls] { return broker().referenceNames(end, cls); },
                                {CMPI_RC_OK, CMPI_RC_ERR_FAILED}});
        }
        return requests;
    }

    std::size_t failures_ = 0;
};

TEST_P(FaultSweep, EveryFailedHostCallShortensTheAnswerOnly) {
    const std::string cls = GetParam();
    // Providers start before the sweep: a failure while starting is the
    // start-failure tests' business.
    ASSERT_TRUE(broker().enumerateInstanceNames(classPath(cls)).ok());
    std::vector<Request> requests = instanceRequests(cls);
    const std::vector<std::string> associations = nexa::test::classesWith("Association");
    const bool isAssociation = std::find(associations.begin(), associations.end(), cls) != associations.end();
    if (isAssociation) {
        for (Request& request : associationRequests(cls)) requests.push_back(std::move(request));
    }
    uint64_t runs = 0;
    for (const Request& request : requests) runs += sweep(request);
    std::cout << "fault sweep " << cls << ": " << requests.size() << " requests (" << (isAssociation ? 7 : 3)
              << " kinds), " << runs << " failing positions, " << failures_ << " failures\n";
}

INSTANTIATE_TEST_SUITE_P(Library, FaultSweep, ::testing::ValuesIn(nexa::test::classesWith("Instance")),
                         [](const auto& info) { return info.param; });

// The methods of every class with a Method factory, each with the arguments
// the schema declares. A failed host call or read either costs one object
// of the answer or ends the call with a status of the method's failure rows
// (a host library failure the method does not catch reaches the wrapper).
class MethodFaultSweep : public FaultSweep {};

TEST_P(MethodFaultSweep, EveryFailedHostCallEndsInAKnownStatus) {
    const std::string cls = GetParam();
    const nexa::test::AccessFile access(kAccessValue);
    ASSERT_TRUE(broker().enumerateInstanceNames(classPath(cls)).ok());
    uint64_t runs = 0;
    std::size_t methods = 0;
    for (const auto& call : nexa::test::methodCalls(broker(), kAccessValue)) {
        if (call.path.className != cls) continue;
        ++methods;
        runs += sweep({call.label, [this, call] { return broker().invokeMethod(call.path, call.method, call.in); },
                       {CMPI_RC_OK, CMPI_RC_ERR_FAILED, CMPI_RC_ERR_INVALID_PARAMETER, CMPI_RC_ERR_NOT_FOUND,
                        CMPI_RC_ERR_NOT_SUPPORTED}});
    }
    EXPECT_GT(methods, 0u) << cls << " declares no method";
    std::cout << "method fault sweep " << cls << ": " << methods << " methods, " << runs << " failing positions, "
              << failures_ << " failures\n";
}

INSTANTIATE_TEST_SUITE_P(Library, MethodFaultSweep, ::testing::ValuesIn(nexa::test::classesWith("Method")),
                         [](const auto& info) { return info.param; });

}  // namespace
