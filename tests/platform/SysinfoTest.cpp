#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/faults/Faults.h"
#include "platform/hostctl/HostCtlObject.h"
#include "platform/registry/Registry.h"
#include "platform/sim/HostBuilder.h"
#include "platform/sim/HostGenerator.h"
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

// ---- reads through the places a list gives -------------------------------

// One read's whole answer: its result, and the record or list it gave.
struct Answer {
    int rc = 0;
    std::vector<uint8_t> record;
    std::vector<std::string> list;
    bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& a) {
    out << "rc " << a.rc << ", " << a.record.size() << " bytes, list";
    for (const auto& name : a.list) out << " \"" << name << '"';
    return out;
}

bool isListOfAll(uint32_t node) { return node == 5023 || node == 5016 || node == 5005; }

// A read of `node` for `name` (none for a list of all objects of a kind),
// through `place` unless it is noPlace; a list when `size` is 0. The places
// a list gives go to `places`.
Answer readNode(uint32_t node, const std::string& name, uint64_t place, std::size_t size,
                std::vector<uint64_t>* places = nullptr) {
    Sysinfo q(node);
    q.SetThrowOnError(false);
    q.SetModule("cask");
    if (isListOfAll(node)) {
    } else if (place == Sysinfo::noPlace) {
        q.SetInstance(std::string_view(name));
    } else {
        q.SetInstance(name, place);
    }
    Answer a;
    if (size != 0) {
        a.record.assign(size, 0xEE);
        a.rc = q.Get(a.record.data(), a.record.size());
        if (a.rc != 0) a.record.clear();
        return a;
    }
    std::vector<Sysinfo::Entry> entries;
    a.rc = q.List(entries);
    for (const auto& entry : entries) {
        a.list.push_back(entry.name);
        if (places != nullptr) places->push_back(entry.place);
    }
    return a;
}

// The nodes of each kind of object: its list of all, its records by id, and
// its lists with the kind each names (kept under the endpoint's instance
// name for an endpoint).
struct NodeOf {
    uint32_t node;
    std::size_t size;  // 0: a list
    int lists;         // the kind a list names
};
struct Kind {
    uint32_t list;
    std::vector<NodeOf> nodes;
};
const std::array<Kind, 3> caskKinds{{
    {5023, {{5024, 16, -1}, {5025, 232, -1}, {5027, 0, 1}, {5026, 0, 2}}},
    {5016, {{5017, 149, -1}, {5018, 232, -1}, {5021, 0, 0}, {5020, 0, 2}}},
    {5005, {{5012, 86, -1}, {5013, 232, -1}, {5014, 2197, -1}}},
}};

// Reads every node of the object `name` of kind `kind` through `place` and by
// name alone, and compares them; follows the places its lists give. Returns
// how many reads went through a place.
int comparePlaced(int kind, const std::string& name, uint64_t place, int depth) {
    int placed = place != Sysinfo::noPlace ? 1 : 0;
    std::string listedUnder = name;
    for (const NodeOf& n : caskKinds[kind].nodes) {
        if (n.size == 0 && kind == 1) {
            // An endpoint's lists are kept under the name its record holds.
            const Answer info = readNode(5017, name, Sysinfo::noPlace, 149);
            listedUnder = info.rc == 0 ? std::string(reinterpret_cast<const char*>(info.record.data() + 16),
                                                     strnlen(reinterpret_cast<const char*>(info.record.data() + 16), 128))
                                       : name;
        }
        const std::string& under = n.size == 0 ? listedUnder : name;
        std::vector<uint64_t> places;
        const Answer byName = readNode(n.node, under, Sysinfo::noPlace, n.size);
        const Answer byPlace = readNode(n.node, under, place, n.size, &places);
        EXPECT_EQ(byPlace, byName) << "node " << n.node << " of \"" << under << "\" at " << place;
        if (n.size != 0 || depth == 0) continue;
        for (std::size_t i = 0; i < byPlace.list.size() && i < places.size(); ++i)
            placed += comparePlaced(n.lists, byPlace.list[i], places[i], depth - 1);
    }
    return placed;
}

// Every object each kind's list names, through its place, one level of
// lists deep; and through a place that holds another object.
int compareAllPlaced() {
    int placed = 0;
    for (int kind = 0; kind < 3; ++kind) {
        std::vector<uint64_t> places;
        const Answer all = readNode(caskKinds[kind].list, "", Sysinfo::noPlace, 0);
        Sysinfo q(caskKinds[kind].list);
        q.SetThrowOnError(false);
        q.SetModule("cask");
        std::vector<Sysinfo::Entry> entries;
        EXPECT_EQ(q.List(entries), all.rc);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].name, all.list.at(i));
            placed += comparePlaced(kind, entries[i].name, entries[i].place, 1);
            // A place that holds another object, or none, is searched by name.
            comparePlaced(kind, entries[i].name, entries[(i + 1) % entries.size()].place + 1, 0);
        }
    }
    return placed;
}

