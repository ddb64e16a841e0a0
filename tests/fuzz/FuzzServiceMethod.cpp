// Method calls a client could send to the service object: a declared method
// name, in any letter case, cut or extended, or any text; the object path
// with keys dropped or replaced; each declared input argument missing, null,
// well typed, of another type or a sample that does real work; the access
// value right or not. The provider may refuse a call, but never break a
// broker rule, crash, keep a host object or answer a status its failure
// rows do not give.

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "broker/Broker.h"
#include "platform/access/AccessValue.h"
#include "platform/cmpi/NexaCmpi.h"
#include "platform/registry/Registry.h"
#include "platform/sim/HostLoader.h"

namespace {

namespace nb = nexa::broker;

constexpr uint64_t kAccessValue = 0x7e57ab1e5eedULL;

class Bytes {
public:
    Bytes(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint64_t number() {
        uint64_t n = 0;
        for (int i = 0; i < 8; ++i) n = (n << 8) | byte();
        return n;
    }
    std::string text() {
        const std::size_t length = byte();
        std::string out;
        for (std::size_t i = 0; i < length && at_ < size_; ++i) out.push_back(static_cast<char>(byte()));
        return out;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The access value file, in a folder of its own that only its owner may
// write, there for as long as the process runs.
struct AccessValueFile {
    AccessValueFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "nexa_fuzz_access_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        folder = pattern;
        path = folder + "/access-value";
        std::ofstream(path) << kAccessValue << "\n";
        ::chmod(path.c_str(), 0600);
        nexa::access::overrideSettingPath(path);
    }
    ~AccessValueFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
    std::string path;
};

struct Setup {
    std::unique_ptr<nexa::registry::ScopedHost> host;
    std::unique_ptr<nb::Broker> broker;
    const nb::ClassDecl* service = nullptr;
    nb::ObjectPath path;
};

Setup& setup() {
    static Setup* s = [] {
        static AccessValueFile access;
        auto* made = new Setup;
        made->host = std::make_unique<nexa::registry::ScopedHost>(nexa::sim::demoHost());
        made->broker = std::make_unique<nb::Broker>(nb::Schema::builtIn());
        made->broker->loadProviderLibrary(std::string(NEXA_LIBRARY_DIR) + "/libnexa_providers.so");
        made->service = nb::Schema::builtIn().findClass("NEXA_Service");
        nb::ObjectPath classPath;
        classPath.nameSpace = "root/cimv2";
        classPath.className = "NEXA_Service";
        made->path = made->broker->enumerateInstanceNames(classPath).paths.at(0);
        if (!nexa::access::readSetting().value) std::abort();
        return made;
    }();
    return *s;
}

std::string methodName(Bytes& in, const std::string& declared) {
    std::string name = declared;
    switch (in.byte() % 4) {
    case 0: return name;
    case 1:
        for (char& c : name) {
            if ((in.byte() & 1) == 0) continue;
            const auto u = static_cast<unsigned char>(c);
            c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
        }
        return name;
    case 2: return in.text();
    default: {
        const std::size_t cut = in.byte() % (name.size() + 1);
        return name.substr(0, cut) + in.text();
    }
    }
}

nb::Value argument(Bytes& in, const nb::ParameterDecl& parameter) {
    switch (in.byte() % 6) {
    case 0: return nb::Value::null(parameter.type, parameter.isArray);
    case 1: return nb::Value::string(in.text());
    case 2: return nb::Value::unsignedInt(nb::CimType::Uint64, (in.byte() & 1) ? kAccessValue : in.number());
    case 3: return nb::Value::signedInt(nb::CimType::Sint64, static_cast<int64_t>(in.number()));
    case 4: return nb::Value::array(nb::CimType::String, {nb::Value::string(in.text())});
    default:
        // Values that make the methods do real work on the demo host.
        if (parameter.name == "Signature") return nb::Value::unsignedInt(parameter.type, kAccessValue);
        if (parameter.name == "AdapterName") return nb::Value::string((in.byte() & 1) ? "hyhba1" : "hyhba3");
        return nb::Value::string((in.byte() & 1) ? "" : "2024-06-03 08:00:00");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Setup& s = setup();
    Bytes in(data, size);
    const nb::MethodDecl& declared = s.service->methods[in.byte() % s.service->methods.size()];
    const std::string method = methodName(in, declared.name);

    nb::ObjectPath path = s.path;
    const uint8_t pathChoice = in.byte();
    if ((pathChoice & 7) == 1 && !path.keys.empty()) path.keys.erase(path.keys.begin() + in.byte() % path.keys.size());
    if ((pathChoice & 7) == 2 && !path.keys.empty())
        path.keys[in.byte() % path.keys.size()].second = nb::Value::string(in.text());

    nb::NamedValues args;
    for (const nb::ParameterDecl& parameter : declared.parameters) {
        if (!parameter.in || (in.byte() & 3) == 0) continue;
        args.emplace_back(parameter.name, argument(in, parameter));
    }
    if ((in.byte() & 7) == 0) args.emplace_back(in.text(), nb::Value::string(in.text()));

    const long before = nexa::registry::liveObjects();
    const nb::Result result = s.broker->invokeMethod(path, method, args);
    if (nexa::registry::liveObjects() != before) {
        std::fprintf(stderr, "host objects left alive by %s\n", method.c_str());
        std::abort();
    }
    if (result.brokerCheckFailed) {
        std::fprintf(stderr, "%s\n", result.message.c_str());
        std::abort();
    }
    switch (result.rc) {
    case CMPI_RC_OK:
    case CMPI_RC_ERR_FAILED:
    case CMPI_RC_ERR_INVALID_PARAMETER:
    case CMPI_RC_ERR_NOT_FOUND:
    case CMPI_RC_ERR_NOT_SUPPORTED: break;
    default:
        std::fprintf(stderr, "%s answered status %d: %s\n", method.c_str(), result.rc, result.message.c_str());
        std::abort();
    }
    return 0;
}
