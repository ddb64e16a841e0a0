#pragma once
// Captures of real machines that nobody here wrote, in ../shared/real-machines
// beside the repository: lsblk's dumps of /sys and /proc, unpacked into a
// temporary folder each and completed with the class links the kernel would
// have made from the device paths (the dumps carry no /sys/class).

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace nexa::test {

inline std::filesystem::path realMachinesFolder() {
    return std::filesystem::path(NEXA_SOURCE_DIR) / ".." / "shared" / "real-machines";
}

// The lsblk dumps the tests read, by name (lsblk/NAME.tar.xz).
inline std::vector<std::string> lsblkDumps() { return {"simple-lvm", "simple-nvme", "multi-devs-bcachefs"}; }

// A dump's name as a test case name: letters and digits, the rest '_'.
inline std::string dumpCaseName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// "3:0:0:0"
inline bool isHctl(const std::string& part) {
    int colons = 0;
    for (char c : part) {
        if (c == ':') ++colons;
        else if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return colons == 3 && part.front() != ':' && part.back() != ':';
}

class UnpackedDump {
public:
    // The archive holds one folder, the machine's "/".
    explicit UnpackedDump(const std::filesystem::path& archive) {
        namespace fs = std::filesystem;
        folder_ = fs::temp_directory_path() / ("nexa_dump_" + archive.stem().stem().string() + "_" +
                                               std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // tar itself, no shell between: the paths are passed as they are.
        const std::string archiveText = archive.string(), folderText = folder_.string();
        std::vector<char*> argv{const_cast<char*>("tar"), const_cast<char*>("-xJf"), const_cast<char*>(archiveText.c_str()),
                                const_cast<char*>("-C"), const_cast<char*>(folderText.c_str()), nullptr};
        pid_t pid = 0;
        if (::posix_spawnp(&pid, "tar", nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot run tar");
        }
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            throw std::runtime_error("tar could not unpack " + archive.filename().string());
        }
        for (const auto& entry : fs::directory_iterator(folder_)) {
            if (entry.is_directory()) root_ = entry.path();
        }
        if (root_.empty()) throw std::runtime_error(archive.filename().string() + " holds no folder");
        addClassLinks();
    }
    ~UnpackedDump() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    UnpackedDump(const UnpackedDump&) = delete;
    UnpackedDump& operator=(const UnpackedDump&) = delete;

    const std::filesystem::path& root() const { return root_; }

private:
    // A path of the machine ("/sys/devices/...") inside the unpacked root.
    std::filesystem::path inRoot(const std::filesystem::path& path) const { return root_ / path.relative_path(); }

    void link(const std::filesystem::path& from, const std::filesystem::path& to) const {
        namespace fs = std::filesystem;
        if (fs::exists(fs::symlink_status(inRoot(from)))) return;
        fs::create_directories(inRoot(from).parent_path());
        fs::create_symlink(to.lexically_relative(from.parent_path()), inRoot(from));
    }

    // Where a link of the machine leads, as a path of the machine.
    std::filesystem::path target(const std::filesystem::path& link) const {
        const auto text = std::filesystem::read_symlink(inRoot(link));
        return (link.parent_path() / text).lexically_normal();
    }

    void addClassLinks() const {
        namespace fs = std::filesystem;
        if (fs::exists(inRoot("/sys/dev/block"))) {
            for (const auto& entry : fs::directory_iterator(inRoot("/sys/dev/block"))) {
                const fs::path device = target(fs::path("/sys/dev/block") / entry.path().filename());
                link(fs::path("/sys/class/block") / device.filename(), device);
            }
        }
        if (!fs::exists(inRoot("/sys/block"))) return;
        for (const auto& entry : fs::directory_iterator(inRoot("/sys/block"))) {
            const fs::path device = target(fs::path("/sys/block") / entry.path().filename());
            fs::path at = "/";
            std::string previous;
            for (const auto& part : device) {
                const std::string name = part.string();
                at /= part;
                if (name.rfind("host", 0) == 0 && name.size() > 4 &&
                    name.find_first_not_of("0123456789", 4) == std::string::npos) {
                    const fs::path classFolder = at / "scsi_host" / name;
                    fs::create_directories(inRoot(classFolder));
                    link(classFolder / "device", at);
                    link(fs::path("/sys/class/scsi_host") / name, classFolder);
                } else if (isHctl(name)) {
                    const fs::path classFolder = at / "scsi_device" / name;
                    fs::create_directories(inRoot(classFolder));
                    link(classFolder / "device", at);
                    link(fs::path("/sys/class/scsi_device") / name, classFolder);
                } else if (previous == "nvme") {
                    link(fs::path("/sys/class/nvme") / name, at);
                }
                previous = name;
            }
        }
    }

    std::filesystem::path folder_;
    std::filesystem::path root_;
};

}  // namespace nexa::test
