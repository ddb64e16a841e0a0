#pragma once
// The access value that guards the service methods. It is a setting, never a
// constant of the library: one unsigned 64-bit number in a file that only the
// broker's user may read, at a path fixed when the library is built. Tests
// and the tool may point the reader at another file.
//
// File format: the number in decimal, or in hexadecimal after "0x", with
// optional blanks and line ends around it and nothing else. The file must be
// a regular file owned by the reading user (or root) with no permission bits
// for group or others, not a symbolic link, in a folder owned by the reading
// user or root that neither group nor others may write; any other file
// counts as no setting at all.

#include <cstdint>
#include <optional>
#include <string>

#pragma GCC visibility push(default)

namespace nexa::access {

// The build-time path, unless overridden.
std::string settingPath();
// Reads from `path` from now on; an empty path goes back to the build-time one.
void overrideSettingPath(std::string path);

struct Setting {
    std::optional<uint64_t> value;
    // Why there is no value: the file and the fault, never the file's content.
    std::string problem;
};

// Reads the setting afresh. Never throws.
Setting readSetting() noexcept;

// Compares in the same time whatever the two values are.
bool sameValue(uint64_t given, uint64_t expected) noexcept;

// Points the reader at `path` for its lifetime, then back to what was before.
class ScopedSettingPath {
public:
    explicit ScopedSettingPath(std::string path);
    ~ScopedSettingPath();
    ScopedSettingPath(const ScopedSettingPath&) = delete;
    ScopedSettingPath& operator=(const ScopedSettingPath&) = delete;

private:
    std::string previous_;
};

}  // namespace nexa::access

#pragma GCC visibility pop
