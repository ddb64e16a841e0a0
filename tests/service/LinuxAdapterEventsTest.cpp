// "GetAdapterEvents" on a Linux host: the adapter's events are the ones the
// FC event history keeps, in the simulated host's text form.

#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/FcEvents.h"
#include "platform/linux/FcNetlink.h"
#include "platform/registry/Registry.h"
#include "tests/service/ServiceFixture.h"
#include "tests/support/LinuxRoots.h"

namespace {

namespace nb = nexa::broker;
namespace nl = nexa::linuxhost::fcnl;
using nexa::linuxhost::AdapterEventHistory;

class LinuxAdapterEvents : public nexa::test::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        history().clear();
        // The service's path names the host every service test shares: a
        // library that stays loaded keeps the first name it read.
        std::ofstream(root.folder() / "proc/sys/kernel/hostname") << "svc01\n";
        std::ofstream(root.folder() / "proc/sys/kernel/domainname") << "example.com\n";
    }
    void TearDown() override {
        ServiceFixture::TearDown();
        nexa::registry::uninstall();
        history().clear();
    }
    static AdapterEventHistory& history() { return AdapterEventHistory::live(); }

    nb::Result events(const std::string& adapter, const std::string& startTime) {
        return call("GetAdapterEvents", {{"Signature", signature()},
                                         {"AdapterName", nb::Value::string(adapter)},
                                         {"StartTime", nb::Value::string(startTime)}});
    }

    // The tree read with the process's history: a captured tree by itself takes none.
    void useLab() {
        nexa::linuxhost::ReadOptions options;
        options.adapterEvents = &history();
        nexa::registry::install(root.read(options));
    }

    nexa::test::LinuxRoot root{"lab"};
};

TEST_F(LinuxAdapterEvents, TheHistoryAnswersInTheHostsTextForm) {
    // 2023-11-14 22:13:20, 22:14:20 and 22:15:20 UTC.
    history().record({1, 1700000000, nl::code::linkDown, 0, 4, 0});
    history().record({1, 1700000060, nl::code::linkUp, 0, 4, 0});
    history().record({1, 1700000120, nl::code::rscn, 0x00010203, 4, 0});
    history().record({4, 1700000000, nl::code::portOnline, 0, 4, 0});
    useLab();

    struct Case {
        std::string adapter;
        std::string startTime;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"host1", "",
         {"2023-11-14 22:13:20 event 0x0003 severity 2: link down",
          "2023-11-14 22:14:20 event 0x0002 severity 1: link up",
          "2023-11-14 22:15:20 event 0x0005 severity 3: RSCN, data 0x00010203"}},
        {"host1", "2023-11-14 22:14", {"2023-11-14 22:15:20 event 0x0005 severity 3: RSCN, data 0x00010203"}},
        {"host4", "", {"2023-11-14 22:13:20 event 0x0202 severity 1: port online"}},  // FCoE
        {"host2", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adapter + " after \"" + c.startTime + "\"");
        const nb::Result result = events(c.adapter, c.startTime);
        ASSERT_TRUE(result.ok()) << result.message;
        EXPECT_THAT(result, nexa::test::ReturnsUint8(0));
        EXPECT_EQ(outTexts(result, "AdapterEvents"), c.expected);
    }
    // A local adapter keeps no FC event log.
    EXPECT_EQ(events("host0", "").rc, CMPI_RC_ERR_NOT_SUPPORTED);
}

TEST_F(LinuxAdapterEvents, OnlyTheBoundOfTheNewestEventsIsAnswered) {
    const std::size_t bound = history().perAdapter();
    for (uint64_t i = 0; i < bound + 5; ++i) history().record({2, 1700000000 + i, nl::code::lip, 0, 4, 0});
    useLab();
    const nb::Result result = events("host2", "");
    ASSERT_TRUE(result.ok()) << result.message;
    const auto texts = outTexts(result, "AdapterEvents");
    ASSERT_EQ(texts.size(), bound);
    EXPECT_EQ(texts.front(), "2023-11-14 22:13:25 event 0x0001 severity 2: LIP") << "the oldest five went first";
}

}  // namespace
