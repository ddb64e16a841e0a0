/*
 * Builds the client-side view by copying the instance and walking the schema's declared properties
 * for its class, appending a NULL for each missing one that listed accepts.
 */
#include "broker/ClientView.h"

#include <algorithm>

namespace nexa::broker {

namespace {

bool listed(PropertyList properties, const PropertyDecl& decl) {
    // A null list keeps every property; a key passes any list, and names match ignoring case.
    if (properties == nullptr || decl.isKey) return true;
    return std::any_of(properties->begin(), properties->end(),
                       [&](const std::string& name) { return equalsNoCase(name, decl.name); });
}

}  // namespace

Instance clientView(const Instance& instance, const Schema& schema, PropertyList properties) {
    Instance view = instance;
    const ClassDecl* cls = schema.findClass(instance.path.className);
    if (cls == nullptr) return view;
    for (const PropertyDecl* decl : schema.properties(*cls)) {
        if (instance.property(decl->name) != nullptr || !listed(properties, *decl)) continue;
        view.properties.emplace_back(decl->name, Value::null(decl->type, decl->isArray));
    }
    return view;
}

}  // namespace nexa::broker
