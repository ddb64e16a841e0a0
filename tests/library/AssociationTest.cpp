// Every association class of the factory table, on each test host: each
// reference of each association names an instance that get-instance finds,
// and the four association operations from each end answer exactly what the
// enumeration pairs with that end: every association it takes part in and
// every object at the other end, no more, none twice, with the role and
// result class filters keeping exactly their part.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/HostLoader.h"
#include "tests/support/Answers.h"
#include "tests/support/FactoryClasses.h"
#include "tests/support/LibraryFixture.h"

namespace {

namespace nb = nexa::broker;

// Compares with sameAs rather than ==, so every membership and duplicate check in this file
// follows the broker's own notion of path identity.
bool containsPath(const std::vector<nb::ObjectPath>& paths, const nb::ObjectPath& wanted) {
    for (const auto& path : paths)
        if (path.sameAs(wanted)) return true;
    return false;
}

std::vector<nb::ObjectPath> pathsOf(const std::vector<nb::Instance>& instances) {
    std::vector<nb::ObjectPath> paths;
    for (const auto& instance : instances) paths.push_back(instance.path);
    return paths;
}

// Builds failure-message text only: each path goes on its own indented line after a newline, so an
// empty list yields an empty string.
std::string listed(const std::vector<nb::ObjectPath>& paths) {
    std::string text;
    for (const auto& path : paths) text += "\n  " + path.toString();
    return text;
}

// The same paths, each once, in any order.
::testing::AssertionResult sameSet(const std::vector<nb::ObjectPath>& got, const std::vector<nb::ObjectPath>& want) {
    // Each answered path is compared with the ones before it, so got {A, A} against want {A} fails
    // as "answered twice" at i = 1. A path absent from want fails as unpaired. The second loop
    // then catches wanted paths that were never answered. Duplicates inside want are not checked;
    // expected() builds want without them.
    for (std::size_t i = 0; i < got.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j)
            if (got[i].sameAs(got[j])) return ::testing::AssertionFailure() << "answered twice: " << got[i].toString();
        if (!containsPath(want, got[i]))
            return ::testing::AssertionFailure() << "not paired with this end: " << got[i].toString()
                                                 << "\nexpected:" << listed(want);
    }
    for (const auto& path : want)
        if (!containsPath(got, path))
            return ::testing::AssertionFailure() << "missing: " << path.toString() << "\nanswered:" << listed(got);
    return ::testing::AssertionSuccess();
}

// One association as the enumeration pairs it.
struct Pairing {
    // roles[i] is the key name whose reference value is ends[i]; the two slots follow the key
    // order of the association path.
    nb::ObjectPath association;
    std::string roles[2];
    nb::ObjectPath ends[2];
};

class Associations : public nexa::test::LibraryFixture {
protected:
    // What is paired with `end` in role `role`, the other end in role
    // `resultRole` ("" for any role): the associations, and the other ends
    // of class `resultClass` ("" for any class).
    struct Expected {
        std::vector<nb::ObjectPath> associations;
        std::vector<nb::ObjectPath> others;
    };
    // Both slots of every pairing are tried, so an association that pairs an end with itself adds
    // the association once and that end once as its own other. Role filters decide whether an
    // association counts at all. resultClass only narrows the others, never the associations.
    // Example: with roles Antecedent/Dependent and ends X/Y, asking from X with role Dependent
    // matches neither slot.
    Expected expected(const std::vector<Pairing>& pairings, const nb::ObjectPath& end, const std::string& role,
                      const std::string& resultRole, const std::string& resultClass) {
        Expected out;
        for (const Pairing& pairing : pairings) {
            for (int i = 0; i < 2; ++i) {
                if (!pairing.ends[i].sameAs(end)) continue;
                // Role names are compared case-insensitively.
                if (!role.empty() && !nb::equalsNoCase(pairing.roles[i], role)) continue;
                if (!resultRole.empty() && !nb::equalsNoCase(pairing.roles[1 - i], resultRole)) continue;
                const nb::ObjectPath& other = pairing.ends[1 - i];
                if (!containsPath(out.associations, pairing.association)) out.associations.push_back(pairing.association);
                // isA goes through the schema, so an other end of a subclass of resultClass is
                // kept too.
                const bool classOk = resultClass.empty() || broker().schema().isA(other.className, resultClass);
                if (classOk && !containsPath(out.others, other)) out.others.push_back(other);
            }
        }
        return out;
    }

