#pragma once
// The host side of the kernel management interface: raises an adapter event
// towards every registration that has begun delivery.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#pragma GCC visibility push(default)

namespace nexa::kmgmt {

struct AdapterEvent {
    uint64_t time = 0;  // seconds since the epoch
    uint32_t word = 0;  // the 32-bit word at offset 8
    uint32_t eventId = 0;
};

// Calls each begun registration's callback on a thread of its own. With wait,
// returns only after every callback of this event has returned. Returns the
// number of callbacks started.
std::size_t raiseAdapterEvent(const std::string& adapterName, const AdapterEvent& event, bool wait = true);

// Joins the callbacks of events raised without waiting.
void waitForAdapterEvents();

// Registrations that exist (initialised and not destroyed).
std::size_t mgmtRegistrations();

// Waits until some registration has begun delivery, so that an event raised
// next reaches it; false when none has within `timeout`.
bool waitForMgmtDelivery(std::chrono::milliseconds timeout);

}  // namespace nexa::kmgmt

#pragma GCC visibility pop
