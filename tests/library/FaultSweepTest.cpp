// Every class of the factory table on each test host, every request kind it
// serves, and every host call (and, separately, every sysinfo read) that
// request makes, failed one at a time; and every host call and read a
// provider makes while it starts, each with a library loaded afresh. Each
// run must delete every host object it obtained, answer with the status a
// keyed provider answers (for a method: a status its failure rows give),
// break no broker rule, hand back a part of the healthy answer with nothing
// invented, and hand back whole every instance that has nothing to do with
// the object the failed call named. Every request must fail at some
// position, unless its class is known to make no host call.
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
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/faults/Faults.h"
#include "platform/registry/Registry.h"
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

// Classes whose instance requests make no host call or sysinfo read once
// started: the service answers from the host identity cached at its start.
bool makesNoHostCall(const std::string& cls) { return cls == "NEXA_Service"; }

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The names of the host objects whose instances a failed call on the object
// `name` may cost: the object itself; for an adapter or a LUN, the paths
// through it and the LUNs those paths lead to (a LUN is admitted by its
// paths' adapters); for a path, its LUN; and the datastores on any of
// these LUNs.
std::set<std::string> relatedNames(const nexa::model::HostModel& host, const std::string& name) {
    const std::string object = trimmed(name);
    std::set<std::string> names{object};
    for (const auto& path : host.paths) {
        const bool through = trimmed(path.adapterName) == object || trimmed(path.deviceName) == object;
        const bool itself = trimmed(path.runtimeName) == object || (!path.name.empty() && trimmed(path.name) == object);
        if (through) {
            names.insert(trimmed(path.runtimeName));
            if (!path.name.empty()) names.insert(trimmed(path.name));
        }
        if (through || itself) names.insert(trimmed(path.deviceName));
    }
    for (const auto& store : host.datastores)
        for (const auto& extent : store.extents)
            if (names.count(trimmed(extent)) != 0) names.insert(trimmed(store.id));
    names.erase("");
    return names;
}

// Whether a string key of `path`, or of a path it refers to, names one of `names`.
bool mentions(const nb::ObjectPath& path, const std::set<std::string>& names) {
    for (const auto& [key, value] : path.keys) {
        if (value.isNull || value.isArray) continue;
        if (value.type == nb::CimType::Reference) {
            if (mentions(value.asReference(), names)) return true;
        } else if (value.type == nb::CimType::String) {
            for (const std::string& name : names)
                if (value.asString().find(name) != std::string::npos) return true;
        }
    }
    return false;
}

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
    // The object the request is about (a get-instance's path, an
    // association's source); none for enumerations and methods.
    std::optional<nb::ObjectPath> subject = std::nullopt;
    // Whether instances unrelated to the failed object must come back whole.
    bool othersIntact = true;
};

// What a sweep ran: positions, and how many of them failed a call or read.
struct Swept {
    uint64_t runs = 0;
    uint64_t failed = 0;
};

