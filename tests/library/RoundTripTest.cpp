// Every class of the factory table, on the demo host with its names padded
// as hosts pad them: each enumerated path is fetched back, and the fetched
// instance is the enumerated one.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/sim/HostLoader.h"
#include "tests/support/FactoryClasses.h"
#include "tests/support/ProviderFixture.h"

namespace {

namespace nb = nexa::broker;

// The demo host with trailing blanks after every adapter name, LUN name and
// datastore identifier, which the keys carry trimmed; what refers to them is
// padded alike.
nexa::sim::HostModel paddedDemoHost() {
    const std::string pad = "  ";
    nexa::sim::HostModel host = nexa::sim::demoHost();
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

// Time stamps are taken per request: two readings may be a second apart.
bool sameValue(const nb::Value& a, const nb::Value& b) {
    if (a.type == nb::CimType::DateTime && b.type == nb::CimType::DateTime && !a.isNull && !b.isNull &&
        !a.isArray && !b.isArray) {
        const uint64_t x = a.asDateTime().micros, y = b.asDateTime().micros;
        return (x > y ? x - y : y - x) <= 2'000'000;
    }
    return a == b;
}

void expectSameInstance(const nb::Instance& fetched, const nb::Instance& listed) {
    EXPECT_TRUE(fetched.path.sameAs(listed.path)) << fetched.path.toString() << " vs " << listed.path.toString();
    ASSERT_EQ(fetched.properties.size(), listed.properties.size()) << listed.path.toString();
    for (std::size_t i = 0; i < listed.properties.size(); ++i) {
        const auto& [name, value] = listed.properties[i];
        EXPECT_EQ(fetched.properties[i].first, name);
        EXPECT_TRUE(sameValue(fetched.properties[i].second, value)) << listed.path.toString() << " " << name;
    }
}

class RoundTrip : public nexa::test::ProviderFixture, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        ProviderFixture::SetUp();
        host_ = std::make_unique<nexa::sim::ScopedHost>(paddedDemoHost());
    }
    void TearDown() override {
        ProviderFixture::TearDown();
        host_.reset();
    }

private:
    std::unique_ptr<nexa::sim::ScopedHost> host_;
};

TEST_P(RoundTrip, EveryEnumeratedPathIsFetchedBackAsTheSameInstance) {
    testing::internal::CaptureStderr();
    const nb::Result names = enumerateNames(GetParam());
    const nb::Result listed = enumerate(GetParam());
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(names.ok()) << names.message;
    ASSERT_TRUE(listed.ok()) << listed.message;
    // Every class has instances on the demo host, or this test proves nothing.
    ASSERT_FALSE(names.paths.empty());
    ASSERT_EQ(names.paths.size(), listed.instances.size());
    for (std::size_t i = 0; i < names.paths.size(); ++i) {
        SCOPED_TRACE(names.paths[i].toString());
        EXPECT_TRUE(names.paths[i].sameAs(listed.instances[i].path));
        const nb::Result fetched = get(names.paths[i]);
        ASSERT_TRUE(fetched.ok()) << fetched.message;
        ASSERT_EQ(fetched.instances.size(), 1u);
        expectSameInstance(fetched.instances[0], listed.instances[i]);
    }
    EXPECT_TRUE(logs.texts(LOG_ERR).empty());
}

INSTANTIATE_TEST_SUITE_P(Library, RoundTrip, ::testing::ValuesIn(nexa::test::classesWith("Instance")),
                         [](const auto& info) { return info.param; });

}  // namespace
