// The access value setting: its file format, the file checks that make it a
// secret of the broker's user, and the comparison.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "platform/access/AccessValue.h"
#include "tests/support/AccessFile.h"

namespace {

using nexa::access::readSetting;
using ::testing::HasSubstr;

// A value of nullopt means the content must be rejected.
struct FormatCase {
    const char* name;
    std::string content;
    std::optional<uint64_t> value;
};

TEST(AccessValue, FileHoldsOneNumberAndBlanks) {
    // Accepted content is one unsigned 64-bit number, decimal or 0x-prefixed hexadecimal, with
    // optional blanks (space, tab, CR, LF) around it. Signs, a second token, bare hex digits and
    // values past UINT64_MAX are refused: 18446744073709551616 is UINT64_MAX + 1. The 200-blank
    // case is rejected even though blanks alone are allowed around a number.
    const FormatCase cases[] = {
        {"decimal", "4242\n", 4242},
        {"blanks around", " \t 17 \r\n\n", 17},
        {"hexadecimal", "0xDeadBeef", 0xdeadbeefULL},
        {"largest", "18446744073709551615", UINT64_MAX},
        {"largest in hexadecimal", "0xffffffffffffffff\n", UINT64_MAX},
        {"zero", "0", 0},
        {"one past the largest", "18446744073709551616", std::nullopt},
        {"hexadecimal too long", "0x10000000000000000", std::nullopt},
        {"empty", "", std::nullopt},
        {"blanks only", " \n", std::nullopt},
        {"two numbers", "1 2", std::nullopt},
        {"negative", "-1", std::nullopt},
        {"sign", "+1", std::nullopt},
        {"prefix only", "0x", std::nullopt},
        {"hex digits without prefix", "ff", std::nullopt},
        {"trailing word", "12 # comment", std::nullopt},
        {"longer than any number", std::string(200, ' ') + "1", std::nullopt},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The AccessFile writes the content, and for its lifetime readSetting reads that file, as
        // the override test below shows.
        const nexa::test::AccessFile file(c.content);
        const auto setting = readSetting();
        EXPECT_EQ(setting.value, c.value);
        // Success leaves the problem empty; every failure must name the file's path.
        if (c.value) {
            EXPECT_EQ(setting.problem, "");
        } else {
            EXPECT_THAT(setting.problem, HasSubstr(file.path()));
        }
    }
}

TEST(AccessValue, OnlyAFileOfTheReadingUserAloneCounts) {
    struct Case {
        const char* name;
        mode_t mode;
        const char* problem;
    };
    // Only owner-only modes (0600, 0400) are accepted; any read or write bit for group or others
    // rejects the file.
    const Case cases[] = {
        {"owner read and write", 0600, nullptr},
        {"owner read only", 0400, nullptr},
        {"group may read", 0640, "open to group or others"},
        {"others may read", 0604, "open to group or others"},
        {"group may write", 0620, "open to group or others"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const nexa::test::AccessFile file("99\n", c.mode);
        const auto setting = readSetting();
        if (c.problem == nullptr) {
            EXPECT_EQ(setting.value, 99u) << setting.problem;
        } else {
            EXPECT_FALSE(setting.value.has_value());
            EXPECT_THAT(setting.problem, HasSubstr(c.problem));
            // The file's name holds the process ID, which may hold 99 too:
            // look for the value in what the message says besides the name.
            std::string said = setting.problem;
            // Every occurrence of the path is removed before the check, so a rejected file's value
            // is never echoed in the message.
            for (std::size_t at = said.find(file.path()); at != std::string::npos; at = said.find(file.path()))
                said.erase(at, file.path().size());
            EXPECT_THAT(said, ::testing::Not(HasSubstr("99")));
        }
    }
}

TEST(AccessValue, MissingFileOrFolderIsNoSetting) {
    const nexa::test::PrivateFolder folder;
    ASSERT_FALSE(folder.path().empty());
    // A directory at a setting path gives the not-a-regular-file case.
    ASSERT_EQ(::mkdir((folder.path() + "/sub").c_str(), 0700), 0);
    struct Case {
        std::string path;
        const char* problem;
    };
    // A missing file, a directory and a missing folder each give no value and a message with the
    // path and its reason.
    const Case cases[] = {
        {folder.path() + "/nexa_no_such_access_value", "No such file"},
        {folder.path() + "/sub", "not a regular file"},
        {folder.path() + "/no-such-folder/access-value", "its folder cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Points readSetting at c.path for this iteration only.
        const nexa::access::ScopedSettingPath path(c.path);
        const auto setting = readSetting();
        EXPECT_FALSE(setting.value.has_value());
        EXPECT_THAT(setting.problem, HasSubstr(c.path));
        EXPECT_THAT(setting.problem, HasSubstr(c.problem));
    }
}

// Whoever may replace the file, or write where it lies, could choose the
// value: only the reading user and root may.
TEST(AccessValue, TheFileAndItsFolderMustBeTheReadingUsersOrRoots) {
    const uid_t nobody = 65534;
    struct Case {
        const char* name;
        std::function<void(const nexa::test::AccessFile&)> change;
        const char* problem;  // null: the value is read
        bool needsRoot;
    };
    // A folder that others may read is accepted (0755); any group or other write bit rejects it,
    // even with the sticky bit set (01777).
    const Case cases[] = {
        {"private folder", [](const nexa::test::AccessFile&) {}, nullptr, false},
        {"folder others may read", [](const auto& f) { ::chmod(f.folder().c_str(), 0755); }, nullptr, false},
        {"folder the group may write", [](const auto& f) { ::chmod(f.folder().c_str(), 0770); },
         "its folder can be written by group or others", false},
        {"folder anyone may write", [](const auto& f) { ::chmod(f.folder().c_str(), 0777); },
         "its folder can be written by group or others", false},
        {"shared folder with the sticky bit", [](const auto& f) { ::chmod(f.folder().c_str(), 01777); },
         "its folder can be written by group or others", false},
        {"a symbolic link to a good file",
         [](const auto& f) {
             // The link sits at the setting path and points to a valid file in the same folder,
             // yet it is still refused.
             const std::string target = f.folder() + "/target";
             ::rename(f.path().c_str(), target.c_str());
             ::symlink(target.c_str(), f.path().c_str());
         },
         "a symbolic link", false},
        {"file of another user", [&](const auto& f) { (void)::chown(f.path().c_str(), nobody, nobody); },
         "owned by another user", true},
        {"folder of another user", [&](const auto& f) { (void)::chown(f.folder().c_str(), nobody, nobody); },
         "its folder is owned by another user", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Changing an owner with chown needs root, so those cases are printed as skipped rather
        // than failed.
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "skipped without root: " << c.name << "\n";
            continue;
        }
        const nexa::test::AccessFile file("99\n");
        c.change(file);
        const auto setting = readSetting();
        if (c.problem == nullptr) {
            EXPECT_EQ(setting.value, 99u) << setting.problem;
        } else {
            EXPECT_FALSE(setting.value.has_value());
            // The whole message is checked: path, colon, blank, reason.
            EXPECT_EQ(setting.problem, file.path() + ": " + c.problem);
        }
    }
}

// Each AccessFile overrides the setting path and restores the enclosing one when destroyed; after
// the outermost one, the built-in NEXA_ACCESS_VALUE_FILE comes back.
TEST(AccessValue, OverrideIsScopedAndTheBuiltInPathComesBack) {
    const std::string builtIn = nexa::access::settingPath();
    EXPECT_EQ(builtIn, NEXA_ACCESS_VALUE_FILE);
    {
        const nexa::test::AccessFile outer(1);
        {
            const nexa::test::AccessFile inner(2);
            EXPECT_EQ(nexa::access::settingPath(), inner.path());
            EXPECT_EQ(readSetting().value, 2u);
        }
        EXPECT_EQ(nexa::access::settingPath(), outer.path());
        EXPECT_EQ(readSetting().value, 1u);
    }
    EXPECT_EQ(nexa::access::settingPath(), builtIn);
}

TEST(AccessValue, ComparisonIsExact) {
    struct Case {
        uint64_t given, expected;
        bool same;
    };
    // Unequal pairs differ in a single bit at widely spaced positions (bit 0, bit 32, bit 56, bit
    // 63), so a comparison that drops any part of the value fails.
    const Case cases[] = {
        {0, 0, true},
        {UINT64_MAX, UINT64_MAX, true},
        {0x0123456789abcdefULL, 0x0123456789abcdefULL, true},
        {1, 0, false},
        {0x8000000000000000ULL, 0, false},
        {0x0123456789abcdefULL, 0x0123456789abcdeeULL, false},
        {0x0100000000000000ULL, 0, false},
        {0x0000000100000000ULL, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nexa::access::sameValue(c.given, c.expected), c.same) << c.given << " " << c.expected;
        // Both argument orders must agree.
        EXPECT_EQ(nexa::access::sameValue(c.expected, c.given), c.same);
    }
}

}  // namespace
