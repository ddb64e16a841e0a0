/*
 * Gives a number that changes when the storage layout may have changed. On the live system, the
 * constructor binds a nonblocking kernel uevent socket. Each stamp() drains that socket and adds
 * one to a running count for every datagram storageEvent accepts and for every buffer overflow. On
 * a captured tree, stamp() instead mixes the modification times of the listing folders. The mutex
 * keeps concurrent calls from draining the socket and bumping the count at once.
 */
#include "platform/linux/LayoutWatch.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "platform/log/Log.h"

namespace nexa::linuxhost {

namespace {

// The folders whose listings are the layout.
constexpr std::array listings = {
    "/sys/class/scsi_host",  "/sys/class/fc_host", "/sys/class/fc_remote_ports", "/sys/class/scsi_device",
    "/sys/block",            "/sys/class/nvme",    "/sys/class/nvme-subsystem",
};

constexpr uint32_t kernelEvents = 1;  // the kernel's uevent group (udev's own is 2)

}  // namespace

LayoutWatch::LayoutWatch(const SystemRoot& root) : root_(root) {
    if (!root.live()) return;
    // A failed socket or bind leaves socket_ empty for good, and stamp() then always returns none.
    UniqueFd socket(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT));
    sockaddr_nl self{};
    self.nl_family = AF_NETLINK;
    self.nl_groups = kernelEvents;
    if (!socket || ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) {
        nexa::log(LOG_INFO, "Linux host: no kernel uevents (%s): every request that names one object reads the whole machine",
                  std::strerror(errno));
        return;
    }
    socket_ = std::move(socket);
}

std::optional<uint64_t> LayoutWatch::stamp() {
    const std::lock_guard lock(mutex_);
    if (!root_.live()) {
        // A folder: the listings' modification times, mixed.
        uint64_t mixed = 0;
        for (const char* folder : listings) {
            const auto when = root_.modified(folder);
            // Each folder multiplies the sum by 1000003 before adding its time, wrapping modulo
            // 2^64, so the order of the listings matters. A folder whose time can't be read adds
            // 1.
            mixed = mixed * 1000003 + (when ? static_cast<uint64_t>(when->tv_sec) * 1000000007u + static_cast<uint64_t>(when->tv_nsec) : 1);
        }
        return mixed;
    }
    if (!socket_) return std::nullopt;
    std::array<char, 8192> datagram;
    for (;;) {
        const ssize_t n = ::recv(socket_.get(), datagram.data(), datagram.size(), MSG_DONTWAIT);
        if (n >= 0) {
            if (storageEvent(std::string_view(datagram.data(), static_cast<std::size_t>(n)))) ++changes_;
            continue;
        }
        if (errno == EINTR) continue;
        // Events lost to a full buffer may have told of anything.
        if (errno == ENOBUFS) {
            ++changes_;
            continue;
        }
        break;  // EAGAIN: nothing more
    }
    // The count only ever grows, so two equal stamps mean no storage event or overflow was seen
    // between them.
    return changes_;
}

bool LayoutWatch::storageEvent(std::string_view datagram) {
    constexpr std::string_view key = "SUBSYSTEM=";
    std::size_t start = 0;
    while (start < datagram.size()) {
        std::size_t end = datagram.find('\0', start);
        if (end == std::string_view::npos) end = datagram.size();
        const auto field = datagram.substr(start, end - start);
        start = end + 1;
        // The leading action@devpath field is skipped like any other non-matching field. The first
        // SUBSYSTEM= field decides: SUBSYSTEM=block is true and SUBSYSTEM=net is false. A datagram
        // without that field is false.
        if (!field.starts_with(key)) continue;
        const auto subsystem = field.substr(key.size());
        for (std::string_view storage : {"scsi", "scsi_host", "scsi_device", "scsi_disk", "block", "fc_host",
                                         "fc_remote_ports", "fc_transport", "fc_vports", "nvme", "nvme-subsystem",
                                         "module"}) {
            if (subsystem == storage) return true;
        }
        return false;
    }
    return false;
}

}  // namespace nexa::linuxhost
