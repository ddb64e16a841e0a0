/*
 * Checks the fault rules that make calls on a simulated two-adapter host throw. Each test starts
 * with a ScopedHost, held by the fixture, that installs the host. It then arms rules through
 * faults(): throwOn, by method name with an optional object name and first failing call, or
 * failNthCall, which counts every call. Calls that match a rule must throw HostCtlException with
 * the rule's message, and every other call returns the simulated value. Installing a host clears
 * the armed rules, and a host model's own query and sysinfo faults are armed along with it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "platform/faults/Faults.h"
#include "platform/hostctl/Host.h"
#include "platform/registry/Registry.h"
#include "platform/sim/HostBuilder.h"

namespace {

namespace S = HostCtl::Storage;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;
using nexa::test::own;

class FaultsTest : public ::testing::Test {
protected:
    // Index 0 of adapters() is hyhba1 and index 1 is hyhba2; the tests index the list by that
    // order.
    static nexa::model::HostModel host() {
        nexa::sim::HostBuilder b;
        b.fcAdapter("hyhba1").uid("fc.1:1");
        b.fcAdapter("hyhba2").uid("fc.2:2");
        return b.build();
    }
    std::vector<std::unique_ptr<S::FibreChannelInterface>> adapters() {
        auto info = own(HostCtl::HostFactory::GetHost()->GetStorageInfo());
        return own(info->GetFibreChannelAdapters());
    }
    // Installs the simulated host before each test body runs.
    nexa::registry::ScopedHost host_{host()};
};

TEST_F(FaultsTest, QueryFailsForEveryObject) {
    nexa::faults::faults().throwOn("GetFcAttrs", "fc attrs unavailable");
    for (auto& adapter : adapters()) {
        EXPECT_THAT([&] { adapter->GetFcAttrs(); },
                    ThrowsMessage<HostCtl::Lib::HostCtlException>("fc attrs unavailable"));
        // A rule for one method leaves the adapter's other methods working.
        EXPECT_NO_THROW(adapter->GetUid());
    }
}

TEST_F(FaultsTest, QueryFailsForOneNamedObject) {
    nexa::faults::faults().throwOn("GetUid", "boom", "hyhba2");
    auto list = adapters();
    EXPECT_EQ(list[0]->GetUid(), "fc.1:1");
    EXPECT_THROW(list[1]->GetUid(), HostCtl::Lib::HostCtlException);
}

TEST_F(FaultsTest, LookupFaultMatchesTheNameAskedFor) {
    nexa::faults::faults().throwOn("GetAdapter", "lookup down", "hyhba1");
    auto info = own(HostCtl::HostFactory::GetHost()->GetStorageInfo());
    EXPECT_THROW(info->GetAdapter("hyhba1"), HostCtl::Lib::HostCtlException);
    EXPECT_TRUE(own(info->GetAdapter("hyhba2")));
}

TEST_F(FaultsTest, NthCallFromNowFailsOnce) {
    // The list is taken before arming, so only the calls below count: GetName, then GetUid, then
    // the third call throws, and the fourth succeeds because the rule fails only once.
    auto list = adapters();
    nexa::faults::faults().failNthCall(3, "third call");
    EXPECT_NO_THROW(list[0]->GetName());
    EXPECT_NO_THROW(list[0]->GetUid());
    EXPECT_THAT([&] { list[1]->GetName(); }, ThrowsMessage<HostCtl::Lib::HostCtlException>("third call"));
    EXPECT_NO_THROW(list[1]->GetName());
}

// Which of the calls of a sequence throw, for rules that fail from a call on.
struct FromCallCase {
    const char* name;
    std::vector<std::pair<std::string, uint64_t>> rules;  // object name, from call
    std::vector<std::size_t> calls;                       // adapter index per GetUid call
    // Whether each call in calls is expected to throw.
    std::vector<bool> throws;
};

class FaultsFromCall : public FaultsTest, public ::testing::WithParamInterface<FromCallCase> {};

// ThirdCallOfOneObject: hyhba2's calls are the 1st, 4th, 6th and 7th of the sequence, so its third
// and fourth, the 6th and 7th, throw. RulesCountApart: the first rule fails hyhba1's second
// GetUid, the 3rd call. The second rule counts every call, so the 4th and 5th throw.
TEST_P(FaultsFromCall, EachRuleCountsTheCallsItMatches) {
    const FromCallCase& c = GetParam();
    for (const auto& [object, fromCall] : c.rules) nexa::faults::faults().throwOn("GetUid", "late", object, fromCall);
    auto list = adapters();
    std::vector<bool> threw;
    for (std::size_t index : c.calls) {
        try {
            list[index]->GetUid();
            threw.push_back(false);
        } catch (const HostCtl::Lib::HostCtlException& e) {
            EXPECT_STREQ(e.what(), "late");
            threw.push_back(true);
        }
    }
    EXPECT_EQ(threw, c.throws);
}

// Names each instance after its case so failures read as, for example,
// Cases/FaultsFromCall.RulesCountApart.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaultsFromCall,
    ::testing::Values(
        FromCallCase{"FirstCall", {{"", 1}}, {0, 1}, {true, true}},
        // Calls for the other adapter are not the rule's and do not count.
        FromCallCase{"ThirdCallOfOneObject", {{"hyhba2", 3}}, {1, 0, 0, 1, 0, 1, 1}, {false, false, false, false, false, true, true}},
        FromCallCase{"ThirdCallOfAnyObject", {{"", 3}}, {0, 1, 0, 1}, {false, false, true, true}},
        // The later rule counts the calls the earlier one already failed.
        FromCallCase{"RulesCountApart", {{"hyhba1", 2}, {"", 4}}, {0, 1, 0, 1, 1}, {false, false, true, true, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultsTest, AFailedListHandsOutNothing) {
    // The live count taken before must be unchanged, so a list that fails registers no objects.
    const long before = nexa::registry::liveObjects();
    nexa::faults::faults().throwOn("GetFibreChannelAdapters", "list down");
    EXPECT_THROW(adapters(), HostCtl::Lib::HostCtlException);
    EXPECT_EQ(nexa::registry::liveObjects(), before);
}

TEST_F(FaultsTest, InstallingAHostClearsFaults) {
    nexa::faults::faults().throwOn("GetName", "stale");
    nexa::registry::ScopedHost fresh(host());
    EXPECT_EQ(adapters()[0]->GetName(), "hyhba1");
}

// A host's own faults are armed when it is installed, and again when a
// scoped host ends and puts it back.
TEST_F(FaultsTest, InstalledHostArmsTheFaultsItCarries) {
    nexa::model::HostModel faulty = host();
    // hyhba2's GetUid fails from its second call on; the sysinfo rule keyed 2115 carries the
    // argument list "qla".
    faulty.queryFaults.push_back({"GetUid", "hyhba2", 2, "uid gone"});
    faulty.sysinfoFaults.push_back({2115, {"qla"}, "driver node down"});
    nexa::registry::install(faulty);
    const auto check = [&] {
        auto list = adapters();
        EXPECT_NO_THROW(list[1]->GetUid());
        EXPECT_THAT([&] { list[1]->GetUid(); }, ThrowsMessage<HostCtl::Lib::HostCtlException>("uid gone"));
        EXPECT_EQ(list[0]->GetUid(), "fc.1:1");
        // A call whose arguments begin with "qla" matches, while "qlb" gives no fault.
        EXPECT_EQ(nexa::faults::faults().sysinfoFault(2115, {"qla", "x"}), "driver node down");
        EXPECT_EQ(nexa::faults::faults().sysinfoFault(2115, {"qlb"}), std::nullopt);
    };
    check();
    {
        nexa::registry::ScopedHost plain(host());
        // The plain host carries no rules, so both calls succeed.
        EXPECT_EQ(adapters()[1]->GetUid(), "fc.2:2");
        EXPECT_EQ(adapters()[1]->GetUid(), "fc.2:2");
    }
    // The faulty host is put back with its rules armed again and their counts restarted, so the
    // first GetUid passes once more.
    check();
}

}  // namespace
