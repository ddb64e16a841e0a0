#pragma once
// A file holding an access value, readable by its owner only, in a folder
// of its own, that the library reads for as long as the object lives. One
// folder per object: ctest runs test binaries side by side.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/access/AccessValue.h"

namespace nexa::test {

// A folder only its owner may write, as the library wants the access value
// file's folder; removed with what is left in it when the object ends.
class PrivateFolder {
public:
    PrivateFolder() {
        std::string pattern = ::testing::TempDir() + "nexa_access_XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~PrivateFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class AccessFile {
public:
    // `content` as the file holds it; `mode` its permission bits.
    explicit AccessFile(const std::string& content, mode_t mode = 0600)
        : path_(folder_.path() + "/access-value"), scope_(path_) {
        std::ofstream(path_) << content;
        ::chmod(path_.c_str(), mode);
    }
    explicit AccessFile(uint64_t value) : AccessFile(std::to_string(value) + "\n") {}
    AccessFile(const AccessFile&) = delete;
    AccessFile& operator=(const AccessFile&) = delete;

    const std::string& path() const { return path_; }
    const std::string& folder() const { return folder_.path(); }

private:
    PrivateFolder folder_;
    std::string path_;
    nexa::access::ScopedSettingPath scope_;
};

}  // namespace nexa::test
