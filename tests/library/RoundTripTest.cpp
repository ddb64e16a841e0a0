// Every class of the factory table, on each test host with its names padded
// as hosts pad them: the enumerated paths are distinct, each is fetched
// back, and the fetched instance is the enumerated one.

#include <gtest/gtest.h>

#include <string>

#include "platform/sim/HostLoader.h"
#include "tests/support/Answers.h"
#include "tests/support/FactoryClasses.h"
#include "tests/support/LibraryFixture.h"

namespace {

namespace nb = nexa::broker;

// The host with trailing blanks after every adapter name, LUN name and
// datastore identifier, which the keys carry trimmed; what refers to them is
// padded alike.
nexa::model::HostModel padded(nexa::model::HostModel host) {
    const std::string pad = "  ";
    for (auto& adapter : host.adapters) adapter.name += pad;
    for (auto& lun : host.luns) lun.name += pad;
    for (auto& path : host.paths) {
        path.adapterName += pad;
        path.deviceName += pad;
    }
    for (auto& store : host.datastores) {
        store.id += pad;
        for (auto& extent : store.extents) extent += pad;
    }
    for (auto& vm : host.vms) {
        for (auto& device : vm.devices) device += pad;
    }
    for (auto& deviceWorld : host.deviceWorlds) deviceWorld.device += pad;
    return host;
}

class RoundTrip : public nexa::test::LibraryFixture {
protected:
    nexa::model::HostModel host() override { return padded(LibraryFixture::host()); }
};

TEST_P(RoundTrip, EveryEnumeratedPathIsFetchedBackAsTheSameInstance) {
    const nb::Result names = enumerateNames(className());
    const nb::Result listed = enumerate(className());
    ASSERT_TRUE(names.ok()) << names.message;
    ASSERT_TRUE(listed.ok()) << listed.message;
    // Every class has instances on the demo and twins hosts, or this test
    // proves nothing.
    if (names.paths.empty() && !nexa::test::harnessHost(GetParam().host).everyClass) {
        GTEST_SKIP() << "no instance on this host";
    }
    ASSERT_FALSE(names.paths.empty());
    if (nexa::test::harnessHost(GetParam().host).everyKindTwice && !nexa::test::isSingleton(className())) {
        EXPECT_GE(names.paths.size(), 2u) << "the host has one object of this kind only";
    }
    ASSERT_EQ(names.paths.size(), listed.instances.size());
    for (std::size_t i = 0; i < names.paths.size(); ++i) {
        SCOPED_TRACE(names.paths[i].toString());
        // Two instances with one path would pass every other check.
        for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(names.paths[j].sameAs(names.paths[i])) << "also at " << j;
        EXPECT_TRUE(names.paths[i].sameAs(listed.instances[i].path));
        const nb::Result fetched = get(names.paths[i]);
        ASSERT_TRUE(fetched.ok()) << fetched.message;
        ASSERT_EQ(fetched.instances.size(), 1u);
        EXPECT_TRUE(nexa::test::isSameInstance(fetched.instances[0], listed.instances[i]))
            << nexa::test::describe(fetched.instances[0]) << "\nlisted as\n"
            << nexa::test::describe(listed.instances[i]);
    }
    EXPECT_TRUE(logs.texts(LOG_ERR).empty());
}

INSTANTIATE_TEST_SUITE_P(Library, RoundTrip, ::testing::ValuesIn(nexa::test::harnessCases("Instance")),
                         nexa::test::caseName);

}  // namespace
