#pragma once
// How nexa-cim ends on a fault: one exit status per kind of fault, whichever
// verb or layer (the tool's own checks or the broker's answer) runs into it.

#include "broker/Broker.h"

#include <string>

namespace nexa::tool {

inline constexpr int kRequestFailed = 1;  // the broker or a provider failed the request
inline constexpr int kBadInput = 2;       // arguments, a class or namespace not served, a path, a host
inline constexpr int kNoLibrary = 3;      // the provider library cannot be found or loaded

// A fault that ends the command: its status and the line after "nexa-cim: ".
struct Failure {
    int status;
    std::string message;
};

// The exit status for a broker's answer: naming a class or a namespace that
// is not served is bad input, as when the tool finds it itself; any other
// failure is a failed request. 0 for a successful answer.
int exitStatusOf(const broker::Result& result);

// "<what> failed: CMPI_RC_...: <message>" with the answer's exit status.
Failure requestFailure(const broker::Result& result, const std::string& what = "request");

}  // namespace nexa::tool
