#pragma once
// How nexa-cim prints what the broker hands back: MOF instance text and JSON.

#include "broker/Value.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace nexa::tool {

// Keeps the properties in the order the provider returned them.
using Json = nlohmann::ordered_json;

// A value as MOF writes it on the right of "Name = ...;".
std::string mofValue(const broker::Value& value);
// "instance of CLASS {\n    Name = value;\n    ...\n};\n"
std::string mofInstance(const broker::Instance& instance);

Json jsonValue(const broker::Value& value);
// {"path": "...", "properties": {...}}
Json jsonInstance(const broker::Instance& instance);
// Invalid UTF-8 from a provider becomes U+FFFD instead of failing the dump;
// C0 and C1 controls are \u escapes. A negative indent gives one line.
std::string dumpJson(const Json& json, int indent = 2);

// "CMPI_RC_ERR_NOT_FOUND" for 6; "CMPI return code N" for a code CMPI lacks.
std::string returnCodeName(int rc);

}  // namespace nexa::tool
