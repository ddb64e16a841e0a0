#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/faults/Faults.h"
#include "platform/hostctl/HostCtlObject.h"
#include "platform/registry/Registry.h"
#include "platform/sim/HostBuilder.h"
#include "platform/sim/HostLoader.h"
#include "platform/sysinfo/Sysinfo.h"

namespace {

using HykCtl::Util::Sysinfo;
using ::testing::HasSubstr;

class SysinfoTest : public ::testing::Test {
protected:
    static nexa::model::HostModel host() {
        nexa::sim::HostBuilder b;
        b.fcAdapter("hyhba1").driver("qlnativefc ", "4.1.9.0");
        b.fcAdapter("hyhba2").driver("longdriver", std::string(705, 'v'));
        auto& vm = b.vm("web01");
        vm.worldListId = 77;
        vm.worlds = {{1001, 8}, {1002, 3}};
        vm.devices = {"naa.1"};
        b.deviceWorld("naa.1", 1001, 5, 9);
        b.sysinfoList(5023, "cask", {}, {"c1", "c2"});
        return b.build();
    }
    nexa::registry::ScopedHost host_{host()};
};

TEST_F(SysinfoTest, DriverRecordIsByteExact) {
    unsigned char record[737];
    Sysinfo node(2115);
    node.SetInstance(std::string_view("qlnativefc "));
    ASSERT_EQ(node.Get(record, sizeof record), 0);
    unsigned char expected[737] = {};
    std::memcpy(expected, "qlnativefc ", 11);
    std::memcpy(expected + 32, "4.1.9.0", 7);
    EXPECT_EQ(std::memcmp(record, expected, sizeof record), 0);
}

TEST_F(SysinfoTest, DriverRecordMayEndWithoutNul) {
    unsigned char record[737];
    Sysinfo node(2115);
    node.SetInstance(std::string_view("longdriver"));
    ASSERT_EQ(node.Get(record, sizeof record), 0);
    EXPECT_EQ(std::memchr(record + 32, 0, sizeof record - 32), nullptr);
}

TEST_F(SysinfoTest, DriverInstanceIsMatchedUntrimmed) {
    unsigned char record[737];
    Sysinfo node(2115);
    node.SetThrowOnError(false);
    node.SetInstance(std::string_view("qlnativefc"));
    EXPECT_EQ(node.Get(record, sizeof record), Sysinfo::notFound);
}

TEST_F(SysinfoTest, AHostWithoutTheModuleAnswersNoModuleAndOneWithItNotFound) {
    std::vector<std::string> ids;
    Sysinfo missingNode(5999);
    missingNode.SetThrowOnError(false);
    missingNode.SetModule("cask");
    EXPECT_EQ(missingNode.List(ids), Sysinfo::notFound);

    nexa::model::HostModel without = host();
    without.caskLoaded = false;
    nexa::registry::ScopedHost scoped(std::move(without));
    Sysinfo listed(5016);  // derived from the model, not given as a raw node
    listed.SetThrowOnError(false);
    listed.SetModule("cask");
    EXPECT_EQ(listed.List(ids), Sysinfo::noModule);
    EXPECT_THAT(ids, ::testing::IsEmpty());
    // Other modules' nodes are not the module's to hide.
    unsigned char record[737];
    Sysinfo driver(2115);
    driver.SetThrowOnError(false);
    driver.SetInstance(std::string_view("qlnativefc"));
    EXPECT_EQ(driver.Get(record, sizeof record), Sysinfo::notFound);
}

TEST_F(SysinfoTest, WrongRecordSizeIsRefused) {
    unsigned char record[800];
    Sysinfo node(2115);
    node.SetInstance(std::string_view("qlnativefc "));
    EXPECT_THROW(node.Get(record, 736), HostCtl::Lib::HostCtlException);
}

TEST_F(SysinfoTest, ListsAndInstancePaths) {
    std::vector<int64_t> worlds{42};  // replaced, not appended to
    Sysinfo list(902);
    list.SetInstance(uint64_t{77});
    ASSERT_EQ(list.List(worlds), 0);
    EXPECT_EQ(worlds, (std::vector<int64_t>{1001, 1002}));

    unsigned char world[69];
    Sysinfo info(899);
    info.SetInstance(int64_t{1002});
    ASSERT_EQ(info.Get(world, sizeof world), 0);
    int32_t type = 0;
    std::memcpy(&type, world + 28, sizeof type);
    EXPECT_EQ(type, 3);

    unsigned char counters[842];
    uint64_t reads = 0;
    Sysinfo stats(1927);
    stats.AddInstancePath(std::string_view("naa.1"));
    stats.AddInstancePath(int64_t{1001});
    ASSERT_EQ(stats.Get(counters, sizeof counters), 0);
    std::memcpy(&reads, counters + 48, sizeof reads);
    EXPECT_EQ(reads, 5u);
    stats.RemoveInstancePath();
    stats.AddInstancePath(int64_t{1002});
    EXPECT_THROW(stats.Get(counters, sizeof counters), HostCtl::Lib::HostCtlException);

    std::vector<std::string> ids;
    Sysinfo cask(5023);
    cask.SetThrowOnError(false);
    cask.SetModule("cask");
    ASSERT_EQ(cask.List(ids), 0);
    EXPECT_EQ(ids, (std::vector<std::string>{"c1", "c2"}));
}

TEST_F(SysinfoTest, InjectedFailureFollowsTheThrowingMode) {
    nexa::faults::faults().failSysinfo(2115, {"qlnativefc "}, "driver node down");
    unsigned char record[737];
    {
        Sysinfo node(2115);
        node.SetInstance(std::string_view("qlnativefc "));
        EXPECT_THAT([&] { node.Get(record, sizeof record); },
                    ::testing::ThrowsMessage<HostCtl::Lib::HostCtlException>(HasSubstr("driver node down")));
    }
    {
        Sysinfo node(2115);
        node.SetThrowOnError(false);
        node.SetInstance(std::string_view("qlnativefc "));
        EXPECT_EQ(node.Get(record, sizeof record), Sysinfo::ioError);
    }
    Sysinfo other(2115);
    other.SetInstance(std::string_view("longdriver"));
    EXPECT_EQ(other.Get(record, sizeof record), 0);
}

}  // namespace

