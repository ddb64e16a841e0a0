#pragma once
// A small tree for one source's tests: laid out from a manifest
// (SystemTree.h) in a folder of its own, read through a Reading that
// remembers every path the source asked for.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/Reading.h"
#include "tests/support/SystemTree.h"
#include "tests/support/TempFolder.h"

namespace nexa::test {

class SourceTree {
public:
    explicit SourceTree(std::string_view manifest) : folder_("nexa_source") {
        writeSystemTree(manifest, folder_.path());
        options_.root = folder_.path().string();
        options_.readSmart = false;
        options_.observer = [this](linuxhost::SystemRoot::Access, std::string_view path) { asked_.emplace_back(path); };
    }
    SourceTree(const SourceTree&) = delete;
    SourceTree& operator=(const SourceTree&) = delete;

    const std::filesystem::path& folder() const { return folder_.path(); }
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
    TempFolder folder_;
    linuxhost::ReadOptions options_;
    std::vector<std::string> asked_;
};

}  // namespace nexa::test