    // The four operations from `end`, with the given filters, answer exactly
    // what the enumeration pairs with it.
    void checkFrom(const std::vector<Pairing>& pairings, const std::vector<nb::Instance>& associations,
                   const nb::ObjectPath& end, const std::string& role, const std::string& resultRole,
                   const std::string& resultClass) {
        const std::string cls = className();
        SCOPED_TRACE("from " + end.toString() + " role '" + role + "' resultRole '" + resultRole +
                     "' resultClass '" + resultClass + "'");
        // referenceNames and references take only the association class and a role. They are
        // therefore checked only on calls without result filters, against the associations of the
        // unfiltered-by-result expectation.
        if (resultClass.empty() && resultRole.empty()) {
            const Expected want = expected(pairings, end, role, "", "");
            const nb::Result refNames = checked([&] { return broker().referenceNames(end, cls, role); });
            ASSERT_TRUE(refNames.ok()) << refNames.message;
            EXPECT_TRUE(sameSet(refNames.paths, want.associations));
            const nb::Result refs = checked([&] { return broker().references(end, cls, role); });
            ASSERT_TRUE(refs.ok()) << refs.message;
            EXPECT_TRUE(sameSet(pathsOf(refs.instances), want.associations));
            // Each reference is matched by path against the enumerated instances and must carry
            // the same properties. A reference whose path was not enumerated is already reported
            // by sameSet above.
            for (const nb::Instance& reference : refs.instances) {
                for (const nb::Instance& listed : associations) {
                    if (!listed.path.sameAs(reference.path)) continue;
                    EXPECT_TRUE(nexa::test::isSameInstance(reference, listed))
                        << nexa::test::describe(reference) << "\nenumerated as\n" << nexa::test::describe(listed);
                }
            }
        }
        // Associator operations get all four filters, so they are checked on every call.
        const Expected want = expected(pairings, end, role, resultRole, resultClass);
        nb::Broker::AssociationFilter filter;
        filter.assocClass = cls;
        filter.role = role;
        filter.resultRole = resultRole;
        filter.resultClass = resultClass;
        const nb::Result names = checked([&] { return broker().associatorNames(end, filter); });
        ASSERT_TRUE(names.ok()) << names.message;
        EXPECT_TRUE(sameSet(names.paths, want.others));
        const nb::Result associators = checked([&] { return broker().associators(end, filter); });
        ASSERT_TRUE(associators.ok()) << associators.message;
        EXPECT_TRUE(sameSet(pathsOf(associators.instances), want.others));
        // Every associator answered is fetched again with get-instance, which must return exactly
        // one instance identical to it.
        for (const nb::Instance& other : associators.instances) {
            const nb::Result fetched = get(other.path);
            ASSERT_TRUE(fetched.ok()) << fetched.message;
            ASSERT_EQ(fetched.instances.size(), 1u);
            EXPECT_TRUE(nexa::test::isSameInstance(other, fetched.instances[0]))
                << nexa::test::describe(other) << "\nfetched as\n" << nexa::test::describe(fetched.instances[0]);
        }
    }
};

