/*
 * Exercises every concrete, non-indication class of the broker's schema through the broker: each
 * class is enumerated alone, the properties its own instances carry are compared with those the
 * schema declares, and each association's references are fed back to the four association
 * operations. Failures the broker collected while checking go into sets, then into the report
 * sorted and without duplicates; printSchemaReport turns the report into text and an exit status.
 */
#include "tools/nexa-cim/CheckSchema.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <ostream>
#include <set>

#include "platform/cmpi/NexaCmpi.h"

namespace nexa::tool {

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

broker::ObjectPath classPath(const std::string& nameSpace, const std::string& className) {
    broker::ObjectPath path;
    path.nameSpace = nameSpace;
    path.className = className;
    return path;
}

// Only the check failures are kept; the rows a call returns are not looked at here.
void take(const broker::Result& result, std::set<std::string>& problems) {
    for (const std::string& failure : result.checkFailures) problems.insert(failure);
}

}  // namespace

SchemaReport checkSchema(broker::Broker& broker, const std::string& nameSpace) {
    const broker::Schema& schema = broker.schema();
    SchemaReport report;
    std::set<std::string> problems;
    std::set<std::string> unproduced;
    for (const broker::ClassDecl* cls : schema.classes()) {
        if (cls->isAbstract || cls->isIndication) continue;
        // Each class alone: an enumeration of a base reaches its subclasses too.
        const broker::Result result = broker.enumerateInstances(classPath(nameSpace, cls->name));
        take(result, problems);
        // Classes answering NOT_SUPPORTED are neither counted nor reported as failed; their check
        // failures were still taken just above.
        if (result.rc == CMPI_RC_ERR_NOT_SUPPORTED) continue;  // no provider of its own
        ++report.classes;
        if (!result.ok()) {
            problems.insert(cls->name + ": enumeration failed: " + result.message);
            continue;
        }
        std::set<std::string> produced;
        std::size_t own = 0;
        for (const broker::Instance& instance : result.instances) {
            // Instances of subclasses are skipped so each class's instance count and produced
            // properties come from its own instances alone.
            if (!broker::equalsNoCase(instance.path.className, cls->name)) continue;
            ++own;
            // A property counts as produced only when some own instance gives it a non-null value;
            // names are lowered so the comparison with the schema ignores letter case.
            for (const auto& [name, value] : instance.properties)
                if (!value.isNull) produced.insert(lower(name));
        }
        report.instances += own;
        // A class with no instance on this host says nothing of its properties.
        if (own > 0) {
            for (const broker::PropertyDecl* property : schema.properties(*cls))
                if (produced.count(lower(property->name)) == 0) unproduced.insert(cls->name + "." + property->name);
        }
        if (!cls->isAssociation) continue;
        // What the association operations hand back, from both ends.
        for (const broker::Instance& association : result.instances) {
            // Each non-null reference key of each association instance is one end; the four
            // operations are asked from it, filtered to this association class.
            for (const auto& [role, value] : association.path.keys) {
                if (value.type != broker::CimType::Reference || value.isNull) continue;
                broker::Broker::AssociationFilter filter;
                filter.assocClass = cls->name;
                take(broker.associators(value.asReference(), filter), problems);
                take(broker.associatorNames(value.asReference(), filter), problems);
                take(broker.references(value.asReference(), cls->name), problems);
                take(broker.referenceNames(value.asReference(), cls->name), problems);
            }
        }
    }
    report.problems.assign(problems.begin(), problems.end());
    report.unproduced.assign(unproduced.begin(), unproduced.end());
    return report;
}

int printSchemaReport(const SchemaReport& report, bool strict, std::ostream& out) {
    for (const std::string& problem : report.problems) out << "problem: " << problem << "\n";
    for (const std::string& property : report.unproduced)
        out << "unproduced: " << property << " is declared, and no instance on this host carries it\n";
    out << report.classes << " classes served, " << report.instances << " instances, " << report.problems.size()
        << " problems, " << report.unproduced.size() << " declared properties unproduced\n";
    // Problems always fail; unproduced properties fail only with strict.
    const bool failed = !report.problems.empty() || (strict && !report.unproduced.empty());
    return failed ? 1 : 0;
}

}  // namespace nexa::tool
