#pragma once
// A host written back as a host description (the JSON HostLoader.h reads),
// so that the host a tool runs on, simulated or read from a live machine, can
// be captured and attached to a bug report, then loaded anywhere with --host
// to answer as the captured machine did.
//
// Every field the loader reads is written, including those it would default
// (path transports and numbers, LUN display-name flags, VM list ids), so a
// reload gives the same model. Counters that are zero are left out: the
// loader starts them at zero. Only the raw "sysinfo" nodes the model was
// given are written, not the ones it derives from its objects.

#include <stdexcept>
#include <string>

#include "platform/model/Model.h"

#pragma GCC visibility push(default)

namespace nexa::sim {

// The host holds something a description cannot carry (a counter of the
// other adapter kind, a raw node with neither a list nor a record, an
// unknown fault query, text that is not UTF-8); the message names it.
class HostWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ~HostWriteError() override;
};

// The description, indented, ending in a newline; throws HostWriteError
// rather than write a host that would load back different.
std::string writeHostJson(const model::HostModel& host);

}  // namespace nexa::sim

#pragma GCC visibility pop
