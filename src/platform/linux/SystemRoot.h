#pragma once
// Every read of the running system goes through one root: "/" for the live
// machine, or a folder that looks like it (a captured or hand-written tree),
// so that tests drive the same code. Paths are given as on the live system
// ("/sys/class/fc_host"); links are followed only while they stay inside the
// root. Nothing here throws for a missing or odd file: it answers nothing.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#pragma GCC visibility push(default)

namespace nexa::linuxhost {

class SystemRoot {
public:
    // "/" (or empty) is the live system.
    explicit SystemRoot(std::string root);

    bool live() const { return root_.empty(); }
    const std::string& folder() const { return root_; }

    // The file's text, at most `limit` bytes; none when it cannot be read.
    std::optional<std::string> read(std::string_view path, std::size_t limit = 64 * 1024) const;
    // An attribute: read() without its line end and surrounding blanks.
    std::optional<std::string> attribute(std::string_view path) const;
    // The names in a folder, sorted; empty when it cannot be read.
    std::vector<std::string> list(std::string_view folder) const;
    bool exists(std::string_view path) const;
    // The path with every link followed, as a path of the live system
    // ("/sys/devices/..."); none when it leads outside the root or nowhere.
    std::optional<std::string> resolve(std::string_view path) const;
    // Where one link points, worked out from its text without asking for
    // each folder on the way (cheap, for the many links of a large host);
    // none when it is no link or would lead above the root.
    std::optional<std::string> follow(std::string_view path) const;
    // The last part of a link's target ("sda1" for ../../sda1).
    std::optional<std::string> linkName(std::string_view path) const;

    std::string full(std::string_view path) const;

    // Told of every path asked for, as it was asked (capture-root copies
    // exactly these): a file's text, a folder's names, whether a path
    // exists or where it leads, a link's text.
    enum class Access { file, folder, path, link };
    using Observer = std::function<void(Access, std::string_view)>;
    void observe(Observer observer) { observer_ = std::move(observer); }

private:
    void note(Access access, std::string_view path) const {
        if (observer_) observer_(access, path);
    }

    Observer observer_;
    std::string root_;      // without a trailing slash; empty for "/"
    std::string realRoot_;  // the root with its links followed; empty when it cannot be
};

}  // namespace nexa::linuxhost

#pragma GCC visibility pop
