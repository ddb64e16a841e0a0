#pragma once
// The messages the kernel's FC transport class broadcasts on its netlink
// family, laid out as the kernel's user-space ABI fixes them. Debian ships
// no header for them, so this is the one place they are declared; the test
// beside the Linux host checks every size and offset.
//
// A datagram holds netlink messages (struct nlmsghdr, 16 bytes, type
// scsiTransportMessage); the payload of each starts with the SCSI transport
// header, and an FC event carries the rest of fc_nl_event after it. The
// kernel sends the payload exactly as long as the header's msglen says:
// the event record plus its data beyond the first four bytes, rounded up to
// 8. Every field is in the host's byte order.

#include <linux/netlink.h>

#include <cstddef>
#include <cstdint>

namespace nexa::linuxhost::fcnl {

// The netlink family of the SCSI transports.
inline constexpr int netlinkScsiTransport = 18;  // NETLINK_SCSITRANSPORT
// The multicast group FC events go to, as a group number: joined with
// NETLINK_ADD_MEMBERSHIP, which takes the number the kernel sends to (a
// bind() mask would need the bit below it).
inline constexpr unsigned groupFcEvents = 1u << 2;  // SCSI_NL_GRP_FC_EVENTS
// The one netlink message type the transports send.
inline constexpr uint16_t scsiTransportMessage = NLMSG_MIN_TYPE + 1;  // SCSI_TRANSPORT_MSG

inline constexpr uint8_t headerVersion = 1;         // SCSI_NL_VERSION
inline constexpr uint16_t headerMagic = 0xA1B2;     // SCSI_NL_MAGIC
inline constexpr uint8_t transportGeneric = 0;      // SCSI_NL_TRANSPORT
inline constexpr uint8_t transportFc = 1;           // SCSI_NL_TRANSPORT_FC
inline constexpr uint16_t fcAsyncEvent = 0x0100;    // FC_NL_ASYNC_EVENT, the msgtype of an event

// The header every SCSI transport message begins with.
struct alignas(8) scsi_nl_hdr {
    uint8_t version;    // headerVersion
    uint8_t transport;  // transportFc for FC events
    uint16_t magic;     // headerMagic
    uint16_t msgtype;   // fcAsyncEvent
    uint16_t msglen;    // bytes of the whole message from this header on
};
static_assert(sizeof(scsi_nl_hdr) == 8);

// One FC host event. event_data is the first four bytes of the event's data
// (event_datalen bytes in all; vendor events may carry more after it).
struct alignas(8) fc_nl_event {
    scsi_nl_hdr snlh;
    uint64_t seconds;  // wall-clock time of the event
    uint64_t vendor_id;
    uint16_t host_no;  // the N of the SCSI host hostN
    uint16_t event_datalen;
    uint32_t event_num;  // the kernel's running event number
    uint32_t event_code;
    uint32_t event_data;
};
static_assert(sizeof(fc_nl_event) == 40);

// Event codes of an FC host (enum fc_host_event_code).
namespace code {
inline constexpr uint32_t lip = 0x1;
inline constexpr uint32_t linkUp = 0x2;
inline constexpr uint32_t linkDown = 0x3;
inline constexpr uint32_t lipReset = 0x4;
inline constexpr uint32_t rscn = 0x5;
inline constexpr uint32_t adapterChange = 0x103;
inline constexpr uint32_t portUnknown = 0x200;
inline constexpr uint32_t portOffline = 0x201;
inline constexpr uint32_t portOnline = 0x202;
inline constexpr uint32_t portFabric = 0x204;
inline constexpr uint32_t linkUnknown = 0x500;
inline constexpr uint32_t linkFpin = 0x501;
inline constexpr uint32_t linkFpinAck = 0x502;
inline constexpr uint32_t vendorUnique = 0xffff;
}  // namespace code

// Payload bytes before event_data: what the data length counts from.
inline constexpr std::size_t eventDataOffset = offsetof(fc_nl_event, event_data);

}  // namespace nexa::linuxhost::fcnl
