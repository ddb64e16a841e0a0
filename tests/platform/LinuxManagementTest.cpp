// The Linux host's management address (the default route's interface, or
// the one the setting names) and its adapters' event logs from the FC event
// history.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/FcEvents.h"
#include "platform/linux/FcNetlink.h"
#include "platform/linux/LinuxHost.h"
#include "platform/linux/Management.h"
#include "platform/log/Log.h"
#include "tests/support/LinuxRoots.h"
#include "tests/support/SystemTree.h"

namespace {

namespace fs = std::filesystem;
using nexa::linuxhost::defaultRouteInterface;
using nexa::model::IpInterfaceModel;

// The route table's column line, which defaultRouteInterface skips as the header; each case below
// is appended to it, so its first route is read as a route.
constexpr const char* header = "Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT\n";

// A default route has destination 00000000 and flags with the up bit (0003 is up plus gateway,
// 0002 lacks up). Among several, the lowest metric wins, and on a tie the first listed does:
// enp3s0 and bond0 both have 100, below wlan0's 600, and enp3s0 comes first.
TEST(DefaultRouteTest, TheUpRouteToEverywhereWithTheLowestMetric) {
    // Each case pairs route lines, separated by tabs or spaces, with the interface expected or
    // nullopt when none qualifies.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "eth0"},
        {"eth1 0000A8C0 00000000 0001 0 0 100 00FFFFFF 0 0 0\n"
         "eth0 00000000 0101A8C0 0003 0 0 100 00000000 0 0 0\n",
         "eth0"},
        {"wlan0 00000000 0101A8C0 0003 0 0 600 00000000 0 0 0\n"
         "enp3s0 00000000 0101A8C0 0003 0 0 100 00000000 0 0 0\n"
         "bond0 00000000 0101A8C0 0003 0 0 100 00000000 0 0 0\n",
         "enp3s0"},
        {"eth0 00000000 0101A8C0 0002 0 0 100 00000000 0 0 0\n", std::nullopt},  // not up
        {"eth0 0000A8C0 00000000 0001 0 0 100 00FFFFFF 0 0 0\n", std::nullopt},  // no default route
        {"eth0 00000000 0101A8C0 0003 0 0 100\n", std::nullopt},                 // cut short
        {"eth0 0000000G 0101A8C0 0003 0 0 100 00000000 0 0 0\n", std::nullopt},  // no number
        {"../x 00000000 0101A8C0 0003 0 0 100 00000000 0 0 0\n", std::nullopt},  // no interface name
        {"", std::nullopt},
    };
    for (const auto& [routes, expected] : cases) {
        // Names the failing case by its route text, since several cases expect the same result.
        SCOPED_TRACE(routes);
        EXPECT_EQ(defaultRouteInterface(std::string(header) + routes), expected);
    }
    // Without the column line, the only route is taken for the header and dropped, so no interface
    // is found.
    EXPECT_EQ(defaultRouteInterface("eth0 00000000 0101A8C0 0003 0 0 100 00000000 0 0 0\n"), std::nullopt)
        << "the first line is the header";
}

// A valid name has 1 to 15 characters ("a23456789012345" is 15 and passes, one more fails), and no
// slash, space or newline; "." and ".." are refused.
TEST(InterfaceNameTest, OnlyWhatCanNameAnInterface) {
    for (const char* good : {"eth0", "enp3s0f1", "bond0.100", "br-lan", "a23456789012345"}) {
        EXPECT_TRUE(nexa::linuxhost::interfaceNameValid(good)) << good;
    }
    for (const char* bad : {"", ".", "..", "a/b", "eth 0", "eth\n0", "a234567890123456"}) {
        EXPECT_FALSE(nexa::linuxhost::interfaceNameValid(bad)) << bad;
    }
}

