#pragma once
// The "watch" verb of nexa-cim: subscribes to "NEXA_AdapterIndication" as a
// broker does, raises adapter events through the kernel
// management interface one after the other, prints each indication as it
// arrives, then removes the subscription and stops the provider's thread.

#include "broker/Broker.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace nexa::tool {

struct WatchOptions {
    std::vector<std::string> events;  // NAME,TIME,ID each
    std::string broker = "sfcb";      // whose way of subscribing: "sfcb" or "openpegasus"
    std::chrono::seconds timeout{10};   // for each indication
};

// An adapter event to raise: adapter name, seconds since the epoch, event id.
struct AdapterEventSpec {
    std::string adapter;
    uint64_t time = 0;
    uint32_t eventId = 0;
    bool operator==(const AdapterEventSpec&) const = default;
};

// "NAME,TIME,ID"; the name is everything before the last two commas, so it
// may hold commas itself. Throws std::invalid_argument.
AdapterEventSpec parseAdapterEvent(const std::string& text);

// The events of the active host's adapters, in adapter order.
std::vector<AdapterEventSpec> hostAdapterEvents();

// Adds "watch [--event NAME,TIME,ID ...] [--broker sfcb|openpegasus]
// [--timeout SECONDS]"; sets `target` to the indication class.
CLI::App* addWatchCommand(CLI::App& app, std::string& target, WatchOptions& options);

// Runs it: the events given, else those of the host. Each indication goes to
// `out` as it arrives, in MOF or as one JSON object per line; problems go to
// `err`. Exit status 0, 1 when an indication did not come or a request
// failed, 2 for bad input.
int watch(broker::Broker& broker, const WatchOptions& options, bool json, std::ostream& out, std::ostream& err);

// The "raise" verb: one adapter event sent to the FIFO that the host of a
// provider inside a broker reads (see platform/kmgmt/EventInput.h), so that the
// broker's subscribers receive its indication.
struct RaiseOptions {
    std::string event;  // NAME,TIME,ID
    std::string fifo;   // empty: NEXA_SIM_EVENTS
};

// Adds "raise NAME,TIME,ID [--events FIFO]".
CLI::App* addRaiseCommand(CLI::App& app, RaiseOptions& options);

// Sends it. Exit status 0 sent, 1 not sent (nothing reads the FIFO, or it is
// no FIFO), 2 bad input (a malformed event, no FIFO named).
int raiseEvent(const RaiseOptions& options, std::ostream& err);

}  // namespace nexa::tool
