#pragma once
// Host descriptions in JSON, as docs/host-format.md describes them. The keys
// of each kind of object follow from the property rows of
// model/HostProperties.inc; the rules that join keys (names as instance
// keys, defaults that come from another key, faults, sysinfo nodes) are the
// loader's own. Unknown fields are refused, so a misspelt one does not go
// unnoticed, and a field may be given once.

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/model/Model.h"

#pragma GCC visibility push(default)

namespace nexa::sim {

// The message names the source, the place (a JSON pointer such as
// /adapters/2/uid, or the line and column of a syntax error) and the fault.
class HostDescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ~HostDescriptionError() override;
};

// Both return the model indexed, or throw HostDescriptionError.
model::HostModel loadHostFile(const std::string& path);
model::HostModel loadHostJson(std::string_view text, const std::string& sourceName);

// The built-in demo host.
model::HostModel demoHost();
std::string_view demoHostJson();

}  // namespace nexa::sim

#pragma GCC visibility pop
