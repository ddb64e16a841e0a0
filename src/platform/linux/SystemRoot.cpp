#include "platform/linux/SystemRoot.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <memory>
#include <vector>

#include "platform/linux/Parse.h"

namespace nexa::linuxhost {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The kernel gives up after 40 links in one path; so does the walk.
constexpr int maxLinks = 40;

std::atomic<bool> noOpenat2{false};

// `relative` opened beneath the folder `dir` with openat2. None when the
// caller should resolve it part by part instead: EXDEV, an absolute link
// or one above the folder, which the walk tells apart; ENOSYS, an older
// kernel; EAGAIN, a rename raced; EPERM, a seccomp filter that does not
// know the call. Any other failure is the answer, an empty descriptor.
std::optional<UniqueFd> openBeneath(int dir, const std::string& relative, int flags) {
#ifdef SYS_openat2
    if (!noOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
        if (fd >= 0) return UniqueFd(static_cast<int>(fd));
        if (errno == ENOSYS) noOpenat2.store(true, std::memory_order_relaxed);
        else if (errno != EXDEV && errno != EAGAIN && errno != EPERM) return UniqueFd();
    }
#else
    (void)dir, (void)relative, (void)flags;
#endif
    return std::nullopt;
}

void appendParts(std::string_view path, std::deque<std::string>& into, bool front) {
    const auto views = pathParts(path);
    const std::vector<std::string> parts(views.begin(), views.end());
    if (front) into.insert(into.begin(), parts.begin(), parts.end());
    else into.insert(into.end(), parts.begin(), parts.end());
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out.append("/").append(name);
    return out.empty() ? std::string("/") : out;
}

// A missing file is no loss; anything else that keeps a file from being read is.
bool missing(int error) { return error == ENOENT || error == ENOTDIR || error == EXDEV || error == ELOOP; }

// A path below a folder: no "." or ".." parts, none empty, not absolute.
// Empty is the folder itself.
bool belowFolder(std::string_view name) {
    if (name.empty()) return true;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// The text of an open file in one read into a buffer of the limit's size:
// sysfs answers an attribute whole in one read and a regular file gives all
// it has up to the size asked, so only a full buffer is asked for more.
std::optional<std::string> readOnce(int fd, std::size_t limit, SystemRoot::Lost* lost) {
    std::string text(limit, '\0');
    const ssize_t n = ::read(fd, text.data(), limit);
    if (n < 0) {  // sysfs answers an unreadable attribute with an error
        if (lost) *lost = SystemRoot::Lost::unreadable;
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(n));
    if (lost && limit > 0 && text.size() == limit) {
        char more = 0;
        if (::read(fd, &more, 1) > 0) *lost = SystemRoot::Lost::cut;
    }
    return text;
}

std::vector<std::string> namesIn(UniqueFd fd) {
    std::vector<std::string> names;
    if (!fd) return names;
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.get()));
    if (!dir) return names;
    fd.release();  // the DIR owns it now
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

SystemRoot::SystemRoot(std::string root) : root_(std::move(root)) {
    while (!root_.empty() && root_.back() == '/') root_.pop_back();
    if (!root_.empty()) rootFd_ = UniqueFd(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

std::string SystemRoot::full(std::string_view path) const { return root_ + std::string(path); }

UniqueFd SystemRoot::open(std::string_view path, int flags) const {
    if (live()) return UniqueFd(::open(std::string(path).c_str(), flags));
    if (!rootFd_) {
        errno = ENOENT;
        return {};
    }
    std::string relative(path);
    relative.erase(0, relative.find_first_not_of('/'));
    // Appended, not assigned: g++ 12 at -O3 takes the assignment of a
    // literal after erase() for an overlapping copy (-Wrestrict).
    if (relative.empty()) relative.push_back('.');
    if (auto fd = openBeneath(rootFd_.get(), relative, flags)) return std::move(*fd);
    return walk(path, flags, nullptr);
}

UniqueFd SystemRoot::walk(std::string_view path, int flags, std::string* where) const {
    if (!rootFd_) {
        errno = ENOENT;
        return {};
    }
    std::deque<std::string> pending;
    appendParts(path, pending, false);
    // Each folder reached is held open, so ".." goes back to it by name
    // and never through the file system, which could lead above the root.
    std::vector<UniqueFd> folders;
    std::vector<std::string> names;
    int links = 0;
    auto current = [&] { return folders.empty() ? rootFd_.get() : folders.back().get(); };
    while (!pending.empty()) {
        std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            if (folders.empty()) {
                errno = EXDEV;
                return {};
            }
            folders.pop_back();
            names.pop_back();
            continue;
        }
        const bool last = pending.empty();
        UniqueFd next(::openat(current(), name.c_str(), (last ? flags : O_PATH | O_DIRECTORY | O_CLOEXEC) | O_NOFOLLOW));
        int error = errno;
        if (next) {
            struct stat info {};
            if (::fstat(next.get(), &info) != 0) return {};
            if (!S_ISLNK(info.st_mode)) {  // O_PATH with O_NOFOLLOW opens a link itself
                names.push_back(std::move(name));
                if (!last) {
                    folders.push_back(std::move(next));
                    continue;
                }
                if (where) *where = joined(names);
                return next;
            }
            error = ELOOP;
        }
        char target[PATH_MAX];
        const ssize_t n = ::readlinkat(current(), name.c_str(), target, sizeof target - 1);
        if (n <= 0) {
            errno = error;  // no link: the open's own answer
            return {};
        }
        if (++links > maxLinks) {
            errno = ELOOP;
            return {};
        }
        const std::string_view text(target, static_cast<std::size_t>(n));
        if (text.front() == '/') {
            folders.clear();
            names.clear();
        }
        appendParts(text, pending, true);
    }
    UniqueFd here(::openat(current(), ".", flags));
    if (here && where) *where = joined(names);
    return here;
}

std::optional<std::string> SystemRoot::read(std::string_view path, std::size_t limit, Lost* lost) const {
    note(Access::file, path);
    if (lost) *lost = Lost::nothing;
    auto unreadable = [lost]() -> std::optional<std::string> {
        if (lost) *lost = Lost::unreadable;
        return std::nullopt;
    };
    // O_NONBLOCK: a FIFO planted in a captured tree must not hang the request.
    const UniqueFd file = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (!file) return missing(errno) ? std::nullopt : unreadable();
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return unreadable();
    std::string text;
    char buffer[4096];
    while (text.size() < limit) {
        const ssize_t n = ::read(file.get(), buffer, std::min(sizeof buffer, limit - text.size()));
        if (n < 0) return unreadable();  // sysfs answers an unreadable attribute with an error
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (lost && text.size() >= limit) {
        char more = 0;
        if (::read(file.get(), &more, 1) > 0) *lost = Lost::cut;
    }
    return text;
}

std::optional<std::string> SystemRoot::attribute(std::string_view path, Lost* lost) const {
    auto text = read(path, attributeLimit, lost);
    if (!text) return std::nullopt;
    return validUtf8(trimmed(*text));
}

std::vector<std::string> SystemRoot::list(std::string_view folder) const {
    note(Access::folder, folder);
    return namesIn(open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool SystemRoot::exists(std::string_view path) const {
    note(Access::path, path);
    if (live()) {
        struct stat info {};
        return ::stat(std::string(path).c_str(), &info) == 0;
    }
    return static_cast<bool>(open(path, O_PATH | O_CLOEXEC));
}

std::optional<struct timespec> SystemRoot::modified(std::string_view path) const {
    note(Access::path, path);
    struct stat info {};
    if (live()) {
        if (::stat(std::string(path).c_str(), &info) != 0) return std::nullopt;
        return info.st_mtim;
    }
    const UniqueFd fd = open(path, O_PATH | O_CLOEXEC);
    if (!fd || ::fstat(fd.get(), &info) != 0) return std::nullopt;
    return info.st_mtim;
}

std::optional<std::string> SystemRoot::resolve(std::string_view path) const {
    note(Access::path, path);
    if (live()) {
        std::unique_ptr<char, decltype(&::free)> real(::realpath(std::string(path).c_str(), nullptr), &::free);
        if (!real) return std::nullopt;
        return std::string(real.get());
    }
    std::string where;
    if (!walk(path, O_PATH | O_CLOEXEC, &where)) return std::nullopt;
    return where;
}

std::optional<std::string> SystemRoot::linkText(std::string_view path) const {
    char target[PATH_MAX];
    ssize_t n = -1;
    if (live()) {
        n = ::readlink(std::string(path).c_str(), target, sizeof target - 1);
    } else {
        // The folders on the way are followed inside the root; the link itself is only read.
        const auto slash = path.rfind('/');
        const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
        const std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
        if (name.empty() || name == "." || name == "..") return std::nullopt;
        const UniqueFd parent = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (!parent) return std::nullopt;
        n = ::readlinkat(parent.get(), std::string(name).c_str(), target, sizeof target - 1);
    }
    if (n <= 0) return std::nullopt;
    return std::string(target, static_cast<std::size_t>(n));
}

std::optional<std::string> SystemRoot::follow(std::string_view path) const {
    note(Access::link, path);
    const auto link = linkText(path);
    if (!link) return std::nullopt;
    const std::string_view text = *link;
    std::string joined;
    if (text.front() == '/') {
        joined = std::string(text);
    } else {
        const auto slash = path.rfind('/');
        joined = std::string(path.substr(0, slash == std::string_view::npos ? 0 : slash)) + "/" + std::string(text);
    }
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    const std::string_view all = joined;
    while (start <= all.size()) {
        std::size_t end = all.find('/', start);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view part = all.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (auto part : parts) out.append("/").append(part);
    return out.empty() ? std::string("/") : out;
}

std::optional<std::string> SystemRoot::linkName(std::string_view path) const {
    note(Access::link, path);
    const auto link = linkText(path);
    if (!link) return std::nullopt;
    std::string_view text = *link;
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    const auto slash = text.rfind('/');
    if (slash != std::string_view::npos) text.remove_prefix(slash + 1);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

SystemRoot::Folder SystemRoot::folder(std::string_view path) const {
    note(Access::path, path);
    Folder folder;
    folder.root_ = this;
    folder.path_ = std::string(path);
    folder.fd_ = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    return folder;
}

std::string SystemRoot::Folder::whole(std::string_view name) const {
    if (name.empty()) return path_;
    std::string path;
    path.reserve(path_.size() + 1 + name.size());
    path.append(path_).append("/").append(name);
    return path;
}

UniqueFd SystemRoot::Folder::open(std::string_view name, int flags) const {
    if (!fd_ || !belowFolder(name)) {
        errno = ENOENT;
        return {};
    }
    const std::string relative = name.empty() ? std::string(".") : std::string(name);
    if (root_->live()) return UniqueFd(::openat(fd_.get(), relative.c_str(), flags));
    if (auto fd = openBeneath(fd_.get(), relative, flags)) return std::move(*fd);
    // A link that leaves the folder, or a kernel without openat2: the whole
    // path, resolved inside the root as any other.
    return root_->open(whole(name), flags);
}

std::optional<std::string> SystemRoot::Folder::read(std::string_view name, std::size_t limit, Lost* lost) const {
    if (root_ && root_->observer_) root_->note(Access::file, whole(name));
    if (lost) *lost = Lost::nothing;
    const UniqueFd file = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (!file) {
        if (!missing(errno) && lost) *lost = Lost::unreadable;
        return std::nullopt;
    }
    // sysfs and procfs hold no device nodes or FIFOs; a tree someone wrote may.
    if (!root_->live()) {
        struct stat info {};
        if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
            if (lost) *lost = Lost::unreadable;
            return std::nullopt;
        }
    }
    return readOnce(file.get(), limit, lost);
}

std::optional<std::string> SystemRoot::Folder::attribute(std::string_view name, Lost* lost) const {
    auto text = read(name, attributeLimit, lost);
    if (!text) return std::nullopt;
    return validUtf8(trimmed(*text));
}

std::vector<std::string> SystemRoot::Folder::list(std::string_view name) const {
    if (root_ && root_->observer_) root_->note(Access::folder, whole(name));
    return namesIn(open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool SystemRoot::Folder::exists(std::string_view name) const {
    if (root_ && root_->observer_) root_->note(Access::path, whole(name));
    return static_cast<bool>(open(name, O_PATH | O_CLOEXEC));
}

SystemRoot::Folder SystemRoot::Folder::folder(std::string_view name) const {
    Folder folder;
    folder.root_ = root_;
    folder.path_ = whole(name);
    if (root_ && root_->observer_) root_->note(Access::path, folder.path_);
    folder.fd_ = open(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    return folder;
}

}  // namespace nexa::linuxhost
