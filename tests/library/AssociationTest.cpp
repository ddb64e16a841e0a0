// Every association class of the factory table, on the demo host: each
// reference of each association names an instance that get-instance finds,
// and the four association operations from each end find the association
// and the other end.

#include <gtest/gtest.h>

#include <string>

#include "platform/sim/HostLoader.h"
#include "tests/support/Answers.h"
#include "tests/support/FactoryClasses.h"
#include "tests/support/LibraryFixture.h"

namespace {

namespace nb = nexa::broker;

bool containsPath(const std::vector<nb::ObjectPath>& paths, const nb::ObjectPath& wanted) {
    for (const auto& path : paths)
        if (path.sameAs(wanted)) return true;
    return false;
}

using Associations = nexa::test::LibraryFixture;

TEST_P(Associations, EveryReferenceIsFoundAndLeadsBack) {
    const std::string cls = GetParam();
    const nb::Result associations = enumerateNames(cls);
    ASSERT_TRUE(associations.ok()) << associations.message;
    ASSERT_FALSE(associations.paths.empty()) << "no association on the demo host";
    for (const nb::ObjectPath& association : associations.paths) {
        SCOPED_TRACE(association.toString());
        std::vector<nb::ObjectPath> ends;
        for (const auto& [role, value] : association.keys) {
            ASSERT_EQ(value.type, nb::CimType::Reference) << role;
            ends.push_back(value.asReference());
            EXPECT_FALSE(ends.back().nameSpace.empty()) << role;
            const nb::Result end = get(ends.back());
            EXPECT_TRUE(end.ok()) << role << ": " << end.message;
        }
        ASSERT_EQ(ends.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const nb::ObjectPath& from = ends[i];
            const nb::ObjectPath& other = ends[1 - i];
            const nb::Result refNames = checked([&] { return broker().referenceNames(from, cls); });
            ASSERT_TRUE(refNames.ok()) << refNames.message;
            EXPECT_TRUE(containsPath(refNames.paths, association));
            const nb::Result refs = checked([&] { return broker().references(from, cls); });
            ASSERT_TRUE(refs.ok()) << refs.message;
            std::vector<nb::ObjectPath> refPaths;
            for (const auto& instance : refs.instances) refPaths.push_back(instance.path);
            EXPECT_TRUE(containsPath(refPaths, association));

            nb::Broker::AssociationFilter filter;
            filter.assocClass = cls;
            const nb::Result names = checked([&] { return broker().associatorNames(from, filter); });
            ASSERT_TRUE(names.ok()) << names.message;
            EXPECT_TRUE(containsPath(names.paths, other));
            const nb::Result associators = checked([&] { return broker().associators(from, filter); });
            ASSERT_TRUE(associators.ok()) << associators.message;
            std::vector<nb::ObjectPath> found;
            for (const auto& instance : associators.instances) found.push_back(instance.path);
            EXPECT_TRUE(containsPath(found, other));
        }
    }
    EXPECT_TRUE(logs.texts(LOG_ERR).empty());
}

INSTANTIATE_TEST_SUITE_P(Library, Associations, ::testing::ValuesIn(nexa::test::classesWith("Association")),
                         [](const auto& info) { return info.param; });

}  // namespace
