// The watch verb of nexa-cim: events given as NAME,TIME,ID or taken from the
// host, one indication printed per event as it arrives, and the provider's
// thread stopped at the end; in process and through the built tool.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/kmgmt/MgmtEvents.h"
#include "platform/registry/Registry.h"
#include "platform/sim/HostLoader.h"
#include "tools/nexa-cim/Watch.h"

// Declared so that runTool can hand the test's own environment to posix_spawn, and the spawned
// tool sees the same variables.
extern char** environ;

namespace {

namespace nb = nexa::broker;
using nexa::tool::AdapterEventSpec;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The EventID lines of MOF output, in order.
std::vector<std::string> eventIds(const std::string& mof) {
    std::vector<std::string> ids;
    std::istringstream lines(mof);
    // A line must begin with exactly four spaces and "EventID = " (14 characters) to count. The
    // rest of the line is kept, so each ID keeps its trailing semicolon, as in "4;".
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("    EventID = ", 0) == 0) ids.push_back(line.substr(14));
    return ids;
}

// The name is everything before the last two commas, so "a,b,1,2" gives the name "a,b", and an
// empty name is accepted. TIME and ID must be non-negative numbers, and ID must fit in 32 unsigned
// bits. A missing field, an empty ID or a non-numeric field is refused with std::invalid_argument.
TEST(WatchEvents, ReadAsNameTimeAndId) {
    struct Case {
        const char* text;
        std::optional<AdapterEventSpec> event;  // nullopt: refused
    };
    const Case cases[] = {
        {"hyhba1,1600000000,7", AdapterEventSpec{"hyhba1", 1600000000, 7}},
        {"a,b,1,2", AdapterEventSpec{"a,b", 1, 2}},
        {",0,4294967295", AdapterEventSpec{"", 0, 4294967295u}},
        {"hyhba1", std::nullopt},
        {"hyhba1,1", std::nullopt},
        {"hyhba1,x,1", std::nullopt},
        {"hyhba1,1,", std::nullopt},
        {"hyhba1,1,-1", std::nullopt},
        {"hyhba1,1,4294967296", std::nullopt},
        {"hyhba1,-1,1", std::nullopt},
    };
    for (const Case& c : cases) {
        // Labels any failure with the input text, since all cases share one test.
        SCOPED_TRACE(c.text);
        if (c.event) {
            EXPECT_EQ(nexa::tool::parseAdapterEvent(c.text), *c.event);
        } else {
            EXPECT_THROW(nexa::tool::parseAdapterEvent(c.text), std::invalid_argument);
        }
    }
}

class WatchInProcess : public ::testing::Test {
protected:
    // host_ is declared before broker_, so it is constructed first and destroyed last. The broker
    // loads the providers from the built library directory.
    WatchInProcess() : broker_(nb::Schema::builtIn()) {
        broker_.loadProviderLibrary(std::string(NEXA_LIBRARY_DIR) + "/libnexa_providers.so");
    }
    // Returns the verb's exit status: 0 when every event was raised, 2 when an event cannot be
    // read. Output and errors go to the fixture's streams.
    int watch(const nexa::tool::WatchOptions& options, bool json) {
        return nexa::tool::watch(broker_, options, json, out, err);
    }
    nexa::registry::ScopedHost host_{nexa::sim::demoHost()};
    nb::Broker broker_;
    std::ostringstream out, err;
};

TEST_F(WatchInProcess, WithoutEventsRaisesTheHostsAdapterEventsInOrder) {
    ASSERT_EQ(watch({}, false), 0) << err.str();
    // The demo host: hyhba1 has three events, hyhba2 and hyhba3 one each.
    EXPECT_THAT(eventIds(out.str()), ElementsAre("4;", "18;", "5;", "4;", "33;")) << out.str();
    EXPECT_THAT(out.str(), HasSubstr("    AdapterName = \"hyhba3\";\n"));
    EXPECT_EQ(err.str(), "");
    // When watch returns, no management registration may remain and the indication provider must
    // be unloaded. This is how the test sees that the provider's thread was stopped.
    EXPECT_EQ(nexa::kmgmt::mgmtRegistrations(), 0u) << "the provider's thread still runs";
    EXPECT_FALSE(broker_.isLoaded("NEXA_AdapterIndication", nb::MIKind::Indication));
}

