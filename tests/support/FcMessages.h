#pragma once
// FC event messages as the kernel's FC transport broadcasts them, crafted
// for tests that feed a socket pair in place of the netlink socket.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/linux/FcNetlink.h"

namespace nexa::test {

namespace nl = nexa::linuxhost::fcnl;
using Bytes = std::vector<unsigned char>;

inline void put(Bytes& bytes, std::size_t offset, uint64_t value, std::size_t width) {
    if (bytes.size() < offset + width) bytes.resize(offset + width);
    std::memcpy(bytes.data() + offset, &value, width);  // host byte order, as the kernel writes
}

struct Crafted {
    uint16_t hostNumber = 1;
    uint64_t seconds = 1700000000;
    uint32_t code = nl::code::linkUp;
    uint32_t data = 0;
    uint16_t dataLength = 4;
    uint64_t vendorId = 0;
    uint8_t version = nl::headerVersion;
    uint8_t transport = nl::transportFc;
    uint16_t magic = nl::headerMagic;
    uint16_t msgtype = nl::fcAsyncEvent;
    uint16_t nlmsgType = nl::scsiTransportMessage;
};

// One netlink message as the kernel builds it: the payload is the event
// plus its data past the first four bytes, rounded up to 8.
inline Bytes message(const Crafted& c) {
    const std::size_t payload = (sizeof(nl::fc_nl_event) + c.dataLength + 7) & ~std::size_t{7};
    Bytes bytes(NLMSG_HDRLEN + payload, 0);
    put(bytes, 0, NLMSG_HDRLEN + payload, 4);
    put(bytes, 4, c.nlmsgType, 2);
    const std::size_t p = NLMSG_HDRLEN;
    put(bytes, p + 0, c.version, 1);
    put(bytes, p + 1, c.transport, 1);
    put(bytes, p + 2, c.magic, 2);
    put(bytes, p + 4, c.msgtype, 2);
    put(bytes, p + 6, payload, 2);
    put(bytes, p + 8, c.seconds, 8);
    put(bytes, p + 16, c.vendorId, 8);
    put(bytes, p + 24, c.hostNumber, 2);
    put(bytes, p + 26, c.dataLength, 2);
    put(bytes, p + 28, 77, 4);
    put(bytes, p + 32, c.code, 4);
    if (c.dataLength >= 4) put(bytes, p + 36, c.data, 4);
    return bytes;
}

}  // namespace nexa::test
