#include "platform/linux/Libvirt.h"

#include <libvirt/libvirt.h>
#include <libvirt/virterror.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <thread>
#include <tuple>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "platform/linux/Parse.h"
#include "platform/log/Log.h"

namespace nexa::linuxhost {

namespace {

constexpr std::size_t uriLimit = 1024;
constexpr std::size_t nameLimit = 1024;
constexpr std::size_t pathLimit = 4096;
constexpr std::size_t targetLimit = 64;
constexpr std::size_t diskLimit = 1024;
constexpr std::size_t messageLimit = 512;

struct ConnectionClose {
    void operator()(virConnectPtr connection) const { virConnectClose(connection); }
};
struct DomainFree {
    void operator()(virDomainPtr domain) const { virDomainFree(domain); }
};
// Texts and arrays libvirt hands over are the caller's to free().
struct LibvirtFree {
    void operator()(void* memory) const { std::free(memory); }
};
using Connection = std::unique_ptr<virConnect, ConnectionClose>;
using DomainHandle = std::unique_ptr<virDomain, DomainFree>;
using LibvirtText = std::unique_ptr<char, LibvirtFree>;

struct XmlDocFree {
    void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
struct XmlParserFree {
    void operator()(xmlParserCtxtPtr parser) const { xmlFreeParserCtxt(parser); }
};
struct XmlTextFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

void quietError(void*, virErrorPtr) {}
void quietXmlError(void*, const char*, ...) {}

// libvirt prints its errors on standard error unless a handler takes them;
// ours takes them and drops them, and each failure is logged where it is
// handled, with libvirt's message. The handler is the process's: libvirt
// offers no other way to silence the connection's opening.
// libvirt stays loaded after this library is unloaded: the handler must not
// point here once we are gone.
struct HandlerReset {
    std::atomic<bool> set{false};
    ~HandlerReset() {
        if (set) virSetErrorFunc(nullptr, nullptr);
    }
} handlerReset;

void quietLibvirt() {
    static std::once_flag once;
    std::call_once(once, [] {
        virSetErrorFunc(nullptr, quietError);
        handlerReset.set = true;
    });
}

// libxml2 reports a test driver's unreadable file on standard error through
// its generic handler, which is per thread: silenced around the opening,
// then put back for whatever else this thread parses.
class QuietXml {
public:
    QuietXml() : context_(xmlGenericErrorContext), handler_(xmlGenericError) {
        xmlSetGenericErrorFunc(nullptr, quietXmlError);
    }
    ~QuietXml() { xmlSetGenericErrorFunc(context_, handler_); }
    QuietXml(const QuietXml&) = delete;
    QuietXml& operator=(const QuietXml&) = delete;

private:
    void* context_;
    xmlGenericErrorFunc handler_;
};

std::string lastError() {
    const char* message = virGetLastErrorMessage();
    std::string text = message ? std::string(message, strnlen(message, messageLimit)) : "unknown error";
    return validUtf8(text);
}

bool plainPart(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos && !hasControl(name);
}

uint64_t requests(long long count) { return count > 0 ? static_cast<uint64_t>(count) : 0; }

uint64_t sum(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

const xmlNode* firstChild(const xmlNode* parent, const char* name) {
    for (const xmlNode* n = parent->children; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && n->ns == nullptr && xmlStrEqual(n->name, BAD_CAST name)) return n;
    }
    return nullptr;
}

// An attribute's value; none when it is missing, longer than `limit` or
// holds control characters.
std::optional<std::string> attribute(const xmlNode* node, const char* name, std::size_t limit) {
    if (node == nullptr) return std::nullopt;
    std::unique_ptr<xmlChar, XmlTextFree> value(xmlGetNoNsProp(node, BAD_CAST name));
    if (!value) return std::nullopt;
    const char* text = reinterpret_cast<const char*>(value.get());
    const std::size_t length = strnlen(text, limit + 1);
    if (length > limit) return std::nullopt;
    std::string result(text, length);
    if (hasControl(result)) return std::nullopt;
    return result;
}

std::mutex hookMutex;
std::function<void()> listedHook;

std::optional<Domain> readDomain(virDomainPtr handle, const std::string& uri, bool keepDescription) {
    Domain d;
    auto leftOut = [&](const std::string& why) {
        nexa::log(LOG_WARNING, "Linux host: virtual machine %s left out: %s", d.name.c_str(), why.c_str());
        return std::nullopt;
    };
    const char* name = virDomainGetName(handle);
    if (name == nullptr) return leftOut(lastError());
    d.name = std::string(name, strnlen(name, nameLimit + 1));
    if (const std::string fault = domainNameFault(d.name); !fault.empty()) return leftOut(fault);
    d.name = validUtf8(d.name);

    char uuid[VIR_UUID_STRING_BUFLEN] = {};
    if (virDomainGetUUIDString(handle, uuid) != 0) return leftOut(lastError());
    d.uuid = std::string(uuid, strnlen(uuid, sizeof uuid - 1));
    if (!domainUuidShape(d.uuid)) return leftOut("its UUID is malformed");

    const int active = virDomainIsActive(handle);
    if (active < 0) return leftOut(lastError());
    d.active = active == 1;
    const int persistent = virDomainIsPersistent(handle);
    if (persistent < 0) return leftOut(lastError());
    d.configFile = domainConfigPath(uri, d.name, persistent == 1);

    const LibvirtText xml(virDomainGetXMLDesc(handle, 0));
    if (!xml) return leftOut(lastError());
    const std::size_t length = strnlen(xml.get(), domainDescriptionLimit + 1);
    if (length > domainDescriptionLimit) return leftOut("its description is too long");
    std::string why;
    auto disks = parseDomainDisks(std::string_view(xml.get(), length), why);
    if (!disks) return leftOut(why);
    d.disks = std::move(*disks);
    if (keepDescription) d.description.assign(xml.get(), length);

    d.counters.resize(d.disks.size());
    if (!d.active) return d;
    for (std::size_t i = 0; i < d.disks.size(); ++i) {
        const DomainDisk& disk = d.disks[i];
        if (disk.kind == DomainDisk::Source::none || disk.target.empty()) continue;
        virDomainBlockStatsStruct stats{};
        if (virDomainBlockStats(handle, disk.target.c_str(), &stats, sizeof stats) == 0) {
            d.counters[i] = DiskCounters{requests(stats.rd_req), requests(stats.wr_req)};
        } else if (virGetLastErrorCode() == VIR_ERR_NO_DOMAIN) {
            return leftOut(lastError());
        } else {
            nexa::log(LOG_DEBUG, "Linux host: no counters for disk %s of virtual machine %s: %s", disk.target.c_str(),
                      d.name.c_str(), lastError().c_str());
        }
    }
    return d;
}

}  // namespace

std::string libvirtUriSetting(bool liveSystem) {
    const char* chosen = std::getenv(libvirtUriVariable);
    if (chosen == nullptr || *chosen == '\0') return liveSystem ? defaultLibvirtUri : capturedLibvirtSetting;
    if (std::string_view(chosen) == "none") return "";
    return chosen;
}

std::string domainNameFault(std::string_view name) {
    if (name.empty() || name.size() > nameLimit) return "its name is empty or too long";
    if (hasControl(name)) return "its name holds control characters";
    return {};
}

bool domainUuidShape(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

std::string libvirtUriFault(std::string_view uri) {
    if (uri.empty() || uri.size() > uriLimit) return "empty or too long";
    if (std::any_of(uri.begin(), uri.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; })) {
        return "it holds blanks or control characters";
    }
    const auto schemeEnd = uri.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) return "no driver";
    const std::string_view scheme = uri.substr(0, schemeEnd);
    if (!std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
                   c == '+' || c == '-' || c == '.';
        })) {
        return "a malformed driver";
    }
    if (const auto plus = scheme.find('+'); plus != std::string_view::npos && scheme.substr(plus + 1) != "unix") {
        return "a transport other than unix";
    }
    const std::string_view rest = uri.substr(schemeEnd + 3);
    if (rest.empty() || rest.front() != '/') return "a host: only local connections are read";
    if (uri.find('?') != std::string_view::npos) return "query parameters";
    return {};
}

