/*
 * These tests cover nexa's logging. Each nexa::log line goes to a LogCapture, which stands in for
 * syslog and obeys the process's setlogmask. mirrorToStderr also prints lines at or above a
 * threshold to standard error as "level: text", and -1 turns that off. StderrToFile points
 * descriptor 2 at a temporary file so that output can be read back, and MirrorOff turns the mirror
 * off on any exit. Each test creates its capture and redirect before it turns the mirror on, and
 * turns the mirror off before reading.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/log/Log.h"

namespace {

using ::testing::ElementsAreArray;

// Sends standard error to a temporary file while it lives.
class StderrToFile {
public:
    // dup saves the real stderr before dup2 replaces descriptor 2. tmpfile's file is deleted once
    // closed.
    StderrToFile() : file_(std::tmpfile(), &std::fclose), saved_(::dup(STDERR_FILENO)) {
        if (!file_ || saved_ < 0) throw std::runtime_error("cannot redirect stderr");
        ::dup2(::fileno(file_.get()), STDERR_FILENO);
    }
    // Restoring stderr happens in the body. file_ is closed after that, when the members are
    // destroyed.
    ~StderrToFile() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    // A copy would restore stderr and close saved_ a second time.
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;

    std::string text() {
        std::string out;
        // rewind also drops file_'s stdio buffer, so bytes written through descriptor 2 after the
        // last read are seen.
        std::rewind(file_.get());
        char buf[512];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_.get())) > 0;) out.append(buf, n);
        return out;
    }

private:
    std::unique_ptr<FILE, decltype(&std::fclose)> file_;
    int saved_;
};

// Stops the mirror even when a check fails.
struct MirrorOff {
    ~MirrorOff() { nexa::mirrorToStderr(-1); }
};

// Four lines at four different severities, enough to show which ones each threshold lets through.
void logOneOfEach() {
    nexa::log(LOG_DEBUG, "Loading %s", "NEXA_FCAdapter");
    nexa::log(LOG_INFO, "info %d", 6);
    nexa::log(LOG_WARNING, "skipped %s", "hyhba3");
    nexa::log(LOG_ERR, "Exception in %s : %s", "getInstances", "host down");
}

struct MirrorCase {
    int threshold;
    const char* expected;
};

class LogMirror : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(LogMirror, WritesLinesAtTheThresholdOrMoreSevereAndKeepsEveryLineForSyslog) {
    const MirrorCase& c = GetParam();
    // Declared first, so it is destroyed last and turns the mirror off even if an ASSERT ends the
    // test early.
    MirrorOff off;
    nexa::LogCapture capture;
    StderrToFile err;
    nexa::mirrorToStderr(c.threshold);
    logOneOfEach();
    nexa::mirrorToStderr(-1);
    // Logged after the mirror stops: it must reach the capture but not stderr.
    nexa::log(LOG_ERR, "after the mirror stopped");
    EXPECT_EQ(err.text(), c.expected);
    EXPECT_THAT(capture.lines(), ElementsAreArray(std::vector<nexa::LogCapture::Line>{
                                     {LOG_DEBUG, "Loading NEXA_FCAdapter"},
                                     {LOG_INFO, "info 6"},
                                     {LOG_WARNING, "skipped hyhba3"},
                                     {LOG_ERR, "Exception in getInstances : host down"},
                                     {LOG_ERR, "after the mirror stopped"},
                                 }));
}

// Each threshold prints its own level and the more severe ones. LOG_ERR prints only the err line,
// and -1 prints nothing.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, LogMirror,
    ::testing::Values(MirrorCase{-1, ""},
                      MirrorCase{LOG_ERR, "err: Exception in getInstances : host down\n"},
                      MirrorCase{LOG_WARNING, "warning: skipped hyhba3\n"
                                              "err: Exception in getInstances : host down\n"},
                      MirrorCase{LOG_DEBUG, "debug: Loading NEXA_FCAdapter\n"
                                            "info: info 6\n"
                                            "warning: skipped hyhba3\n"
                                            "err: Exception in getInstances : host down\n"}));

// A capture stands in for syslog: it keeps only what the process's log mask
// lets through, while the mirror still prints what its threshold asks for.
TEST(LogMirror, TheLogMaskHoldsForACaptureButNotForTheMirror) {
    MirrorOff off;
    // LOG_UPTO(LOG_INFO) masks debug. The previous mask is restored before the checks, so a failed
    // check cannot leave it in place.
    const int saved = setlogmask(LOG_UPTO(LOG_INFO));
    nexa::LogCapture capture;
    StderrToFile err;
    nexa::mirrorToStderr(LOG_DEBUG);
    logOneOfEach();
    nexa::mirrorToStderr(-1);
    nexa::log(LOG_DEBUG, "masked and not mirrored");
    setlogmask(saved);
    EXPECT_EQ(err.text(), "debug: Loading NEXA_FCAdapter\n"
                          "info: info 6\n"
                          "warning: skipped hyhba3\n"
                          "err: Exception in getInstances : host down\n");
    EXPECT_THAT(capture.lines(), ElementsAreArray(std::vector<nexa::LogCapture::Line>{
                                     {LOG_INFO, "info 6"},
                                     {LOG_WARNING, "skipped hyhba3"},
                                     {LOG_ERR, "Exception in getInstances : host down"},
                                 }));
}

// Text from a client or the host is an argument: a '%' in it is printed as
// is, its control characters as escapes.
TEST(LogMirror, PrintsArgumentTextVerbatimButItsControlCharactersEscaped) {
    MirrorOff off;
    nexa::LogCapture capture;
    StderrToFile err;
    nexa::mirrorToStderr(LOG_DEBUG);
    // LOG_USER is facility bits added to the priority; the mirror still prints the line as debug.
    // The argument's "%s" stays literal, its newline becomes \n, and the mirror then ends the line
    // with a real newline.
    nexa::log(LOG_DEBUG | LOG_USER, "key/value pair: %s/%s", "DeviceID", "100%s\n");
    EXPECT_EQ(err.text(), "debug: key/value pair: DeviceID/100%s\\n\n");
}

TEST(LogEscapes, ControlCharactersOfTheArgumentsBecomeEscapes) {
    struct Case {
        const char* what;
        std::string argument;
        std::string logged;
    };
    // With a newline added, the 1001-byte argument escapes to 1002 characters.
    const std::string longText(1000, 'a');
    // C1 controls, encoded as 0xC2 followed by 0x80 to 0x9F, are escaped as both bytes. 0xC2 0xA0
    // is no control and stays. In 0xC2 0x7F only DEL is escaped, and a lone 0xC2 at the end is
    // kept.
    const std::vector<Case> cases{
        {"plain text", "hyhba1 naa.6001", "hyhba1 naa.6001"},
        {"newline forging a line", "x\nerr: forged", "x\\nerr: forged"},
        {"carriage return and tab", "a\rb\tc", "a\\rb\\tc"},
        {"terminal escape", "\x1b[2Kgone", "\\x1b[2Kgone"},
        {"other controls", std::string("\x01\x1f\x7f", 3), "\\x01\\x1f\\x7f"},
        {"a backslash stays", "a\\nb", "a\\nb"},
        {"UTF-8 stays", "Z\xc3\xbcrich", "Z\xc3\xbcrich"},
        {"C1 next line forging a line", "x\xc2\x85" "err: forged", "x\\xc2\\x85err: forged"},
        {"C1 terminal escape, first and last", "\xc2\x9b" "2Kgone\xc2\x80", "\\xc2\\x9b2Kgone\\xc2\\x80"},
        {"C1 and C0 side by side", "\xc2\x9f\x1b", "\\xc2\\x9f\\x1b"},
        {"other two-byte letters stay; C2 before DEL is no C1", "\xc2\xa0\xc2\x7f\xc3\x85", "\xc2\xa0\xc2\\x7f\xc3\x85"},
        {"a lead byte at the end stays", "a\xc2", "a\xc2"},
        {"longer than the first try", longText + "\n", longText + "\\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nexa::LogCapture capture;
        // Each argument is checked both through log and through escapeControls directly, so the
        // two must give the same text.
        nexa::log(LOG_ERR, "Exception in getInstances() : %s", c.argument.c_str());
        EXPECT_THAT(capture.texts(LOG_ERR), ElementsAreArray({"Exception in getInstances() : " + c.logged}));
        EXPECT_EQ(nexa::escapeControls(c.argument), c.logged);
    }
}

}  // namespace
