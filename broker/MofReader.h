#pragma once
// The MOF reader behind Schema::parse: turns one MOF text into class
// declarations, checked against the classes the schema already knows.

#include "broker/Schema.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nexa::broker::mof {

// Finds a class that is already part of the schema; null when absent.
using ClassLookup = std::function<const ClassDecl*(std::string_view)>;

// All classes of `text`, in declaration order, or SchemaError for the first
// problem. Superclasses and referenced classes must be declared before use,
// earlier in the same text or in `known`.
std::vector<ClassDecl> readClasses(std::string_view text, const std::string& fileName,
                                   const ClassLookup& known);

// "<name>.<name>", each side a MOF identifier.
bool isDottedName(std::string_view name);

bool equalsIgnoreCase(std::string_view a, std::string_view b);
std::string lowerCase(std::string_view text);

}  // namespace nexa::broker::mof
