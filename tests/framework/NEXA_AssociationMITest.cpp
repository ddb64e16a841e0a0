// Pairing elements with their statistics, and the association instance the
// base builds, on instances made by hand.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "InProcess.h"
#include "framework/NEXA_AssociationMI.h"
#include "platform/log/Log.h"

namespace {

using kelInt::CmpiData;
using kelInt::CmpiInstance;
using kelInt::CmpiObjectPath;
using ::testing::ElementsAre;

// Builds an adapter instance from a key path holding only CreationClassName and DeviceID, so those
// two keys are its only properties. The namespace is a parameter so the two ends of an association
// can sit in different namespaces.
CmpiInstance element(const char* nameSpace, const char* device) {
    CmpiObjectPath path(nameSpace, "NEXA_FCAdapter");
    path.setKey("CreationClassName", CmpiData("NEXA_FCAdapter"));
    path.setKey("DeviceID", CmpiData(device));
    return CmpiInstance(path);
}

// Builds a statistic instance keyed by InstanceID. Pairing compares this InstanceID with an
// element's DeviceID, ignoring case, as the tests below check.
CmpiInstance statistic(const char* nameSpace, const char* id) {
    CmpiObjectPath path(nameSpace, "NEXA_FCAdapterStats");
    path.setKey("CreationClassName", CmpiData("NEXA_FCAdapterStats"));
    path.setKey("InstanceID", CmpiData(id));
    return CmpiInstance(path);
}

// An association of adapters and their statistics with no end providers:
// only the pairing and the instance building are used.
class Pairing : public NEXA_AssociationMI {
public:
    // CmpiBaseMI is named here because it can only be a virtual base: the most derived class
    // constructs it, and any call to it made by NEXA_AssociationMI's constructor is skipped.
    Pairing(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
        : kelInt::CmpiBaseMI(broker, ctx), NEXA_AssociationMI(broker, ctx) {
        // These three names become the association's class name and its two reference keys.
        // ManagedElement holds the element and Stats holds the statistic, in that key order, as
        // the makeAssociation test checks.
        assocName = "NEXA_FCAdapterStatisticalData";
        antecedentKey = "ManagedElement";
        dependentKey = "Stats";
    }
    // The matcher gives each statistic to matchStatistic together with the elements indexed by
    // DeviceID. Its text is the prefix of the "no match found" error line, and the first argument
    // is the prefix of the "makeAssociations - rc" line.
    std::list<CmpiInstance> pair(const std::list<CmpiInstance>& elements, const std::list<CmpiInstance>& statistics) {
        return pairEachDependent("NEXA_TestPairing", elements, statistics,
                                 [](const ElementsByDeviceID& candidates, const CmpiInstance& s) {
                                     return matchStatistic(candidates, s, "NEXA_TestPairing::getAdapterDevice");
                                 });
    }
    // The same pairing from the key paths alone, as the whole-class
    // enumeration runs it.
    std::list<CmpiInstance> pairPaths(const std::list<CmpiInstance>& elements,
                                      const std::list<CmpiInstance>& statistics) {
        // Only the key paths are passed on. Because element() and statistic() build instances from
        // their paths alone, these paths carry the same keys the instances do.
        std::list<CmpiObjectPath> elementPaths, statisticPaths;
        for (const CmpiInstance& e : elements) elementPaths.push_back(e.getObjectPath());
        for (const CmpiInstance& s : statistics) statisticPaths.push_back(s.getObjectPath());
        return pairEachStatistic("NEXA_TestPairing", "NEXA_TestPairing::getAdapterDevice", elementPaths,
                                 statisticPaths);
    }
    // Every statistic paired with `other`, an element from outside the list.
    std::list<CmpiInstance> pairWith(const CmpiInstance& other, const std::list<CmpiInstance>& elements,
                                     const std::list<CmpiInstance>& statistics) {
        // The matcher ignores the candidates and answers `other` for every statistic. Each
        // association therefore names `other`, even though it is not in `elements`.
        return pairEachDependent("NEXA_TestPairing", elements, statistics,
                                 [&](const ElementsByDeviceID&, const CmpiInstance&) { return other; });
    }
};

// Reads the reference stored under `role`, then its DeviceID. A statistic has no DeviceID, so its
// InstanceID is used instead: an association of a2 and A2 reads "a2/A2".
std::string device(const CmpiInstance& association, const char* role) {
    const CmpiObjectPath end = association.getObjectPath().getKey(role);
    const CmpiData id = end.getKey("DeviceID");
    return id.isNullValue() ? end.getKey("InstanceID").str() : id.str();
}

TEST(StatisticalPairing, EachStatisticFindsItsElementIgnoringCase) {
    nexa::test::InProcess request;
    request.run([](const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx) {
        Pairing mi(broker, ctx);
        struct Case {
            std::list<const char*> elements;
            std::list<const char*> statistics;
            std::vector<std::string> pairs;  // element/statistic
            std::size_t unmatched;
        };
        // Case 1: A2 matches a2 ignoring case and a3 matches nothing, which leaves one unmatched
        // statistic. Case 2: elements with no statistics give no associations and no errors. Case
        // 3: DEV1 and dev1 differ only in case, and the one statistic pairs with DEV1, the first
        // in list order.
        const std::vector<Case> cases{
            {{"a1", "a2"}, {"A2", "a3"}, {"a2/A2"}, 1},
            {{"a1", "a2"}, {}, {}, 0},
            {{"DEV1", "dev1"}, {"dev1"}, {"DEV1/dev1"}, 0},
        };
        for (const Case& c : cases) {
            // The capture is made per case, so each case counts only its own error lines.
            nexa::LogCapture log;
            std::list<CmpiInstance> elements, statistics;
            for (const char* id : c.elements) elements.push_back(element("root/cimv2", id));
            for (const char* id : c.statistics) statistics.push_back(statistic("root/cimv2", id));
            std::vector<std::string> pairs;
            for (const CmpiInstance& association : mi.pair(elements, statistics))
                pairs.push_back(device(association, "ManagedElement") + "/" + device(association, "Stats"));
            EXPECT_EQ(pairs, c.pairs);
            const auto errors = log.texts(LOG_ERR);
            // Each unmatched statistic costs exactly two error lines: the no-match line and then
            // the makeAssociations rc line.
            ASSERT_EQ(errors.size(), 2 * c.unmatched);
            if (c.unmatched == 1) {
                EXPECT_THAT(errors[0], ::testing::StartsWith("NEXA_TestPairing::getAdapterDevice - no match found for stat "));
                // The no-match line names the statistic by its path text, which is why its
                // InstanceID appears quoted.
                EXPECT_THAT(errors[0], ::testing::HasSubstr("InstanceID=\"a3\""));
                EXPECT_EQ(errors[1], "NEXA_TestPairing::makeAssociations - rc 6");
            }
        }
    });
}

// An element whose DeviceID cannot be read as text (here a reference, as a
// broken end provider or a broker error could leave it) costs the pairing of
// its own statistic only, wherever it stands in the list.
TEST(StatisticalPairing, AnUnreadableElementCostsOnlyItsOwnStatistic) {
    nexa::test::InProcess request;
    request.run([](const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx) {
        Pairing mi(broker, ctx);
        CmpiObjectPath unreadablePath("root/cimv2", "NEXA_FCAdapter");
        unreadablePath.setKey("CreationClassName", CmpiData("NEXA_FCAdapter"));
        // The DeviceID is a reference to a path whose own DeviceID is a9, so there is no text a9
        // here for the statistic a9 to match.
        unreadablePath.setKey("DeviceID", CmpiData(element("root/cimv2", "a9").getObjectPath()));
        const CmpiInstance unreadable(unreadablePath);
        // at = 0, 1 and 2 put the unreadable element before a1, between a1 and a2, and after a2.
        // The answer must be the same in each place.
        for (std::size_t at = 0; at < 3; ++at) {
            SCOPED_TRACE(at);
            nexa::LogCapture log;
            std::list<CmpiInstance> elements{element("root/cimv2", "a1"), element("root/cimv2", "a2")};
            elements.insert(std::next(elements.begin(), static_cast<long>(at)), unreadable);
            const std::list<CmpiInstance> statistics{statistic("root/cimv2", "a1"), statistic("root/cimv2", "a9"),
                                                     statistic("root/cimv2", "a2")};
            std::vector<std::string> pairs;
            for (const CmpiInstance& association : mi.pair(elements, statistics))
                pairs.push_back(device(association, "ManagedElement") + "/" + device(association, "Stats"));
            // Associations follow the statistic list order, with a9 left out. Both neighbours of
            // the unreadable element still pair.
            EXPECT_EQ(pairs, (std::vector<std::string>{"a1/a1", "a2/a2"}));
            const auto errors = log.texts(LOG_ERR);
            // Only the a9 statistic fails, so there is one no-match line and one rc line.
            ASSERT_EQ(errors.size(), 2u);
            EXPECT_THAT(errors[0], ::testing::HasSubstr("no match found for stat "));
            EXPECT_THAT(errors[0], ::testing::HasSubstr("InstanceID=\"a9\""));
            EXPECT_EQ(errors[1], "NEXA_TestPairing::makeAssociations - rc 6");
        }
    });
}

// Builds an adapter with no DeviceID key at all. It is used by the "no DeviceID" case, where such
// an element is passed over and a1 still pairs.
CmpiInstance elementWithoutDeviceID(const char* nameSpace) {
    CmpiObjectPath path(nameSpace, "NEXA_FCAdapter");
    path.setKey("CreationClassName", CmpiData("NEXA_FCAdapter"));
    return CmpiInstance(path);
}

// Pairing on key paths answers what pairing on instances answers, with the
// same log lines in the same order: unmatched statistics, elements whose
// DeviceID differs only in case (the first in list order wins) and an
// element without a DeviceID.
TEST(StatisticalPairing, KeyPathsPairAsInstancesDo) {
    nexa::test::InProcess request;
    request.run([](const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx) {
        Pairing mi(broker, ctx);
        struct Case {
            const char* what;
            std::list<const char*> elements;  // null: no DeviceID key
            std::list<const char*> statistics;
            std::vector<std::string> pairs;  // element/statistic
        };
        // In "case twins", dev1 and DEV1 both go to element DEV1, which comes before dev1 in the
        // list, and DEV2 goes to Dev2. The element dev1 never appears. In "no elements", the
        // single statistic is unmatched.
        const std::vector<Case> cases{
            {"one unmatched", {"a1", "a2"}, {"A2", "a3"}, {"a2/A2"}},
            {"all unmatched", {"a1"}, {"b1", "b2"}, {}},
            {"no statistics", {"a1", "a2"}, {}, {}},
            {"no elements", {}, {"a1"}, {}},
            {"case twins",
             {"DEV1", "dev1", "Dev2"},
             {"dev1", "DEV2", "DEV1"},
             {"DEV1/dev1", "Dev2/DEV2", "DEV1/DEV1"}},
            {"no DeviceID", {nullptr, "a1"}, {"a1", "a9"}, {"a1/a1"}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::list<CmpiInstance> elements, statistics;
            for (const char* id : c.elements)
                elements.push_back(id != nullptr ? element("root/cimv2", id) : elementWithoutDeviceID("root/cimv2"));
            for (const char* id : c.statistics) statistics.push_back(statistic("root/cimv2", id));
            // Index 0 holds the results of pairing instances and index 1 the results of pairing
            // key paths.
            std::vector<std::string> logged[2];
            std::vector<std::string> paired[2];
            for (int byPaths = 0; byPaths < 2; ++byPaths) {
                nexa::LogCapture log;
                const std::list<CmpiInstance> associations =
                    byPaths != 0 ? mi.pairPaths(elements, statistics) : mi.pair(elements, statistics);
                for (const CmpiInstance& association : associations)
                    paired[byPaths].push_back(device(association, "ManagedElement") + "/" +
                                              device(association, "Stats"));
                // Error texts are appended before debug texts. The comparison therefore checks the
                // order within each priority, not how the two priorities interleave.
                for (int priority : {LOG_ERR, LOG_DEBUG})
                    for (const std::string& text : log.texts(priority)) logged[byPaths].push_back(text);
            }
            EXPECT_EQ(paired[1], c.pairs);
            EXPECT_EQ(paired[1], paired[0]);
            EXPECT_EQ(logged[1], logged[0]);
            // Each statistic yields at most one association, so the unmatched count is the
            // difference. For example, "one unmatched" gives 2 - 1 = 1 and "all unmatched" gives 2
            // - 0 = 2.
            const std::size_t unmatched = c.statistics.size() - c.pairs.size();
            std::vector<std::string> errors;
            // logged[1] also holds debug lines, so only the two error texts are kept before
            // counting.
            for (const std::string& text : logged[1])
                if (text.find(" - no match found for stat ") != std::string::npos ||
                    text.find(" - rc ") != std::string::npos)
                    errors.push_back(text);
            ASSERT_EQ(errors.size(), 2 * unmatched);
            // The error lines come in a fixed pair for each unmatched statistic: the no-match
            // line, then the rc line.
            for (std::size_t i = 0; i < unmatched; ++i) {
                EXPECT_THAT(errors[2 * i],
                            ::testing::StartsWith("NEXA_TestPairing::getAdapterDevice - no match found for stat "));
                EXPECT_EQ(errors[2 * i + 1], "NEXA_TestPairing::makeAssociations - rc 6");
            }
        }
    });
}

TEST(StatisticalPairing, AssociationLivesInTheAntecedentsNamespaceWithItsTwoReferences) {
    nexa::test::InProcess request;
    request.run([](const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx) {
        Pairing mi(broker, ctx);
        nexa::LogCapture log;
        // The element lives in root/left and the statistic in root/right, so the test can tell
        // which end's namespace the association takes.
        const CmpiInstance association =
            mi.makeAssociation(element("root/left", "a1"), statistic("root/right", "a1"));
        const CmpiObjectPath path = association.getObjectPath();
        EXPECT_STREQ(path.getNameSpace().charPtr(), "root/left");
        EXPECT_STREQ(path.getClassName().charPtr(), "NEXA_FCAdapterStatisticalData");
        // Exactly two keys, the two references. No other key is added to the association path.
        ASSERT_EQ(path.getKeyCount(), 2u);
        kelInt::CmpiString first, second;
        // The index form gives each key's name through the out parameter. Index 0 must be
        // ManagedElement and index 1 must be Stats.
        path.getKey(0, &first);
        path.getKey(1, &second);
        EXPECT_STREQ(first.charPtr(), "ManagedElement");
        EXPECT_STREQ(second.charPtr(), "Stats");
        // The Stats reference keeps the statistic's own namespace, root/right, even though the
        // association lives in root/left.
        EXPECT_STREQ(static_cast<CmpiObjectPath>(path.getKey("Stats")).getNameSpace().charPtr(), "root/right");
        EXPECT_THAT(log.texts(LOG_DEBUG), ElementsAre("NEXA_AssociationMI::makeAssociation"));
    });
}

// Pairing reuses the path it read for an element of the list; an element the
// pairing operation finds elsewhere is paired by its own path. Either way the
// association names the element found, with one debug line each.
TEST(StatisticalPairing, AnElementFromTheListOrFromElsewhereIsNamedByItsOwnPath) {
    nexa::test::InProcess request;
    request.run([](const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx) {
        Pairing mi(broker, ctx);
        const std::list<CmpiInstance> elements{element("root/left", "a1"), element("root/left", "a2")};
        // The statistics are listed a2 then a1, so the expected pairs show that the output follows
        // statistic order, not element order.
        const std::list<CmpiInstance> statistics{statistic("root/right", "a2"), statistic("root/right", "a1")};
        const CmpiInstance other = element("root/other", "b7");
        struct Case {
            bool fromList;
            const char* nameSpace;
            std::vector<std::string> pairs;  // element/statistic
        };
        for (const Case& c : {Case{true, "root/left", {"a2/a2", "a1/a1"}},
                              Case{false, "root/other", {"b7/a2", "b7/a1"}}}) {
            SCOPED_TRACE(c.nameSpace);
            nexa::LogCapture log;
            const std::list<CmpiInstance> associations =
                c.fromList ? mi.pair(elements, statistics) : mi.pairWith(other, elements, statistics);
            std::vector<std::string> pairs;
            for (const CmpiInstance& association : associations) {
                // The association's namespace is that of the element it names. This shows the
                // element's own path is used, not a path from the list.
                EXPECT_STREQ(association.getObjectPath().getNameSpace().charPtr(), c.nameSpace);
                pairs.push_back(device(association, "ManagedElement") + "/" + device(association, "Stats"));
            }
            EXPECT_EQ(pairs, c.pairs);
            // There is one makeAssociation debug line for each association built, and no other
            // debug line.
            EXPECT_THAT(log.texts(LOG_DEBUG), ElementsAre("NEXA_AssociationMI::makeAssociation",
                                                          "NEXA_AssociationMI::makeAssociation"));
        }
    });
}

}  // namespace