class FaultSweep : public nexa::test::LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // Sweeps number the host calls and reads of a healthy request.
        nexa::faults::faults().countCalls();
    }

    // Whether the answer keeps whole every healthy instance and path that
    // does not mention the object the failed call named.
    ::testing::AssertionResult othersIntact(const Request& request, const nb::Result& result,
                                            const nb::Result& healthy) {
        const auto failed = nexa::faults::faults().failedCall();
        if (!request.othersIntact || !failed || failed->objectName.empty()) return ::testing::AssertionSuccess();
        const std::set<std::string> related = relatedNames(*nexa::registry::activeHost(), failed->objectName);
        if (request.subject && mentions(*request.subject, related)) return ::testing::AssertionSuccess();
        if (!result.ok())
            return ::testing::AssertionFailure() << "a failed " << failed->query << " of " << failed->objectName
                                                 << " failed the request: " << result.message;
        for (const nb::ObjectPath& path : healthy.paths) {
            if (mentions(path, related)) continue;
            bool kept = false;
            for (const nb::ObjectPath& got : result.paths) kept = kept || got.sameAs(path);
            if (!kept)
                return ::testing::AssertionFailure() << "a failed " << failed->query << " of " << failed->objectName
                                                     << " cost " << path.toString();
        }
        for (const nb::Instance& instance : healthy.instances) {
            if (mentions(instance.path, related)) continue;
            bool kept = false;
            for (const nb::Instance& got : result.instances) kept = kept || nexa::test::isSameInstance(got, instance);
            if (!kept)
                return ::testing::AssertionFailure() << "a failed " << failed->query << " of " << failed->objectName
                                                     << " cost or changed " << nexa::test::describe(instance);
        }
        return ::testing::AssertionSuccess();
    }

    // Whether the fault armed for this run fired.
    static bool faultFired() {
        return nexa::faults::faults().failedCall().has_value() || nexa::faults::faults().failedRead().has_value();
    }

    // Checks one answer given with a fault armed against the healthy one.
    void checkAnswer(const Request& request, const nb::Result& result, const nb::Result& healthy, long before) {
        const bool released = nexa::registry::liveObjects() == before;
        bool statusAllowed = false;
        for (int rc : request.statuses) statusAllowed = statusAllowed || result.rc == rc;
        const bool pathsPart = isSubsequenceOf(result.paths, healthy.paths);
        const bool instancesPart = isSubsequenceOf(result.instances, healthy.instances);
        const bool outArgsPart = outArgsArePart(result, healthy);
        const bool brokerRulesKept = !result.brokerCheckFailed;
        const ::testing::AssertionResult intact = othersIntact(request, result, healthy);
        EXPECT_TRUE(released) << "host objects left alive";
        EXPECT_TRUE(statusAllowed) << "status " << result.rc << ": " << result.message;
        EXPECT_TRUE(pathsPart) << "a path the healthy answer lacks";
        EXPECT_TRUE(instancesPart) << "an instance or property the healthy answer lacks";
        EXPECT_TRUE(outArgsPart) << "an out argument the healthy answer lacks";
        EXPECT_TRUE(brokerRulesKept) << result.message;
        EXPECT_TRUE(intact);
        if (!(released && statusAllowed && pathsPart && instancesPart && outArgsPart && brokerRulesKept && intact))
            ++failures_;
    }

    // Sweeps one request.
    Swept sweep(const Request& request) {
        SCOPED_TRACE(request.label);
        auto& faults = nexa::faults::faults();
        faults.clear();
        nb::Result healthy = request.run();
        auto healthyAt = std::chrono::steady_clock::now();
        const uint64_t calls = faults.hostCalls();
        const uint64_t reads = faults.sysinfoReads();
        EXPECT_TRUE(healthy.ok()) << healthy.message;
        Swept swept;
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
            const long before = nexa::registry::liveObjects();
            const nb::Result result = request.run();
            ++swept.runs;
            if (faultFired()) ++swept.failed;
            checkAnswer(request, result, healthy, before);
        };
        for (uint64_t n : positions(calls))
            runFailing("host call", n, [&] { faults.failNthCall(n, "swept host failure"); });
        for (uint64_t n : positions(reads))
            runFailing("sysinfo read", n, [&] { faults.failNthSysinfoRead(n, "swept read failure"); });
        faults.clear();
        return swept;
    }

    // Sweeps `request` and expects it to have failed at some position,
    // unless the class makes no host call.
    uint64_t sweepExpectingFailures(const Request& request) {
        const Swept swept = sweep(request);
        if (makesNoHostCall(className())) {
            EXPECT_EQ(swept.runs, 0u) << request.label << ": " << className() << " is listed as making no host call";
        } else {
            EXPECT_GT(swept.failed, 0u) << request.label << ": no position failed anything";
        }
        return swept.runs;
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
                                {CMPI_RC_OK, CMPI_RC_ERR_NOT_FOUND}, path});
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
            // A failed call may fail the operation as a whole (see above).
            requests.push_back({"associators" + from, [this, end, filter] { return broker().associators(end, filter); },
                                {CMPI_RC_OK, CMPI_RC_ERR_FAILED}, end, false});
            requests.push_back({"associatorNames" + from,
                                [this, end, filter] { return broker().associatorNames(end, filter); },
                                {CMPI_RC_OK, CMPI_RC_ERR_FAILED}, end, false});
            requests.push_back({"references" + from, [this, end, cls] { return broker().references(end, cls); },
                                {CMPI_RC_OK, CMPI_RC_ERR_FAILED}, end, false});
            requests.push_back({"referenceNames" + from,
                                [this, end, cls] { return broker().referenceNames(end, cls); },
                                {CMPI_RC_OK, CMPI_RC_ERR_FAILED}, end, false});
        }
        return requests;
    }

    std::size_t failures_ = 0;
};

TEST_P(FaultSweep, EveryFailedHostCallShortensTheAnswerOnly) {
    const std::string cls = className();
    // Providers start before the sweep: failures while starting are swept below.
    ASSERT_TRUE(broker().enumerateInstanceNames(classPath(cls)).ok());
    std::vector<Request> requests = instanceRequests(cls);
    const std::vector<std::string> associations = nexa::test::classesWith("Association");
    const bool isAssociation = std::find(associations.begin(), associations.end(), cls) != associations.end();
    if (isAssociation) {
        for (Request& request : associationRequests(cls)) requests.push_back(std::move(request));
    }
    uint64_t runs = 0;
    for (const Request& request : requests) runs += sweepExpectingFailures(request);
    std::cout << "fault sweep " << GetParam().host << " " << cls << ": " << requests.size() << " requests ("
              << (isAssociation ? 7 : 3) << " kinds), " << runs << " failing positions, " << failures_
              << " failures\n";
}

