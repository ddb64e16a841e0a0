#include "tools/nexa-cim/DumpHost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <vector>

#include "platform/posix/UniqueFd.h"
#include "platform/sim/HostWriter.h"
#include "tools/nexa-cim/Failure.h"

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

// The description holds serials, WWNs, MACs, the management address and VM
// names: it is written to a new file of the owner's alone (mkstemp opens it
// with O_CREAT|O_EXCL and mode 0600) and renamed over the name, so neither a
// symbolic link nor a hard link at that name leads the text onto another file.
std::string writePrivately(const std::string& output, const std::string& text) {
    struct stat st {};
    if (::lstat(output.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return std::string(kindOf(st.st_mode)) + ", not a regular file";
    } else if (errno != ENOENT) {
        return std::strerror(errno);
    }
    const std::filesystem::path target(output);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) return std::strerror(errno);
    PendingFile pending(name.data());
    if (::fchmod(fd.get(), 0600) != 0 || !writeAll(fd.get(), text) || ::fsync(fd.get()) != 0)
        return std::strerror(errno);
    if (::rename(pending.path().c_str(), output.c_str()) != 0) return std::strerror(errno);
    pending.kept();
    return {};
}

}  // namespace

CLI::App* addDumpHostCommand(CLI::App& app, DumpHostOptions& options) {
    auto* verb = app.add_subcommand("dump-host", "write the host in use as a host description (JSON)");
    // -o as nexa-gen-host spells it; here it names the file, not a format.
    verb->add_option("-o,--output", options.output,
                     "file to write (default: standard output); made anew with mode 0600, replacing a regular "
                     "file of that name; anything else there is refused")
        ->check([](const std::string& value) { return value.empty() ? std::string("needs a file name") : std::string(); });
    return verb;
}

int dumpHost(const model::HostModel& host, const DumpHostOptions& options, std::ostream& out, std::ostream& err) {
    std::string text;
    try {
        text = sim::writeHostJson(host);
    } catch (const sim::HostWriteError& e) {
        err << "nexa-cim: " << e.what() << "\n";
        return kRequestFailed;
    }
    if (options.output.empty()) {
        out << text << std::flush;
        return out ? 0 : kRequestFailed;
    }
    if (const std::string why = writePrivately(options.output, text); !why.empty()) {
        err << "nexa-cim: cannot write " << options.output << ": " << why << "\n";
        return kRequestFailed;
    }
    return 0;
}

}  // namespace nexa::tool
