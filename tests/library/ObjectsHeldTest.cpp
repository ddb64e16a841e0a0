// Every instance class of the factory table hands each instance to the broker
// and gives it back before making the next: a broker keeps what a provider
// made until the request ends, so an enumeration that held its instances
// would hold as much again as its answer. On a generated host eight times as
// large, a request may hold more objects by half as many as it has instances
// more, besides those of the one instance being built. Associations pair two
// whole ends and are not in this table.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sim/HostGenerator.h"
#include "platform/sim/HostLoader.h"
#include "tests/support/FactoryClasses.h"
#include "tests/support/ProviderFixture.h"

namespace {

namespace nb = nexa::broker;

std::vector<std::string> instanceClassesNotAssociations() {
    const std::vector<std::string> associations = nexa::test::classesWith("Association");
    std::vector<std::string> classes;
    for (const std::string& c : nexa::test::classesWith("Instance"))
        if (std::find(associations.begin(), associations.end(), c) == associations.end()) classes.push_back(c);
    return classes;
}

class ObjectsHeld : public nexa::test::ProviderFixture, public ::testing::WithParamInterface<std::string> {
protected:
    struct Held {
        std::size_t answered = 0;
        std::size_t peak = 0;
    };

    // Instances (or names) and the most objects held, on a generated host.
    Held enumerate(std::size_t hostSize, bool names) {
        const nexa::registry::ScopedHost host(nexa::sim::loadHostJson(nexa::sim::generateHostJson(hostSize), "generated"));
        restartBroker();
        const nb::ObjectPath path = classPath(GetParam());
        const nb::Result result =
            names ? broker().enumerateInstanceNames(path) : broker().enumerateInstances(path);
        EXPECT_TRUE(result.ok()) << result.message;
        return {result.instances.size() + result.paths.size(), result.peakObjects};
    }
};

TEST_P(ObjectsHeld, GrowLessThanTheAnswer) {
    testing::internal::CaptureStderr();
    for (const bool names : {false, true}) {
        SCOPED_TRACE(names ? "names" : "instances");
        const Held small = enumerate(16, names);
        const Held large = enumerate(128, names);
        const long moreInstances = static_cast<long>(large.answered) - static_cast<long>(small.answered);
        const long moreObjects = static_cast<long>(large.peak) - static_cast<long>(small.peak);
        // The most a single instance has alive while it is built.
        constexpr long oneInFlight = 12;
        EXPECT_LT(moreObjects, moreInstances / 2 + oneInFlight)
            << small.answered << " answers held " << small.peak << " objects at most, " << large.answered
            << " held " << large.peak;
    }
    testing::internal::GetCapturedStderr();
}

INSTANTIATE_TEST_SUITE_P(Library, ObjectsHeld, ::testing::ValuesIn(instanceClassesNotAssociations()),
                         [](const auto& info) { return info.param; });

}  // namespace
