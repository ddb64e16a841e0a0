#include "platform/linux/SystemRoot.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>
#include <memory>

#include "platform/linux/Parse.h"
#include "platform/posix/UniqueFd.h"

namespace nexa::linuxhost {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

SystemRoot::SystemRoot(std::string root) : root_(std::move(root)) {
    while (!root_.empty() && root_.back() == '/') root_.pop_back();
    if (!root_.empty()) {
        std::unique_ptr<char, decltype(&::free)> real(::realpath(root_.c_str(), nullptr), &::free);
        if (real) realRoot_ = real.get();
    }
}

std::string SystemRoot::full(std::string_view path) const { return root_ + std::string(path); }

std::optional<std::string> SystemRoot::read(std::string_view path, std::size_t limit) const {
    note(Access::file, path);
    // O_NONBLOCK: a FIFO planted in a captured tree must not hang the request.
    const UniqueFd file(::open(full(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file) return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::string text;
    char buffer[4096];
    while (text.size() < limit) {
        const ssize_t n = ::read(file.get(), buffer, std::min(sizeof buffer, limit - text.size()));
        if (n < 0) return std::nullopt;  // sysfs answers an unreadable attribute with an error
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

std::optional<std::string> SystemRoot::attribute(std::string_view path) const {
    auto text = read(path, 4096);
    if (!text) return std::nullopt;
    return validUtf8(trimmed(*text));
}

std::vector<std::string> SystemRoot::list(std::string_view folder) const {
    note(Access::folder, folder);
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(full(folder).c_str()));
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool SystemRoot::exists(std::string_view path) const {
    note(Access::path, path);
    struct stat info {};
    return ::stat(full(path).c_str(), &info) == 0;
}

std::optional<std::string> SystemRoot::resolve(std::string_view path) const {
    note(Access::path, path);
    std::unique_ptr<char, decltype(&::free)> real(::realpath(full(path).c_str(), nullptr), &::free);
    if (!real) return std::nullopt;
    std::string_view resolved = real.get();
    if (root_.empty()) return std::string(resolved);
    if (realRoot_.empty()) return std::nullopt;
    const std::string_view base = realRoot_;
    if (resolved == base) return std::string("/");
    if (resolved.substr(0, base.size()) != base || resolved[base.size()] != '/') return std::nullopt;
    return std::string(resolved.substr(base.size()));
}

std::optional<std::string> SystemRoot::follow(std::string_view path) const {
    note(Access::link, path);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(full(path).c_str(), target, sizeof target - 1);
    if (n <= 0) return std::nullopt;
    const std::string_view text(target, static_cast<std::size_t>(n));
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
    char target[PATH_MAX];
    const ssize_t n = ::readlink(full(path).c_str(), target, sizeof target - 1);
    if (n <= 0) return std::nullopt;
    std::string_view text(target, static_cast<std::size_t>(n));
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    const auto slash = text.rfind('/');
    if (slash != std::string_view::npos) text.remove_prefix(slash + 1);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

}  // namespace nexa::linuxhost
