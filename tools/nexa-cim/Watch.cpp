/*
 * Implements two verbs. For watch, events come from `--event` or else from the active host's
 * adapters, and the tool subscribes to NEXA_AdapterIndication in the chosen broker's style. It
 * then waits until the provider registers with the kernel management interface and raises the
 * events one at a time, waiting for each indication before raising the next. Each indication is
 * printed, then the tool unsubscribes and cleans up, adding any background failures to the status.
 * For raise, one event line is checked and written to a FIFO taken from `--events` or the
 * environment.
 */
#include "tools/nexa-cim/Watch.h"

#include "platform/kmgmt/EventInput.h"
#include "platform/kmgmt/MgmtEvents.h"
#include "platform/registry/Registry.h"
#include "tools/nexa-cim/Failure.h"
#include "tools/nexa-cim/Render.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace nexa::tool {

namespace {

// subscribe and unsubscribe get this same class and query, so both must stay in step.
constexpr const char* kIndicationClass = "NEXA_AdapterIndication";
constexpr const char* kQuery = "SELECT * FROM NEXA_AdapterIndication";

// Takes the whole view as an unsigned number or throws. "12x" fails because `end` stops before the
// 'x', and a value too large for `Number` fails through `ec`.
template <class Number>
Number number(std::string_view text, const std::string& whole, const char* what) {
    Number value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("event \"" + whole + "\": " + what + " is not a number");
    return value;
}

struct Awaited {
    std::optional<broker::Delivery> delivery;
    // The background failures taken from the broker after the last empty wait. The wait ends as
    // soon as this list is not empty.
    std::vector<std::string> refusals;  // what the broker refused meanwhile, and why
};

// Waits for the next indication, in short steps, so that a delivery the
// broker refused ends the wait at once with the reason.
Awaited awaitIndication(broker::Broker& broker, std::chrono::seconds timeout) {
    // Polls in steps of 100 ms so that refusals are checked between steps. With 250 ms left, the
    // waits are 100, 100, then about 50 ms, and the loop returns once `left` is at most one step.
    constexpr std::chrono::milliseconds kStep{100};
    Awaited awaited;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Past the deadline, `left` is negative; the `max` below clamps the wait to zero.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        awaited.delivery = broker.waitForDelivery(std::max(std::min(left, kStep), std::chrono::milliseconds{0}));
        if (awaited.delivery) return awaited;
        awaited.refusals = broker.takeBackgroundFailures();
        if (!awaited.refusals.empty() || left <= kStep) return awaited;
    }
}

// Prints the event back as NAME,TIME,ID for the error messages.
std::string describe(const AdapterEventSpec& event) {
    return event.adapter + "," + std::to_string(event.time) + "," + std::to_string(event.eventId);
}

}  // namespace

// "a,b,1700000000,5" splits at the last two commas: adapter "a,b", time 1700000000, id 5. An empty
// name, as in ",10,3", gets through.
AdapterEventSpec parseAdapterEvent(const std::string& text) {
    const std::size_t idComma = text.rfind(',');
    // The check for `idComma == 0` keeps `idComma - 1` from wrapping around to npos.
    const std::size_t timeComma = idComma == std::string::npos || idComma == 0 ? std::string::npos
                                                                                : text.rfind(',', idComma - 1);
    if (timeComma == std::string::npos)
        throw std::invalid_argument("event \"" + text + "\" is not NAME,TIME,ID");
    AdapterEventSpec event;
    event.adapter = text.substr(0, timeComma);
    const std::string_view view(text);
    event.time = number<uint64_t>(view.substr(timeComma + 1, idComma - timeComma - 1), text, "TIME");
    // A negative ID is refused, since from_chars takes no '-' for unsigned types. So is an ID
    // above the uint32_t range.
    event.eventId = number<uint32_t>(view.substr(idComma + 1), text, "ID");
    return event;
}

// Copies each adapter's events in order, tagged with that adapter's name.
std::vector<AdapterEventSpec> hostAdapterEvents() {
    std::vector<AdapterEventSpec> events;
    for (const auto& adapter : registry::activeHost()->adapters)
        for (const auto& event : adapter.events) events.push_back({adapter.name, event.time, event.eventId});
    return events;
}

// The callback runs only when "watch" is parsed, and only then points `target` at the indication
// class.
CLI::App* addWatchCommand(CLI::App& app, std::string& target, WatchOptions& options) {
    auto* cmd = app.add_subcommand("watch", "raise adapter events as the kernel does and print the indications they give");
    cmd->add_option("--event", options.events,
                    "an adapter event NAME,TIME,ID (seconds since the epoch); repeatable; "
                    "default: the events of the host's adapters")
        ->type_name("NAME,TIME,ID")
        ->allow_extra_args(false);
    // Keys and values are the same, so IsMember accepts just these two names and stores the name
    // unchanged.
    const std::map<std::string, std::string> brokers{{"sfcb", "sfcb"}, {"openpegasus", "openpegasus"}};
    cmd->add_option("--broker", options.broker, "subscribe in the order of this broker: sfcb or openpegasus")
        ->capture_default_str()
        ->check(CLI::IsMember(brokers));
    // The range 1..3600 is checked on the unsigned value before it becomes seconds.
    cmd->add_option_function<unsigned>(
           "--timeout", [&options](unsigned seconds) { options.timeout = std::chrono::seconds(seconds); },
           "seconds to wait for each indication (default 10)")
        ->check(CLI::Range(1u, 3600u));
    cmd->callback([&target] { target = kIndicationClass; });
    return cmd;
}

