#include "platform/linux/Capture.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "platform/linux/CapturedDomains.h"
#include "platform/linux/DeviceMapper.h"
#include "platform/linux/LinuxHost.h"
#include "platform/linux/Parse.h"
#include "platform/linux/Smartctl.h"
#include "platform/log/Log.h"
#include "platform/posix/UniqueFd.h"

namespace nexa::linuxhost {

namespace {

namespace fs = std::filesystem;

// Larger than anything the reader reads (mountinfo of a busy host).
constexpr std::size_t maxFileSize = 16 << 20;
// Links within links: a loop in the source is cut here.
constexpr int maxLinkDepth = 40;

// The path's parts with "." and ".." resolved as text.
std::vector<std::string> parts(std::string_view path) {
    std::vector<std::string> out;
    for (const std::string_view part : pathParts(path)) {
        if (part == "..") {
            if (!out.empty()) out.pop_back();
        } else if (part != ".") {
            out.emplace_back(part);
        }
    }
    return out;
}

std::string joined(const std::vector<std::string>& list, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out.append("/").append(list[i]);
    return out.empty() ? "/" : out;
}

class Copier {
public:
    Copier(std::string source, std::string target, CaptureReport& report)
        : source_(std::move(source)), target_(std::move(target)), report_(report) {
        while (!source_.empty() && source_.back() == '/') source_.pop_back();
    }

    // Copies `path` and what leads to it, each link on the way as a link
    // with what it points to; then a file's text or a folder's names, as
    // the access asked for.
    void copy(std::string_view path, SystemRoot::Access access) {
        if (!done_.insert({std::string(path), static_cast<int>(access)}).second) return;
        const auto real = walk(path, access == SystemRoot::Access::link ? Last::keepLink : Last::follow, 0);
        if (!real) return;
        if (access == SystemRoot::Access::folder) copyNames(*real);
        if (access != SystemRoot::Access::file && access != SystemRoot::Access::path) return;
        // Nothing but a regular file is opened: a node could be a tape that
        // rewinds, a FIFO could hang.
        struct stat info {};
        if (::lstat(live(*real).c_str(), &info) != 0) return;
        if (S_ISBLK(info.st_mode)) standInForNode(*real, info.st_rdev);
        if (!S_ISREG(info.st_mode)) return;
        // Whether a sysfs or procfs file exists can hang on its text being
        // there (a partition's "partition"): such a file asked about is
        // copied whole. Elsewhere a path asked about is a name (a virtual
        // machine's disk image, whose text must stay behind).
        if (access == SystemRoot::Access::file || kernelFile(*real)) copyFile(*real);
        else keepName(*real);
    }

