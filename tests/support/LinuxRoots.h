#pragma once
// The captured Linux systems under tests/linux/roots, laid out in a
// temporary folder each, with the stand-in smartctl first on PATH: a
// captured tree must never run it.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/LinuxHost.h"
#include "platform/linux/Smartctl.h"
#include "tests/support/SystemTree.h"

namespace nexa::test {

inline std::vector<std::string> linuxRootNames() { return {"lab", "odd", "pairs", "disks"}; }

// libvirt's test driver on the virtual machines of a root (tests/linux/libvirt).
inline std::string libvirtTestUri(const std::string& name) {
    return "test://" + std::string(NEXA_SOURCE_DIR) + "/tests/linux/libvirt/" + name + ".xml";
}

class LinuxRoot {
public:
    explicit LinuxRoot(const std::string& name) {
        namespace fs = std::filesystem;
        folder_ = fs::temp_directory_path() /
                  ("nexa_root_" + name + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        std::ifstream in(std::string(NEXA_SOURCE_DIR) + "/tests/linux/roots/" + name + ".tree");
        std::stringstream manifest;
        manifest << in.rdbuf();
        writeSystemTree(manifest.str(), folder_);
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        const std::string standin = std::string(NEXA_SOURCE_DIR) + "/tests/linux/standin";
        ::setenv("PATH", (standin + ":" + savedPath_).c_str(), 1);
        linuxhost::forgetSmartAnswers();
    }
    ~LinuxRoot() {
        ::setenv("PATH", savedPath_.c_str(), 1);
        linuxhost::forgetSmartAnswers();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    LinuxRoot(const LinuxRoot&) = delete;
    LinuxRoot& operator=(const LinuxRoot&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    std::string setting() const { return "linux:" + folder_.string(); }
    // With `libvirtUri`, the virtual machines come from that connection.
    nexa::model::HostModel read(const std::string& libvirtUri = "") const {
        linuxhost::ReadOptions options;
        options.libvirtUri = libvirtUri;
        return read(std::move(options));
    }
    nexa::model::HostModel read(linuxhost::ReadOptions options) const {
        options.root = folder_.string();
        return linuxhost::readHost(options);
    }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path folder_;
    std::string savedPath_;
};

}  // namespace nexa::test
