// A Linux host read on request: once the last read is stale, a get-instance
// and the association operations from one object read that object alone
// (through the layout the last whole read saw), and every class answers
// them exactly as when the whole machine was just read.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/Answers.h"
#include "tests/support/FactoryClasses.h"
#include "tests/support/LinuxRoots.h"
#include "tests/support/ProviderFixture.h"

namespace {

namespace nb = nexa::broker;

struct TreeClass {
    std::string tree;
    std::string className;
    std::string kind;
};

std::vector<TreeClass> treeClasses() {
    std::vector<TreeClass> cases;
    for (const char* tree : {"lab", "pairs", "odd", "disks"}) {
        // A class with both factories is taken as the association it also is.
        const auto associations = nexa::test::classesWith("Association");
        for (const auto& cls : associations) cases.push_back({tree, cls, "Association"});
        for (const auto& cls : nexa::test::classesWith("Instance")) {
            if (std::find(associations.begin(), associations.end(), cls) == associations.end())
                cases.push_back({tree, cls, "Instance"});
        }
    }
    return cases;
}

class OneObjectRead : public nexa::test::ProviderFixture, public ::testing::WithParamInterface<TreeClass> {
protected:
    void SetUp() override {
        ProviderFixture::SetUp();
        root_ = std::make_unique<nexa::test::LinuxRoot>(GetParam().tree);
        host_ = std::make_unique<nexa::registry::ScopedHost>(nexa::model::HostModel{});
        nexa::registry::useHost(root_->setting());
        testing::internal::CaptureStderr();
    }
    void TearDown() override {
        testing::internal::GetCapturedStderr();
        ProviderFixture::TearDown();
        host_.reset();
        root_.reset();
    }

    std::unique_ptr<nexa::test::LinuxRoot> root_;
    std::unique_ptr<nexa::registry::ScopedHost> host_;
};

::testing::AssertionResult samePaths(std::vector<nb::ObjectPath> got, std::vector<nb::ObjectPath> want) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " paths, " << want.size() << " expected";
    for (const auto& path : want) {
        bool found = false;
        for (const auto& g : got) found = found || g.sameAs(path);
        if (!found) return ::testing::AssertionFailure() << "missing " << path.toString();
    }
    return ::testing::AssertionSuccess();
}

void PrintTo(const TreeClass& c, std::ostream* out) { *out << c.tree << " " << c.className; }

// The classes whose every instance is an FC or FCoE adapter, a LUN, a path
// or a local disk, or their statistics: a get-instance reads no more than
// its object. The disks tree holds a multipath NVMe namespace (two paths
// outside SCSI), which is read with the whole machine.
bool readsAlone(const std::string& tree, const std::string& className) {
    if (tree == "disks" && className == "NEXA_SCSILocalDevice") return false;
    for (const char* cls : {"NEXA_FCAdapter", "NEXA_FCoEAdapter", "NEXA_FCAdapterStats", "NEXA_FCoEAdapterStats",
                            "NEXA_FCAdapterStatisticalData", "NEXA_FCoEAdapterStatisticalData", "NEXA_SCSIDevice",
                            "NEXA_SCSIDeviceStats", "NEXA_SCSIPath", "NEXA_SCSIPathStats", "NEXA_SCSILocalDevice",
                            "NEXA_SCSILocalDeviceSMART", "NEXA_SCSILocalDeviceSMARTData"}) {
        if (className == cls) return true;
    }
    return false;
}

TEST_P(OneObjectRead, AnswersAsAfterAWholeRead) {
    const nb::Result all = enumerate(GetParam().className);
    ASSERT_TRUE(all.ok()) << all.message;
    if (all.instances.empty()) GTEST_SKIP() << "no instance on this tree";
    {
        // An enumeration once the read is stale: adapters' classes read the adapters alone.
        nexa::registry::detail::expireRead();
        const long wholeReads = nexa::registry::detail::wholeReads();
        const nb::Result again = enumerate(GetParam().className);
        ASSERT_TRUE(again.ok()) << again.message;
        ASSERT_EQ(again.instances.size(), all.instances.size());
        for (std::size_t i = 0; i < all.instances.size(); ++i) {
            EXPECT_TRUE(nexa::test::isSameInstance(again.instances[i], all.instances[i]))
                << nexa::test::describe(again.instances[i]) << "\nfirst as\n" << nexa::test::describe(all.instances[i]);
        }
        if (GetParam().className.find("Adapter") != std::string::npos) {
            EXPECT_EQ(nexa::registry::detail::wholeReads(), wholeReads) << "the machine was read whole";
        }
    }
    for (const nb::Instance& instance : all.instances) {
        SCOPED_TRACE(instance.path.toString());
        nexa::registry::detail::expireRead();
        const long wholeReads = nexa::registry::detail::wholeReads();
        const nb::Result fetched = get(instance.path);
        if (readsAlone(GetParam().tree, GetParam().className)) {
            EXPECT_EQ(nexa::registry::detail::wholeReads(), wholeReads) << "the machine was read whole";
        }
        ASSERT_TRUE(fetched.ok()) << fetched.message;
        ASSERT_EQ(fetched.instances.size(), 1u);
        EXPECT_TRUE(nexa::test::isSameInstance(fetched.instances[0], instance))
            << nexa::test::describe(fetched.instances[0]) << "\nenumerated as\n" << nexa::test::describe(instance);
    }
    if (GetParam().kind != "Association") return;
    // From each end of each association: what the whole read answers, then the same read alone.
    for (const nb::Instance& association : all.instances) {
        for (const auto& [role, end] : association.path.keys) {
            if (end.type != nb::CimType::Reference || end.isNull) continue;
            const nb::ObjectPath from = end.asReference();
            SCOPED_TRACE(from.toString());
            const nb::Result whole = checked([&] { return broker().referenceNames(from, GetParam().className); });
            nexa::registry::detail::expireRead();
            const long wholeReads = nexa::registry::detail::wholeReads();
            const nb::Result alone = checked([&] { return broker().referenceNames(from, GetParam().className); });
            if (readsAlone(GetParam().tree, GetParam().className)) {
                EXPECT_EQ(nexa::registry::detail::wholeReads(), wholeReads) << "the machine was read whole";
            }
            ASSERT_TRUE(whole.ok() && alone.ok()) << whole.message << alone.message;
            EXPECT_TRUE(samePaths(alone.paths, whole.paths));
            nexa::registry::detail::expireRead();
            const nb::Result others = checked([&] { return broker().associatorNames(from, {GetParam().className, {}, {}, {}}); });
            ASSERT_TRUE(others.ok()) << others.message;
            EXPECT_EQ(others.paths.size(), whole.paths.size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Linux, OneObjectRead, ::testing::ValuesIn(treeClasses()),
                         [](const ::testing::TestParamInfo<TreeClass>& info) {
                             return info.param.tree + "_" + info.param.className;
                         });

}  // namespace