TEST_P(Associations, EachEndAnswersExactlyWhatTheEnumerationPairsWithIt) {
    const std::string cls = className();
    // Pairings come from the enumerated names; the full instances are kept only to compare the
    // properties that references answer with.
    const nb::Result associations = enumerateNames(cls);
    const nb::Result instances = enumerate(cls);
    ASSERT_TRUE(associations.ok()) << associations.message;
    ASSERT_TRUE(instances.ok()) << instances.message;
    // An empty enumeration is skipped unless the harness host claims everyClass, in which case the
    // assertion below fails it.
    if (associations.paths.empty() && !nexa::test::harnessHost(GetParam().host).everyClass) {
        GTEST_SKIP() << "no association on this host";
    }
    ASSERT_FALSE(associations.paths.empty()) << "no association on this host";
    std::vector<Pairing> pairings;
    std::vector<nb::ObjectPath> ends;
    for (const nb::ObjectPath& association : associations.paths) {
        SCOPED_TRACE(association.toString());
        // Each association path must have exactly two keys, each a reference. The key name is
        // taken as the role of the end it names.
        ASSERT_EQ(association.keys.size(), 2u);
        Pairing pairing{association, {}, {}};
        for (int i = 0; i < 2; ++i) {
            const auto& [role, value] = association.keys[i];
            ASSERT_EQ(value.type, nb::CimType::Reference) << role;
            pairing.roles[i] = role;
            pairing.ends[i] = value.asReference();
            EXPECT_FALSE(pairing.ends[i].nameSpace.empty()) << role;
            // Each end must be found by get-instance. EXPECT rather than ASSERT lets every missing
            // end of every association be reported in one run.
            const nb::Result end = get(pairing.ends[i]);
            EXPECT_TRUE(end.ok()) << role << ": " << end.message;
            // Ends are gathered once each by sameAs, so an end shared by several associations is
            // checked from only once.
            if (!containsPath(ends, pairing.ends[i])) ends.push_back(pairing.ends[i]);
        }
        pairings.push_back(pairing);
    }
    // Role names come from the first association's key order and are reused as filters from every
    // end.
    const std::string roles[2] = {pairings.front().roles[0], pairings.front().roles[1]};
    std::vector<std::string> endClasses;
    // End classes are collected case-insensitively, so a resultClass check runs once per distinct
    // class, not once per end.
    for (const nb::ObjectPath& end : ends) {
        bool known = false;
        for (const std::string& endClass : endClasses) known = known || nb::equalsNoCase(endClass, end.className);
        if (!known) endClasses.push_back(end.className);
    }
    for (const nb::ObjectPath& end : ends) {
        checkFrom(pairings, instances.instances, end, "", "", "");
        for (int i = 0; i < 2; ++i) {
            // Each role, and the result role opposite it or the same one.
            checkFrom(pairings, instances.instances, end, roles[i], "", "");
            checkFrom(pairings, instances.instances, end, "", roles[i], "");
        }
        // The class of each end, and a class no end has.
        for (const std::string& endClass : endClasses)
            checkFrom(pairings, instances.instances, end, "", "", endClass);
        checkFrom(pairings, instances.instances, end, "", "", "NEXA_Service");
        // With no association class named, every association provider is
        // asked; this class's references are still exactly its own.
        const nb::Result all = checked([&] { return broker().referenceNames(end); });
        ASSERT_TRUE(all.ok()) << all.message;
        std::vector<nb::ObjectPath> own;
        for (const nb::ObjectPath& path : all.paths)
            if (nb::equalsNoCase(path.className, cls)) own.push_back(path);
        EXPECT_TRUE(sameSet(own, expected(pairings, end, "", "", "").associations)) << "from " << end.toString();
    }
    // The whole walk must leave no error-level log text.
    EXPECT_TRUE(logs.texts(LOG_ERR).empty());
}

// A get-instance of an association answers it as the enumeration lists it;
// a path that pairs the ends of two different associations names none.
TEST_P(Associations, GetInstanceAnswersEachAssociationAsEnumeratedAndNoOther) {
    const std::string cls = className();
    // This test needs only the full instances; their paths stand in for the enumerated names.
    const nb::Result instances = enumerate(cls);
    ASSERT_TRUE(instances.ok()) << instances.message;
    if (instances.instances.empty()) GTEST_SKIP() << "no association on this host";
    const std::vector<nb::ObjectPath> listed = pathsOf(instances.instances);
    for (const nb::Instance& association : instances.instances) {
        SCOPED_TRACE(association.path.toString());
        // Each enumerated association fetched by its own path must come back as one instance with
        // the same properties.
        const nb::Result fetched = get(association.path);
        ASSERT_TRUE(fetched.ok()) << fetched.message;
        ASSERT_EQ(fetched.instances.size(), 1u);
        EXPECT_TRUE(nexa::test::isSameInstance(fetched.instances[0], association))
            << nexa::test::describe(fetched.instances[0]) << "\nenumerated as\n" << nexa::test::describe(association);
    }
    // A crossed path keeps the first key of association i and takes the second key of association
    // i + 1. For listed A(X,Y) and B(W,Z), the crossed path (X,Z) is not listed and must be
    // answered NOT_FOUND with no instance. For A(X,Y) and B(X,Z), the crossed (X,Z) is B itself
    // and is skipped.
    for (std::size_t i = 0; i + 1 < listed.size(); ++i) {
        nb::ObjectPath crossed = listed[i];
        // Guards the keys[1] indexing below; the first test checks key counts only on enumerated
        // names.
        ASSERT_EQ(crossed.keys.size(), 2u);
        crossed.keys[1] = listed[i + 1].keys[1];
        if (containsPath(listed, crossed)) continue;
        SCOPED_TRACE(crossed.toString());
        const nb::Result fetched = get(crossed);
        EXPECT_EQ(fetched.rc, CMPI_RC_ERR_NOT_FOUND) << fetched.message;
        EXPECT_TRUE(fetched.instances.empty());
    }
    EXPECT_TRUE(logs.texts(LOG_ERR).empty());
}

// One suite instance runs per case that harnessCases lists for "Association", named by caseName.
// GetParam().host selects the host both tests run on.
INSTANTIATE_TEST_SUITE_P(Library, Associations, ::testing::ValuesIn(nexa::test::harnessCases("Association")),
                         nexa::test::caseName);

}  // namespace