int watch(broker::Broker& broker, const WatchOptions& options, bool json, std::ostream& out, std::ostream& err) {
    std::vector<AdapterEventSpec> events;
    try {
        // Events given on the command line win; the host's events are used only when none are
        // given. One bad `--event` aborts the run before any subscription.
        for (const auto& text : options.events) events.push_back(parseAdapterEvent(text));
        if (options.events.empty()) events = hostAdapterEvents();
    } catch (const std::exception& e) {
        err << "nexa-cim: " << e.what() << "\n";
        return kBadInput;
    }
    if (events.empty()) {
        err << "nexa-cim: no events to raise: give --event NAME,TIME,ID, or a host whose adapters have events\n";
        return kBadInput;
    }

    // Any value other than "openpegasus" means sfcb; the CLI check limits which values can arrive
    // here.
    const auto style =
        options.broker == "openpegasus" ? broker::SubscriptionStyle::OpenPegasus : broker::SubscriptionStyle::Sfcb;
    // If subscribing fails, the function returns at once, since there is nothing to unsubscribe.
    const broker::Result subscribed = broker.subscribe(kIndicationClass, kQuery, style);
    if (!subscribed.ok()) {
        const Failure failure = requestFailure(subscribed, "subscription");
        err << "nexa-cim: " << failure.message << "\n";
        return failure.status;
    }

    int status = 0;
    // A failure here sets the status, which skips the loop, but the cleanup below still runs.
    if (!kmgmt::waitForMgmtDelivery(options.timeout)) {
        err << "nexa-cim: the indication provider did not register with the kernel management interface\n";
        status = kRequestFailed;
    }
    for (std::size_t i = 0; status == 0 && i < events.size(); ++i) {
        const AdapterEventSpec& event = events[i];
        // Returns once the provider has the event; the next one waits for its indication.
        if (kmgmt::raiseAdapterEvent(event.adapter, {event.time, 0, event.eventId}) == 0) {
            err << "nexa-cim: nothing listens to the kernel's adapter events\n";
            status = kRequestFailed;
            break;
        }
        // Waiting before the next raise keeps the printed indications in the order of `events`.
        const Awaited awaited = awaitIndication(broker, options.timeout);
        if (!awaited.delivery) {
            err << "nexa-cim: event " << describe(event) << " was not delivered: ";
            if (!awaited.refusals.empty())
                err << awaited.refusals.front() << "\n";
            else
                err << "no indication came within " << options.timeout.count()
                    << " s (the library's error lines say why, when it logged one)\n";
            // The first refusal shares the "not delivered" line; any further ones get lines of
            // their own.
            for (std::size_t more = 1; more < awaited.refusals.size(); ++more)
                err << "nexa-cim: " << awaited.refusals[more] << "\n";
            status = kRequestFailed;
            break;
        }
        const auto& delivered = awaited.delivery;
        // In JSON, each indication ends with a newline. In MOF, indications after the first are
        // set apart by a blank line.
        if (json)
            out << dumpJson(jsonInstance(delivered->indication), -1)
                << "\n";
        else
            out << (i ? "\n" : "") << mofInstance(delivered->indication);
        // Flushing makes each indication visible as it arrives, even when `out` is a pipe.
        out << std::flush;
    }

    // Both cleanup steps run whatever the status, and the second is tried even when the first
    // fails.
    const broker::Result unsubscribed = broker.unsubscribe(kIndicationClass, kQuery, style);
    const broker::Result stopped = broker.cleanup(kIndicationClass, broker::MIKind::Indication, true);
    for (const broker::Result* r : {&unsubscribed, &stopped}) {
        if (r->ok()) continue;
        err << "nexa-cim: stopping failed: " << returnCodeName(r->rc) << ": " << r->message << "\n";
        status = kRequestFailed;
    }
    // Failures the broker logged in the background during the run also make the exit status 1.
    for (const std::string& failure : broker.takeBackgroundFailures()) {
        err << "nexa-cim: " << failure << "\n";
        status = kRequestFailed;
    }
    return status;
}

// EVENT is required; the FIFO falls back to the environment variable in raiseEvent.
CLI::App* addRaiseCommand(CLI::App& app, RaiseOptions& options) {
    auto* cmd = app.add_subcommand("raise", "send an adapter event to the host of a provider inside a broker");
    cmd->add_option("EVENT", options.event, "NAME,TIME,ID: adapter name, seconds since the epoch, event id")
        ->required();
    cmd->add_option("--events", options.fifo,
                    std::string("the FIFO the provider reads; default: $") + kmgmt::eventInputVariable)
        ->option_text("FIFO");
    return cmd;
}

int raiseEvent(const RaiseOptions& options, std::ostream& err) {
    std::string why;
    // Here the event is checked with kmgmt's parser, not with parseAdapterEvent.
    if (!kmgmt::parseEventLine(options.event, &why)) {
        err << "nexa-cim: event \"" << options.event << "\": " << why << "\n";
        return kBadInput;
    }
    std::string fifo = options.fifo;
    // `--events` wins over the environment, and an empty variable counts as unset.
    if (fifo.empty()) {
        const char* named = std::getenv(kmgmt::eventInputVariable);
        if (named != nullptr) fifo = named;
    }
    if (fifo.empty()) {
        err << "nexa-cim: no FIFO: give --events FIFO or set " << kmgmt::eventInputVariable << "\n";
        return kBadInput;
    }
    // `why` is reused: sendEventLine gives the reason, or an empty string on success.
    why = kmgmt::sendEventLine(fifo, options.event);
    if (!why.empty()) {
        err << "nexa-cim: " << why << "\n";
        return kRequestFailed;
    }
    return 0;
}

}  // namespace nexa::tool