// A host call or read failing while a provider starts (its constructor and
// initialize run at the first request of a freshly loaded library): the
// first request fails or answers a part, and the next one, the fault gone,
// answers whole; nothing of the failed start is kept.
TEST_P(FaultSweep, EveryFailedHostCallWhileStartingIsForgotten) {
    const std::string cls = className();
    auto& faults = nexa::faults::faults();
    const auto first = [&] { return broker().enumerateInstanceNames(classPath(cls)); };
    faults.clear();
    const nb::Result healthy = first();
    ASSERT_TRUE(healthy.ok()) << healthy.message;
    const uint64_t coldCalls = faults.hostCalls(), coldReads = faults.sysinfoReads();
    faults.clear();
    ASSERT_TRUE(first().ok());
    // What the start adds to a request; the rest is swept above.
    const uint64_t startCalls = coldCalls - std::min(coldCalls, faults.hostCalls());
    const uint64_t startReads = coldReads - std::min(coldReads, faults.sysinfoReads());
    const Request request{"first enumerateInstanceNames", first, {CMPI_RC_OK, CMPI_RC_ERR_FAILED}, std::nullopt, false};
    uint64_t runs = 0, failed = 0;
    auto runFailing = [&](const char* what, uint64_t n, const std::function<void()>& arm) {
        SCOPED_TRACE(std::string(what) + " " + std::to_string(n));
        restartBroker();
        faults.clear();
        arm();
        const long before = nexa::registry::liveObjects();
        const nb::Result result = first();
        ++runs;
        if (faultFired()) ++failed;
        checkAnswer(request, result, healthy, before);
        if (!result.ok()) {
            EXPECT_NE(result.message.find("Cannot start provider " + cls), std::string::npos) << result.message;
        }
        faults.clear();
        const nb::Result again = first();
        EXPECT_TRUE(again.ok()) << again.message;
        EXPECT_TRUE(isSubsequenceOf(again.paths, healthy.paths) && again.paths.size() == healthy.paths.size())
            << "the next request after a failed start answered " << again.paths.size() << " of "
            << healthy.paths.size() << " paths";
    };
    for (uint64_t n = 1; n <= startCalls; ++n)
        runFailing("host call", n, [&] { faults.failNthCall(n, "swept start failure"); });
    for (uint64_t n = 1; n <= startReads; ++n)
        runFailing("sysinfo read", n, [&] { faults.failNthSysinfoRead(n, "swept start read failure"); });
    // Every provider asks the host for its identity as it starts.
    EXPECT_GT(failed, 0u) << "no start position failed anything";
    std::cout << "start fault sweep " << GetParam().host << " " << cls << ": " << runs << " failing positions, "
              << failures_ << " failures\n";
}

INSTANTIATE_TEST_SUITE_P(Library, FaultSweep, ::testing::ValuesIn(nexa::test::harnessCases("Instance")),
                         nexa::test::caseName);

// The methods of every class with a Method factory, each with the arguments
// the schema declares. A failed host call or read either costs one object
// of the answer or ends the call with a status of the method's failure rows
// (a host library failure the method does not catch reaches the wrapper).
class MethodFaultSweep : public FaultSweep {};

TEST_P(MethodFaultSweep, EveryFailedHostCallEndsInAKnownStatus) {
    const std::string cls = className();
    const nexa::test::AccessFile access(kAccessValue);
    ASSERT_TRUE(broker().enumerateInstanceNames(classPath(cls)).ok());
    uint64_t runs = 0;
    std::size_t methods = 0;
    for (const auto& call : nexa::test::methodCalls(broker(), kAccessValue)) {
        if (call.path.className != cls) continue;
        ++methods;
        const Swept swept =
            sweep({call.label, [this, call] { return broker().invokeMethod(call.path, call.method, call.in); },
                   {CMPI_RC_OK, CMPI_RC_ERR_FAILED, CMPI_RC_ERR_INVALID_PARAMETER, CMPI_RC_ERR_NOT_FOUND,
                    CMPI_RC_ERR_NOT_SUPPORTED},
                   std::nullopt, false});
        EXPECT_GT(swept.failed, 0u) << call.label << ": no position failed anything";
        runs += swept.runs;
    }
    EXPECT_GT(methods, 0u) << cls << " declares no method";
    std::cout << "method fault sweep " << GetParam().host << " " << cls << ": " << methods << " methods, " << runs << " failing positions, "
              << failures_ << " failures\n";
}

INSTANTIATE_TEST_SUITE_P(Library, MethodFaultSweep, ::testing::ValuesIn(nexa::test::harnessCases("Method")),
                         nexa::test::caseName);

}  // namespace
