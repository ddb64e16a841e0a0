// smartctl as a hostile or stuck program: it never holds the caller past its
// deadline, leaves nothing running, sees nothing of the caller, and a stuck
// drive costs only its own reading.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/linux/Parse.h"
#include "platform/linux/Smartctl.h"
#include "platform/log/Log.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

// An ATA answer with a power-on time, as smartctl --json writes it.
constexpr const char* kAnswer =
    R"({"smartctl": {"exit_status": 0}, "smart_status": {"passed": true}, "power_on_time": {"hours": 1234}})";

std::string contents(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A shell script standing in for smartctl, in a folder of its own, named by
// NEXA_SMARTCTL while it exists.
class StandIn {
public:
    explicit StandIn(const std::string& body)
        : folder_(fs::temp_directory_path() / ("nexa_smartctl_" + std::to_string(::getpid()) + "_" + std::to_string(next()++))) {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        std::ofstream(folder_ / "answer.json") << kAnswer << "\n";
        const fs::path program = folder_ / "smartctl";
        std::ofstream(program) << "#!/bin/sh\nhere=" << folder_.string() << "\n" << body << "\n";
        fs::permissions(program, fs::perms::owner_all);
        ::setenv("NEXA_SMARTCTL", program.c_str(), 1);
    }
    ~StandIn() {
        nexa::linuxhost::forgetSmartAnswers();
        ::unsetenv("NEXA_SMARTCTL");
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    const fs::path& folder() const { return folder_; }

private:
    static int& next() {
        static int n = 0;
        return n;
    }
    fs::path folder_;
};

// Whether the process of the pid written in `file` has ended (or is left for
// its parent to reap).
bool ended(const fs::path& file) {
    const std::string pid = contents(file);
    if (pid.empty()) return false;
    const std::string stat = contents("/proc/" + pid.substr(0, pid.find('\n')) + "/stat");
    if (stat.empty()) return true;
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

TEST(Smartctl, AStuckOrHostileProgramEndsByItsDeadlineAndLeavesNothingRunning) {
    struct Case {
        const char* what;
        const char* body;
        const char* why;  // empty: an answer is expected
    };
    const Case cases[] = {
        {"closes its output, then hangs", "cat \"$here/answer.json\"; exec >&-; sleep 60", "did not end within"},
        {"hangs with its output open", "sleep 60", "did not end within"},
        {"leaves a child holding the output", "(sleep 60) & echo $! > \"$here/child\"; cat \"$here/answer.json\"",
         "did not end within"},
        {"leaves a child that closed the output", "(exec >&-; sleep 60) & echo $! > \"$here/child\"; cat \"$here/answer.json\"",
         ""},
        {"answers endlessly", "yes '{\"a\": 1,'", "answered more than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StandIn standIn(c.body);
        std::string why;
        const auto start = Clock::now();
        const auto answer = nexa::linuxhost::runSmartctl("/dev/sda", std::chrono::milliseconds(500), why);
        // Far below the stand-in's own sleep: the deadline, not the program, ended it.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
        if (*c.why == '\0') {
            ASSERT_TRUE(answer) << why;
            EXPECT_EQ(*answer, std::string(kAnswer) + "\n");
        } else {
            EXPECT_FALSE(answer);
            EXPECT_THAT(why, HasSubstr(c.why));
        }
        if (fs::exists(standIn.folder() / "child")) {
            // Reaped by init at its own pace.
            const auto until = Clock::now() + std::chrono::seconds(10);
            while (!ended(standIn.folder() / "child") && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(ended(standIn.folder() / "child")) << "the program's child outlived it";
        }
    }
}

TEST(Smartctl, TheProgramSeesNeitherTheCallersEnvironmentNorItsDescriptors) {
    StandIn standIn("env > \"$here/env\"; ls /proc/$$/fd > \"$here/fds\"; cat \"$here/answer.json\"");
    ::setenv("NEXA_TEST_SECRET", "hunter2", 1);
    // A descriptor opened without close-on-exec, as another provider might.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    ASSERT_EQ(::dup2(leaked, 77), 77);
    std::string why;
    const auto answer = nexa::linuxhost::runSmartctl("/dev/sda", std::chrono::seconds(10), why);
    ::close(77);
    ::close(leaked);
    ::unsetenv("NEXA_TEST_SECRET");
    ASSERT_TRUE(answer) << why;
    const std::string env = contents(standIn.folder() / "env");
    EXPECT_THAT(env, Not(HasSubstr("NEXA_TEST_SECRET")));
    EXPECT_THAT(env, Not(HasSubstr("NEXA_SMARTCTL")));
    EXPECT_THAT(env, HasSubstr("PATH=/usr/sbin:/usr/bin:/sbin:/bin"));
    std::istringstream fds(contents(standIn.folder() / "fds"));
    for (std::string fd; fds >> fd;) {
        EXPECT_NE(fd, "77");
        EXPECT_NE(fd, std::to_string(leaked));
    }
}

TEST(Smartctl, AnAnswerNestedDeeperThanAnyDrivesIsNotParsed) {
    std::string why;
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(nexa::linuxhost::parseSmartctlJson(deep, why));
    EXPECT_THAT(why, HasSubstr("nests deeper than"));
    // Brackets inside strings are text, not nesting.
    const std::string text = R"({"smartctl": {"exit_status": 0}, "model_name": ")" + std::string(100, '[') +
                             R"(", "power_on_time": {"hours": 7}})";
    const auto record = nexa::linuxhost::parseSmartctlJson(text, why);
    ASSERT_TRUE(record) << why;
    EXPECT_EQ(record->parameters[HostCtl::Storage::SmartRecord::poweronHours].value, 7);
}

TEST(Smartctl, AStuckDriveCostsOnlyItsOwnReadingAndIsWaitedForOnlyOnce) {
    // The capture outlives the stand-in, whose end waits for the drives' threads.
    nexa::LogCapture logs;
    StandIn standIn("for last; do :; done\ncase \"$last\" in /dev/slow) sleep 60 ;; esac\ncat \"$here/answer.json\"");
    const auto start = Clock::now();
    const auto first = nexa::linuxhost::smartReadings({"/dev/slow", "/dev/fast"}, std::chrono::seconds(60),
                                                      std::chrono::milliseconds(300), std::chrono::seconds(2));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "waited for the stuck drive's deadline";
    ASSERT_EQ(first.size(), 2u);
    EXPECT_FALSE(first[0].record);
    ASSERT_TRUE(first[1].record);
    EXPECT_EQ(first[1].record->parameters[HostCtl::Storage::SmartRecord::poweronHours].value, 1234);
    EXPECT_NE(first[1].readAt, std::chrono::system_clock::time_point{});
    EXPECT_TRUE(logs.contains(LOG_INFO, "No SMART data for /dev/slow yet: smartctl is still asking the drive"));

    // Once the stuck drive's run has ended, it has an answer (none) and is not waited for again.
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (!logs.contains(LOG_INFO, "No SMART data for /dev/slow: smartctl did not end within 2000 ms") &&
           Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(logs.count(LOG_INFO, "No SMART data for /dev/slow: smartctl did not end within 2000 ms"), 1u);
    const auto second = nexa::linuxhost::smartReadings({"/dev/slow", "/dev/fast"}, std::chrono::seconds(60),
                                                       std::chrono::seconds(30), std::chrono::seconds(2));
    EXPECT_FALSE(second[0].record);
    EXPECT_TRUE(second[1].record);
    EXPECT_EQ(second[1].readAt, first[1].readAt) << "a fresh reading was asked for again";
}

TEST(Smartctl, AStaleReadingIsAnsweredWhileTheDriveIsAskedAgain) {
    nexa::LogCapture logs;
    StandIn standIn("if [ -e \"$here/hang\" ]; then sleep 60; fi\ncat \"$here/answer.json\"");
    const auto first = nexa::linuxhost::smartReadings({"/dev/sda"}, std::chrono::seconds(60), std::chrono::seconds(10),
                                                      std::chrono::seconds(2));
    ASSERT_TRUE(first[0].record);
    std::ofstream(standIn.folder() / "hang");
    // maxAge 0: every reading is old; the old one is answered at once, with one line.
    for (int i = 0; i < 3; ++i) {
        const auto again = nexa::linuxhost::smartReadings({"/dev/sda"}, std::chrono::seconds(0),
                                                          std::chrono::seconds(10), std::chrono::seconds(2));
        ASSERT_TRUE(again[0].record);
        EXPECT_EQ(again[0].readAt, first[0].readAt);
    }
    std::size_t stale = 0;
    for (const auto& line : logs.texts(LOG_INFO)) stale += line.rfind("SMART data for /dev/sda is ", 0) == 0;
    EXPECT_EQ(stale, 1u);
}

// Answers no longer wanted (the library unloads, the process ends) end the
// programs still asking at once, not at their deadline, and tell nothing.
TEST(Smartctl, ForgettingEndsTheProgramsStillAsking) {
    nexa::LogCapture logs;
    StandIn standIn("echo $$ > \"$here/pid\"; exec sleep 600");
    const auto first = nexa::linuxhost::smartReadings({"/dev/sda"}, std::chrono::seconds(60),
                                                      std::chrono::milliseconds(0), std::chrono::minutes(10));
    EXPECT_FALSE(first[0].record);
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (contents(standIn.folder() / "pid").empty() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(ended(standIn.folder() / "pid")) << "the stand-in never ran";
    // Without the end, this waits out the program's ten minutes.
    nexa::linuxhost::forgetSmartAnswers();
    EXPECT_TRUE(ended(standIn.folder() / "pid"));
    EXPECT_EQ(logs.count(LOG_INFO, "No SMART data for /dev/sda: smartctl did not end within 600000 ms"), 0u);
    for (const auto& line : logs.texts(LOG_INFO)) EXPECT_THAT(line, Not(HasSubstr("No SMART data for /dev/sda:")));
}

}  // namespace
