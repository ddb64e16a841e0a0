#pragma once
// Object paths as users type them or copy them from WBEM clients, and what
// is wrong with their keys.

#include "broker/Schema.h"
#include "broker/Value.h"

#include <string>
#include <string_view>

namespace nexa::tool {

// Reads an object path as wbemcli, cimcli and pywbemcli print it or take it:
// "[scheme://][host[:port]]/NAMESPACE:CLASS[.KEY=VALUE,...]" and
// "//host/NAMESPACE:...", the scheme, host and port ignored; key values in
// double or single quotes; blanks around the whole ignored. Integer keys
// are left as the bare numbers read; retypeKeys gives them their type.
// Throws std::invalid_argument saying what to change.
broker::ObjectPath parseUserPath(std::string_view text);

// Bare numbers read as uint64/sint64; the provider expects the key's
// declared integer type.
void retypeKeys(broker::ObjectPath& path, const broker::ClassDecl& cls, const broker::Schema& schema);

// Empty when the path names every key of the class and nothing else; else
// e.g. "NEXA_FCAdapter has the keys CreationClassName, ..., DeviceID; Name
// is none of them; the path lacks SystemName, DeviceID".
std::string keyProblems(const broker::ObjectPath& path, const broker::ClassDecl& cls, const broker::Schema& schema);

}  // namespace nexa::tool
