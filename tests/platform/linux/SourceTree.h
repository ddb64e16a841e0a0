#pragma once
// A small tree for one source's tests: laid out from a manifest
// (SystemTree.h) in a folder of its own, read through a Reading that
// remembers every path the source asked for.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/Reading.h"
#include "tests/support/SystemTree.h"

namespace nexa::test {

class SourceTree {
public:
    explicit SourceTree(std::string_view manifest) {
        static int counter = 0;
        folder_ = std::filesystem::temp_directory_path() /
                  ("nexa_source_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        writeSystemTree(manifest, folder_);
        options_.root = folder_.string();
        options_.readSmart = false;
        options_.observer = [this](linuxhost::SystemRoot::Access, std::string_view path) { asked_.emplace_back(path); };
    }
    ~SourceTree() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    SourceTree(const SourceTree&) = delete;
    SourceTree& operator=(const SourceTree&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    const linuxhost::ReadOptions& options() const { return options_; }
    // Every path asked for so far that starts with `prefix`.
    std::vector<std::string> asked(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& path : asked_) {
            if (path.starts_with(prefix)) out.push_back(path);
        }
        return out;
    }

private:
    std::filesystem::path folder_;
    linuxhost::ReadOptions options_;
    std::vector<std::string> asked_;
};

}  // namespace nexa::test
