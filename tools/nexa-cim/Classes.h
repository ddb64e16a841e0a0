#pragma once
// The "classes" and "describe" verbs of nexa-cim: which classes the provider
// library serves and with which kinds of provider, what the schema declares
// for one class, and the nearest known name when a class name is misspelt.

#include "broker/Schema.h"
#include "tools/nexa-cim/Output.h"
#include "tools/nexa-cim/Render.h"

#include <CLI/CLI.hpp>

#include <iosfwd>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nexa::tool {

struct ServedClass {
    std::string name;
    // "instance", "association", "method", "indication", in that order.
    std::vector<std::string> kinds;
    // No provider of its own: a broker answers it from its subclasses'
    // providers (ei NEXA_SCSIAdapter lists every adapter).
    bool throughSubclasses = false;
};

// The library's factory table, one entry per class, and the classes above
// them that a broker serves through them, sorted by name.
const std::vector<ServedClass>& servedClasses();

// One line per class: the name, then its kinds separated by ", ", aligned;
// "(through its subclasses)" after the kinds of a class without a provider.
std::string listClasses(const std::vector<ServedClass>& classes);

// The class as a MOF declaration with the inherited members folded in:
// each Description as a comment above its declaration, qualifiers [Key],
// [IN], [OUT] and the others the MOF gives (Required, Units...); each
// member's origin as a comment when it is inherited.
std::string describeClass(const broker::Schema& schema, const broker::ClassDecl& cls);

// The same as JSON: name, superclass, kind flags, description, qualifiers,
// properties, methods.
Json describeJson(const broker::Schema& schema, const broker::ClassDecl& cls);

// The known name closest to `name`: the same name in another letter case, a
// known name ending in it (FCAdapter: NEXA_FCAdapter), else the one within
// a small edit distance. Nothing when none is near.
std::optional<std::string> nearestName(std::string_view name, const std::vector<std::string>& known);

// "unknown class X" and, when one is near, "; did you mean Y?", from the
// classes of the schema.
std::string unknownClassMessage(const broker::Schema& schema, std::string_view name);

// Adds "classes" and "describe CLASS"; CLASS goes to `target`.
void addClassCommands(CLI::App& app, std::string& target);

// Adds the completion's hidden "property-names CLASS" and
// "method-names CLASS [METHOD]"; CLASS goes to `target`, METHOD to `method`.
void addCompletionCommands(CLI::App& app, std::string& target, std::string& method);

// Runs "classes", "describe" or the completion's "class-names",
// "property-names" (the class's properties, one a line) or "method-names"
// (its methods, or with `method` that method's input arguments as "NAME="):
// the answer on `out`, a failure on `err`; answers the exit status (0, 2 bad
// input).
int runClassCommand(const std::string& verb, const std::string& target, OutputFormat format, std::ostream& out,
                    std::ostream& err, const std::string& method = {});

}  // namespace nexa::tool
