/*
 * Holds the classes read from MOF text and answers case-insensitive questions about them. parse
 * has mof::readClasses read a whole text, resolving superclasses and references against the
 * classes already held. It then moves each class into storage it owns, registers its name and has
 * Impl::index precompute the merged property map, the ordered property and key lists, and the
 * class's place in each ancestor's descendant list. The queries answer from those caches and walk
 * the superclass chain only for a ClassDecl the schema did not index. builtIn builds one shared
 * schema from the embedded MOF texts on first use.
 */
#include "broker/Schema.h"

#include "broker/MofEmbedded.h"
#include "broker/MofReader.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <unordered_map>

namespace nexa::broker {

// Maps each enumerator to its MOF keyword.
std::string_view cimTypeName(CimType type) {
    switch (type) {
    case CimType::Boolean: return "boolean";
    case CimType::Char16: return "char16";
    case CimType::Uint8: return "uint8";
    case CimType::Sint8: return "sint8";
    case CimType::Uint16: return "uint16";
    case CimType::Sint16: return "sint16";
    case CimType::Uint32: return "uint32";
    case CimType::Sint32: return "sint32";
    case CimType::Uint64: return "uint64";
    case CimType::Sint64: return "sint64";
    case CimType::Real32: return "real32";
    case CimType::Real64: return "real64";
    case CimType::String: return "string";
    case CimType::DateTime: return "datetime";
    case CimType::Reference: return "REF";
    }
    // Reached only for a value outside the enumerators, which gets an empty name.
    return "";
}

SchemaError::SchemaError(const std::string& file, int line, const std::string& message)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + message), file_(file), line_(line) {}

namespace {

// Names compare without regard to case, and are looked up without making a
// lower-case copy: the broker checks every property it is handed.
struct NoCaseHash {
    using is_transparent = void;
    // Folds only ASCII A-Z to lower case before mixing each byte (xor, then multiply), so names
    // that differ only in those letters land in the same bucket, as NoCaseEqual requires.
    std::size_t operator()(std::string_view text) const noexcept {
        std::size_t hash = 14695981039346656037ull;
        for (const char c : text) {
            hash ^= static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            hash *= 1099511628211ull;
        }
        return hash;
    }
};

struct NoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return mof::equalsIgnoreCase(a, b); }
};

// Both functors are marked transparent, so find() accepts a string_view directly instead of
// building a std::string key.
template <class T>
using NoCaseMap = std::unordered_map<std::string, T, NoCaseHash, NoCaseEqual>;

}  // namespace

// Every cache below is filled by index() once per class and only read afterwards.
struct Schema::Impl {
    // unique_ptr keeps the ClassDecl addresses handed out stable as classes are added.
    std::vector<std::unique_ptr<ClassDecl>> ordered;
    // Keys are copies of each owned class's name and values point into ordered.
    NoCaseMap<const ClassDecl*> byName;
    // Per class, its own and inherited properties; a redeclaration wins.
    std::unordered_map<const ClassDecl*, NoCaseMap<const PropertyDecl*>> propertiesOf;
    // The same in declaration order, and the keys among them: every returned
    // instance's path asks for them, and a class's properties never change
    // once it is read.
    struct Ordered {
        std::vector<const PropertyDecl*> properties, keys;
    };
    std::unordered_map<const ClassDecl*, Ordered> orderedOf;
    // Per class, every class derived from it, in the order they were read:
    // each enumeration asks for them.
    std::unordered_map<const ClassDecl*, std::vector<const ClassDecl*>> descendantsOf;

    // Null for an unknown name, which ends every superclass walk below.
    const ClassDecl* find(std::string_view name) const {
        const auto it = byName.find(name);
        return it == byName.end() ? nullptr : it->second;
    }

    const ClassDecl* superOf(const ClassDecl& cls) const {
        return cls.superclass.empty() ? nullptr : find(cls.superclass);
    }

    // Needs the superclass already in byName; readClasses guarantees it is declared earlier.
    // Property pointers stay valid because each ClassDecl sits behind a unique_ptr and is not
    // changed after it is read.
    void index(const ClassDecl& cls) {
        NoCaseMap<const PropertyDecl*>& props = propertiesOf[&cls];
        // Ancestors come root first, so a subclass redeclaration overwrites the inherited entry of
        // the same name.
        for (const ClassDecl* c : lineage(cls))
            for (const PropertyDecl& p : c->properties) props[p.name] = &p;
        Ordered& ordered = orderedOf[&cls];
        ordered.properties = inOrder(cls);
        for (const PropertyDecl* p : ordered.properties)
            if (p->isKey) ordered.keys.push_back(p);
        // The class is appended to every ancestor, so a grandchild appears in both its parent's
        // and its grandparent's list.
        for (const ClassDecl* c = superOf(cls); c; c = superOf(*c)) descendantsOf[c].push_back(&cls);
    }

    // Example: Base declares A, B and Sub declares b, C; the result is A, Sub's b, C, because a
    // redeclaration keeps the inherited slot.
    std::vector<const PropertyDecl*> inOrder(const ClassDecl& cls) const {
        std::vector<const PropertyDecl*> all;
        for (const ClassDecl* c : lineage(cls)) {
            for (const PropertyDecl& p : c->properties) {
                // A redeclaration in a subclass takes the place of the inherited one.
                auto it = std::find_if(all.begin(), all.end(),
                                       [&](const PropertyDecl* q) { return mof::equalsIgnoreCase(q->name, p.name); });
                if (it != all.end())
                    *it = &p;
                else
                    all.push_back(&p);
            }
        }
        return all;
    }

