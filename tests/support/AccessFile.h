#pragma once
// A file holding an access value, readable by its owner only, that the
// library reads for as long as the object lives. One file per process and
// object: ctest runs test binaries side by side.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/access/AccessValue.h"

namespace nexa::test {

class AccessFile {
public:
    // `content` as the file holds it; `mode` its permission bits.
    explicit AccessFile(const std::string& content, mode_t mode = 0600)
        : path_(newPath()), scope_(path_) {
        std::ofstream(path_) << content;
        ::chmod(path_.c_str(), mode);
    }
    explicit AccessFile(uint64_t value) : AccessFile(std::to_string(value) + "\n") {}
    ~AccessFile() { std::remove(path_.c_str()); }
    AccessFile(const AccessFile&) = delete;
    AccessFile& operator=(const AccessFile&) = delete;

    const std::string& path() const { return path_; }

private:
    static std::string newPath() {
        static std::atomic<int> serial{0};
        return ::testing::TempDir() + "nexa_access_" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
    }

    std::string path_;
    nexa::access::ScopedSettingPath scope_;
};

}  // namespace nexa::test