std::optional<std::vector<DomainDisk>> parseDomainDisks(std::string_view xml, std::string& why) {
    if (xml.size() > domainDescriptionLimit) {
        why = "description too long";
        return std::nullopt;
    }
    // libvirt writes no document type; one could declare entities that expand without bound.
    if (xml.find("<!DOCTYPE") != std::string_view::npos) {
        why = "a document type declaration";
        return std::nullopt;
    }
    const std::unique_ptr<xmlParserCtxt, XmlParserFree> parser(xmlNewParserCtxt());
    if (!parser) {
        why = "no XML parser";
        return std::nullopt;
    }
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    const std::unique_ptr<xmlDoc, XmlDocFree> doc(
        xmlCtxtReadMemory(parser.get(), xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", options));
    const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (root == nullptr) {
        why = "not well-formed XML";
        return std::nullopt;
    }
    if (root->ns != nullptr || !xmlStrEqual(root->name, BAD_CAST "domain")) {
        why = "no domain description";
        return std::nullopt;
    }
    std::vector<DomainDisk> disks;
    const xmlNode* devices = firstChild(root, "devices");
    if (devices == nullptr) return disks;
    for (const xmlNode* n = devices->children; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE || n->ns != nullptr || !xmlStrEqual(n->name, BAD_CAST "disk")) continue;
        if (disks.size() == diskLimit) {
            why = "more than " + std::to_string(diskLimit) + " disks";
            return std::nullopt;
        }
        DomainDisk disk;
        disk.target = attribute(firstChild(n, "target"), "dev", targetLimit).value_or("");
        const std::string type = attribute(n, "type", 16).value_or("");
        const xmlNode* source = firstChild(n, "source");
        std::optional<std::string> path;
        if (type == "block") path = attribute(source, "dev", pathLimit);
        else if (type == "file") path = attribute(source, "file", pathLimit);
        // Only absolute paths lead anywhere: libvirt resolves nothing else.
        if (path && !path->empty() && path->front() == '/') {
            disk.kind = type == "block" ? DomainDisk::Source::block : DomainDisk::Source::file;
            disk.path = std::move(*path);
        }
        disks.push_back(std::move(disk));
    }
    return disks;
}

std::string domainConfigPath(std::string_view uri, std::string_view name, bool persistent) {
    const std::string fallback = std::string(uri) + "#" + std::string(name);
    const auto schemeEnd = uri.find("://");
    if (schemeEnd == std::string_view::npos) return fallback;
    const std::string driver(uri.substr(0, std::min(schemeEnd, uri.find('+'))));
    std::string_view path = uri.substr(schemeEnd + 3);
    path = path.substr(0, path.find('?'));
    if (path.empty() || path.front() != '/' || !plainPart(driver)) return fallback;
    // The test driver's domains are described in the file the URI names.
    if (driver == "test") return path == "/default" ? fallback : std::string(path);
    if (!plainPart(name)) return fallback;
    const std::string file = driver + "/" + std::string(name) + ".xml";
    if (path == "/system") return (persistent ? "/etc/libvirt/" : "/run/libvirt/") + file;
    if (path == "/session" && persistent) return "~/.config/libvirt/" + file;
    return fallback;
}

namespace {

// The domains of the connection. No connection or no listing is logged, or
// with `failure` given, said there instead.
std::vector<Domain> listDomains(const std::string& uri, bool keepDescriptions, std::string* failure) {
    std::vector<Domain> domains;
    if (const std::string fault = libvirtUriFault(uri); !fault.empty()) {
        if (failure) *failure = "libvirt URI " + uri + " refused: " + fault;
        else nexa::log(LOG_WARNING, "Linux host: no virtual machines: libvirt URI %s refused: %s", uri.c_str(),
                       fault.c_str());
        return domains;
    }
    const auto unanswered = [&] {
        if (failure) *failure = "libvirt at " + uri + ": " + lastError();
        else nexa::log(LOG_WARNING, "Linux host: no virtual machines from %s: %s", uri.c_str(), lastError().c_str());
        return std::vector<Domain>{};
    };
    quietLibvirt();
    Connection connection;
    {
        const QuietXml quiet;
        connection.reset(virConnectOpenReadOnly(uri.c_str()));
    }
    if (!connection) return unanswered();
    virConnSetErrorFunc(connection.get(), nullptr, quietError);
    virDomainPtr* listed = nullptr;
    const int count = virConnectListAllDomains(connection.get(), &listed, 0);
    const std::unique_ptr<virDomainPtr, LibvirtFree> array(listed);
    if (count < 0 || (count > 0 && listed == nullptr)) return unanswered();
    std::vector<DomainHandle> handles;
    handles.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) handles.emplace_back(listed[i]);
    {
        std::function<void()> hook;
        {
            const std::lock_guard lock(hookMutex);
            hook = listedHook;
        }
        if (hook) hook();
    }
    for (const DomainHandle& handle : handles) {
        if (domains.size() == domainLimit) {
            nexa::log(LOG_WARNING, "Linux host: virtual machines past the first %zu left out", domainLimit);
            break;
        }
        if (auto domain = readDomain(handle.get(), uri, keepDescriptions)) domains.push_back(std::move(*domain));
    }
    // libvirt lists in an order of its own, which differs between processes:
    // by name, a broker and a client, and one read and the next, agree.
    std::sort(domains.begin(), domains.end(),
              [](const Domain& a, const Domain& b) { return std::tie(a.name, a.uuid) < std::tie(b.name, b.uuid); });
    return domains;
}

}  // namespace

