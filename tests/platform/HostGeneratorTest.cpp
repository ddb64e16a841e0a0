/*
 * Checks the host description that the simulator generates for a given size. The suite loads one
 * 70-entry description once, and every test reads the resulting model: the counts of each kind,
 * that each LUN has four paths through adapters of its own kind, SMART readings, and that
 * cross-references resolve. One test installs the model and queries it through the host library.
 * The last test checks that the same size always gives the same text.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "HostTestSupport.h"
#include "platform/hostctl/Host.h"
#include "platform/registry/Registry.h"
#include "platform/sim/HostGenerator.h"
#include "platform/sim/HostLoader.h"

namespace {

namespace S = HostCtl::Storage;
using nexa::model::AdapterKind;
using nexa::test::own;

// Large enough for local SAS adapters and local disks to appear.
constexpr std::size_t size = 70;

class GeneratedHost : public ::testing::Test {
protected:
    // Runs once for the whole suite, so every test reads the same model. The description goes
    // through the JSON loader, so the generator's text must also pass the loader's checks.
    static void SetUpTestSuite() { host_ = nexa::sim::loadHostJson(nexa::sim::generateHostJson(size), "generated"); }
    static nexa::model::HostModel host_;
};

// A static data member still needs this definition outside the class; the suite's setup assigns it
// before any test runs.
nexa::model::HostModel GeneratedHost::host_;

TEST_F(GeneratedHost, HasTheSameNumberOfEachKind) {
    EXPECT_EQ(host_.adapters.size(), size);
    EXPECT_EQ(host_.luns.size(), size);
    // Each of the 70 LUNs gets four paths, so 280 in all.
    EXPECT_EQ(host_.paths.size(), 4 * size);
    EXPECT_EQ(host_.datastores.size(), size);
    EXPECT_EQ(host_.caskContainers.size(), size);
    EXPECT_EQ(host_.caskEndpoints.size(), size);
    EXPECT_EQ(host_.caskVolumes.size(), size);

    std::map<AdapterKind, std::size_t> kinds;
    for (const auto& adapter : host_.adapters) ++kinds[adapter.kind];
    // Only the order of the adapter kinds is fixed: more FC than FCoE, and at least one FCoE and
    // one other adapter.
    EXPECT_GT(kinds[AdapterKind::fc], kinds[AdapterKind::fcoe]);
    EXPECT_GT(kinds[AdapterKind::fcoe], 0u);
    EXPECT_GT(kinds[AdapterKind::other], 0u);
}

// SAN LUNs through four distinct FC or FCoE adapters, local disks through the
// SAS ones, each path carrying its adapter's transport.
TEST_F(GeneratedHost, EveryLunHasFourPathsThroughAdaptersOfItsKind) {
    std::size_t local = 0;
    for (std::size_t i = 0; i < host_.luns.size(); ++i) {
        const auto& lun = host_.luns[i];
        local += lun.local ? 1 : 0;
        ASSERT_EQ(host_.pathsOfLun[i].size(), 4u) << lun.name;
        std::set<std::string> adapters;
        for (std::size_t p : host_.pathsOfLun[i]) {
            const auto& path = host_.paths[p];
            // at() throws for a name missing from the index, so a path that names no adapter fails
            // the test rather than reading out of range.
            const auto& adapter = host_.adapters.at(host_.adapterByName.at(path.adapterName));
            adapters.insert(adapter.name);
            // A path's adapter is of the other kind exactly when its LUN is local, since local
            // disks hang off the SAS adapters.
            EXPECT_EQ(adapter.kind == AdapterKind::other, lun.local) << path.runtimeName;
            ASSERT_TRUE(path.transport.has_value()) << path.runtimeName;
            EXPECT_EQ(path.transport->adapterDetails, adapter.uid) << path.runtimeName;
        }
        EXPECT_EQ(adapters.size(), 4u) << lun.name;
    }
    EXPECT_GT(local, 0u);
    // size / 8 is 8 in integer arithmetic, so between 1 and 7 of the 70 LUNs may be local.
    EXPECT_LT(local, size / 8);
}

// Every local disk reports SMART readings, so the SMART classes have
// instances on generated hosts; SAN LUNs report none.
TEST_F(GeneratedHost, LocalDisksAloneCarrySmartReadings) {
    for (const auto& lun : host_.luns) {
        EXPECT_EQ(lun.smart != nullptr, lun.local) << lun.name;
        if (lun.smart) {
            EXPECT_NE(lun.smart->parameters[8].flags & 1u, 0u) << lun.name;
        }
    }
}

TEST_F(GeneratedHost, ReferencesNameObjectsOfTheHost) {
    for (const auto& store : host_.datastores) {
        ASSERT_FALSE(store.extents.empty()) << store.id;
        for (const auto& extent : store.extents) EXPECT_TRUE(host_.lunByName.count(extent)) << extent;
    }
    std::set<std::string> containers, endpoints, volumes;
    for (const auto& c : host_.caskContainers) containers.insert(c.id);
    for (const auto& e : host_.caskEndpoints) endpoints.insert(e.id);
    for (const auto& v : host_.caskVolumes) volumes.insert(v.id);
    for (const auto& c : host_.caskContainers) {
        for (const auto& e : c.endpoints) EXPECT_TRUE(endpoints.count(e)) << c.id << " " << e;
        for (const auto& v : c.volumes) EXPECT_TRUE(volumes.count(v)) << c.id << " " << v;
    }
    std::size_t bound = 0;
    for (const auto& v : host_.caskVolumes) {
        EXPECT_TRUE(containers.count(v.container)) << v.id;
        if (v.boundEndpoint.empty()) continue;
        ++bound;
        EXPECT_TRUE(endpoints.count(v.boundEndpoint)) << v.id;
    }
    // More than 35 of the 70 volumes must be bound to an endpoint, and at least one must be left
    // unbound.
    EXPECT_GT(bound, size / 2);
    EXPECT_LT(bound, size);
}

// What the providers see: the host library answers with the generated
// adapters of each kind.
TEST_F(GeneratedHost, HostLibraryListsTheAdaptersOfEachKind) {
    std::size_t fc = 0, fcoe = 0;
    for (const auto& adapter : host_.adapters) {
        fc += adapter.kind == AdapterKind::fc ? 1 : 0;
        fcoe += adapter.kind == AdapterKind::fcoe ? 1 : 0;
    }
    // Installs the model as the active host for this scope, so the library calls below answer from
    // it.
    nexa::registry::ScopedHost scoped(host_);
    auto storage = own(HostCtl::HostFactory::GetHost()->GetStorageInfo());
    EXPECT_EQ(own(storage->GetFibreChannelAdapters()).size(), fc);
    EXPECT_EQ(own(storage->GetFcoeAdapters()).size(), fcoe);
    // The true argument asks for the exact letter case of the name.
    auto lun = own(storage->GetLun(host_.luns.back().name, true));
    ASSERT_NE(lun, nullptr);
    EXPECT_EQ(own(lun->GetPaths()).size(), 4u);
}

TEST(HostGenerator, SameSizeSameText) {
    const std::string text = nexa::sim::generateHostJson(9);
    EXPECT_EQ(nexa::sim::generateHostJson(9), text);
    // A different size must change the text, so the size really feeds the output.
    EXPECT_NE(nexa::sim::generateHostJson(10), text);
    // Even the smallest host keeps four paths for its single LUN.
    EXPECT_EQ(nexa::sim::loadHostJson(nexa::sim::generateHostJson(1), "one").paths.size(), 4u);
}

}  // namespace