namespace {

TEST(CaskNodes, RecordsAndListsFollowTheModel) {
    nexa::sim::HostBuilder b;
    auto& c = b.caskContainer("sc-1");
    c.endpoints = {"pe-1"};
    c.volumes = {"vv-1", "vv-2"};
    auto& pe = b.caskEndpoint("pe-1");
    pe.instanceName = "naa.pe1";
    pe.backend = 0x0DEADEB1;
    pe.volumes = {"vv-1"};
    auto& vv = b.caskVolume("vv-1", "sc-1");
    vv.bindState = 0x0BEDBAE1;
    vv.boundEndpoint = "pe-1";
    vv.stats[15] = 99;
    nexa::registry::ScopedHost host(b.build());

    auto get = [](uint32_t node, std::string_view id, std::vector<uint8_t>& record) {
        Sysinfo q(node);
        q.SetThrowOnError(false);
        q.SetModule("cask");
        q.SetInstance(id);
        return q.Get(record.data(), record.size());
    };
    std::vector<uint8_t> container(16);
    ASSERT_EQ(get(5024, "sc-1", container), 0);
    EXPECT_EQ(container, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));

    std::vector<uint8_t> endpoint(149);
    ASSERT_EQ(get(5017, "pe-1", endpoint), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(endpoint.data() + 16), "naa.pe1");
    EXPECT_EQ(endpoint[144], 0xB1);
    EXPECT_EQ(endpoint[147], 0x0D);

    std::vector<uint8_t> stats(232);
    ASSERT_EQ(get(5013, "vv-1", stats), 0);
    EXPECT_EQ(stats[120], 99);

    std::vector<uint8_t> bind(2197);
    ASSERT_EQ(get(5014, "vv-1", bind), 0);
    EXPECT_EQ(bind[0], 0xE1);
    EXPECT_STREQ(reinterpret_cast<const char*>(bind.data() + 4), "pe-1");

    std::vector<std::string> ids;
    Sysinfo bound(5020);
    bound.SetModule("cask");
    bound.SetInstance(std::string_view("naa.pe1"));
    ASSERT_EQ(bound.List(ids), 0);
    EXPECT_EQ(ids, (std::vector<std::string>{"vv-1"}));
}

TEST(CaskNodes, DemoHostListsOnlyReadableObjects) {
    nexa::registry::ScopedHost host(nexa::sim::demoHost());
    const struct { uint32_t list, info; std::size_t size; } kinds[] = {{5023, 5024, 16}, {5016, 5017, 149}, {5005, 5012, 86}};
    for (const auto& kind : kinds) {
        std::vector<std::string> ids;
        Sysinfo list(kind.list);
        list.SetModule("cask");
        ASSERT_EQ(list.List(ids), 0);
        EXPECT_FALSE(ids.empty());
        for (const auto& id : ids) {
            std::vector<uint8_t> record(kind.size);
            Sysinfo info(kind.info);
            info.SetModule("cask");
            info.SetInstance(std::string_view(id));
            EXPECT_EQ(info.Get(record.data(), record.size()), 0) << id;
        }
    }
}

}  // namespace