// A tree with a host name and the given routes.
class ManagementTree {
public:
    // The folder name joins the process id and a per-process counter, so each tree in a run gets
    // its own folder; remove_all first clears one left by an earlier process with the same id. The
    // route file is written only for non-empty routes, so "" gives a tree with no /proc/net/route
    // at all.
    explicit ManagementTree(const std::string& routes) {
        folder_ = fs::temp_directory_path() / ("nexa_mgmt_" + std::to_string(::getpid()) + "_" + std::to_string(n_++));
        fs::remove_all(folder_);
        std::string manifest = "/proc/sys/kernel/hostname = mgmt01\n";
        if (!routes.empty()) manifest += "/proc/net/route <<END\n" + std::string(header) + routes + "END\n";
        nexa::test::writeSystemTree(manifest, folder_);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~ManagementTree() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // Reads the tree with SMART off, the given management interface (nullopt leaves the choice to
    // the reader), and IPv4 addresses looked up in `addresses`; a name missing there gets nullopt,
    // which the cases expect as ipv4None with address 0.
    nexa::model::HostModel read(std::optional<std::string> interface,
                              const std::map<std::string, uint32_t>& addresses) const {
        nexa::linuxhost::ReadOptions options;
        options.root = folder_.string();
        options.readSmart = false;
        options.managementInterface = std::move(interface);
        // The map is captured by value, so the lookup does not depend on the caller's map
        // outliving the options.
        options.ipv4Address = [addresses](const std::string& name) -> std::optional<uint32_t> {
            const auto it = addresses.find(name);
            if (it == addresses.end()) return std::nullopt;
            return it->second;
        };
        return nexa::linuxhost::readHost(options);
    }

private:
    static inline int n_ = 0;
    fs::path folder_;
};

TEST(ManagementAddressTest, TheInterfaceOfTheSettingOrTheDefaultRouteWithItsAddress) {
    const std::string routes = "eth0 00000000 0101A8C0 0003 0 0 100 00000000 0 0 0\n";
    const std::map<std::string, uint32_t> addresses = {{"eth0", 0xC0A80105}, {"bond0", 0x0A000001}};
    struct Expected {
        std::string name;
        bool ipv4None;
        uint32_t address;
    };
    struct Case {
        const char* label;
        std::string routes;
        std::optional<std::string> interface;
        std::optional<Expected> expected;
    };
    const Case cases[] = {
        {"the default route's interface", routes, std::nullopt, Expected{"eth0", false, 0xC0A80105}},
        {"the interface the setting names", routes, "bond0", Expected{"bond0", false, 0x0A000001}},
        {"a named interface without IPv4", routes, "eth9", Expected{"eth9", true, 0}},
        {"a default route over an interface without IPv4", "ppp0 00000000 0 0003 0 0 0 00000000 0 0 0\n",
         std::nullopt, Expected{"ppp0", true, 0}},
        {"no default route", "eth0 0000A8C0 00000000 0001 0 0 100 00FFFFFF 0 0 0\n", std::nullopt, std::nullopt},
        {"no route file", "", std::nullopt, std::nullopt},
        {"a setting that names no interface", routes, "../../etc", std::nullopt},
    };
    // Clears the environment setting first, so an inherited value cannot choose the interface in
    // the cases that pass none.
    ASSERT_EQ(unsetenv(nexa::linuxhost::managementInterfaceSetting), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ManagementTree tree(c.routes);
        const nexa::model::HostModel host = tree.read(c.interface, addresses);
        // Without an expected interface, the host must have no IP interface at all, not one
        // without an address.
        if (!c.expected) {
            EXPECT_TRUE(host.ipInterfaces.empty());
            continue;
        }
        // Exactly one entry: the management interface, with the fixed port group and connection
        // kind 1.
        ASSERT_EQ(host.ipInterfaces.size(), 1u);
        const IpInterfaceModel& nic = host.ipInterfaces[0];
        EXPECT_EQ(nic.name, c.expected->name);
        EXPECT_EQ(nic.portGroup, "Management Network");
        EXPECT_EQ(nic.connectionKind, 1);
        EXPECT_EQ(nic.ipv4None, c.expected->ipv4None);
        EXPECT_EQ(nic.ipv4Address, c.expected->address);
    }
}

// With no interface passed, the environment setting names it even though eth0 holds the default
// route. A name with an escape sequence is refused: no interface, and one warning that shows the
// escape as "\x1b" rather than raw bytes.
TEST(ManagementAddressTest, TheEnvironmentSettingNamesTheInterfaceAndABadOneIsLogged) {
    const ManagementTree tree("eth0 00000000 0101A8C0 0003 0 0 100 00000000 0 0 0\n");
    const std::map<std::string, uint32_t> addresses = {{"eth0", 0xC0A80105}, {"mgmt0", 0x0A000002}};
    ASSERT_EQ(setenv(nexa::linuxhost::managementInterfaceSetting, "mgmt0", 1), 0);
    auto host = tree.read(std::nullopt, addresses);
    ASSERT_EQ(host.ipInterfaces.size(), 1u);
    EXPECT_EQ(host.ipInterfaces[0].name, "mgmt0");
    EXPECT_EQ(host.ipInterfaces[0].ipv4Address, 0x0A000002u);

    // Capture starts after the first read, so only the refused name's warning is counted.
    nexa::LogCapture logs;
    ASSERT_EQ(setenv(nexa::linuxhost::managementInterfaceSetting, "eth0\x1b[2J", 1), 0);
    host = tree.read(std::nullopt, addresses);
    EXPECT_TRUE(host.ipInterfaces.empty());
    EXPECT_EQ(logs.count(LOG_WARNING,
                         "Linux host: NEXA_MGMT_INTERFACE \"eth0\\x1b[2J\" is no interface name; no management address"),
              1u);
    // Unset so later tests in this process do not inherit "eth0\x1b[2J".
    ASSERT_EQ(unsetenv(nexa::linuxhost::managementInterfaceSetting), 0);
}

// The live history is shared by the whole process, so it is cleared before recording and after
// reading. Each record's first field is the host number the event lands on (1 becomes host1), its
// second the time, and its fourth the data, printed as "0x00010200" for the RSCN.
TEST(LinuxAdapterEventsTest, FcAndFcoeAdaptersTakeTheirEventsFromTheHistory) {
    namespace nl = nexa::linuxhost::fcnl;
    auto& history = nexa::linuxhost::AdapterEventHistory::live();
    history.clear();
    history.record({1, 1700000000, nl::code::linkDown, 0, 4, 0});
    history.record({1, 1700000060, nl::code::linkUp, 0, 4, 0});
    history.record({4, 1700000120, nl::code::rscn, 0x010200, 4, 0});
    history.record({0, 1700000180, nl::code::lip, 0, 4, 0});  // a SAS adapter: no event log
    const nexa::test::LinuxRoot root("lab");
    nexa::linuxhost::ReadOptions options;
    // Only a read handed the history attaches events; the read at 176 gets none.
    options.adapterEvents = &history;
    const nexa::model::HostModel host = root.read(options);
    // Read as a captured tree is by default, the process's history is another machine's.
    const nexa::model::HostModel captured = root.read();
    history.clear();
    for (const auto& a : captured.adapters) EXPECT_TRUE(a.events.empty()) << a.name;

    // Formats the named adapter's events as "time id severity message", so one vector comparison
    // checks their order and content; an unknown name gives an empty list.
    auto events = [&](const std::string& name) {
        std::vector<std::string> out;
        for (const auto& a : host.adapters)
            if (a.name == name)
                for (const auto& e : a.events)
                    out.push_back(std::to_string(e.time) + " " + std::to_string(e.eventId) + " " +
                                  std::to_string(e.severity) + " " + e.message);
        return out;
    };
    // Link down maps to id 3 and severity 2, link up to id 2 and severity 1, and the RSCN on host4
    // to id 5 and severity 3.
    EXPECT_EQ(events("host1"), (std::vector<std::string>{"1700000000 3 2 link down", "1700000060 2 1 link up"}));
    EXPECT_EQ(events("host4"), (std::vector<std::string>{"1700000120 5 3 RSCN, data 0x00010200"}));
    // host0 had an event recorded but is a SAS adapter, so it keeps no log; host2 had nothing
    // recorded.
    EXPECT_TRUE(events("host0").empty());
    EXPECT_TRUE(events("host2").empty());
}

}  // namespace