    // cls and its ancestors, root first.
    std::vector<const ClassDecl*> lineage(const ClassDecl& cls) const {
        std::vector<const ClassDecl*> chain;
        // Inserting at the front turns the walk up from cls into a root-first chain.
        for (const ClassDecl* c = &cls; c; c = superOf(*c)) chain.insert(chain.begin(), c);
        return chain;
    }
};

Schema::Schema() : impl_(std::make_unique<Impl>()) {}
Schema::~Schema() = default;
Schema::Schema(Schema&&) noexcept = default;
Schema& Schema::operator=(Schema&&) noexcept = default;

const Schema& Schema::builtIn() {
    // A static local is initialised once even with concurrent callers; if a parse throws, the
    // exception escapes and the next call tries again.
    static const Schema schema = [] {
        Schema s;
        for (const detail::EmbeddedMof& mof : detail::embeddedMof()) s.parse(mof.text, std::string(mof.file));
        return s;
    }();
    return schema;
}

void Schema::parse(std::string_view text, const std::string& fileName) {
    // Read the whole text before adding anything, so a failed parse leaves the schema as it was.
    std::vector<ClassDecl> parsed =
        mof::readClasses(text, fileName, [this](std::string_view name) { return impl_->find(name); });
    // Each class is registered before the next is indexed, so a later class in the same text finds
    // its superclass here.
    for (ClassDecl& cls : parsed) {
        auto owned = std::make_unique<ClassDecl>(std::move(cls));
        impl_->byName.emplace(owned->name, owned.get());
        impl_->ordered.push_back(std::move(owned));
        impl_->index(*impl_->ordered.back());
    }
}

void Schema::parseFile(const std::string& path) {
    // Binary mode hands the bytes to the reader unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SchemaError(path, 0, "cannot open file");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Only bad() signals a read error; reaching end of file also sets the fail bit, which is
    // normal here.
    if (in.bad()) throw SchemaError(path, 0, "cannot read file");
    parse(text, path);
}

const ClassDecl* Schema::findClass(std::string_view name) const { return impl_->find(name); }

const PropertyDecl* Schema::findProperty(const ClassDecl& cls, std::string_view name) const {
    // Classes the schema indexed use the cached map; any other ClassDecl is searched from itself
    // upward, so its own declaration is found before an inherited one.
    if (const auto indexed = impl_->propertiesOf.find(&cls); indexed != impl_->propertiesOf.end()) {
        if (const auto it = indexed->second.find(name); it != indexed->second.end()) return it->second;
    } else {
        for (const ClassDecl* c = &cls; c; c = impl_->superOf(*c))
            for (const PropertyDecl& p : c->properties)
                if (mof::equalsIgnoreCase(p.name, name)) return &p;
    }
    // A dotted name matches only after no declared property did, and the result points into the
    // class's own optional.
    if (cls.dottedProperty && mof::isDottedName(name)) return &*cls.dottedProperty;
    return nullptr;
}

std::vector<const PropertyDecl*> Schema::properties(const ClassDecl& cls) const {
    // Returns a copy of the cached list; unindexed classes are merged on each call.
    if (const auto it = impl_->orderedOf.find(&cls); it != impl_->orderedOf.end()) return it->second.properties;
    return impl_->inOrder(cls);
}

std::vector<const PropertyDecl*> Schema::keys(const ClassDecl& cls) const {
    if (const auto it = impl_->orderedOf.find(&cls); it != impl_->orderedOf.end()) return it->second.keys;
    std::vector<const PropertyDecl*> result;
    for (const PropertyDecl* p : impl_->inOrder(cls))
        if (p->isKey) result.push_back(p);
    return result;
}

// Not cached: the walk starts at cls, so a method it redeclares shadows the inherited one.
const MethodDecl* Schema::findMethod(const ClassDecl& cls, std::string_view name) const {
    for (const ClassDecl* c = &cls; c; c = impl_->superOf(*c))
        for (const MethodDecl& m : c->methods)
            if (mof::equalsIgnoreCase(m.name, name)) return &m;
    return nullptr;
}

// An unknown cls gives false; cls equal to ancestor gives true, and ancestor need not be a known
// class.
bool Schema::isA(std::string_view cls, std::string_view ancestor) const {
    for (const ClassDecl* c = impl_->find(cls); c; c = impl_->superOf(*c))
        if (mof::equalsIgnoreCase(c->name, ancestor)) return true;
    return false;
}

const std::vector<const ClassDecl*>& Schema::descendants(const ClassDecl& cls) const {
    // A static empty vector lets a class with no descendants still get a reference back.
    static const std::vector<const ClassDecl*> none;
    const auto it = impl_->descendantsOf.find(&cls);
    return it == impl_->descendantsOf.end() ? none : it->second;
}

std::vector<const ClassDecl*> Schema::classes() const {
    std::vector<const ClassDecl*> result;
    result.reserve(impl_->ordered.size());
    // Order is the order the classes were parsed.
    for (const auto& cls : impl_->ordered) result.push_back(cls.get());
    return result;
}

}  // namespace nexa::broker