    void write(const std::string& path, const std::string& text) {
        const fs::path where = fs::path(target_) / fs::path(path).relative_path();
        std::error_code ec;
        fs::create_directories(where.parent_path(), ec);
        const UniqueFd file(::open(where.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!file || ::write(file.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            report_.skipped.push_back(path + ": cannot be written");
            return;
        }
        ++report_.files;
    }

private:
    enum class Last { follow, keepLink };

    std::string live(const std::string& path) const { return source_ + path; }

    static bool kernelFile(const std::string& path) {
        return path.rfind("/sys/", 0) == 0 || path.rfind("/proc/", 0) == 0;
    }

    // An empty file where the source has one, unless its text is copied.
    void keepName(const std::string& path) {
        std::error_code ec;
        if (copied_.count(path) || fs::exists(fs::symlink_status(captured(path), ec))) return;
        const UniqueFd stub(::open(captured(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    }

    // A block device's node: the reader of a tree takes a file at
    // /dev/<kernel name> for the node, and finds the kernel's name by
    // /sys/class/block. A node of another name becomes a link to that file.
    void standInForNode(const std::string& path, dev_t device) {
        const std::string number = std::to_string(major(device)) + ":" + std::to_string(minor(device));
        const std::string byNumber = "/sys/dev/block/" + number;
        char text[PATH_MAX];
        const ssize_t n = ::readlink(live(byNumber).c_str(), text, sizeof text - 1);
        if (n <= 0) return;
        std::string name(text, static_cast<std::size_t>(n));
        name.erase(0, name.rfind('/') + 1);
        if (!plainName(name)) return;
        copy(byNumber, SystemRoot::Access::link);
        copy("/sys/class/block/" + name, SystemRoot::Access::path);
        const std::string node = "/dev/" + name;
        std::error_code ec;
        if (path != node && !fs::exists(fs::symlink_status(captured(path), ec))) {
            fs::create_symlink(node, captured(path), ec);
            if (!ec) ++report_.links;
        }
        if (!fs::exists(fs::symlink_status(captured(node), ec))) write(node, "block " + number + "\n");
    }

    fs::path captured(const std::string& path) const { return fs::path(target_) / fs::path(path).relative_path(); }

    void makeFolder(const std::string& path) {
        std::error_code ec;
        if (fs::create_directories(captured(path), ec)) ++report_.folders;
    }

    // Walks `path` part by part in the source, making each folder and link
    // in the capture; the real path it leads to, or none.
    std::optional<std::string> walk(std::string_view path, Last last, int depth) {
        if (depth > maxLinkDepth) return std::nullopt;
        const auto list = parts(path);
        std::vector<std::string> real;
        for (std::size_t i = 0; i < list.size(); ++i) {
            real.push_back(list[i]);
            const std::string here = joined(real, real.size());
            struct stat info {};
            if (::lstat(live(here).c_str(), &info) != 0) return std::nullopt;
            if (S_ISLNK(info.st_mode)) {
                char text[PATH_MAX];
                const ssize_t n = ::readlink(live(here).c_str(), text, sizeof text - 1);
                if (n <= 0) return std::nullopt;
                const std::string target(text, static_cast<std::size_t>(n));
                makeFolder(joined(real, real.size() - 1));
                std::error_code ec;
                fs::create_symlink(target, captured(here), ec);
                if (!ec) ++report_.links;
                const std::string to = target.starts_with('/') ? target : joined(real, real.size() - 1) + "/" + target;
                const auto resolved = walk(to, Last::follow, depth + 1);
                // A link's own text was asked for; what it points to is copied too.
                if (i + 1 == list.size() && last == Last::keepLink) return here;
                if (!resolved) return std::nullopt;
                real = parts(*resolved);
            } else if (S_ISDIR(info.st_mode)) {
                makeFolder(here);
            } else if (i + 1 != list.size()) {
                return std::nullopt;  // a file in the middle of a path
            }
        }
        return joined(real, real.size());
    }

    void copyFile(const std::string& path) {
        if (copied_.count(path)) return;
        // Non-blocking: a FIFO in the source must not hang the capture.
        const UniqueFd file(::open(live(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
        struct stat info {};
        if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
        std::string text;
        char buffer[65536];
        while (text.size() < maxFileSize) {
            const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
            if (n < 0) {
                // Unreadable in the source: left out, as the reader would find it.
                report_.skipped.push_back(path + ": " + std::strerror(errno));
                return;
            }
            if (n == 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        copied_.insert(path);
        write(path, text);
    }

    // A folder's names: links and folders as they are, files as empty
    // stand-ins unless their text is copied too.
    void copyNames(const std::string& path) {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(live(path).c_str()), &::closedir);
        if (!dir) return;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string here = path == "/" ? "/" + name : path + "/" + name;
            struct stat info {};
            if (::lstat(live(here).c_str(), &info) != 0) continue;
            if (S_ISLNK(info.st_mode)) {
                char text[PATH_MAX];
                const ssize_t n = ::readlink(live(here).c_str(), text, sizeof text - 1);
                std::error_code ec;
                if (n > 0) fs::create_symlink(std::string(text, static_cast<std::size_t>(n)), captured(here), ec);
                if (n > 0 && !ec) ++report_.links;
            } else if (S_ISDIR(info.st_mode)) {
                makeFolder(here);
            } else if (S_ISREG(info.st_mode) && !fs::exists(fs::symlink_status(captured(here)))) {
                const UniqueFd stub(::open(captured(here).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
            }
        }
    }

    std::string source_;
    std::string target_;
    CaptureReport& report_;
    std::set<std::pair<std::string, int>> done_;
    std::set<std::string> copied_;
};

// The domains of the system captured, as the Linux host reading it takes
// them: a connection, waited for as a read of the host waits, or a
// captured tree's own files.
std::vector<Domain> systemDomains(const SystemRoot& root) {
    const std::string uri = libvirtUriSetting(root.live());
    if (uri.empty()) throw std::runtime_error(std::string(libvirtUriVariable) + " is none");
    if (uri == capturedLibvirtSetting) return capturedDomains(root);
    const auto wait = ReadOptions{}.libvirtWait;
    const auto answered = std::make_shared<std::atomic<bool>>(false);
    auto domains = domainsWithin(uri, wait, [answered](const std::string& connection) {
        auto read = readDomainDescriptions(connection);
        *answered = true;
        return read;
    });
    if (!*answered)
        throw std::runtime_error("libvirt at " + uri + " has not answered within " + std::to_string(wait.count()) +
                                 " ms");
    return domains;
}

void makeEmptyFolder(const std::string& folder) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (fs::exists(status)) {
        if (!fs::is_directory(status) || !fs::is_empty(folder, ec) || ec) {
            throw std::runtime_error("\"" + folder + "\" exists and is not an empty folder");
        }
    } else if (::mkdir(folder.c_str(), 0700) != 0) {
        throw std::runtime_error("cannot make \"" + folder + "\": " + std::strerror(errno));
    }
    // Serials, WWNs and addresses: the owner's alone.
    ::chmod(folder.c_str(), 0700);
}

}  // namespace

std::string capturedSmartPath(const std::string& block) { return std::string(capturedSmartFolder) + "/" + block + ".json"; }
std::string capturedIpv4Path(const std::string& interfaceName) { return "/nexa-capture/ipv4/" + interfaceName; }
std::string capturedDmStatusPath(const std::string& dm) { return "/nexa-capture/dm/" + dm + ".status"; }

CaptureReport captureRoot(const CaptureOptions& options) {
    makeEmptyFolder(options.folder);
    CaptureReport report;
    Copier copier(options.root, options.folder, report);
    const SystemRoot root(options.root);

    std::vector<Domain> domains;
    try {
        domains = options.domains ? options.domains() : systemDomains(root);
    } catch (const std::exception& e) {
        report.skipped.push_back("virtual machines: " + escapeControls(e.what()));
    }

    // One read of the system, noting every path it asks for; the domains'
    // disks too, so that the devices beneath them are copied.
    std::vector<std::pair<SystemRoot::Access, std::string>> asked;
    ReadOptions read;
    read.root = options.root;
    // A live system's drives are asked below; a folder's answers are files it reads.
    read.readSmart = !root.live();
    read.observer = [&asked](SystemRoot::Access access, std::string_view path) {
        asked.emplace_back(access, std::string(path));
    };
    read.domains = [&domains] { return domains; };
    const auto host = readHost(read);
    for (const auto& [access, path] : asked) copier.copy(path, access);

    // Each domain's description and what libvirt answered of it.
    std::set<std::string> uuids;
    for (const Domain& domain : domains) {
        std::string why;
        auto files = capturedDomainFiles(domain, why);
        std::string uuid = domain.uuid;
        std::transform(uuid.begin(), uuid.end(), uuid.begin(), [](unsigned char c) { return std::tolower(c); });
        if (files && !uuids.insert(uuid).second) {
            files.reset();
            why = "its UUID is another's";
        }
        if (!files) {
            report.skipped.push_back("virtual machine " + escapeControls(domain.name) + ": " + why);
            continue;
        }
        for (const auto& [path, text] : *files) copier.write(path, text);
    }

    // What statvfs answers for each block-device filesystem.
    std::string usage;
    std::set<std::string> points;
    for (const auto& entry : parseMountinfo(root.read("/proc/self/mountinfo", maxFileSize).value_or(""))) {
        if (entry.major == 0 || !points.insert(entry.mountPoint).second) continue;
        struct statvfs info {};
        if (!root.live() || ::statvfs(entry.mountPoint.c_str(), &info) != 0) continue;
        usage += capturedUsageLine(entry.mountPoint,
                                   FsUsage{info.f_frsize ? info.f_frsize : info.f_bsize, info.f_blocks, info.f_bfree});
    }
    if (root.live()) copier.write("/nexa-statvfs", usage);
    else if (auto captured = root.read("/nexa-statvfs", maxFileSize)) copier.write("/nexa-statvfs", *captured);

    // Each local disk's SMART answer, as smartctl gives it.
    if (options.runSmartctl && root.live()) {
        for (const auto& lun : host.luns) {
            if (!lun.local || lun.devfsPath.rfind("/dev/", 0) != 0) continue;
            const std::string block = lun.devfsPath.substr(5);
            if (!plainName(block)) continue;
            std::string why;
            if (auto json = runSmartctl(lun.devfsPath, std::chrono::seconds(10), why)) {
                copier.write(capturedSmartPath(block), *json);
            } else {
                report.skipped.push_back("SMART of " + lun.devfsPath + ": " + why);
            }
        }
    }

    // Which paths each multipath map has failed, which sysfs does not hold.
    if (root.live()) {
        for (const auto& block : root.list("/sys/block")) {
            if (block.rfind("dm-", 0) != 0 || !plainName(block)) continue;
            const std::string folder = "/sys/block/" + block + "/dm";
            if (lunNameFromMpathUuid(root.attribute(folder + "/uuid").value_or("")).empty()) continue;
            std::string why;
            if (auto status = deviceMapperStatus(root.attribute(folder + "/name").value_or(block), why)) {
                copier.write(capturedDmStatusPath(block), *status);
            } else {
                report.skipped.push_back("the device-mapper status of " + block + ": " + why);
            }
        }
    }

    // The management address, which only the running system can tell.
    for (const auto& nic : host.ipInterfaces) {
        if (nic.ipv4None || !plainName(nic.name)) continue;
        const uint32_t a = nic.ipv4Address;
        copier.write(capturedIpv4Path(nic.name), std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xff) + "." +
                                                     std::to_string((a >> 8) & 0xff) + "." + std::to_string(a & 0xff) +
                                                     "\n");
    }

    // PCI names as this machine knows them.
    for (const char* ids : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
        if (auto text = root.read(ids, maxFileSize)) {
            copier.write(ids, *text);
            break;
        }
    }
    return report;
}

}  // namespace nexa::linuxhost
