/*
 * Reads the access value from its setting file and compares candidates against it. readSetting
 * takes its path from settingPath, which is a process-wide override kept under a mutex, or else
 * the build-time path. It refuses folders and files that another non-root user owns or that group
 * or others may reach, reads at most 129 bytes, and parses one decimal or "0x" hexadecimal number.
 * Each refusal returns a Setting with no value and a problem naming the path and the cause.
 */
#include "platform/access/AccessValue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/posix/UniqueFd.h"

#ifndef NEXA_ACCESS_VALUE_FILE
#error "NEXA_ACCESS_VALUE_FILE must name the access value file"
#endif

namespace nexa::access {

namespace {

// Longer files cannot hold just one 64-bit number and some blanks.
constexpr std::size_t maxFileSize = 128;

// Empty means no override. It is shared by every thread, so a ScopedSettingPath in one thread
// redirects the reads of all threads.
std::mutex overrideMutex;
std::string overridePath;

std::string currentOverride() {
    std::lock_guard lock(overrideMutex);
    return overridePath;
}

// The folder part of a path and the name in it.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    // "/a/b" gives {"/a", "b"}, "b" gives {".", "b"} and "/b" gives {"/", "b"}; "a/" leaves an
    // empty name that the later openat cannot open.
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Closes the descriptor and wipes the bytes read, whichever way the read ends.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    // Runs on every return from readSetting, each fail() and the catch included, so the bytes read
    // do not outlive the call.
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
        explicit_bzero(buffer, sizeof buffer);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

    // One byte more than maxFileSize lets the read loop see that a file is too long; the buffer
    // starts zero-filled.
    char buffer[maxFileSize + 1] = {};

private:
    int fd_;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<uint64_t> parse(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    uint64_t base = 10;
    // A digit must follow the prefix: "0x" alone stays decimal and then fails on 'x', while "
    // 0x1F\n" gives 31.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        const int digit = digitValue(c);
        if (digit < 0 || static_cast<uint64_t>(digit) >= base) return std::nullopt;
        // Checked before multiplying: 18446744073709551615 parses, and 18446744073709551616 fails
        // at its last digit.
        if (value > (UINT64_MAX - static_cast<uint64_t>(digit)) / base) return std::nullopt;
        value = value * base + static_cast<uint64_t>(digit);
    }
    return value;
}

}  // namespace

// An empty override, which is the starting state, falls back to the build-time path.
std::string settingPath() {
    std::string path = currentOverride();
    return path.empty() ? std::string(NEXA_ACCESS_VALUE_FILE) : path;
}

void overrideSettingPath(std::string path) {
    std::lock_guard lock(overrideMutex);
    overridePath = std::move(path);
}

Setting readSetting() noexcept {
    Setting setting;
    try {
        const std::string path = settingPath();
        auto fail = [&](const std::string& why) {
            setting.problem = path + ": " + why;
            return setting;
        };
        // Whoever may write the folder may put another file, or a link to
        // one, in place of ours: only root and the reading user may.
        const auto [folderPath, name] = splitPath(path);
        const UniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() < 0) return fail(std::string("its folder cannot be opened: ") + std::strerror(errno));
        struct stat folderInfo {};
        if (::fstat(folder.get(), &folderInfo) != 0) return fail(std::strerror(errno));
        if (folderInfo.st_uid != ::geteuid() && folderInfo.st_uid != 0)
            return fail("its folder is owned by another user");
        // Group or other write access is refused even when root owns the folder.
        if ((folderInfo.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return fail("its folder can be written by group or others");
        // Opened in the folder just checked, and never through a link.
        OpenFile file(::openat(folder.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
        // O_NOFOLLOW makes a link in the last component fail with ELOOP, and O_NONBLOCK keeps a
        // FIFO from blocking the open before the regular-file check rejects it.
        if (file.fd() < 0) return fail(errno == ELOOP ? "a symbolic link" : std::strerror(errno));
        struct stat info {};
        if (::fstat(file.fd(), &info) != 0) return fail(std::strerror(errno));
        if (!S_ISREG(info.st_mode)) return fail("not a regular file");
        if (info.st_uid != ::geteuid() && info.st_uid != 0) return fail("owned by another user");
        if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) return fail("open to group or others (mode must be 0600 or 0400)");
        std::size_t size = 0;
        // Reads until end of file or until 129 bytes are in, and retries on EINTR; a 200-byte file
        // stops at 129 and fails at the size check.
        while (size <= maxFileSize) {
            const ssize_t n = ::read(file.fd(), file.buffer + size, maxFileSize + 1 - size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(std::strerror(errno));
            if (n == 0) break;
            size += static_cast<std::size_t>(n);
        }
        if (size > maxFileSize) return fail("longer than one number");
        setting.value = parse(std::string_view(file.buffer, size));
        if (!setting.value) return fail("does not hold one unsigned 64-bit number");
        return setting;
    } catch (...) {
        // A throw anywhere above ends here with no value, whatever had been filled before it.
        setting.value.reset();
        setting.problem = "cannot read the access value setting";
        return setting;
    }
}

bool sameValue(uint64_t given, uint64_t expected) noexcept {
    // Every byte is looked at, with no branch on any of them.
    volatile uint64_t difference = given ^ expected;
    // difference is volatile so the XOR is kept as written; the three shifts OR all eight bytes
    // into the lowest one, so given 0x0100 and expected 0 fold to 0x01 and compare unequal.
    uint64_t folded = difference;
    folded |= folded >> 32;
    folded |= folded >> 16;
    folded |= folded >> 8;
    return (folded & 0xffu) == 0;
}

// Saves the current override, empty when none is set, so the destructor restores exactly the
// earlier state; nested scopes unwind in reverse order.
ScopedSettingPath::ScopedSettingPath(std::string path) : previous_(currentOverride()) {
    overrideSettingPath(std::move(path));
}

ScopedSettingPath::~ScopedSettingPath() { overrideSettingPath(std::move(previous_)); }

}  // namespace nexa::access
