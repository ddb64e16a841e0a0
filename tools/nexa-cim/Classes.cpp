/*
 * Answers questions about the provider library's classes from two sources: the factory table,
 * which says which classes have providers and of which kinds, and the built-in schema, which gives
 * each class's declarations. servedClasses builds the served list once and caches it; listClasses,
 * describeClass and describeJson render it or one class; nearestName suggests a spelling for an
 * unknown name. runClassCommand dispatches the verbs that addClassCommands and
 * addCompletionCommands register, reading the target and method strings those functions bind.
 */
#include "tools/nexa-cim/Classes.h"

#include <algorithm>
#include <array>
#include <map>
#include <ostream>

#include "broker/MofReader.h"
#include "tools/nexa-cim/Render.h"

namespace nexa::tool {

namespace {

// Kinds in the order a person reads them: what the class is first.
constexpr std::array<std::string_view, 4> kKindOrder{"instance", "association", "method", "indication"};

using broker::mof::lowerCase;

// Levenshtein distance kept in one row: row[j] holds the cost of turning the first i characters of
// a into the first j of b, and diagonal keeps the previous row's row[j-1]. For "disk" and "dsik"
// it answers 2, one substitution per swapped letter.
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string typeText(broker::CimType type, const std::string& referenceClass) {
    // A reference prints as its class followed by REF, or as object REF when the reference class
    // is empty.
    if (type == broker::CimType::Reference) return (referenceClass.empty() ? "object" : referenceClass) + " REF";
    return std::string(broker::cimTypeName(type));
}

// A Description as "// " lines of at most 80 columns at `indent`.
std::string commentLines(const std::string& text, std::size_t indent) {
    if (text.empty()) return "";
    const std::string lead = std::string(indent, ' ') + "// ";
    // Words fill lines of 80 columns less the lead, but never narrower than 20: at indent 4 the
    // lead "    // " is 7 columns, leaving 73.
    const std::size_t width = 80 > lead.size() + 20 ? 80 - lead.size() : 20;
    std::string out;
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        // Words end at a space or a newline; runs of spaces give empty words, which are dropped,
        // and a word longer than the width still stands alone on its own line.
        std::size_t end = text.find_first_of(" \n", start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += lead + line + "\n";
            line.clear();
        }
        if (!word.empty()) line += (line.empty() ? "" : " ") + word;
        // A newline in the text ends the current line early, keeping the Description's own line
        // breaks; a blank line collapses because line is already empty then.
        if (end < text.size() && text[end] == '\n' && !line.empty()) {
            out += lead + line + "\n";
            line.clear();
        }
        start = end + 1;
    }
    if (!line.empty()) out += lead + line + "\n";
    return out;
}

// "[Key, Units(\"bytes\")] " from the modelled flags and the other qualifiers.
std::string qualifierText(std::vector<std::string> first, const std::vector<std::string>& others) {
    // The modelled flags (Key, IN, OUT) come first; with nothing in either list the answer is
    // empty, so no brackets appear.
    first.insert(first.end(), others.begin(), others.end());
    std::string out;
    for (const auto& q : first) out += (out.empty() ? "[" : ", ") + q;
    return out.empty() ? "" : out + "] ";
}

std::string kindOf(const broker::ClassDecl& cls) {
    std::string qualifiers;
    if (cls.isAbstract) qualifiers += "Abstract";
    if (cls.isAssociation) qualifiers += std::string(qualifiers.empty() ? "" : ", ") + "Association";
    if (cls.isIndication) qualifiers += std::string(qualifiers.empty() ? "" : ", ") + "Indication";
    for (const auto& q : cls.doc.qualifiers) qualifiers += (qualifiers.empty() ? "" : ", ") + q;
    // An abstract association with no other qualifiers gives [Abstract, Association] followed by a
    // newline.
    return qualifiers.empty() ? "" : "[" + qualifiers + "]\n";
}

}  // namespace

