#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "platform/hostctl/Host.h"
#include "platform/sim/HostBuilder.h"
#include "platform/sim/Simulator.h"

namespace {

namespace S = HostCtl::Storage;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;
using nexa::test::own;

class FaultsTest : public ::testing::Test {
protected:
    static nexa::sim::HostModel host() {
        nexa::sim::HostBuilder b;
        b.fcAdapter("hyhba1").uid("fc.1:1");
        b.fcAdapter("hyhba2").uid("fc.2:2");
        return b.build();
    }
    std::vector<std::unique_ptr<S::FibreChannelInterface>> adapters() {
        auto info = own(HostCtl::HostFactory::GetHost()->GetStorageInfo());
        return own(info->GetFibreChannelAdapters());
    }
    nexa::sim::ScopedHost host_{host()};
};

TEST_F(FaultsTest, QueryFailsForEveryObject) {
    nexa::sim::faults().throwOn("GetFcAttrs", "fc attrs unavailable");
    for (auto& adapter : adapters()) {
        EXPECT_THAT([&] { adapter->GetFcAttrs(); },
                    ThrowsMessage<HostCtl::Lib::HostCtlException>("fc attrs unavailable"));
        EXPECT_NO_THROW(adapter->GetUid());
    }
}

TEST_F(FaultsTest, QueryFailsForOneNamedObject) {
    nexa::sim::faults().throwOn("GetUid", "boom", "hyhba2");
    auto list = adapters();
    EXPECT_EQ(list[0]->GetUid(), "fc.1:1");
    EXPECT_THROW(list[1]->GetUid(), HostCtl::Lib::HostCtlException);
}

TEST_F(FaultsTest, LookupFaultMatchesTheNameAskedFor) {
    nexa::sim::faults().throwOn("GetAdapter", "lookup down", "hyhba1");
    auto info = own(HostCtl::HostFactory::GetHost()->GetStorageInfo());
    EXPECT_THROW(info->GetAdapter("hyhba1"), HostCtl::Lib::HostCtlException);
    EXPECT_TRUE(own(info->GetAdapter("hyhba2")));
}

TEST_F(FaultsTest, NthCallFromNowFailsOnce) {
    auto list = adapters();
    nexa::sim::faults().failNthCall(3, "third call");
    EXPECT_NO_THROW(list[0]->GetName());
    EXPECT_NO_THROW(list[0]->GetUid());
    EXPECT_THAT([&] { list[1]->GetName(); }, ThrowsMessage<HostCtl::Lib::HostCtlException>("third call"));
    EXPECT_NO_THROW(list[1]->GetName());
}

TEST_F(FaultsTest, AFailedListHandsOutNothing) {
    const long before = nexa::sim::liveObjects();
    nexa::sim::faults().throwOn("GetFibreChannelAdapters", "list down");
    EXPECT_THROW(adapters(), HostCtl::Lib::HostCtlException);
    EXPECT_EQ(nexa::sim::liveObjects(), before);
}

TEST_F(FaultsTest, InstallingAHostClearsFaults) {
    nexa::sim::faults().throwOn("GetName", "stale");
    nexa::sim::ScopedHost fresh(host());
    EXPECT_EQ(adapters()[0]->GetName(), "hyhba1");
}

}  // namespace
