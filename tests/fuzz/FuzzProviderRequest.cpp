// Requests a client could send, to every class of the factory table through
// the embedded broker: any keys, of any type, null or missing, with long and
// non-UTF-8 texts, in any namespace, with or without a property list. The
// providers may refuse a request, but never break a broker rule, never crash
// and never keep a host object.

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
#include "platform/sim/HostLoader.h"
#include "platform/sim/Simulator.h"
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
    std::unique_ptr<nexa::sim::ScopedHost> host;
    std::unique_ptr<nb::Broker> broker;
    std::vector<std::string> classes;
};

Setup& setup() {
    static Setup* s = [] {
        auto* made = new Setup;
        made->host = std::make_unique<nexa::sim::ScopedHost>(nexa::sim::demoHost());
        made->broker = std::make_unique<nb::Broker>(nb::Schema::builtIn());
        made->broker->loadProviderLibrary(std::string(NEXA_LIBRARY_DIR) + "/libnexa_providers.so");
        made->classes = nexa::test::classesWith("Instance");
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
    const int op = in.byte() % 4;
    const std::size_t keys = in.byte() % 8;
    for (std::size_t i = 0; i < keys; ++i) {
        const uint8_t which = in.byte();
        const std::string name =
            which < properties.size() * 2 ? properties[which % properties.size()]->name : in.text();
        path.keys.emplace_back(name, fuzzedValue(in, path));
    }
    std::vector<std::string> list;
    const std::size_t listed = in.byte() % 4;
    for (std::size_t i = 0; i < listed; ++i) {
        const uint8_t which = in.byte();
        list.push_back(which < properties.size() ? properties[which]->name : in.text());
    }

    const long before = nexa::sim::liveObjects();
    nb::Result result;
    switch (op) {
    case 0: result = s.broker->enumerateInstanceNames(path); break;
    case 1: result = s.broker->enumerateInstances(path, listed ? &list : nullptr); break;
    default: result = s.broker->getInstance(path, op == 3 ? &list : nullptr); break;
    }
    if (nexa::sim::liveObjects() != before) {
        std::fprintf(stderr, "host objects left alive by a request to %s\n", cls.c_str());
        std::abort();
    }
    if (result.brokerCheckFailed) {
        std::fprintf(stderr, "%s\n", result.message.c_str());
        std::abort();
    }
    return 0;
}