// Objects whose names come twice, a list naming nothing, an endpoint whose
// lists are kept under another name or under a name too long for its record,
// and a raw node given over a derived one.
nexa::model::HostModel oddCaskHost() {
    nexa::sim::HostBuilder b;
    auto& first = b.caskContainer("sc-dup");
    first.endpoints = {"pe-1"};
    first.volumes = {"vv-1"};
    first.stats[0] = 1;
    auto& second = b.caskContainer("sc-dup");
    second.endpoints = {"pe-2", "pe-gone"};
    second.stats[0] = 2;
    b.caskContainer("sc-3").volumes = {"vv-2", "vv-1"};
    auto& pe1 = b.caskEndpoint("pe-1");
    pe1.instanceName = "naa.shared";
    pe1.volumes = {"vv-1"};
    pe1.containers = {"sc-dup"};
    auto& pe2 = b.caskEndpoint("pe-2");
    pe2.instanceName = "naa.shared";
    pe2.volumes = {"vv-2"};
    auto& pe3 = b.caskEndpoint("pe-3");
    pe3.instanceName = std::string(140, 'n');
    pe3.volumes = {"vv-1"};
    b.caskEndpoint("pe-1").backend = 7;
    b.caskVolume("vv-1", "sc-dup").stats[3] = 3;
    b.caskVolume("vv-2", "sc-3");
    b.caskVolume("vv-1", "sc-3").stats[3] = 4;
    b.sysinfoRecord(5025, "cask", {"sc-3"}, std::vector<uint8_t>(232, 9));
    b.sysinfoList(5020, "cask", {"naa.shared"}, {"vv-2", "vv-9"});
    return b.build();
}

TEST(CaskPlaces, ReadsThroughPlacesAnswerAsReadsByName) {
    const struct {
        const char* name;
        std::function<nexa::model::HostModel()> make;
    } hosts[] = {
        {"odd", oddCaskHost},
        {"demo", nexa::sim::demoHost},
        {"generated", [] { return nexa::sim::loadHostJson(nexa::sim::generateHostJson(40), "generated"); }},
    };
    for (const auto& host : hosts) {
        SCOPED_TRACE(host.name);
        nexa::registry::ScopedHost scoped(host.make());
        EXPECT_GT(compareAllPlaced(), 0) << "no read went through a place";
    }
}

TEST(CaskPlaces, ListsPlaceTheObjectsTheyName) {
    nexa::registry::ScopedHost scoped(oddCaskHost());
    std::vector<uint64_t> containers;
    readNode(5023, "", Sysinfo::noPlace, 0, &containers);
    // Either of the two "sc-dup" leads to what the name finds.
    EXPECT_EQ(containers, (std::vector<uint64_t>{0, 0, 2}));
    std::vector<uint64_t> endpoints;
    const Answer listed = readNode(5027, "sc-dup", containers[1], 0, &endpoints);
    // The name finds the second container: its endpoints are "pe-2", the
    // second endpoint, and one the host does not have.
    EXPECT_EQ(listed.list, (std::vector<std::string>{"pe-2", "pe-gone"}));
    EXPECT_EQ(endpoints, (std::vector<uint64_t>{1, Sysinfo::noPlace}));
    // Read by name, a list gives no places.
    std::vector<uint64_t> none;
    readNode(5027, "sc-dup", Sysinfo::noPlace, 0, &none);
    EXPECT_EQ(none, std::vector<uint64_t>(2, Sysinfo::noPlace));
}

TEST(CaskPlaces, PlacesOfAnotherHostOrOfACopyAreSearchedByName) {
    std::vector<Sysinfo::Entry> entries;
    {
        nexa::registry::ScopedHost scoped(oddCaskHost());
        Sysinfo q(5023);
        q.SetModule("cask");
        ASSERT_EQ(q.List(entries), 0);
    }
    // Another host: the same positions hold other objects.
    nexa::registry::ScopedHost demo(nexa::sim::demoHost());
    for (const auto& entry : entries)
        for (const NodeOf& n : caskKinds[0].nodes)
            EXPECT_EQ(readNode(n.node, entry.name, entry.place, n.size),
                      readNode(n.node, entry.name, Sysinfo::noPlace, n.size));

    // A copy of an indexed model holds no places into the model it came from,
    // which is gone before the copy is read.
    auto copy = [] {
        const nexa::model::HostModel indexed = oddCaskHost();
        return std::make_shared<const nexa::model::HostModel>(indexed);
    }();
    nexa::registry::install(copy);
    std::vector<uint64_t> places;
    const Answer listed = readNode(5016, "", Sysinfo::noPlace, 0, &places);
    EXPECT_EQ(listed.list, (std::vector<std::string>{"pe-1", "pe-2", "pe-3", "pe-1"}));
    EXPECT_EQ(places, std::vector<uint64_t>(4, Sysinfo::noPlace));
    EXPECT_EQ(comparePlaced(0, "sc-3", 2, 1), 1);
}

}  // namespace