const std::vector<ServedClass>& servedClasses() {
    // The list is built on the first call only and kept for the program's life; the map keys merge
    // entries of the same class and keep the names sorted.
    static const std::vector<ServedClass> classes = [] {
        std::map<std::string, std::vector<std::string>> kinds;
        const auto add = [&](const char* name, const char* kind) { kinds[name].push_back(lowerCase(kind)); };
// Each NEXA_FACTORY entry of the table becomes one add call, recording its kind in lower case.
#define NEXA_FACTORY(Class, Kind) add(#Class, #Kind);
#include "src/FactoryTable.inc"
#undef NEXA_FACTORY
        // A broker enumerates a class through the providers of its
        // subclasses: each ancestor without a provider of its own is served
        // as their instances and associations are.
        const broker::Schema& schema = broker::Schema::builtIn();
        std::map<std::string, std::vector<std::string>> inherited;
        for (const auto& [name, list] : kinds) {
            const broker::ClassDecl* cls = schema.findClass(name);
            // Walks up from each served class's superclass to the root; a class missing from the
            // schema has no ancestors walked.
            for (const broker::ClassDecl* up = cls && !cls->superclass.empty() ? schema.findClass(cls->superclass) : nullptr;
                 up; up = up->superclass.empty() ? nullptr : schema.findClass(up->superclass)) {
                // An ancestor with its own factory entry is not recorded as inherited, though the
                // walk goes on above it.
                if (kinds.count(up->name)) continue;
                // Only instance and association kinds pass up to ancestors; method and indication
                // entries stay with the class that has them.
                for (const char* kind : {"instance", "association"})
                    if (std::find(list.begin(), list.end(), kind) != list.end()) inherited[up->name].push_back(kind);
            }
        }
        std::vector<ServedClass> out;
        // ordered keeps kinds in kKindOrder and drops repeats, which arise when several subclasses
        // pass the same kind to one ancestor.
        const auto ordered = [](const std::vector<std::string>& list) {
            std::vector<std::string> result;
            for (std::string_view kind : kKindOrder)
                if (std::find(list.begin(), list.end(), kind) != list.end()) result.emplace_back(kind);
            return result;
        };
        for (const auto& [name, list] : kinds) out.push_back({name, ordered(list)});
        for (const auto& [name, list] : inherited)
            if (std::find(list.begin(), list.end(), "instance") != list.end())
                out.push_back({name, ordered(list), true});
        // Sorted again because the inherited entries are appended after the whole factory list.
        std::sort(out.begin(), out.end(), [](const ServedClass& a, const ServedClass& b) { return a.name < b.name; });
        return out;
    }();
    return classes;
}

std::string listClasses(const std::vector<ServedClass>& classes) {
    std::size_t width = 0;
    // Names are padded to the longest plus two spaces: with A and ABC, A is followed by four
    // spaces and ABC by two.
    for (const auto& cls : classes) width = std::max(width, cls.name.size());
    std::string out;
    for (const auto& cls : classes) {
        out += cls.name + std::string(width - cls.name.size() + 2, ' ');
        for (std::size_t i = 0; i < cls.kinds.size(); ++i) out += (i ? ", " : "") + cls.kinds[i];
        out += cls.throughSubclasses ? " (through its subclasses)\n" : "\n";
    }
    return out;
}

std::string describeClass(const broker::Schema& schema, const broker::ClassDecl& cls) {
    std::string out = commentLines(cls.doc.description, 0) + kindOf(cls) + "class " + cls.name;
    if (!cls.superclass.empty()) out += " : " + cls.superclass;
    out += " {\n";
    // Where each member is declared, for the inherited ones' comments.
    std::map<const void*, std::string> origin;
    std::vector<const broker::ClassDecl*> chain;
    // The chain runs from the class itself up through each superclass the schema can find,
    // stopping at the root or at an unknown superclass.
    for (const broker::ClassDecl* c = &cls; c; c = c->superclass.empty() ? nullptr : schema.findClass(c->superclass))
        chain.push_back(c);
    for (const broker::ClassDecl* c : chain) {
        for (const auto& p : c->properties) origin[&p] = c->name;
        for (const auto& m : c->methods) origin[&m] = c->name;
    }
    const auto inherited = [&](const void* member) {
        const auto found = origin.find(member);
        return found == origin.end() || found->second == cls.name ? std::string() : "  // from " + found->second;
    };
    for (const broker::PropertyDecl* p : schema.properties(cls)) {
        out += commentLines(p->doc.description, 4) + "    " +
               qualifierText(p->isKey ? std::vector<std::string>{"Key"} : std::vector<std::string>{}, p->doc.qualifiers) +
               typeText(p->type, p->referenceClass) + " " + p->name + (p->isArray ? "[]" : "") + ";" + inherited(p) +
               "\n";
    }
    // Own methods first, then each ancestor's that the class does not redeclare.
    for (const broker::ClassDecl* c : chain) {
        for (const auto& m : c->methods) {
            // Only the declaration that findMethod answers for the class is printed, so a name
            // declared at several levels appears once.
            if (schema.findMethod(cls, m.name) != &m) continue;
            out += commentLines(m.doc.description, 4) + "    " + qualifierText({}, m.doc.qualifiers) +
                   std::string(broker::cimTypeName(m.returnType)) + " " + m.name + "(";
            for (std::size_t i = 0; i < m.parameters.size(); ++i) {
                const auto& param = m.parameters[i];
                std::vector<std::string> direction;
                if (param.in) direction.emplace_back("IN");
                if (param.out) direction.emplace_back("OUT");
                // Each parameter starts its own line at indent 8, with the comma written before
                // the line break so the last one is followed directly by the closing parenthesis.
                out += std::string(i ? "," : "") + "\n" + commentLines(param.doc.description, 8) + "        " +
                       qualifierText(direction, param.doc.qualifiers) + typeText(param.type, param.referenceClass) +
                       " " + param.name + (param.isArray ? "[]" : "");
            }
            out += ");" + inherited(&m) + "\n";
        }
    }
    return out + "};\n";
}

