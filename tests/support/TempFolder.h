#pragma once
// An owner-only folder of its own under the temporary folder, removed with
// everything in it when the owner goes.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace nexa::test {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "nexa-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace nexa::test
