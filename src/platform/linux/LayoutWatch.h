#pragma once
// Whether the machine's storage layout (which adapters, devices, paths and
// maps exist) may have changed since an earlier look: a stamp that changes
// when it may have. On the live system the kernel says so with a uevent for
// a storage subsystem; a folder has no kernel, so the modification times of
// the folders that list those objects stand in (a device added or removed
// changes its folder's listing).

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/SystemRoot.h"
#include "platform/posix/UniqueFd.h"

namespace nexa::linuxhost {

class LayoutWatch {
public:
    // Starts listening at once: a change after construction is never missed.
    explicit LayoutWatch(const SystemRoot& root);

    // None when no change could be noticed (no uevent socket): every stamp
    // is then to be taken as a change. Safe from several threads at once.
    std::optional<uint64_t> stamp();

    // Whether a uevent datagram tells of a storage object (its SUBSYSTEM).
    static bool storageEvent(std::string_view datagram);

private:
    const SystemRoot& root_;
    std::mutex mutex_;
    UniqueFd socket_;
    uint64_t changes_ = 0;
};

}  // namespace nexa::linuxhost
