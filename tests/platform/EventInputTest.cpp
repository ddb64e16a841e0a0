// Adapter events from a FIFO: the line format, the writer's side, the checks
// on the path, and the reader inside the kernel management interface.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/kmgmt/EventInput.h"
#include "platform/kmgmt/MgmtEvents.h"
#include "platform/kmgmt/MgmtUser.h"
#include "platform/log/Log.h"
#include "tests/support/TempFolder.h"

namespace nexa::kmgmt {
// Lets gtest print an EventLine as adapter,time,id in failure messages; it sits in the type's own
// namespace so argument-dependent lookup finds it.
void PrintTo(const EventLine& e, std::ostream* os) { *os << e.adapter << "," << e.time << "," << e.eventId; }
}  // namespace nexa::kmgmt

namespace {

namespace fs = std::filesystem;
using nexa::kmgmt::EventLine;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using nexa::test::TempFolder;

TEST(EventLineTest, WellFormedLines) {
    // 256 minus the 4 characters of ",1,2" leaves 252 letters, so the whole line is 256 characters
    // long and must still parse.
    const std::string longName(256 - std::string(",1,2").size(), 'a');
    const std::pair<std::string, EventLine> cases[] = {
        {"hyhba1,1600000000,7", {"hyhba1", 1600000000, 7}},
        {"hyhba1,0,0", {"hyhba1", 0, 0}},
        {"hyhba1,18446744073709551615,4294967295", {"hyhba1", 18446744073709551615ULL, 4294967295U}},
        {"pci,slot 2,1,2", {"pci,slot 2", 1, 2}},  // the last two commas split
        {"hyhba1,007,08", {"hyhba1", 7, 8}},
        {longName + ",1,2", {longName, 1, 2}},  // exactly the longest line
    };
    for (const auto& [line, expected] : cases) {
        // Labels any failure with the input line, since one loop checks every case.
        SCOPED_TRACE(line);
        std::string why;
        // why is filled only when a line is refused; the assert prints it if a good line fails.
        const std::optional<EventLine> event = nexa::kmgmt::parseEventLine(line, &why);
        ASSERT_TRUE(event) << why;
        EXPECT_EQ(*event, expected);
    }
}

TEST(EventLineTest, MalformedLinesAreRefusedWithTheReason) {
    // Building the NUL case as a std::string with length 10 keeps the embedded NUL, which a plain
    // literal would end at. Tab, NUL and DEL in the name all count as control characters. TIME and
    // ID refuse an empty field, a sign, a space, a 0x prefix, a carriage return and one past their
    // largest value.
    const std::pair<std::string, const char*> cases[] = {
        {"", "not NAME,TIME,ID"},
        {"hyhba1", "not NAME,TIME,ID"},
        {"hyhba1,7", "not NAME,TIME,ID"},
        {",1600000000,7", "adapter name is empty"},
        {"hy\tba1,1,2", "control character"},
        {std::string("hy\0ba1,1,2", 10), "control character"},
        {"hyhba1\x7f,1,2", "control character"},
        {"hyhba1,,7", "TIME"},
        {"hyhba1,-1,7", "TIME"},
        {"hyhba1,+1,7", "TIME"},
        {"hyhba1, 1,7", "TIME"},
        {"hyhba1,0x10,7", "TIME"},
        {"hyhba1,18446744073709551616,7", "TIME"},
        {"hyhba1,1,", "ID"},
        {"hyhba1,1,7 ", "ID"},
        {"hyhba1,1,7\r", "ID"},
        {"hyhba1,1,4294967296", "ID"},
        {"hyhba1,1,-7", "ID"},
        {std::string(300, 'a') + ",1,2", "too long"},
    };
    for (const auto& [line, reason] : cases) {
        SCOPED_TRACE(line);
        std::string why;
        // No event must come back, and the reason must still name the fault.
        EXPECT_FALSE(nexa::kmgmt::parseEventLine(line, &why));
        EXPECT_THAT(why, HasSubstr(reason));
    }
}

// sendEventLine returns its reason as a string, and an empty string means the line was sent.
TEST(EventLineTest, SendingRefusesWhatIsNoListeningFifo) {
    const TempFolder folder;
    const fs::path fifo = folder.path() / "events";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path file = folder.path() / "plain";
    { std::ofstream(file) << ""; }
    const fs::path link = folder.path() / "link";
    // A symlink to a real FIFO, so that the refusal is about the link itself and not about its
    // target.
    fs::create_symlink(fifo, link);

    struct Case {
        fs::path path;
        std::string line;
        const char* reason;
    };
    // The second case uses the same unread FIFO and still gets the format reason, so the line is
    // checked before the FIFO is opened.
    const Case cases[] = {
        {fifo, "hyhba1,1,2", "no process reads"},
        {fifo, "hyhba1,1", "not NAME,TIME,ID"},
        {file, "hyhba1,1,2", "is not a FIFO"},
        {link, "hyhba1,1,2", "cannot open"},
        {folder.path() / "absent", "hyhba1,1,2", "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string() + " " + c.line);
        EXPECT_THAT(nexa::kmgmt::sendEventLine(c.path.string(), c.line), HasSubstr(c.reason));
    }
    // Shows that the plain-file case was refused before any byte was written.
    EXPECT_EQ(fs::file_size(file), 0u) << "something was written into a plain file";
}

TEST(EventInputTest, RefusesPathsOthersCouldReachOrReplace) {
    const TempFolder folder;
    const fs::path open = folder.path() / "open";
    fs::create_directory(open);
    // fs::permissions replaces the mode by default, so the folder ends up exactly owner-all plus
    // write and search for others.
    fs::permissions(open, fs::perms::owner_all | fs::perms::others_write | fs::perms::others_exec);
    const fs::path shared = folder.path() / "shared";
    ASSERT_EQ(mkfifo(shared.c_str(), 0600), 0);
    // chmod after mkfifo sets 0660 whatever the umask took from the mode given to mkfifo.
    ASSERT_EQ(chmod(shared.c_str(), 0660), 0);
    const fs::path file = folder.path() / "plain";
    { std::ofstream(file) << ""; }
    const fs::path target = folder.path() / "target";
    ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
    const fs::path link = folder.path() / "link";
    fs::create_symlink(target, link);

    const fs::path groupWritable = folder.path() / "group";
    fs::create_directory(groupWritable);
    // Only the group can write here, which must be refused in the same way as others writing.
    fs::permissions(groupWritable, fs::perms::owner_all | fs::perms::group_write | fs::perms::group_exec);

    // A vector, so that the root-only cases can be appended below.
    std::vector<std::pair<std::string, const char*>> cases = {
        {"events", "not an absolute file path"},
        {(open / "events").string(), "folder can be written by group or others"},
        {(groupWritable / "events").string(), "folder can be written by group or others"},
        {(folder.path() / "missing" / "events").string(), "folder cannot be read"},
        {(file / "events").string(), "folder is not a folder"},
        {shared.string(), "group or others have access"},
        {file.string(), "not a FIFO"},
        {link.string(), "cannot be opened"},
    };
    // Another user's folder or FIFO: only root can make them here.
    const uid_t other = 4242;
    const fs::path othersFolder = folder.path() / "others";
    fs::create_directory(othersFolder);
    // With an owner-only mode, ownership is the only thing left wrong with the folder once chown
    // succeeds.
    fs::permissions(othersFolder, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path othersFifo = folder.path() / "theirs";
    ASSERT_EQ(mkfifo(othersFifo.c_str(), 0600), 0);
    // Changing the owner to another uid needs root; without root, or if chown fails, these cases
    // are skipped with a note and do not fail the test.
    if (::geteuid() == 0 && ::chown(othersFolder.c_str(), other, other) == 0 &&
        ::chown(othersFifo.c_str(), other, other) == 0) {
        cases.emplace_back((othersFolder / "events").string(), "its folder belongs to another user");
        cases.emplace_back(othersFifo.string(), "it belongs to another user");
    } else {
        std::cerr << "not root: the cases of another user's folder and FIFO are not run\n";
    }
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        // A fresh capture for each case, so that exactly one error line is counted for that path.
        nexa::LogCapture logs;
        // open returns nullptr when it refuses a path.
        EXPECT_EQ(nexa::kmgmt::EventInput::open(path), nullptr);
        const auto lines = logs.texts(LOG_ERR);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_THAT(lines[0], HasSubstr("Adapter event input " + path + " refused : "));
        EXPECT_THAT(lines[0], HasSubstr(reason));
    }
    // The folder is checked before any FIFO is made, so a refused open leaves nothing behind.
    EXPECT_FALSE(fs::exists(open / "events")) << "a FIFO was made in a folder others can write";
}

TEST(EventInputTest, MakesTheFifoOwnerOnlyAndStopsWithoutAnyWriter) {
    const TempFolder folder;
    const fs::path fifo = folder.path() / "events";
    // With umask 0 a mode left to the defaults would show wider than 0600, so the check below
    // proves that open sets the mode itself.
    const mode_t previous = umask(0);  // the mode must not rely on the umask
    auto input = nexa::kmgmt::EventInput::open(fifo.string());
    umask(previous);
    ASSERT_NE(input, nullptr);
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    input.reset();  // joins a reader that never saw a writer
    // After destruction no reader holds the FIFO, so a sender finds none.
    EXPECT_THAT(nexa::kmgmt::sendEventLine(fifo.string(), "hyhba1,1,2"), HasSubstr("no process reads"));
}

// ---- the reader inside the kernel management interface ---------------------

std::mutex seenMutex;
// Filled by onEvent on the reader's thread and read by the test, both under seenMutex; because it
// is global, each test clears it first.
std::vector<EventLine> seen;

// The callback that the registration table points at; its two leading integers are ignored. It
// copies the time from bytes 0 to 7 and the id from bytes 12 to 15 of the event record, and memcpy
// avoids an unaligned read.
void onEvent(uint64_t, uint64_t, const char* adapter, const void* event) {
    EventLine line{adapter, 0, 0};
    std::memcpy(&line.time, static_cast<const unsigned char*>(event) + 0, 8);
    std::memcpy(&line.eventId, static_cast<const unsigned char*>(event) + 12, 4);
    std::lock_guard lock(seenMutex);
    seen.push_back(line);
}

// Polls every millisecond until count events have arrived or 30 seconds have passed, then returns
// a copy of what arrived, so a timeout shows as a mismatch in the comparison instead of a hang.
std::vector<EventLine> seenAfter(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        {
            std::lock_guard lock(seenMutex);
            if (seen.size() >= count || std::chrono::steady_clock::now() > deadline) return seen;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The bytes handed to hyk_MgmtUserInit: a count of 1 at byte 68 of signature, the address of
// callbacks at byte 72, and onEvent's address in the second 8-byte slot of callbacks. alignas(8)
// keeps both arrays aligned for the 8-byte values stored in them.
struct Records {
    alignas(8) unsigned char signature[80] = {};
    alignas(8) unsigned char callbacks[64] = {};
    Records() {
        const uint32_t count = 1;
        const uint64_t table = reinterpret_cast<uint64_t>(callbacks);
        const uint64_t function = reinterpret_cast<uint64_t>(&onEvent);
        std::memcpy(signature + 68, &count, 4);
        std::memcpy(signature + 72, &table, 8);
        std::memcpy(callbacks + 8, &function, 8);
    }
};

// Writes raw bytes as a writer of its own would, without a line end of its own.
void writeRaw(const fs::path& fifo, const std::string& bytes) {
    // A nonblocking write-only open of a FIFO fails when no process has it open for reading, so
    // the assert also checks that the reader is up, and the test cannot hang waiting for one.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    // A short write would split the bytes and fails the check.
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

TEST(EventInputTest, ADeliveringRegistrationReadsLinesUntilItIsDestroyed) {
    const TempFolder folder;
    const fs::path fifo = folder.path() / "events";
    // The reader takes its FIFO path from this environment variable.
    ASSERT_EQ(setenv(nexa::kmgmt::eventInputVariable, fifo.c_str(), 1), 0);
    {
        std::lock_guard lock(seenMutex);
        // seen is global, so events from an earlier test are cleared.
        seen.clear();
    }
    nexa::LogCapture logs;
    Records records;
    uint64_t handle = 0;
    ASSERT_EQ(hyk_MgmtUserInit(records.signature, 0, &handle), 0);
    // Init alone makes no FIFO; the reader only appears once Begin starts delivery.
    EXPECT_FALSE(fs::exists(fifo)) << "read before delivery began";
    ASSERT_EQ(hyk_MgmtUserBegin(handle), 0);

    // An empty reason means the line was sent.
    EXPECT_THAT(nexa::kmgmt::sendEventLine(fifo.string(), "hyhba1,1600000000,7"), IsEmpty());
    // A slow writer: half a line now, the rest later; nothing waits for it.
    writeRaw(fifo, "hyhba");
    // Continuing the first write, "hyhba" and "hyhba9,1,2,3" form one line whose last two commas
    // give the name "hyhbahyhba9,1", time 2 and id 3. The 400-character line is too long and
    // "hy\x01ba" holds a control character, so both are logged and skipped. The literal is split
    // after \x01 because the hex escape would otherwise take in the letters b and a.
    writeRaw(fifo, "hyhba9,1,2,3\n" + std::string(400, 'x') + "\nhy\x01" "ba,1,2\n");
    // The line end before it closed the bad line, so "2" stands as a name of its own.
    writeRaw(fifo, "2,1700000000,8\n");
    EXPECT_EQ(seenAfter(3), (std::vector<EventLine>{{"hyhba1", 1600000000, 7},
                                                    {"hyhbahyhba9,1", 2, 3},
                                                    {"2", 1700000000, 8}}));

    ASSERT_EQ(hyk_MgmtUserEnd(handle), 0);
    ASSERT_EQ(hyk_MgmtUserDestroy(handle), 0);  // joins the reader
    // Once destroyed, the registration leaves no reader on the FIFO.
    EXPECT_THAT(nexa::kmgmt::sendEventLine(fifo.string(), "hyhba1,1,2"), HasSubstr("no process reads"));
    const std::string prefix = "Adapter event line from " + fifo.string() + " refused : ";
    // Exactly the two refused lines are logged, in the order they were written, each with the FIFO
    // path.
    EXPECT_EQ(logs.texts(LOG_ERR),
              (std::vector<std::string>{prefix + "the line is too long",
                                        prefix + "the adapter name holds a control character"}));
    // Unset, so that later tests in the same process do not pick up the path.
    ASSERT_EQ(unsetenv(nexa::kmgmt::eventInputVariable), 0);
}

}  // namespace
