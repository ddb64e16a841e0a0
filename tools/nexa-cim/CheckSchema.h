#pragma once
// The "check-schema" verb of nexa-cim: asks the provider library for every
// instance of every class it serves, and the association operations from
// both ends of every association, and reports what the schema would make a
// broker refuse or drop: a property the schema does not declare, a value of
// another type than declared, and a declared property no instance produces.

#include "broker/Broker.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace nexa::tool {

struct SchemaReport {
    // Broken rules: undeclared properties, types that differ from the schema.
    std::vector<std::string> problems;
    // Declared properties that no instance of a served class carries.
    std::vector<std::string> unproduced;
    std::size_t classes = 0;
    std::size_t instances = 0;
};

// `broker` must have been made with BrokerOptions::collectChecks and have the
// provider library loaded.
SchemaReport checkSchema(broker::Broker& broker, const std::string& nameSpace);

// The report as text; the answer is the tool's exit status: 0 when nothing
// is wrong (with `strict`, also nothing unproduced), else 1.
int printSchemaReport(const SchemaReport& report, bool strict, std::ostream& out);

}  // namespace nexa::tool
