/*
 * Turns the --properties arguments into a flat list of names, finds the names that no given class
 * declares, and lists the reference names of associations that can reach a class. Each function
 * reads only the schema and its arguments and keeps no state, so they can be called in any order.
 * Results keep the input order, except the roles, which are sorted.
 */
#include "tools/nexa-cim/PropertyNames.h"

#include <algorithm>

namespace nexa::tool {

std::vector<std::string> propertyNames(const std::vector<std::string>& lists) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::vector<std::string> names;
    for (const auto& list : lists) {
        // Looping while start <= size also visits the piece after the last comma. An empty list
        // yields one empty piece, which is skipped, and the last piece sets start to size + 1,
        // which ends the loop.
        for (std::size_t start = 0; start <= list.size();) {
            std::size_t end = std::min(list.find(',', start), list.size());
            // Taken before trimming, so the blanks removed do not shift where the next piece
            // starts: " a , ,b" gives "a" and "b".
            const std::size_t next = end + 1;
            while (start < end && blank(list[start])) ++start;
            while (end > start && blank(list[end - 1])) --end;
            if (end > start) names.push_back(list.substr(start, end - start));
            start = next;
        }
    }
    return names;
}

std::vector<std::string> undeclaredProperties(const std::vector<std::string>& names,
                                              const std::vector<const broker::ClassDecl*>& classes,
                                              const broker::Schema& schema) {
    std::vector<std::string> undeclared;
    for (const auto& name : names) {
        // With no classes given, every name counts as undeclared.
        const bool declared = std::any_of(classes.begin(), classes.end(), [&](const broker::ClassDecl* cls) {
            return schema.findProperty(*cls, name) != nullptr;
        });
        if (!declared) undeclared.push_back(name);
    }
    return undeclared;
}

std::vector<std::string> associationRoles(const broker::Schema& schema, const broker::ClassDecl& source,
                                          const std::string& assocClass) {
    std::vector<const broker::ClassDecl*> associations;
    // A name the schema does not find falls back to every association class, just as an empty name
    // does.
    if (const broker::ClassDecl* given = assocClass.empty() ? nullptr : schema.findClass(assocClass)) {
        associations.push_back(given);
        for (const broker::ClassDecl* sub : schema.descendants(*given)) associations.push_back(sub);
    } else {
        for (const broker::ClassDecl* cls : schema.classes())
            if (cls->isAssociation) associations.push_back(cls);
    }
    std::vector<std::string> roles;
    for (const broker::ClassDecl* association : associations) {
        const auto references = schema.properties(*association);
        const bool touches = std::any_of(references.begin(), references.end(), [&](const broker::PropertyDecl* p) {
            return p->type == broker::CimType::Reference &&
                   (schema.isA(source.name, p->referenceClass) || schema.isA(p->referenceClass, source.name));
        });
        if (!touches) continue;
        // Once an association touches the source, all of its reference names become roles, the
        // source's own side included; the find keeps each name once across associations.
        for (const broker::PropertyDecl* p : references)
            if (p->type == broker::CimType::Reference && std::find(roles.begin(), roles.end(), p->name) == roles.end())
                roles.push_back(p->name);
    }
    std::sort(roles.begin(), roles.end());
    return roles;
}

}  // namespace nexa::tool
