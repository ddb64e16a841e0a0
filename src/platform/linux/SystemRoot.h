#pragma once
// Every read of the running system goes through one root: "/" for the live
// machine, or a folder that looks like it (a captured or hand-written tree),
// so that tests drive the same code. Paths are given as on the live system
// ("/sys/class/fc_host"); links are followed only while they stay inside the
// root. Nothing here throws for a missing or odd file: it answers nothing.
//
// A folder root may have been written by someone else, so every path is
// resolved inside it: through a descriptor of the root, a link's absolute
// target counts from the root (as in a chroot), and one that climbs above
// the root with ".." leads nowhere. The live root is read as it is.

#include <time.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/UniqueFd.h"

#pragma GCC visibility push(default)

namespace nexa::linuxhost {

class SystemRoot {
public:
    // "/" (or empty) is the live system.
    explicit SystemRoot(std::string root);

    bool live() const { return root_.empty(); }
    const std::string& folder() const { return root_; }

    // What a read gave up, for the caller to tell: a file that is simply
    // missing is no loss.
    enum class Lost { nothing, unreadable, cut };

    // The file's text, at most `limit` bytes; none when it cannot be read.
    std::optional<std::string> read(std::string_view path, std::size_t limit = 64 * 1024, Lost* lost = nullptr) const;
    // An attribute: read() of at most `attributeLimit` bytes without its line
    // end and surrounding blanks.
    static constexpr std::size_t attributeLimit = 4096;
    std::optional<std::string> attribute(std::string_view path, Lost* lost = nullptr) const;
    // The names in a folder, sorted; empty when it cannot be read.
    std::vector<std::string> list(std::string_view folder) const;
    bool exists(std::string_view path) const;
    // When the file or folder was last modified; none when it is not there.
    std::optional<struct timespec> modified(std::string_view path) const;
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

    // One folder held open, whose files are read by their names relative to
    // it: a device's dozen attributes cost a dozen short lookups instead of
    // a dozen walks from the top. A name is a path below the folder
    // ("vendor", "queue/rotational"); one with "." or ".." parts, or an
    // absolute one, is refused. In a folder root a name stays inside the
    // folder, and one that would leave it is resolved from the root as a
    // whole path is, so the answers are the root's own. The observer is
    // told of each access by its whole path.
    class Folder {
    public:
        Folder() = default;
        explicit operator bool() const { return static_cast<bool>(fd_); }
        // As the folder was asked for ("/sys/class/scsi_host/host1").
        const std::string& path() const { return path_; }
        std::optional<std::string> read(std::string_view name, std::size_t limit = 64 * 1024, Lost* lost = nullptr) const;
        std::optional<std::string> attribute(std::string_view name, Lost* lost = nullptr) const;
        std::vector<std::string> list(std::string_view name = {}) const;
        bool exists(std::string_view name) const;
        Folder folder(std::string_view name) const;

    private:
        friend class SystemRoot;
        UniqueFd open(std::string_view name, int flags) const;
        std::string whole(std::string_view name) const;

        const SystemRoot* root_ = nullptr;
        std::string path_;
        UniqueFd fd_;
    };
    // The folder at `path`, held open; an empty handle when it is none.
    Folder folder(std::string_view path) const;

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
    // `path` opened with `flags`, resolved inside the root; errno says why not.
    UniqueFd open(std::string_view path, int flags) const;
    // The same, one part at a time; `where` gets the path it reached.
    UniqueFd walk(std::string_view path, int flags, std::string* where) const;
    // The text of the link `path`, read without following it.
    std::optional<std::string> linkText(std::string_view path) const;

    std::string root_;  // without a trailing slash; empty for "/"
    UniqueFd rootFd_;   // the folder root, held open; none when it cannot be opened
};

}  // namespace nexa::linuxhost

#pragma GCC visibility pop
