#pragma once
// The --properties lists of nexa-cim.

#include "broker/Schema.h"

#include <string>
#include <vector>

namespace nexa::tool {

// Each value is a comma-separated list; blanks around a name are dropped
// and empty names skipped, so "" or "," asks for the keys only.
std::vector<std::string> propertyNames(const std::vector<std::string>& lists);

// The names that none of the classes declares (own or inherited), in the
// order given: a broker ignores them, so they are worth a warning.
std::vector<std::string> undeclaredProperties(const std::vector<std::string>& names,
                                              const std::vector<const broker::ClassDecl*>& classes,
                                              const broker::Schema& schema);

// The roles (reference names) of the associations that can tie an object of
// class `source`: each association class, or only `assocClass` and its
// subclasses when given, with a reference to the source's class, one of its
// ancestors or one of its subclasses. Sorted, each once.
std::vector<std::string> associationRoles(const broker::Schema& schema, const broker::ClassDecl& source,
                                          const std::string& assocClass);

}  // namespace nexa::tool
