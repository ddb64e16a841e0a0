// Netlink datagrams of any content: the decoder reads only what it was
// given, accounts for every message as an event or a reason, and every
// event's log text fits the event record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/linux/FcEvents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const auto decoded = nexa::linuxhost::decodeFcDatagram(std::span<const unsigned char>(data, size));
    if (decoded.events.empty() && decoded.dropped.empty()) std::abort();
    for (const auto& why : decoded.dropped)
        if (why.empty()) std::abort();
    for (const auto& event : decoded.events) {
        if (event.adapter().rfind("host", 0) != 0) std::abort();
        if (nexa::linuxhost::fcEventMessage(event).size() > 47) std::abort();
        const uint32_t severity = nexa::linuxhost::fcEventSeverity(event.code);
        if (severity < 1 || severity > 3) std::abort();
    }
    return 0;
}