std::vector<Domain> readDomains(const std::string& uri) { return listDomains(uri, false, nullptr); }

std::vector<Domain> readDomainDescriptions(const std::string& uri) {
    std::string failure;
    auto domains = listDomains(uri, true, &failure);
    if (!failure.empty()) throw std::runtime_error(failure);
    return domains;
}

void addVirtualMachines(nexa::model::HostModel& host, const std::vector<Domain>& domains,
                        const std::function<std::vector<std::string>(const DomainDisk&)>& lunsOf) {
    for (const Domain& domain : domains) {
        nexa::model::VmModel vm;
        vm.displayName = domain.name;
        vm.uuid = domain.uuid;
        vm.configFile = domain.configFile;
        // Ids of its own, so that no list of one VM runs into another's.
        const std::size_t number = host.vms.size() + 1;
        vm.worldListId = number;
        vm.deviceListId = number;
        nexa::model::WorldModel world;  // a world that does guest I/O
        world.id = static_cast<int64_t>(number);
        if (domain.active) vm.worlds.push_back(world);
        // One record per device, in the order of the VM's devices.
        std::vector<nexa::model::DeviceWorldModel> records;
        std::vector<bool> counted;
        for (std::size_t i = 0; i < domain.disks.size(); ++i) {
            const DiskCounters* counters =
                domain.active && i < domain.counters.size() && domain.counters[i] ? &*domain.counters[i] : nullptr;
            for (const std::string& lun : lunsOf(domain.disks[i])) {
                auto at = std::find(vm.devices.begin(), vm.devices.end(), lun);
                const auto index = static_cast<std::size_t>(at - vm.devices.begin());
                if (at == vm.devices.end()) {
                    vm.devices.push_back(lun);
                    records.push_back({lun, world.id, 0, 0});
                    counted.push_back(false);
                }
                if (!counters) continue;
                // A volume over several LUNs: its requests count for each, as no one can tell them apart.
                records[index].readCommands = sum(records[index].readCommands, counters->readRequests);
                records[index].writeCommands = sum(records[index].writeCommands, counters->writeRequests);
                counted[index] = true;
            }
        }
        for (std::size_t i = 0; i < records.size(); ++i)
            if (counted[i]) host.deviceWorlds.push_back(std::move(records[i]));
        host.vms.push_back(std::move(vm));
    }
}