Json describeJson(const broker::Schema& schema, const broker::ClassDecl& cls) {
    Json properties = Json::array();
    for (const broker::PropertyDecl* p : schema.properties(cls))
        properties.push_back(
            Json{{"name", p->name},
                 {"type", typeText(p->type, p->referenceClass)},
                 {"array", p->isArray},
                 {"key", p->isKey},
                 {"description", p->doc.description},
                 {"qualifiers", p->doc.qualifiers}});
    Json methods = Json::array();
    // Methods are picked the same way as in describeClass, but carry no origin notes.
    for (const broker::ClassDecl* c = &cls; c; c = c->superclass.empty() ? nullptr : schema.findClass(c->superclass)) {
        for (const auto& m : c->methods) {
            if (schema.findMethod(cls, m.name) != &m) continue;  // redeclared nearer the class
            Json parameters = Json::array();
            for (const auto& param : m.parameters)
                parameters.push_back(Json{{"name", param.name},
                                          {"type", typeText(param.type, param.referenceClass)},
                                          {"array", param.isArray},
                                          {"in", param.in},
                                          {"out", param.out},
                                          {"description", param.doc.description},
                                          {"qualifiers", param.doc.qualifiers}});
            methods.push_back(Json{{"name", m.name},
                                   {"returnType", std::string(broker::cimTypeName(m.returnType))},
                                   {"description", m.doc.description},
                                   {"qualifiers", m.doc.qualifiers},
                                   {"parameters", std::move(parameters)}});
        }
    }
    return Json{{"name", cls.name},
                {"superclass", cls.superclass},
                {"abstract", cls.isAbstract},
                {"association", cls.isAssociation},
                {"indication", cls.isIndication},
                {"description", cls.doc.description},
                {"qualifiers", cls.doc.qualifiers},
                {"properties", std::move(properties)},
                {"methods", std::move(methods)}};
}

