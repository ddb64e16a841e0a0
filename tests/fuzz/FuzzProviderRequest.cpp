// Requests a client could send, to every class of the factory table through
// the embedded broker: any keys, of any type, null or missing, with long and
// non-UTF-8 texts, in any namespace, with or without a property list; and
// the association operations from a real or fuzzed object with any
// association class, result class, role and result role. The providers may
// refuse a request, but never break a broker rule, never crash and never
// keep a host object. Two oracles: an enumeration ignores the keys of its
// path, so it answers what the same path without keys gets; and an
// association filter only narrows, so a filtered answer is part of the
// answer without role, result role and result class.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "broker/Broker.h"
#include "platform/cmpi/NexaCmpi.h"
#include "platform/registry/Registry.h"
#include "platform/sim/HostLoader.h"
#include "tests/support/Answers.h"
#include "tests/support/FactoryClasses.h"

namespace {

namespace nb = nexa::broker;

// Reads the input as a sequence of choices; past its end every choice is 0.
class Bytes {
public:
    Bytes(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint64_t number() {
        uint64_t n = 0;
        for (int i = 0; i < 8; ++i) n = (n << 8) | byte();
        return n;
    }
    // Up to 255 bytes, repeated up to 16 times: long texts cost few input bytes.
    std::string text() {
        const std::size_t length = byte();
        const std::size_t repeat = 1 + byte() % 16;
        std::string piece;
        for (std::size_t i = 0; i < length && at_ < size_; ++i) piece.push_back(static_cast<char>(byte()));
        std::string out;
        for (std::size_t i = 0; i < repeat; ++i) out += piece;
        return out;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

struct Setup {
    std::unique_ptr<nexa::registry::ScopedHost> host;
    std::unique_ptr<nb::Broker> broker;
    std::vector<std::string> classes;
    std::vector<std::string> associations;
    // The role names of the association classes.
    std::vector<std::string> roles;
};

Setup& setup() {
    static Setup* s = [] {
        auto* made = new Setup;
        made->host = std::make_unique<nexa::registry::ScopedHost>(nexa::sim::demoHost());
        made->broker = std::make_unique<nb::Broker>(nb::Schema::builtIn());
        made->broker->loadProviderLibrary(std::string(NEXA_LIBRARY_DIR) + "/libnexa_providers.so");
        made->classes = nexa::test::classesWith("Instance");
        made->associations = nexa::test::classesWith("Association");
        const nb::Schema& schema = nb::Schema::builtIn();
        for (const std::string& cls : made->associations)
            for (const nb::PropertyDecl* property : schema.properties(*schema.findClass(cls)))
                if (property->type == nb::CimType::Reference) made->roles.push_back(property->name);
        return made;
    }();
    return *s;
}

nb::Value fuzzedValue(Bytes& in, const nb::ObjectPath& sample) {
    switch (in.byte() % 9) {
    case 0: return nb::Value::string(in.text());
    case 1: return nb::Value::unsignedInt(nb::CimType::Uint64, in.number());
    case 2: return nb::Value::signedInt(nb::CimType::Sint64, static_cast<int64_t>(in.number()));
    case 3: return nb::Value::boolean(in.byte() & 1);
    case 4: return nb::Value::null(nb::CimType::String);
    case 5: {
        double d;
        const uint64_t bits = in.number();
        std::memcpy(&d, &bits, sizeof d);
        return nb::Value::real(nb::CimType::Real64, d);
    }
    case 6: return nb::Value::dateTime(nb::DateTime{in.number(), (in.byte() & 1) != 0});
    case 7: return nb::Value::reference(sample);
    default: return nb::Value::array(nb::CimType::String, {nb::Value::string(in.text())});
    }
}

// One of `names`, a fuzzed text, or nothing.
std::string fuzzedName(Bytes& in, const std::vector<std::string>& names) {
    const uint8_t which = in.byte();
    if (which < names.size() * 2) return names[which % names.size()];
    return (which & 1) != 0 ? in.text() : std::string();
}

[[noreturn]] void oracleFailed(const std::string& what, const nb::ObjectPath& path) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), path.toString().c_str());
    std::abort();
}

// The answer of a request with keys equals the answer without them.
void expectSameAnswer(const nb::Result& got, const nb::Result& clean, const nb::ObjectPath& path) {
    bool same = got.rc == clean.rc && got.paths.size() == clean.paths.size() &&
                got.instances.size() == clean.instances.size();
    for (std::size_t i = 0; same && i < got.paths.size(); ++i) same = got.paths[i].sameAs(clean.paths[i]);
    for (std::size_t i = 0; same && i < got.instances.size(); ++i)
        same = nexa::test::isSameInstance(got.instances[i], clean.instances[i]);
    if (!same) oracleFailed("an enumeration answered otherwise for the keys of its path", path);
}

void check(const nb::Result& result, long before, const std::string& cls) {
    if (nexa::registry::liveObjects() != before) {
        std::fprintf(stderr, "host objects left alive by a request to %s\n", cls.c_str());
        std::abort();
    }
    if (result.brokerCheckFailed) {
        std::fprintf(stderr, "%s\n", result.message.c_str());
        std::abort();
    }
}

// Each path of `part` is one of `whole`'s.
bool pathsArePart(const std::vector<nb::ObjectPath>& part, const std::vector<nb::ObjectPath>& whole) {
    for (const nb::ObjectPath& path : part) {
        bool found = false;
        for (const nb::ObjectPath& other : whole) found = found || path.sameAs(other);
        if (!found) return false;
    }
    return true;
}

std::vector<nb::ObjectPath> answeredPaths(const nb::Result& result) {
    std::vector<nb::ObjectPath> paths = result.paths;
    for (const nb::Instance& instance : result.instances) paths.push_back(instance.path);
    return paths;
}

// An association operation from `source`, with fuzzed filters.
void associationRequest(Bytes& in, Setup& s, const std::string& cls, const nb::ObjectPath& source) {
    const int op = in.byte() % 4;
    nb::Broker::AssociationFilter filter;
    filter.assocClass = fuzzedName(in, s.associations);
    filter.resultClass = fuzzedName(in, s.classes);
    filter.role = fuzzedName(in, s.roles);
    filter.resultRole = fuzzedName(in, s.roles);
    auto run = [&](const nb::Broker::AssociationFilter& f) {
        switch (op) {
        case 0: return s.broker->associators(source, f);
        case 1: return s.broker->associatorNames(source, f);
        case 2: return s.broker->references(source, f.resultClass, f.role);
        default: return s.broker->referenceNames(source, f.resultClass, f.role);
        }
    };
    long before = nexa::registry::liveObjects();
    const nb::Result filtered = run(filter);
    check(filtered, before, cls);
    // The same operation with only the association class (for references,
    // the result class names it).
    nb::Broker::AssociationFilter wide;
    if (op < 2) wide.assocClass = filter.assocClass;
    else wide.resultClass = filter.resultClass;
    before = nexa::registry::liveObjects();
    const nb::Result all = run(wide);
    check(all, before, cls);
    if (filtered.ok() && all.ok() && !pathsArePart(answeredPaths(filtered), answeredPaths(all)))
        oracleFailed("a filtered association answer holds what the unfiltered one lacks", source);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Setup& s = setup();
    Bytes in(data, size);
    const std::string& cls = s.classes[in.byte() % s.classes.size()];
    const nb::Schema& schema = nb::Schema::builtIn();
    const nb::ClassDecl* decl = schema.findClass(cls);
    const std::vector<const nb::PropertyDecl*> properties = schema.properties(*decl);

    nb::ObjectPath path;
    path.className = (in.byte() & 7) == 0 ? in.text() : cls;
    path.nameSpace = (in.byte() & 7) == 0 ? in.text() : "root/cimv2";
    const int op = in.byte() % 5;
    // The association operations start from a real instance of the class
    // (with keys changed, added or dropped below) or from the fuzzed path.
    if (op == 4 && (in.byte() & 1) != 0) {
        const nb::Result names = s.broker->enumerateInstanceNames(nexa::broker::ObjectPath::parse(cls));
        if (!names.paths.empty()) path = names.paths[in.byte() % names.paths.size()];
    }
    const std::size_t keys = in.byte() % 8;
    for (std::size_t i = 0; i < keys; ++i) {
        const uint8_t which = in.byte();
        const std::string name =
            which < properties.size() * 2 ? properties[which % properties.size()]->name : in.text();
        if ((which & 0x80) != 0 && !path.keys.empty()) {
            path.keys[which % path.keys.size()].second = fuzzedValue(in, path);
        } else {
            path.keys.emplace_back(name, fuzzedValue(in, path));
        }
    }
    std::vector<std::string> list;
    const std::size_t listed = in.byte() % 4;
    for (std::size_t i = 0; i < listed; ++i) {
        const uint8_t which = in.byte();
        list.push_back(which < properties.size() ? properties[which]->name : in.text());
    }

    if (op == 4) {
        associationRequest(in, s, cls, path);
        return 0;
    }
    const long before = nexa::registry::liveObjects();
    nb::Result result;
    switch (op) {
    case 0: result = s.broker->enumerateInstanceNames(path); break;
    case 1: result = s.broker->enumerateInstances(path, listed ? &list : nullptr); break;
    default: result = s.broker->getInstance(path, op == 3 ? &list : nullptr); break;
    }
    check(result, before, cls);
    if (op < 2 && !path.keys.empty()) {
        nb::ObjectPath clean = path;
        clean.keys.clear();
        const nb::Result expected = op == 0 ? s.broker->enumerateInstanceNames(clean)
                                            : s.broker->enumerateInstances(clean, listed ? &list : nullptr);
        expectSameAnswer(result, expected, path);
    }
    return 0;
}