namespace {

// The reads of each connection: a read runs on a thread of its own, which a
// request waits for only so long; a read that never returns is left to run
// alone, and no other starts for that connection until it does.
struct LibvirtReads {
    struct Read {
        bool asking = false;
        uint64_t finished = 0;  // reads ended so far
        std::optional<std::vector<Domain>> domains;
        std::string failure;
        bool stuckTold = false;
        // Joined once it has ended, so that it is gone whole (libraries'
        // per-thread state freed) before the caller goes on; a stuck one is
        // left running and joined by a later read.
        std::thread worker;
    };
    std::mutex mutex;
    std::condition_variable ended;
    std::map<std::string, Read> reads;

    ~LibvirtReads() {
        // Only ended threads are left: a running one holds this state alive.
        for (auto& [uri, read] : reads)
            if (read.worker.joinable()) read.worker.detach();
    }
};

// A thread blocked in libvirt may return long after the broker wanted the
// library gone; once such threads exist, the library stays loaded.
void keepLibraryLoaded() {
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info self{};
        if (::dladdr(reinterpret_cast<void*>(&keepLibraryLoaded), &self) != 0 && self.dli_fname != nullptr)
            ::dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    });
}

}  // namespace

std::vector<Domain> domainsWithin(const std::string& uri, std::chrono::milliseconds wait,
                                  const std::function<std::vector<Domain>(const std::string&)>& read) {
    // Shared with the threads, which may outlive the process's static objects.
    static const auto shared = std::make_shared<LibvirtReads>();
    const std::shared_ptr<LibvirtReads> state = shared;
    std::unique_lock lock(state->mutex);
    LibvirtReads::Read& r = state->reads[uri];
    if (!r.asking) {
        if (r.worker.joinable()) r.worker.join();  // ended: it cleared `asking`
        r.asking = true;
        const uint64_t before = r.finished;
        keepLibraryLoaded();
        r.worker = std::thread([state, uri, read] {
            std::optional<std::vector<Domain>> domains;
            std::string failure;
            try {
                domains = read(uri);
            } catch (const std::exception& e) {
                failure = e.what();
            }
            const std::lock_guard done(state->mutex);
            LibvirtReads::Read& mine = state->reads[uri];
            mine.asking = false;
            ++mine.finished;
            if (domains) mine.domains = std::move(domains);
            mine.failure = failure;
            mine.stuckTold = false;
            state->ended.notify_all();
        });
        if (state->ended.wait_for(lock, wait, [&] { return r.finished != before; })) {
            r.worker.join();  // it needs the lock no more
            if (!r.failure.empty()) throw std::runtime_error(r.failure);
            return r.domains.value_or(std::vector<Domain>{});
        }
    }
    if (!r.stuckTold) {
        r.stuckTold = true;
        nexa::log(LOG_WARNING, "Linux host: libvirt at %s has not answered within %lld ms; %s", uri.c_str(),
                  static_cast<long long>(wait.count()),
                  r.domains ? "the virtual machines are those it last gave" : "no virtual machines until it does");
    }
    return r.domains.value_or(std::vector<Domain>{});
}

void setDomainsListedHook(std::function<void()> hook) {
    const std::lock_guard lock(hookMutex);
    listedHook = std::move(hook);
}

}  // namespace nexa::linuxhost