TEST_F(WatchInProcess, PrintsOneJsonObjectPerIndicationInEitherBrokersOrder) {
    for (const char* style : {"sfcb", "openpegasus"}) {
        SCOPED_TRACE(style);
        // Cleared on each pass, so each broker style parses only its own lines; err is not
        // cleared.
        out.str("");
        nexa::tool::WatchOptions options;
        options.events = {"hyhba7,1600000000,7", "hyhba8,1600000001,8"};
        options.broker = style;
        ASSERT_EQ(watch(options, true), 0) << err.str();
        std::istringstream lines(out.str());
        std::vector<nlohmann::json> indications;
        // Every output line must be one whole JSON object; a partial or multi-line object makes
        // parse throw, and the test fails.
        for (std::string line; std::getline(lines, line);) indications.push_back(nlohmann::json::parse(line));
        ASSERT_EQ(indications.size(), 2u) << out.str();
        EXPECT_EQ(indications[0]["properties"]["AdapterName"], "hyhba7");
        EXPECT_EQ(indications[0]["properties"]["EventID"], 7);
        EXPECT_EQ(indications[1]["properties"]["AdapterName"], "hyhba8");
        // rfind with position 0 is a prefix check on the object path.
        EXPECT_EQ(indications[1]["path"].get<std::string>().rfind("root/cimv2:NEXA_AdapterIndication.", 0), 0u);
    }
}

// A single unreadable event makes the verb return 2 with the reason on err, and no indication is
// printed.
TEST_F(WatchInProcess, RefusesEventsItCannotRead) {
    nexa::tool::WatchOptions options;
    options.events = {"hyhba1,soon,1"};
    EXPECT_EQ(watch(options, false), 2);
    EXPECT_THAT(err.str(), HasSubstr("TIME is not a number"));
    EXPECT_EQ(out.str(), "");
}

// The built tool, with no shell in between.
struct ToolRun {
    int status = -1;
    std::string out;
};

// Runs the tool directly with argv, not through a shell. stdout and stderr go to the same
// temporary file, so out holds both. status stays -1 if waitpid fails or the tool did not exit
// normally, for example when it ends on a signal.
ToolRun runTool(const std::vector<std::string>& args) {
    const std::string tool = std::string(NEXA_BINARY_DIR) + "/nexa-cim";
    // The deleter closes the file on every return path, including the throws below.
    const std::unique_ptr<FILE, decltype(&std::fclose)> out(std::tmpfile(), &std::fclose);
    if (!out) throw std::runtime_error("no temporary file");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fileno(out.get()), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fileno(out.get()), STDERR_FILENO);
    // posix_spawn takes char* const[], hence the casts. The strings outlive the call, and argv
    // must end with nullptr.
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + tool);
    ToolRun run;
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    // The child's descriptor shares this file's offset, which stands at the end after the child
    // writes, so reading must start again from the beginning.
    std::rewind(out.get());
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out.get())) > 0;) run.out.append(buf, n);
    return run;
}

TEST(WatchTool, PrintsTheIndicationOfEachEventGiven) {
    const ToolRun run = runTool({"watch", "--event", "hyhba9,1600000000,7", "--broker", "openpegasus"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_THAT(run.out, HasSubstr("instance of NEXA_AdapterIndication {\n"));
    EXPECT_THAT(run.out, HasSubstr("    AdapterName = \"hyhba9\";\n"));
    EXPECT_THAT(run.out, HasSubstr("    EventID = 7;\n"));
    // TIME 1600000000 must come back as a CIM datetime string with a zero UTC offset.
    EXPECT_THAT(run.out, HasSubstr("    IndicationTime = \"20200913122640.000000+000\";\n"));

    // Errors go to stderr, which runTool merges into out.
    const ToolRun bad = runTool({"watch", "--event", "hyhba9"});
    EXPECT_EQ(bad.status, 2) << bad.out;
    EXPECT_THAT(bad.out, HasSubstr("is not NAME,TIME,ID"));
}

}  // namespace