std::optional<std::string> nearestName(std::string_view name, const std::vector<std::string>& known) {
    const std::string wanted = lowerCase(name);
    // An empty name suggests nothing.
    if (wanted.empty()) return std::nullopt;
    for (const auto& candidate : known)
        if (lowerCase(candidate) == wanted) return candidate;
    // A name without its prefix: the known name ends in it after a '_'.
    for (const auto& candidate : known) {
        const std::string text = lowerCase(candidate);
        // Second stage: a known name that ends in the wanted one right after an underscore, so
        // adapter matches X_Adapter but not XAdapter.
        if (text.size() > wanted.size() && text.compare(text.size() - wanted.size(), wanted.size(), wanted) == 0 &&
            text[text.size() - wanted.size() - 1] == '_')
            return candidate;
    }
    // A typo, with or without the prefix.
    const std::size_t allowed = std::clamp<std::size_t>(wanted.size() / 3, 1, 3);
    std::optional<std::string> best;
    // Starting one above the allowance means only distances within it are accepted; on a tie the
    // earlier candidate in known stays.
    std::size_t bestDistance = allowed + 1;
    for (const auto& candidate : known) {
        const std::string text = lowerCase(candidate);
        std::size_t distance = editDistance(wanted, text);
        // The candidate is also compared without everything up to its first underscore, so a
        // mistyped name given without its prefix still matches.
        const std::size_t underscore = text.find('_');
        if (underscore != std::string::npos)
            distance = std::min(distance, editDistance(wanted, text.substr(underscore + 1)));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

std::string unknownClassMessage(const broker::Schema& schema, std::string_view name) {
    std::vector<std::string> known;
    // Suggestions draw on every class of the schema, not only the served ones.
    for (const broker::ClassDecl* cls : schema.classes()) known.push_back(cls->name);
    std::string message = "unknown class " + std::string(name);
    if (const auto near = nearestName(name, known)) message += "; did you mean " + *near + "?";
    return message;
}

void addClassCommands(CLI::App& app, std::string& target) {
    app.add_subcommand("classes", "list the classes the library serves, with their kind of provider");
    auto* describe = app.add_subcommand("describe", "show what the schema declares for a class: keys, properties, methods, their descriptions");
    describe->add_option("CLASS", target, "class name")->required();
}

void addCompletionCommands(CLI::App& app, std::string& target, std::string& method) {
    auto* properties = app.add_subcommand("property-names", "print the properties of a class, one a line");
    properties->add_option("CLASS", target, "class name")->required();
    // An empty group hides these completion verbs from CLI11's help.
    properties->group("");
    auto* methods = app.add_subcommand("method-names", "print the methods of a class, or a method's input arguments");
    methods->add_option("CLASS", target, "class name")->required();
    methods->add_option("METHOD", method, "method name");
    methods->group("");
}

int runClassCommand(const std::string& verb, const std::string& target, OutputFormat format, std::ostream& out,
                    std::ostream& err, const std::string& method) {
    const auto& classes = servedClasses();
    // class-names and classes ignore target, so they are answered before the class lookup that
    // would reject an empty one.
    if (verb == "class-names") {
        for (const auto& cls : classes) out << cls.name << "\n";
        return 0;
    }
    if (verb == "classes") {
        if (format == OutputFormat::Json) {
            Json array = Json::array();
            for (const auto& cls : classes)
                array.push_back(Json{{"name", cls.name}, {"kinds", cls.kinds}, {"throughSubclasses", cls.throughSubclasses}});
            out << dumpJson(array) << "\n";
        } else if (format == OutputFormat::Csv) {
            std::vector<std::vector<std::string>> rows{{"class", "kinds"}};
            for (const auto& cls : classes) {
                std::string kinds;
                for (const auto& kind : cls.kinds) kinds += (kinds.empty() ? "" : ", ") + kind;
                if (cls.throughSubclasses) kinds += " (through its subclasses)";
                rows.push_back({cls.name, kinds});
            }
            out << csvTable(rows);
        } else {
            out << listClasses(classes);
        }
        return 0;
    }
    const broker::Schema& schema = broker::Schema::builtIn();
    const broker::ClassDecl* cls = schema.findClass(target);
    if (!cls) {
        err << "nexa-cim: " << unknownClassMessage(schema, target) << "\n";
        // A class unknown to the schema is bad input: exit status 2, with a suggestion when one is
        // near.
        return 2;
    }
    if (verb == "property-names") {
        for (const broker::PropertyDecl* p : schema.properties(*cls)) out << p->name << "\n";
        return 0;
    }
    if (verb == "method-names") {
        if (method.empty()) {
            std::vector<std::string> names;
            // Method names are listed from the class itself upward, each name once, as the
            // declaration findMethod picks.
            for (const broker::ClassDecl* c = cls; c; c = c->superclass.empty() ? nullptr : schema.findClass(c->superclass))
                for (const auto& m : c->methods)
                    if (schema.findMethod(*cls, m.name) == &m) names.push_back(m.name);
            for (const auto& name : names) out << name << "\n";
            return 0;
        }
        const broker::MethodDecl* m = schema.findMethod(*cls, method);
        if (!m) {
            err << "nexa-cim: class " << cls->name << " has no method " << method << "\n";
            return 2;
        }
        for (const auto& param : m->parameters)
            if (param.in) out << param.name << "=\n";
        return 0;
    }
    // Any other verb is describe: JSON when asked for, otherwise the MOF text, which CSV also
    // gets.
    out << (format == OutputFormat::Json ? dumpJson(describeJson(schema, *cls)) + "\n" : describeClass(schema, *cls));
    return 0;
}

}  // namespace nexa::tool
