/*
 * Writes text to a file by way of a hidden temporary file in the target's folder: lstat vets the
 * target name, mkostemp makes the temporary file, writeAll and fsync fill it, and rename puts it
 * at the target name. PendingFile removes the temporary file on every early return; only a
 * completed rename keeps it.
 */
#include "tools/common/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/posix/UniqueFd.h"

namespace nexa::tool {

namespace {

const char* kindOf(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "a special file";
}

bool writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    // write may store fewer bytes than asked, so the loop advances through the text; EINTR retries
    // the same chunk, and an error or a zero-byte write gives false.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// A temporary file that is removed unless it was renamed into place.
class PendingFile {
public:
    explicit PendingFile(std::string path) : path_(std::move(path)) {}
    ~PendingFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    const std::string& path() const { return path_; }
    void kept() { path_.clear(); }

private:
    std::string path_;
};

}  // namespace

// mkostemp opens the temporary file with O_CREAT|O_EXCL and mode 0600.
std::string writePrivateFile(const std::string& output, const std::string& text) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link at the name is refused rather than written
    // through; ENOENT, nothing there yet, is allowed.
    if (::lstat(output.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return std::string(kindOf(st.st_mode)) + ", not a regular file";
    } else if (errno != ENOENT) {
        return std::strerror(errno);
    }
    const std::filesystem::path target(output);
    // The temporary file sits in the target's own folder so the rename stays on one file system:
    // out/host.json gives out/.host.json.XXXXXX, host.json gives ./.host.json.XXXXXX.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // Appended, not `"." + std::string`: g++ 12 at -O3 misreads that as an
    // overlapping copy (-Wrestrict).
    std::string hidden(1, '.');
    hidden.append(target.filename().string()).append(".XXXXXX");
    std::string pattern = (folder / hidden).string();
    // mkostemp rewrites the XXXXXX in place, so it needs a writable, null-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) return std::strerror(errno);
    PendingFile pending(name.data());
    // The reason is built from errno before pending's destructor calls unlink, so the removal
    // cannot change the reason reported.
    if (::fchmod(fd.get(), 0600) != 0 || !writeAll(fd.get(), text) || ::fsync(fd.get()) != 0)
        return std::strerror(errno);
    if (::rename(pending.path().c_str(), output.c_str()) != 0) return std::strerror(errno);
    pending.kept();
    return {};
}

}  // namespace nexa::tool
