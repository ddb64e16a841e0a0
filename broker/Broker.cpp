/*
 * Implements a CMPI broker. It loads provider libraries with dlopen, creates each provider's MI
 * through its factory symbol the first time it is needed, and dispatches client operations to it.
 * Each Broker call forwards to BrokerImpl. An operation method there resolves the class and
 * namespace, builds a RequestState, and passes dispatch a lambda that builds pinned CMPI arguments
 * and calls one slot of the MI function table. A thread-local chain of Scope records tells each
 * thread which broker, arena and request are current, so objects and failures land in the right
 * place. Indications pass through a mutex-guarded queue with a gate that can hold them, and
 * cleanup unloads providers in the order they were created.
 */
#include "broker/Broker.h"

#include "broker/BrokerImpl.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <utility>

namespace nexa::broker {

// Gives the text used both to build factory symbol names and in messages. An enumerator outside
// the four cases gives the empty string.
std::string_view kindName(MIKind kind) {
    switch (kind) {
    case MIKind::Instance: return "Instance";
    case MIKind::Association: return "Association";
    case MIKind::Method: return "Method";
    case MIKind::Indication: return "Indication";
    }
    return "";
}

namespace {

// Lowers each byte through unsigned char, because passing a negative char to std::tolower is
// undefined. Load keys, the enabled set and subscription counts all go through this, so they
// ignore letter case.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// For example, "CIM_Foo" with MIKind::Method gives "cim_foo/Method". Two spellings of one class
// therefore share one loaded MI of each kind.
std::string loadKey(std::string_view className, MIKind kind) {
    return lower(className) + "/" + std::string(kindName(kind));
}

// CMPI filter arguments use null for "no filter", so an empty string becomes null. Otherwise the
// pointer is only valid while s is alive and unchanged.
const char* orNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// A null-terminated property list as CMPI wants it; null for "all".
class PropertyArray {
public:
    // A null list means "all properties": names_ stays empty and get() returns null. A non-null
    // but empty list gives names_ = {nullptr}, a terminated array that names no property. The
    // stored pointers refer to the strings inside *list, so those strings must outlive any use of
    // get().
    explicit PropertyArray(PropertyList list) {
        if (!list) return;
        names_.reserve(list->size() + 1);
        for (const auto& n : *list) names_.push_back(n.c_str());
        names_.push_back(nullptr);
    }
    // The array belongs to this object, so a provider may only use it during the call it was
    // passed to.
    const char** get() { return names_.empty() ? nullptr : names_.data(); }

private:
    std::vector<const char*> names_;
};

// Casts the dlsym result to the per-class factory signature (broker, context, status) and returns
// the new MI untyped.
template <class MI>
void* callFactory(void* symbol, const CMPIBroker* mb, const CMPIContext* ctx, CMPIStatus* rc) {
    return reinterpret_cast<MI* (*)(const CMPIBroker*, const CMPIContext*, CMPIStatus*)>(symbol)(mb, ctx, rc);
}
// Same as callFactory, for the generic factory, which also receives the class name it is asked to
// serve.
template <class MI>
void* callGenericFactory(void* symbol, const CMPIBroker* mb, const CMPIContext* ctx, const char* name,
                         CMPIStatus* rc) {
    return reinterpret_cast<MI* (*)(const CMPIBroker*, const CMPIContext*, const char*, CMPIStatus*)>(symbol)(
        mb, ctx, name, rc);
}

// Each MI kind has its own function table type, so the untyped pointer is cast back by kind. The
// kind must be the one the MI was created as, which acquire records in LoadedMI.
CMPIStatus callCleanupUnguarded(void* mi, MIKind kind, const CMPIContext* ctx, bool terminating) {
    const CMPIBoolean flag = terminating ? 1 : 0;
    switch (kind) {
    case MIKind::Instance: {
        auto* m = static_cast<CMPIInstanceMI*>(mi);
        return m->ft->cleanup(m, ctx, flag);
    }
    case MIKind::Association: {
        auto* m = static_cast<CMPIAssociationMI*>(mi);
        return m->ft->cleanup(m, ctx, flag);
    }
    case MIKind::Method: {
        auto* m = static_cast<CMPIMethodMI*>(mi);
        return m->ft->cleanup(m, ctx, flag);
    }
    case MIKind::Indication: {
        auto* m = static_cast<CMPIIndicationMI*>(mi);
        return m->ft->cleanup(m, ctx, flag);
    }
    }
    return okStatus();
}

CMPIStatus callCleanup(void* mi, MIKind kind, const CMPIContext* ctx, bool terminating) {
    try {
        return callCleanupUnguarded(mi, kind, ctx, terminating);
    } catch (...) {
        // Counted as a failed cleanup: the broker stays up and unloads anyway.
        return CMPIStatus{CMPI_RC_ERR_FAILED, nullptr};
    }
}

// For example, rc 1 with message "boom" gives "status 1 (boom)". A null or empty message gives
// just "status 1".
std::string statusText(const CMPIStatus& st) {
    const char* msg = charsOf(st.msg);
    return "status " + std::to_string(st.rc) + (msg && *msg ? std::string(" (") + msg + ")" : "");
}

}  // namespace

// ---- scopes --------------------------------------------------------------------------

Scope*& currentScope() {
    // Head of this thread's stack of Scope records, linked through outer. Null when the thread is
    // in no scope of any broker.
    thread_local Scope* top = nullptr;
    return top;
}

// Pushes a scope whose arena is this RequestScope's own arena_, linked to whatever scope was
// current. The destructor restores outer instead of searching the chain, so RequestScopes must end
// in reverse order of creation on each thread.
RequestScope::RequestScope(BrokerImpl& broker, RequestState* request)
    : scope_{&broker, &arena_, request, currentScope()} {
    currentScope() = &scope_;
}

RequestScope::~RequestScope() { currentScope() = scope_.outer; }

// ---- BrokerImpl ---------------------------------------------------------------------

struct BrokerLifetime {
    // Serialises a thread-end hook calling threadEnded against the destructor clearing broker.
    std::mutex mutex;
    BrokerImpl* broker = nullptr;  // null once the broker is going
};

namespace {

// Runs when a thread ends, as sfcb frees a thread's objects then: releases
// what the thread made while attached to each broker that still exists.
struct ThreadEndHook {
    // Weak references, so a hook never keeps a destroyed broker's lifetime record alive. It only
    // skips the entries that have expired.
    std::vector<std::weak_ptr<BrokerLifetime>> brokers;

    // Runs when the thread_local hook is destroyed at thread exit. Taking the lifetime mutex
    // before reading broker means a broker whose destructor has already cleared the pointer is not
    // called.
    ~ThreadEndHook() {
        for (const auto& weak : brokers) {
            const std::shared_ptr<BrokerLifetime> lifetime = weak.lock();
            if (!lifetime) continue;
            std::lock_guard lock(lifetime->mutex);
            if (lifetime->broker) lifetime->broker->threadEnded(std::this_thread::get_id());
        }
    }

    void add(const std::shared_ptr<BrokerLifetime>& lifetime) {
        // Drops expired entries and registers each broker only once per thread, however many times
        // the thread attaches.
        std::erase_if(brokers, [](const std::weak_ptr<BrokerLifetime>& w) { return w.expired(); });
        for (const auto& weak : brokers)
            if (weak.lock() == lifetime) return;
        brokers.push_back(lifetime);
    }
};

// Function-local thread_local, so a thread gets a hook only once it first attaches and pays
// nothing otherwise.
ThreadEndHook& threadEndHook() {
    thread_local ThreadEndHook hook;
    return hook;
}

}  // namespace

// The function tables and the memory table are chosen by sparseTables. bft_.brokerName points into
// options_.brokerName, so that string must not change afterwards. cmpi_ carries this as its
// handle, which is how provider callbacks reach the BrokerImpl. lifetime_->broker is set last,
// once the object is complete.
BrokerImpl::BrokerImpl(const Schema& schema, BrokerOptions options)
    : schema_(schema), options_(std::move(options)), tables_(&objectTables(options_.sparseTables)),
      mft_(memoryTable(options_.sparseTables)), lifetime_(std::make_shared<BrokerLifetime>()) {
    fillBrokerTables(options_.sparseTables, bft_, eft_, xft_);
    bft_.brokerName = options_.brokerName.c_str();
    cmpi_ = CMPIBroker{this, &bft_, &eft_, &xft_, mft_};
    lifetime_->broker = this;
}

BrokerImpl::~BrokerImpl() {
    {
        // Threads that end from now on leave their objects to this destructor.
        std::lock_guard lock(lifetime_->mutex);
        // From here the hooks of ending threads see null and skip this broker; the attached
        // records are freed below instead.
        lifetime_->broker = nullptr;
    }
    // A provider held in a delivery could not finish for its cleanup.
    holdDeliveries(false);
    // A terminating cleanup ignores unload vetoes, so every loaded MI gets its cleanup call and is
    // forgotten.
    cleanup(true);
    {
        // Frees the arenas of attached threads and the prepared contexts before the shared arena
        // and before the libraries whose code those objects may point into.
        std::lock_guard lock(attachMutex_);
        attached_.clear();
        preparedContexts_.clear();
    }
    sharedArena_.releaseFrom(0);
    // The LoadedMI records, and the factory contexts they own, go before the libraries are closed.
    loaded_.clear();
    // Closes libraries newest first, the reverse of loadLibrary's order.
    for (auto it = libraries_.rbegin(); it != libraries_.rend(); ++it) dlclose(*it);
}

// The innermost scope that belongs to this broker wins, so scopes of other brokers nested on the
// same thread are skipped. Outside any such scope, objects go to the shared arena.
Arena* BrokerImpl::currentArena() {
    for (Scope* s = currentScope(); s; s = s->outer)
        if (s->broker == this) return s->arena;
    return &sharedArena_;
}

// Returns the request of the innermost scope of this broker. If that scope is an attach scope its
// request is null, so null comes back even when a request scope lies further out.
RequestState* BrokerImpl::currentRequest() {
    for (Scope* s = currentScope(); s; s = s->outer)
        if (s->broker == this) return s->request;
    return nullptr;
}

// Inside a request the failure is charged to that request. Otherwise it is queued under
// indicationMutex_ until takeBackgroundFailures drains it.
void BrokerImpl::reportFailure(std::string message) {
    if (RequestState* request = currentRequest()) {
        request->fail(std::move(message));
        return;
    }
    std::lock_guard lock(indicationMutex_);
    backgroundFailures_.push_back(std::move(message));
}

// RTLD_NOW resolves every symbol at load time, so unresolved references fail here rather than
// during a later call. RTLD_GLOBAL lets later libraries bind to this one's symbols. The handle
// order is the order acquire searches in.
void BrokerImpl::loadLibrary(const std::string& path) {
    std::lock_guard lock(loadMutex_);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        const char* err = dlerror();
        throw std::runtime_error("cannot load provider library " + path + ": " + (err ? err : "unknown error"));
    }
    libraries_.push_back(handle);
}

// Null when the schema has no such class; every operation turns that into classError.
const ClassDecl* BrokerImpl::resolveClass(const std::string& className) const {
    return schema_.findClass(className);
}

// An empty name gives "no class given"; any other gives "unknown class <name>".
Result BrokerImpl::classError(const std::string& className) const {
    Result r;
    r.rc = CMPI_RC_ERR_INVALID_CLASS;
    r.message = className.empty() ? "no class given" : "unknown class " + className;
    return r;
}

// A namespace a client can name: text without control characters, which a
// provider receives whole as a C string, and one this broker has. Namespace
// names compare without regard to letter case, as in CIM.
bool BrokerImpl::validNamespace(const std::string& nameSpace) const {
    if (nameSpace.empty()) return false;
    for (const char c : nameSpace)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    // An empty namespaces option means every name that passes the character test is accepted.
    const auto& served = options_.namespaces;
    return served.empty() || std::any_of(served.begin(), served.end(),
                                         [&](const std::string& name) { return equalsNoCase(name, nameSpace); });
}

// Control characters are shown as '?', so the message stays one printable line. For example
// "root\ncimv2" gives invalid namespace "root?cimv2".
Result BrokerImpl::namespaceError(const std::string& nameSpace) {
    Result r;
    r.rc = CMPI_RC_ERR_INVALID_NAMESPACE;
    r.message = "invalid namespace \"";
    for (const char c : nameSpace) r.message += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    r.message += "\"";
    return r;
}

// Fills only an empty namespace. If the default is also empty, validNamespace then rejects the
// request.
ObjectPath BrokerImpl::withNamespace(ObjectPath path) const {
    if (path.nameSpace.empty()) path.nameSpace = options_.defaultNamespace;
    return path;
}

namespace {

// Every context a provider gets carries these three entries: the namespace, invocation flags 0 and
// principal "root".
void fillContext(ContextObj& ctx, const std::string& nameSpace) {
    Slot ns;
    ns.value = Value::string(nameSpace);
    ns.type = CMPI_string;
    ctx.entries.push_back({CMPIInitNameSpace, ns});
    Slot flags;
    flags.value = Value::unsignedInt(CimType::Uint32, 0);
    flags.type = CMPI_uint32;
    ctx.entries.push_back({CMPIInvocationFlags, flags});
    Slot principal;
    principal.value = Value::string("root");
    principal.type = CMPI_string;
    ctx.entries.push_back({CMPIPrincipal, principal});
}

}  // namespace

// Made with make, so it lives in the current arena and goes away with the scope that owns it.
ContextObj* BrokerImpl::newContext(const std::string& nameSpace) {
    ContextObj* ctx = make<ContextObj>();
    fillContext(*ctx, nameSpace);
    return ctx;
}

// Returns the cached MI or creates it, all under loadMutex_, so concurrent first requests create
// the MI only once. A null result with an empty error means no library has a factory. A null
// result with a message means a factory exists but failed.
void* BrokerImpl::acquire(const ClassDecl& cls, MIKind kind, std::string& error) {
    std::lock_guard lock(loadMutex_);
    const std::string key = loadKey(cls.name, kind);
    if (auto it = loaded_.find(key); it != loaded_.end()) return it->second.mi;

    const std::string kindText(kindName(kind));
    // For example, class CIM_Foo and kind Method look for "CIM_Foo_Create_MethodMI" and then
    // "_Generic_Create_MethodMI". A per-class factory in any library is preferred over a generic
    // one in any library.
    const std::string symbol = cls.name + "_Create_" + kindText + "MI";
    const std::string generic = "_Generic_Create_" + kindText + "MI";
    void* factory = nullptr;
    bool isGeneric = false;
    for (void* lib : libraries_)
        if ((factory = dlsym(lib, symbol.c_str()))) break;
    if (!factory) {
        for (void* lib : libraries_)
            if ((factory = dlsym(lib, generic.c_str()))) break;
        isGeneric = factory != nullptr;
    }
    if (!factory) return nullptr;

    // Owned rather than made in an arena. It is stored with the MI in loaded_ and lives until the
    // MI is forgotten, not until the current request ends.
    auto ctx = std::unique_ptr<ContextObj>(makeOwned<ContextObj>());
    fillContext(*ctx, options_.defaultNamespace);
    ctx->h.pinned = true;
    CMPIStatus rc{CMPI_RC_OK, nullptr};
    void* mi = nullptr;
    const char* name = cls.name.c_str();
    // A factory is C: an exception out of it is the provider's fault and
    // must not take the broker down.
    try {
    switch (kind) {
    case MIKind::Instance:
        mi = isGeneric ? callGenericFactory<CMPIInstanceMI>(factory, &cmpi_, &ctx->cmpi, name, &rc)
                       : callFactory<CMPIInstanceMI>(factory, &cmpi_, &ctx->cmpi, &rc);
        break;
    case MIKind::Association:
        mi = isGeneric ? callGenericFactory<CMPIAssociationMI>(factory, &cmpi_, &ctx->cmpi, name, &rc)
                       : callFactory<CMPIAssociationMI>(factory, &cmpi_, &ctx->cmpi, &rc);
        break;
    case MIKind::Method:
        mi = isGeneric ? callGenericFactory<CMPIMethodMI>(factory, &cmpi_, &ctx->cmpi, name, &rc)
                       : callFactory<CMPIMethodMI>(factory, &cmpi_, &ctx->cmpi, &rc);
        break;
    case MIKind::Indication:
        mi = isGeneric ? callGenericFactory<CMPIIndicationMI>(factory, &cmpi_, &ctx->cmpi, name, &rc)
                       : callFactory<CMPIIndicationMI>(factory, &cmpi_, &ctx->cmpi, &rc);
        break;
    }
    } catch (...) {
        error = "broker check: a C++ exception left the factory of " + cls.name;
        return nullptr;
    }
    const std::string factoryName = isGeneric ? generic : symbol;
    // Both a null MI and a non-OK status count as failure. In the second case the returned MI is
    // neither stored nor given a cleanup call.
    if (!mi) {
        error = "loading the " + kindText + " provider of " + cls.name + " failed: " + factoryName +
                " returned NULL with " + statusText(rc);
        return nullptr;
    }
    if (rc.rc != CMPI_RC_OK) {
        error = "loading the " + kindText + " provider of " + cls.name + " failed: " + factoryName +
                " answered " + statusText(rc);
        return nullptr;
    }
    // loadOrder_ keeps creation order, which cleanup follows.
    loaded_[key] = LoadedMI{cls.name, kind, mi, std::move(ctx)};
    loadOrder_.push_back(key);
    return mi;
}

// Uses the schema's spelling of the class when known; loadKey lowers it either way.
bool BrokerImpl::isLoaded(const std::string& className, MIKind kind) const {
    std::lock_guard lock(loadMutex_);
    const ClassDecl* cls = schema_.findClass(className);
    return loaded_.count(loadKey(cls ? cls->name : className, kind)) != 0;
}

// Runs invoke once for each target that has a provider, collecting answers in state.result. A
// provider that fails to load, or a provider status other than OK, stops the loop. Reach decides
// what a target without a provider means: One stops, while Subclasses and Any move on. Failures
// recorded in state during the calls replace the result at the end.
Result BrokerImpl::dispatch(RequestState& state, MIKind kind, const std::vector<const ClassDecl*>& targets,
                            Reach reach, const std::string& nameSpace, bool needsDone, const Invoke& invoke) {
    // While this scope is on the thread, objects made by the lambda and by the provider go into
    // this request's arena and failures reach this state.
    RequestScope scope(*this, &state);
    state.collect = options_.collectChecks;
    Result& result = state.result;
    const bool checkClass = state.requestedClass != nullptr;
    bool served = false;
    for (const ClassDecl* cls : targets) {
        std::string error;
        void* mi = acquire(*cls, kind, error);
        if (!mi && !error.empty()) {
            result.rc = CMPI_RC_ERR_FAILED;
            result.message = error;
            // A prefix test: rfind at position 0 only matches at the start of the string.
            result.brokerCheckFailed = error.rfind("broker check:", 0) == 0;
            break;
        }
        if (!mi) {
            // With Reach::One the single target has no provider, so the loop ends and the check
            // after it reports NOT_SUPPORTED.
            if (reach != Reach::One) continue;
            break;
        }
        served = true;
        // Each provider answers for its own class.
        if (checkClass) state.requestedClass = cls;
        // Context and result are pinned for the length of the provider call.
        ContextObj* ctx = newContext(nameSpace);
        ctx->h.pinned = true;
        ResultObj* rslt = make<ResultObj>(&state);
        rslt->h.pinned = true;
        CMPIStatus st;
        try {
            st = invoke(mi, *cls, &ctx->cmpi, &rslt->cmpi);
        } catch (const std::exception& e) {
            st = CMPIStatus{CMPI_RC_ERR_FAILED, nullptr};
            state.fail(std::string("broker check: a C++ exception left the provider: ") + e.what());
        } catch (...) {
            st = CMPIStatus{CMPI_RC_ERR_FAILED, nullptr};
            state.fail("broker check: a C++ exception left the provider");
        }
        // A provider error stops the remaining targets. Answers that earlier targets already
        // delivered stay in the result.
        if (st.rc != CMPI_RC_OK) {
            result.rc = st.rc;
            const char* msg = charsOf(st.msg);
            result.message = msg ? msg : "";
            break;
        }
        // A provider that returned OK must still have called returnDone when the operation needs
        // it.
        if (needsDone && rslt->done == 0)
            state.fail("broker check: " + state.operation + " ended without returnDone");
    }
    // For example, enumerateInstances on a class where neither it nor any subclass has a provider
    // gives NOT_SUPPORTED naming the requested class, because withSubclasses puts it first. With
    // Reach::Any the same case answers OK and empty.
    if (!served && result.ok() && reach != Reach::Any && !targets.empty()) {
        result.rc = CMPI_RC_ERR_NOT_SUPPORTED;
        result.message = "no " + std::string(kindName(kind)) + " provider for class " + targets.front()->name;
    }
    // Broker-check failures override whatever status the providers gave.
    if (!state.failure.empty()) {
        result.rc = CMPI_RC_ERR_FAILED;
        result.message = state.failure;
        result.brokerCheckFailed = true;
    }
    result.peakObjects = scope.arena().peak();
    return std::move(result);
}

// The class itself first, then its descendants in the order the schema returns them.
std::vector<const ClassDecl*> BrokerImpl::withSubclasses(const ClassDecl& cls) const {
    std::vector<const ClassDecl*> family{&cls};
    const std::vector<const ClassDecl*>& below = schema_.descendants(cls);
    family.insert(family.end(), below.begin(), below.end());
    return family;
}

namespace {

// The request path as the provider of a subclass receives it: naming that
// provider's own class.
ObjectPath classPathOf(const ObjectPath& ref, const ClassDecl& target) {
    // For example, a request on CIM_A that reaches the provider of subclass CIM_B hands it a path
    // naming CIM_B, with the request's keys and namespace unchanged.
    ObjectPath path = ref;
    path.className = target.name;
    return path;
}

// Keys declared as references arrive from clients as quoted path text.
ObjectPath clientPath(const Schema& schema, const ObjectPath& path) {
    // Only non-null, non-array string values of keys declared as references are parsed. Other
    // keys, and paths of unknown classes, pass through unchanged.
    const ClassDecl* cls = schema.findClass(path.className);
    if (!cls) return path;
    ObjectPath out = path;
    for (auto& [name, value] : out.keys) {
        const PropertyDecl* decl = schema.findProperty(*cls, name);
        if (!decl || decl->type != CimType::Reference || value.isNull || value.isArray ||
            value.type != CimType::String)
            continue;
        try {
            value = Value::reference(ObjectPath::parse(value.asString()));
        } catch (const std::invalid_argument&) {
            // Left as a string; the provider sees what the client sent.
        }
    }
    return out;
}

}  // namespace

// Each operation builds a RequestState, then dispatches a lambda that makes
// the pinned arguments inside the request's arena and calls the MI slot.
#define NEXA_PINNED(var, expr) \
    auto* var = (expr);        \
    var->h.pinned = true

// The namespace default is applied first. An unknown class is reported ahead of a bad namespace.
Result BrokerImpl::enumerateInstanceNames(const ObjectPath& ref0) {
    const ObjectPath ref = withNamespace(ref0);
    const ClassDecl* cls = resolveClass(ref.className);
    if (!cls) return classError(ref.className);
    if (!validNamespace(ref.nameSpace)) return namespaceError(ref.nameSpace);
    RequestState state;
    state.operation = "enumerateInstanceNames " + cls->name;
    state.accepts = RequestState::Paths;
    state.requestedClass = cls;
    return dispatch(state, MIKind::Instance, withSubclasses(*cls), Reach::Subclasses, ref.nameSpace, true,
                    [&](void* mi, const ClassDecl& target, const CMPIContext* ctx, const CMPIResult* rslt) {
                        // Each target's provider gets a path naming its own class.
                        NEXA_PINNED(op, make<ObjectPathObj>(clientPath(schema_, classPathOf(ref, target))));
                        auto* m = static_cast<CMPIInstanceMI*>(mi);
                        return m->ft->enumerateInstanceNames(m, ctx, rslt, &op->cmpi);
                    });
}

Result BrokerImpl::enumerateInstances(const ObjectPath& ref0, PropertyList properties) {
    const ObjectPath ref = withNamespace(ref0);
    const ClassDecl* cls = resolveClass(ref.className);
    if (!cls) return classError(ref.className);
    if (!validNamespace(ref.nameSpace)) return namespaceError(ref.nameSpace);
    RequestState state;
    state.operation = "enumerateInstances " + cls->name;
    state.accepts = RequestState::Instances;
    state.requestedClass = cls;
    return dispatch(state, MIKind::Instance, withSubclasses(*cls), Reach::Subclasses, ref.nameSpace, true,
                    [&](void* mi, const ClassDecl& target, const CMPIContext* ctx, const CMPIResult* rslt) {
                        NEXA_PINNED(op, make<ObjectPathObj>(clientPath(schema_, classPathOf(ref, target))));
                        PropertyArray props(properties);
                        auto* m = static_cast<CMPIInstanceMI*>(mi);
                        return m->ft->enumerateInstances(m, ctx, rslt, &op->cmpi, props.get());
                    });
}

// Asks only the class's own provider (Reach::One), not the providers of its subclasses.
Result BrokerImpl::getInstance(const ObjectPath& ref0, PropertyList properties) {
    const ObjectPath ref = withNamespace(ref0);
    const ClassDecl* cls = resolveClass(ref.className);
    if (!cls) return classError(ref.className);
    if (!validNamespace(ref.nameSpace)) return namespaceError(ref.nameSpace);
    RequestState state;
    state.operation = "getInstance " + cls->name;
    state.accepts = RequestState::Instances;
    state.requestedClass = cls;
    Result result = dispatch(state, MIKind::Instance, {cls}, Reach::One, ref.nameSpace, true,
                    [&](void* mi, const ClassDecl&, const CMPIContext* ctx, const CMPIResult* rslt) {
                        NEXA_PINNED(op, make<ObjectPathObj>(clientPath(schema_, ref)));
                        PropertyArray props(properties);
                        auto* m = static_cast<CMPIInstanceMI*>(mi);
                        return m->ft->getInstance(m, ctx, rslt, &op->cmpi, props.get());
                    });
    // Brokers differ here; the stricter one fails an answer without the
    // instance instead of turning it into "not found".
    if (result.ok() && result.instances.empty()) {
        result.rc = CMPI_RC_ERR_FAILED;
        result.message = "Too few objects delivered.";
    }
    return result;
}

// The instance takes op->path, the path after clientPath, so its reference keys are parsed paths
// rather than quoted text.
Result BrokerImpl::createInstance(const Instance& instance) {
    const ObjectPath ref = withNamespace(instance.path);
    const ClassDecl* cls = resolveClass(ref.className);
    if (!cls) return classError(ref.className);
    if (!validNamespace(ref.nameSpace)) return namespaceError(ref.nameSpace);
    RequestState state;
    state.operation = "createInstance " + cls->name;
    state.accepts = RequestState::Paths;
    state.requestedClass = cls;
    return dispatch(state, MIKind::Instance, {cls}, Reach::One, ref.nameSpace, true,
                    [&](void* mi, const ClassDecl&, const CMPIContext* ctx, const CMPIResult* rslt) {
                        NEXA_PINNED(op, make<ObjectPathObj>(clientPath(schema_, ref)));
                        NEXA_PINNED(inst, makeInstance(this, Instance{op->path, instance.properties}));
                        auto* m = static_cast<CMPIInstanceMI*>(mi);
                        return m->ft->createInstance(m, ctx, rslt, &op->cmpi, &inst->cmpi);
                    });
}

// Sets neither accepts nor requestedClass, so both keep RequestState's defaults.
Result BrokerImpl::modifyInstance(const Instance& instance, PropertyList properties) {
    const ObjectPath ref = withNamespace(instance.path);
    const ClassDecl* cls = resolveClass(ref.className);
    if (!cls) return classError(ref.className);
    if (!validNamespace(ref.nameSpace)) return namespaceError(ref.nameSpace);
    RequestState state;
    state.operation = "modifyInstance " + cls->name;
    return dispatch(state, MIKind::Instance, {cls}, Reach::One, ref.nameSpace, true,
                    [&](void* mi, const ClassDecl&, const CMPIContext* ctx, const CMPIResult* rslt) {
                        NEXA_PINNED(op, make<ObjectPathObj>(clientPath(schema_, ref)));
                        NEXA_PINNED(inst, makeInstance(this, Instance{op->path, instance.properties}));
                        PropertyArray props(properties);
                        auto* m = static_cast<CMPIInstanceMI*>(mi);
                        return m->ft->modifyInstance(m, ctx, rslt, &op->cmpi, &inst->cmpi, props.get());
                    });
}

Result BrokerImpl::deleteInstance(const ObjectPath& ref0) {
    const ObjectPath ref = withNamespace(ref0);
    const ClassDecl* cls = resolveClass(ref.className);
    if (!cls) return classError(ref.className);
    if (!validNamespace(ref.nameSpace)) return namespaceError(ref.nameSpace);
    RequestState state;
    state.operation = "deleteInstance " + cls->name;
    return dispatch(state, MIKind::Instance, {cls}, Reach::One, ref.nameSpace, true,
                    [&](void* mi, const ClassDecl&, const CMPIContext* ctx, const CMPIResult* rslt) {
                        NEXA_PINNED(op, make<ObjectPathObj>(clientPath(schema_, ref)));
                        auto* m = static_cast<CMPIInstanceMI*>(mi);
                        return m->ft->deleteInstance(m, ctx, rslt, &op->cmpi);
                    });
}

// Only the class's own provider is asked. Query and language go to it unchanged as C strings.
Result BrokerImpl::execQuery(const ObjectPath& ref0, const std::string& query, const std::string& language) {
    const ObjectPath ref = withNamespace(ref0);
    const ClassDecl* cls = resolveClass(ref.className);
    if (!cls) return classError(ref.className);
    if (!validNamespace(ref.nameSpace)) return namespaceError(ref.nameSpace);
    RequestState state;
    state.operation = "execQuery " + cls->name;
    state.accepts = RequestState::Instances;
    return dispatch(state, MIKind::Instance, {cls}, Reach::One, ref.nameSpace, true,
                    [&](void* mi, const ClassDecl&, const CMPIContext* ctx, const CMPIResult* rslt) {
                        NEXA_PINNED(op, make<ObjectPathObj>(clientPath(schema_, ref)));
                        auto* m = static_cast<CMPIInstanceMI*>(mi);
                        return m->ft->execQuery(m, ctx, rslt, &op->cmpi, query.c_str(), language.c_str());
                    });
}

Result BrokerImpl::association(AssocOp op, const ObjectPath& ref0, const Broker::AssociationFilter& filter,
                               PropertyList properties) {
    const ObjectPath ref = withNamespace(ref0);
    const ClassDecl* source = resolveClass(ref.className);
    if (!source) return classError(ref.className);
    if (!validNamespace(ref.nameSpace)) return namespaceError(ref.nameSpace);
    const bool namesOnly = op == AssocOp::AssociatorNames || op == AssocOp::ReferenceNames;
    const bool refs = op == AssocOp::References || op == AssocOp::ReferenceNames;
    // References take the association class from resultClass, while associators take it from
    // assocClass.
    const std::string& assocName = refs ? filter.resultClass : filter.assocClass;

    std::vector<const ClassDecl*> targets;
    // For example, associators with assocClass "CIM_Rel" ask the providers of CIM_Rel and its
    // subclasses. An empty assocClass asks every non-abstract association class.
    const bool fanOut = assocName.empty();
    if (!fanOut) {
        const ClassDecl* cls = resolveClass(assocName);
        if (!cls) return classError(assocName);
        if (!cls->isAssociation) {
            Result r;
            r.rc = CMPI_RC_ERR_INVALID_PARAMETER;
            r.message = cls->name + " is not an association class";
            return r;
        }
        // A superclass reaches the providers of its subclasses, as it does
        // in the broker that passes the client's class on.
        targets = withSubclasses(*cls);
    } else {
        // As the broker that asks most: every association provider of the
        // namespace, whatever the source's class; each must answer a source
        // that is none of its ends with nothing.
        for (const ClassDecl* cls : schema_.classes())
            if (cls->isAssociation && !cls->isAbstract) targets.push_back(cls);
    }

    // Indexed by the AssocOp value, so this order must match the enumerator order.
    static constexpr const char* kNames[] = {"associators", "associatorNames", "references", "referenceNames"};
    RequestState state;
    state.operation = std::string(kNames[static_cast<int>(op)]) + " of " + source->name;
    state.accepts = namesOnly ? RequestState::Paths : RequestState::Instances;
    // Reach::Any: if no target has a provider, the answer is OK and empty, not NOT_SUPPORTED.
    return dispatch(state, MIKind::Association, targets, Reach::Any, ref.nameSpace, true,
                    [&](void* mi, const ClassDecl&, const CMPIContext* ctx, const CMPIResult* rslt) {
                        NEXA_PINNED(path, make<ObjectPathObj>(clientPath(schema_, ref)));
                        PropertyArray props(properties);
                        auto* m = static_cast<CMPIAssociationMI*>(mi);
                        switch (op) {
                        case AssocOp::Associators:
                            // Associator calls take all four filter strings. Reference calls take
                            // only resultClass and role.
                            return m->ft->associators(m, ctx, rslt, &path->cmpi, orNull(filter.assocClass),
                                                      orNull(filter.resultClass), orNull(filter.role),
                                                      orNull(filter.resultRole), props.get());
                        case AssocOp::AssociatorNames:
                            return m->ft->associatorNames(m, ctx, rslt, &path->cmpi, orNull(filter.assocClass),
                                                          orNull(filter.resultClass), orNull(filter.role),
                                                          orNull(filter.resultRole));
                        case AssocOp::References:
                            return m->ft->references(m, ctx, rslt, &path->cmpi, orNull(filter.resultClass),
                                                     orNull(filter.role), props.get());
                        case AssocOp::ReferenceNames:
                            // ReferenceNames leaves the switch, so every path through the lambda
                            // reaches a return.
                            break;
                        }
                        return m->ft->referenceNames(m, ctx, rslt, &path->cmpi, orNull(filter.resultClass),
                                                     orNull(filter.role));
                    });
}

// state.method is null for a method the schema does not declare. Out arguments are then copied
// without being checked.
Result BrokerImpl::invokeMethod(const ObjectPath& ref0, const std::string& method, const NamedValues& in) {
    const ObjectPath ref = withNamespace(ref0);
    const ClassDecl* cls = resolveClass(ref.className);
    if (!cls) return classError(ref.className);
    if (!validNamespace(ref.nameSpace)) return namespaceError(ref.nameSpace);
    RequestState state;
    state.operation = "invokeMethod " + cls->name + "." + method;
    state.accepts = RequestState::Data;
    state.method = schema_.findMethod(*cls, method);
    state.oneReturnValue = true;
    return dispatch(state, MIKind::Method, {cls}, Reach::One, ref.nameSpace, true,
                    [&](void* mi, const ClassDecl&, const CMPIContext* ctx, const CMPIResult* rslt) {
                        NEXA_PINNED(op, make<ObjectPathObj>(clientPath(schema_, ref)));
                        NEXA_PINNED(inArgs, make<ArgsObj>());
                        // Input values are converted with slotOf. Their order is the order of the
                        // NamedValues.
                        for (const auto& [name, value] : in) inArgs->args.push_back({name, slotOf(value)});
                        NEXA_PINNED(outArgs, make<ArgsObj>());
                        auto* m = static_cast<CMPIMethodMI*>(mi);
                        CMPIStatus st =
                            m->ft->invokeMethod(m, ctx, rslt, &op->cmpi, method.c_str(), &inArgs->cmpi, &outArgs->cmpi);
                        // Out arguments are checked and copied after the call, whatever status the
                        // provider returned.
                        for (const auto& arg : outArgs->args) {
                            if (state.method) {
                                const auto& params = state.method->parameters;
                                auto it = std::find_if(params.begin(), params.end(), [&](const ParameterDecl& p) {
                                    return equalsNoCase(p.name, arg.name);
                                });
                                // Names match without regard to case. A name the method does not
                                // declare as an out parameter is a broker-check failure.
                                if (it == params.end() || !it->out)
                                    state.fail("broker check: " + cls->name + "." + method + " has no out parameter " +
                                               arg.name);
                                else if (arg.slot.type != CMPI_null &&
                                         arg.slot.type != cmpiTypeOf(it->type, it->isArray))
                                    state.fail("broker check: out parameter " + arg.name + " of " + cls->name + "." +
                                               method + " is " + cmpiTypeName(arg.slot.type) + ", declared " +
                                               cmpiTypeName(cmpiTypeOf(it->type, it->isArray)));
                            }
                            state.result.outArgs.emplace_back(arg.name, arg.slot.value);
                        }
                        // On OK, the provider must have returned a value through the result.
                        if (st.rc == CMPI_RC_OK && state.result.data.empty())
                            state.fail("broker check: " + state.operation + " answered OK without a return value");
                        return st;
                    });
}

Result BrokerImpl::indication(IndicationOp op, const std::string& className, const std::string& query,
                              const std::string& owner, bool flag) {
    const ClassDecl* cls = resolveClass(className);
    if (!cls) return classError(className);
    // Indication operations always run in the default namespace; no namespace is taken from the
    // caller.
    const std::string& ns = options_.defaultNamespace;
    if (!validNamespace(ns)) return namespaceError(ns);
    // Indexed by the IndicationOp value, so this order must match the enumerator order.
    static constexpr const char* kNames[] = {"authorizeFilter", "mustPoll", "activateFilter",
                                             "deActivateFilter", "enableIndications", "disableIndications"};
    if (op == IndicationOp::Enable || op == IndicationOp::Disable) {
        // In effect before the provider hears of it: it may deliver at once.
        std::lock_guard lock(indicationMutex_);
        if (op == IndicationOp::Enable)
            enabled_.insert(lower(cls->name));
        else
            enabled_.erase(lower(cls->name));
    }
    RequestState state;
    state.operation = std::string(kNames[static_cast<int>(op)]) + " " + cls->name;
    // needsDone is false because indication functions take no result to call returnDone on.
    return dispatch(state, MIKind::Indication, {cls}, Reach::One, ns, false,
                    [&](void* mi, const ClassDecl&, const CMPIContext* ctx, const CMPIResult*) {
                        // The filter is always WQL with the caller's query text.
                        NEXA_PINNED(filter, make<SelectExpObj>(query, "WQL"));
                        ObjectPath classPath;
                        classPath.nameSpace = ns;
                        classPath.className = cls->name;
                        NEXA_PINNED(path, make<ObjectPathObj>(classPath));
                        const CMPIBoolean b = flag ? 1 : 0;
                        auto* m = static_cast<CMPIIndicationMI*>(mi);
                        switch (op) {
                        case IndicationOp::Authorize:
                            return m->ft->authorizeFilter(m, ctx, &filter->cmpi, cls->name.c_str(), &path->cmpi,
                                                          owner.c_str());
                        case IndicationOp::MustPoll:
                            return m->ft->mustPoll(m, ctx, &filter->cmpi, cls->name.c_str(), &path->cmpi);
                        case IndicationOp::Activate:
                            return m->ft->activateFilter(m, ctx, &filter->cmpi, cls->name.c_str(), &path->cmpi, b);
                        case IndicationOp::Deactivate:
                            return m->ft->deActivateFilter(m, ctx, &filter->cmpi, cls->name.c_str(), &path->cmpi, b);
                        case IndicationOp::Enable:
                            return m->ft->enableIndications(m, ctx);
                        case IndicationOp::Disable:
                            break;
                        }
                        return m->ft->disableIndications(m, ctx);
                    });
}

#undef NEXA_PINNED

namespace {

// The status of an operation whose status the broker ignores: only a failed
// broker check still counts.
Result checksOnly(Result r) {
    // For example, NOT_SUPPORTED from a provider becomes an OK Result{}, while a failure whose
    // message starts with "broker check:" is kept.
    if (r.ok() || r.message.rfind("broker check:", 0) == 0) return r;
    return Result{};
}

}  // namespace

// Subscription counts are per class, lower-cased, and guarded by subscriptionMutex_ across all
// provider calls, so each count's first and last flags stay consistent. Under
// SubscriptionStyle::Sfcb the class must derive from CIM_ProcessIndication, authorization must
// pass, and mustPoll's status is ignored apart from checks. For example, the first subscription
// finds count 0, activates with firstActivation true, raises the count to 1 and enables
// indications; a second subscription skips the enable.
Result BrokerImpl::subscribe(const std::string& className, const std::string& query, SubscriptionStyle style) {
    const ClassDecl* cls = resolveClass(className);
    if (!cls) return classError(className);
    const bool sfcb = style == SubscriptionStyle::Sfcb;
    const char* root = sfcb ? "CIM_ProcessIndication" : "CIM_Indication";
    if (!schema_.isA(cls->name, root)) {
        Result r;
        r.rc = CMPI_RC_ERR_NOT_SUPPORTED;
        r.message = std::string(sfcb ? "sfcb" : "OpenPegasus") + " takes subscriptions only for subclasses of " +
                    root + ", which " + cls->name + " is not";
        return r;
    }
    std::lock_guard lock(subscriptionMutex_);
    // operator[] creates a missing count at 0.
    int& count = subscriptions_[lower(cls->name)];
    const bool first = count == 0;
    if (sfcb) {
        if (Result r = indication(IndicationOp::Authorize, cls->name, query, {}, false); !r.ok()) return r;
        if (Result r = checksOnly(indication(IndicationOp::MustPoll, cls->name, query, {}, false)); !r.ok()) return r;
    }
    if (Result r = indication(IndicationOp::Activate, cls->name, query, {}, first); !r.ok()) return r;
    // The count rises only after activation succeeded, so a failed activation leaves it unchanged.
    ++count;
    // Only the first subscription enables indications, and only broker checks on that call can
    // fail the subscription.
    return first ? checksOnly(indication(IndicationOp::Enable, cls->name, {}, {}, false)) : Result{};
}

// Decrements the count before calling the provider, so it stays decremented even if deactivation
// fails. With the last subscription gone, SubscriptionStyle::Sfcb disables before deactivating and
// OpenPegasus disables after. A failed deactivation is returned as is; otherwise the disable's
// broker checks decide the result.
Result BrokerImpl::unsubscribe(const std::string& className, const std::string& query, SubscriptionStyle style) {
    const ClassDecl* cls = resolveClass(className);
    if (!cls) return classError(className);
    std::lock_guard lock(subscriptionMutex_);
    const auto it = subscriptions_.find(lower(cls->name));
    if (it == subscriptions_.end() || it->second == 0) {
        Result r;
        r.rc = CMPI_RC_ERR_NOT_FOUND;
        r.message = "no subscription to " + cls->name;
        return r;
    }
    const bool last = --it->second == 0;
    Result disabled;
    if (style == SubscriptionStyle::Sfcb && last) disabled = indication(IndicationOp::Disable, cls->name, {}, {}, false);
    Result deactivated = indication(IndicationOp::Deactivate, cls->name, query, {}, last);
    if (style == SubscriptionStyle::OpenPegasus && last)
        disabled = indication(IndicationOp::Disable, cls->name, {}, {}, false);
    return deactivated.ok() ? checksOnly(std::move(disabled)) : deactivated;
}

// Returns whether the MI should be forgotten: a veto is honoured unless terminating. The context
// is made in the caller's request arena.
bool BrokerImpl::cleanupLoaded(const LoadedMI& loaded, bool terminating, CMPIStatus& status) {
    ContextObj* ctx = newContext(options_.defaultNamespace);
    ctx->h.pinned = true;
    status = callCleanup(loaded.mi, loaded.kind, &ctx->cmpi, terminating);
    const bool veto = status.rc == CMPI_RC_DO_NOT_UNLOAD || status.rc == CMPI_RC_NEVER_UNLOAD;
    return !veto || terminating;
}

// Removes the records from loaded_ and loadOrder_, then clears the enabled flag of each removed
// indication MI's class. The two locks are taken one after the other, never nested.
void BrokerImpl::forget(const std::vector<std::string>& keys) {
    std::vector<std::string> indicationClasses;
    {
        std::lock_guard lock(loadMutex_);
        for (const std::string& key : keys) {
            const auto it = loaded_.find(key);
            if (it == loaded_.end()) continue;
            if (it->second.kind == MIKind::Indication) indicationClasses.push_back(lower(it->second.className));
            loaded_.erase(it);
        }
        std::erase_if(loadOrder_, [&](const std::string& key) { return !loaded_.count(key); });
    }
    // A provider loaded again starts with indications disabled.
    std::lock_guard lock(indicationMutex_);
    for (const std::string& cls : indicationClasses) enabled_.erase(cls);
}

// Calls cleanup on each loaded MI in creation order and forgets every one that did not veto, or
// all of them when terminating. For example, two MIs answering status 1 give one message with both
// reports joined by "; ", with rc set to the later one's status. A failing MI is still forgotten.
Result BrokerImpl::cleanup(bool terminating) {
    // Cleanup runs without the load lock: a provider may join a thread of its
    // own that is still calling into the broker.
    std::vector<std::pair<std::string, LoadedMI*>> order;
    {
        std::lock_guard lock(loadMutex_);
        // Copies the keys and record pointers under the lock; only forget, after the loop, erases
        // records.
        for (const std::string& key : loadOrder_)
            if (auto it = loaded_.find(key); it != loaded_.end()) order.emplace_back(key, &it->second);
    }
    RequestState state;
    state.operation = terminating ? "terminating cleanup" : "cleanup";
    RequestScope scope(*this, &state);
    Result& result = state.result;
    std::vector<std::string> gone;
    for (auto& [key, loaded] : order) {
        CMPIStatus st;
        if (!cleanupLoaded(*loaded, terminating, st)) continue;
        const bool veto = st.rc == CMPI_RC_DO_NOT_UNLOAD || st.rc == CMPI_RC_NEVER_UNLOAD;
        if (st.rc != CMPI_RC_OK && !veto) {
            result.rc = st.rc;
            if (!result.message.empty()) result.message += "; ";
            result.message += "cleanup of the " + std::string(kindName(loaded->kind)) + " provider of " +
                              loaded->className + " answered " + statusText(st);
        }
        gone.push_back(key);
    }
    forget(gone);
    if (!state.failure.empty()) {
        result.rc = CMPI_RC_ERR_FAILED;
        result.message = state.failure;
    }
    return std::move(result);
}

// Cleans up one MI, looked up by the schema's spelling of the class when known and by the given
// name otherwise. The result carries the provider's own status, including DO_NOT_UNLOAD or
// NEVER_UNLOAD, in which case the MI stays loaded unless terminating.
Result BrokerImpl::cleanup(const std::string& className, MIKind kind, bool terminating) {
    const ClassDecl* cls = resolveClass(className);
    const std::string key = loadKey(cls ? cls->name : className, kind);
    LoadedMI* loaded = nullptr;
    {
        std::lock_guard lock(loadMutex_);
        if (auto it = loaded_.find(key); it != loaded_.end()) loaded = &it->second;
    }
    if (!loaded) {
        Result r;
        r.rc = CMPI_RC_ERR_NOT_FOUND;
        r.message = "no " + std::string(kindName(kind)) + " provider of " + className + " is loaded";
        return r;
    }
    RequestState state;
    state.operation = std::string(terminating ? "terminating cleanup" : "cleanup") + " of " + loaded->className;
    RequestScope scope(*this, &state);
    CMPIStatus st;
    if (cleanupLoaded(*loaded, terminating, st)) forget({key});
    Result& result = state.result;
    result.rc = st.rc;
    const char* msg = charsOf(st.msg);
    result.message = msg ? msg : "";
    if (!state.failure.empty()) {
        result.rc = CMPI_RC_ERR_FAILED;
        result.message = state.failure;
        result.brokerCheckFailed = true;
    }
    return std::move(result);
}

// Runs body as if it were a provider serving a request that accepts instances, paths and data,
// with broker checks applied to what it returns. Nothing here checks that it called returnDone.
Result BrokerImpl::runAsProvider(const Broker::ProviderBody& body) {
    RequestState state;
    state.operation = "provider body";
    state.accepts = RequestState::Instances | RequestState::Paths | RequestState::Data;
    RequestScope scope(*this, &state);
    ContextObj* ctx = newContext(options_.defaultNamespace);
    ctx->h.pinned = true;
    ResultObj* rslt = make<ResultObj>(&state);
    rslt->h.pinned = true;
    body(&cmpi_, &ctx->cmpi, &rslt->cmpi);
    if (!state.failure.empty()) {
        state.result.rc = CMPI_RC_ERR_FAILED;
        state.result.message = state.failure;
        state.result.brokerCheckFailed = true;
    }
    return std::move(state.result);
}

// ---- indications and threads --------------------------------------------------------

std::size_t BrokerImpl::attachedObjects() {
    for (Scope* scope = currentScope(); scope; scope = scope->outer)
        if (scope->broker == this) return scope->request ? 0 : scope->arena->size();
    return 0;
}

// enabled_ holds lower-cased names, and any enabled class the schema says cls is a kind of counts,
// so enabling a superclass covers its subclasses. The caller holds indicationMutex_.
bool BrokerImpl::indicationsEnabled(const ClassDecl& cls) const {
    for (const std::string& enabled : enabled_)
        if (schema_.isA(cls.name, enabled)) return true;
    return false;
}

// Checks run in order and the first problem wins: the instance itself, that its class is an
// indication class, a namespace in its path, and a thread in some scope of this broker. cls is
// non-null once no problem remains, because checkInstance reports an unknown class first. An
// accepted indication is queued only if its class is still enabled when it passes the gate.
CMPIStatus BrokerImpl::deliverIndication(const char* ns, const InstanceObj& inst) {
    const std::vector<std::string> problems = checkInstance(inst);
    std::string problem = problems.empty() ? std::string() : problems.front();
    const ClassDecl* cls = schema_.findClass(inst.path.className);
    if (problem.empty() && cls && !cls->isIndication)
        problem = "broker check: deliverIndication of " + cls->name + ", which is not an indication class";
    // Brokers take the namespace from the path; the argument is not enough.
    if (problem.empty() && inst.path.nameSpace.empty())
        problem = "broker check: deliverIndication of an instance whose path names no namespace";
    bool served = false;
    // Either a request scope or an attach scope of this broker counts.
    for (Scope* scope = currentScope(); scope && !served; scope = scope->outer) served = scope->broker == this;
    if (problem.empty() && !served)
        problem = "broker check: deliverIndication on a thread that is neither attached nor serving a request";
    if (!problem.empty()) {
        reportFailure(problem);
        return makeStatus(this, CMPI_RC_ERR_FAILED, problem);
    }
    // As sfcb does on every call: the indication's path and the arguments
    // for its handler, made on the delivering thread.
    make<ObjectPathObj>(inst.path);
    make<ArgsObj>();
    Delivery delivery;
    // The object counts are taken before the gate, as the delivering thread saw them.
    delivery.liveObjects = liveObjects();
    delivery.indication = toInstance(inst);
    delivery.indication.path.nameSpace = inst.path.nameSpace;
    delivery.nameSpace = ns ? ns : "";
    delivery.threadObjects = attachedObjects();
    bool enabled = false;
    {
        std::unique_lock lock(indicationMutex_);
        // Counting the deliveries parked at the gate lets waitForHeldDelivery see that one has
        // arrived; notify_all wakes that waiter.
        ++heldDeliveries_;
        deliveryGate_.notify_all();
        deliveryGate_.wait(lock, [&] { return !holdDeliveries_; });
        --heldDeliveries_;
        // Looked at as the indication is taken in: a disable while it was
        // held refuses it.
        enabled = indicationsEnabled(*cls);
        if (enabled) indications_.push_back(std::move(delivery));
    }
    if (!enabled) return makeStatus(this, CMPI_RC_ERR_FAILED, "indications of " + cls->name + " are not enabled");
    // Notified after the lock is released, so a woken waiter does not block on it at once.
    indicationReady_.notify_all();
    return okStatus();
}

// First in, first out. Gives nullopt if nothing arrives within timeout.
std::optional<Delivery> BrokerImpl::waitForDelivery(std::chrono::milliseconds timeout) {
    std::unique_lock lock(indicationMutex_);
    if (!indicationReady_.wait_for(lock, timeout, [&] { return !indications_.empty(); })) return std::nullopt;
    Delivery out = std::move(indications_.front());
    indications_.pop_front();
    return out;
}

// Releasing wakes every delivery parked at the gate so each can recheck the flag.
void BrokerImpl::holdDeliveries(bool hold) {
    {
        std::lock_guard lock(indicationMutex_);
        holdDeliveries_ = hold;
    }
    deliveryGate_.notify_all();
}

// True as soon as at least one delivery is parked at the gate; false if none arrives within
// timeout.
bool BrokerImpl::waitForHeldDelivery(std::chrono::milliseconds timeout) {
    std::unique_lock lock(indicationMutex_);
    return deliveryGate_.wait_for(lock, timeout, [&] { return heldDeliveries_ > 0; });
}

std::vector<std::string> BrokerImpl::takeBackgroundFailures() {
    std::lock_guard lock(indicationMutex_);
    // Leaves the list empty, so each failure is handed out only once.
    return std::exchange(backgroundFailures_, {});
}

// Copies the entries of from when given, otherwise builds a fresh default context. The broker
// keeps it until detachThread. The returned pointer stays valid as the vector grows, because only
// the unique_ptr moves.
ContextObj* BrokerImpl::prepareAttachThread(const ContextObj* from) {
    auto ctx = std::unique_ptr<ContextObj>(makeOwned<ContextObj>());
    if (from)
        ctx->entries = from->entries;
    else
        fillContext(*ctx, options_.defaultNamespace);
    ctx->h.pinned = true;
    std::lock_guard lock(attachMutex_);
    preparedContexts_.push_back(std::move(ctx));
    return preparedContexts_.back().get();
}

// Callers hold attachMutex_.
bool BrokerImpl::isPrepared(const CMPIContext* ctx) {
    for (const auto& prepared : preparedContexts_)
        if (&prepared->cmpi == ctx) return true;
    return false;
}

// Registers the thread's end hook and pushes an attach scope with its own arena. The scope and
// arena live in a heap-allocated Attached record, so their addresses survive the move into
// attached_. Attaching leaves the prepared context in place; detachThread takes it.
CMPIStatus BrokerImpl::attachThread(const CMPIContext* prepared) {
    {
        std::lock_guard lock(attachMutex_);
        if (!isPrepared(prepared)) {
            const std::string problem =
                "broker check: attachThread with a context that prepareAttachThread did not make or that was "
                "detached already";
            reportFailure(problem);
            return makeStatus(this, CMPI_RC_ERR_FAILED, problem);
        }
    }
    threadEndHook().add(lifetime_);
    auto attached = std::make_unique<Attached>();
    attached->scope = Scope{this, &attached->arena, nullptr, currentScope()};
    attached->thread = std::this_thread::get_id();
    currentScope() = &attached->scope;
    std::lock_guard lock(attachMutex_);
    attached_.push_back(std::move(attached));
    return okStatus();
}

// The innermost scope must be an attach scope of this broker (request null), so detaching from
// within a request on that thread fails. The prepared context is removed and freed when this
// function returns.
CMPIStatus BrokerImpl::detachThread(const CMPIContext* prepared) {
    Scope* top = currentScope();
    if (!top || top->broker != this || top->request) {
        const std::string problem = "broker check: detachThread on a thread that is not attached";
        reportFailure(problem);
        return makeStatus(this, CMPI_RC_ERR_FAILED, problem);
    }
    std::unique_ptr<ContextObj> context;
    {
        std::lock_guard lock(attachMutex_);
        for (auto it = preparedContexts_.begin(); it != preparedContexts_.end(); ++it)
            if (&(*it)->cmpi == prepared) {
                context = std::move(*it);
                preparedContexts_.erase(it);
                break;
            }
    }
    if (!context) {
        const std::string problem =
            "broker check: detachThread with a context that prepareAttachThread did not make or that was detached "
            "already";
        reportFailure(problem);
        return makeStatus(this, CMPI_RC_ERR_FAILED, problem);
    }
    // Objects made from here on go to an outer scope; those of the attach
    // stay until the thread ends.
    currentScope() = top->outer;
    return okStatus();
}

void BrokerImpl::threadEnded(std::thread::id thread) {
    // The matching records are spliced out under the lock and destroyed after it is released.
    std::list<std::unique_ptr<Attached>> ended;
    {
        std::lock_guard lock(attachMutex_);
        for (auto it = attached_.begin(); it != attached_.end();) {
            auto next = std::next(it);
            if ((*it)->thread == thread) ended.splice(ended.end(), attached_, it);
            it = next;
        }
    }
    // Newest first, as a thread made them.
    while (!ended.empty()) ended.pop_back();
}

// ---- checks -------------------------------------------------------------------------

std::string BrokerImpl::checkSlot(const ClassDecl& cls, const std::string& name, const Slot& slot,
                                  const char* what) const {
    const PropertyDecl* decl = schema_.findProperty(cls, name);
    if (!decl) return "broker check: " + cls.name + "." + name + " is not a declared " + what;
    const CMPIType expected = cmpiTypeOf(decl->type, decl->isArray);
    if (slot.type != CMPI_null && slot.type != expected)
        return "broker check: " + cls.name + "." + name + " is " + cmpiTypeName(slot.type) + ", declared " +
               cmpiTypeName(expected);
    return {};
}

std::string BrokerImpl::checkPath(const ObjectPath& path) const {
    const ClassDecl* cls = schema_.findClass(path.className);
    if (!cls) return "broker check: " + path.className + " is not a class of the schema";
    for (const auto& [name, value] : path.keys) {
        Slot slot;
        slot.type = cmpiTypeOf(value.type, value.isArray);
        if (std::string msg = checkSlot(*cls, name, slot, "property"); !msg.empty()) return msg;
        // findProperty cannot be null here, because checkSlot only returns empty after finding the
        // declaration.
        if (!schema_.findProperty(*cls, name)->isKey)
            return "broker check: " + cls->name + "." + name + " is not a key but is on an object path";
    }
    // A path may lack keys: a provider whose key step failed still hands the
    // instance on, and brokers accept it.
    return {};
}

// An unknown class yields only that one problem. Otherwise every property problem is listed,
// followed by at most one problem from the path.
std::vector<std::string> BrokerImpl::checkInstance(const InstanceObj& inst) const {
    const ClassDecl* cls = schema_.findClass(inst.path.className);
    if (!cls) return {"broker check: " + inst.path.className + " is not a class of the schema"};
    std::vector<std::string> problems;
    for (const auto& p : inst.properties)
        if (std::string msg = checkSlot(*cls, p.name, p.slot, "property"); !msg.empty()) problems.push_back(msg);
    if (std::string msg = checkPath(instancePath(inst)); !msg.empty()) problems.push_back(msg);
    return problems;
}

// ---- Broker ---------------------------------------------------------------------------

Broker::Broker(const Schema& schema, BrokerOptions options)
    : impl_(std::make_unique<BrokerImpl>(schema, std::move(options))) {}
// Defined here, where BrokerImpl is a complete type, as std::unique_ptr requires for its deleter.
Broker::~Broker() = default;

void Broker::loadProviderLibrary(const std::string& path) { impl_->loadLibrary(path); }
Result Broker::enumerateInstanceNames(const ObjectPath& ref) { return impl_->enumerateInstanceNames(ref); }
Result Broker::enumerateInstances(const ObjectPath& ref, PropertyList properties) {
    return impl_->enumerateInstances(ref, properties);
}
Result Broker::getInstance(const ObjectPath& ref, PropertyList properties) {
    return impl_->getInstance(ref, properties);
}
Result Broker::createInstance(const Instance& instance) { return impl_->createInstance(instance); }
Result Broker::modifyInstance(const Instance& instance, PropertyList properties) {
    return impl_->modifyInstance(instance, properties);
}
Result Broker::deleteInstance(const ObjectPath& ref) { return impl_->deleteInstance(ref); }
Result Broker::execQuery(const ObjectPath& ref, const std::string& query, const std::string& language) {
    return impl_->execQuery(ref, query, language);
}
Result Broker::associators(const ObjectPath& ref, const AssociationFilter& filter, PropertyList properties) {
    return impl_->association(BrokerImpl::AssocOp::Associators, ref, filter, properties);
}
Result Broker::associatorNames(const ObjectPath& ref, const AssociationFilter& filter) {
    return impl_->association(BrokerImpl::AssocOp::AssociatorNames, ref, filter, nullptr);
}
Result Broker::references(const ObjectPath& ref, const std::string& resultClass, const std::string& role,
                          PropertyList properties) {
    // Builds a filter whose first and last fields are empty; association reads the result class
    // and role from it.
    return impl_->association(BrokerImpl::AssocOp::References, ref, {{}, resultClass, role, {}}, properties);
}
Result Broker::referenceNames(const ObjectPath& ref, const std::string& resultClass, const std::string& role) {
    return impl_->association(BrokerImpl::AssocOp::ReferenceNames, ref, {{}, resultClass, role, {}}, nullptr);
}
Result Broker::invokeMethod(const ObjectPath& ref, const std::string& method, const NamedValues& in) {
    return impl_->invokeMethod(ref, method, in);
}
Result Broker::authorizeFilter(const std::string& cls, const std::string& query, const std::string& owner) {
    return impl_->indication(BrokerImpl::IndicationOp::Authorize, cls, query, owner, false);
}
Result Broker::mustPoll(const std::string& cls, const std::string& query) {
    return impl_->indication(BrokerImpl::IndicationOp::MustPoll, cls, query, {}, false);
}
Result Broker::activateFilter(const std::string& cls, const std::string& query, bool firstActivation) {
    return impl_->indication(BrokerImpl::IndicationOp::Activate, cls, query, {}, firstActivation);
}
Result Broker::deActivateFilter(const std::string& cls, const std::string& query, bool lastActivation) {
    return impl_->indication(BrokerImpl::IndicationOp::Deactivate, cls, query, {}, lastActivation);
}
Result Broker::enableIndications(const std::string& cls) {
    return impl_->indication(BrokerImpl::IndicationOp::Enable, cls, {}, {}, false);
}
Result Broker::disableIndications(const std::string& cls) {
    return impl_->indication(BrokerImpl::IndicationOp::Disable, cls, {}, {}, false);
}
Result Broker::subscribe(const std::string& cls, const std::string& query, SubscriptionStyle style) {
    return impl_->subscribe(cls, query, style);
}
Result Broker::unsubscribe(const std::string& cls, const std::string& query, SubscriptionStyle style) {
    return impl_->unsubscribe(cls, query, style);
}
Result Broker::cleanup(bool terminating) { return impl_->cleanup(terminating); }
Result Broker::cleanup(const std::string& className, MIKind kind, bool terminating) {
    return impl_->cleanup(className, kind, terminating);
}
bool Broker::isLoaded(const std::string& className, MIKind kind) const { return impl_->isLoaded(className, kind); }
std::optional<Delivery> Broker::waitForDelivery(std::chrono::milliseconds timeout) {
    return impl_->waitForDelivery(timeout);
}
// Keeps only the instance and drops the rest of the delivery record.
std::optional<Instance> Broker::waitForIndication(std::chrono::milliseconds timeout) {
    std::optional<Delivery> delivery = impl_->waitForDelivery(timeout);
    if (!delivery) return std::nullopt;
    return std::move(delivery->indication);
}
// Deliveries that arrive while held wait at the gate inside deliverIndication until released.
void Broker::holdDeliveries() { impl_->holdDeliveries(true); }
void Broker::releaseDeliveries() { impl_->holdDeliveries(false); }
bool Broker::waitForHeldDelivery(std::chrono::milliseconds timeout) { return impl_->waitForHeldDelivery(timeout); }
std::vector<std::string> Broker::takeBackgroundFailures() { return impl_->takeBackgroundFailures(); }
std::size_t Broker::liveObjects() const { return impl_->liveObjects(); }
Result Broker::runAsProvider(const ProviderBody& body) { return impl_->runAsProvider(body); }
const Schema& Broker::schema() const { return impl_->schema(); }
const _CMPIBroker* Broker::cmpiBroker() const { return impl_->cmpi(); }

// Returns count copies of the prototype the way a provider would: a path and an instance made
// through the broker's own function tables, returned, then released. With count 0 only returnDone
// is sent.
Result Broker::buildInstances(const Instance& prototype, std::size_t count) {
    const ObjectPath path = impl_->withNamespace(prototype.path);
    return impl_->runAsProvider([&](const CMPIBroker* mb, const CMPIContext*, const CMPIResult* rslt) {
        // The values a provider would already hold, converted once.
        std::vector<CMPIData> keys, props;
        for (const auto& [name, value] : path.keys) keys.push_back(fromValue(impl_.get(), value));
        for (const auto& [name, value] : prototype.properties) props.push_back(fromValue(impl_.get(), value));
        // Data flagged as null is passed as a null value pointer, as CMPI setters expect for a
        // null.
        auto valueOf = [](const CMPIData& d) { return (d.state & CMPI_nullValue) ? nullptr : &d.value; };
        for (std::size_t n = 0; n < count; ++n) {
            CMPIObjectPath* op = mb->eft->newObjectPath(mb, path.nameSpace.c_str(), path.className.c_str(), nullptr);
            for (std::size_t i = 0; i < keys.size(); ++i)
                op->ft->addKey(op, path.keys[i].first.c_str(), valueOf(keys[i]), keys[i].type);
            CMPIInstance* inst = mb->eft->newInstance(mb, op, nullptr);
            for (std::size_t i = 0; i < props.size(); ++i)
                inst->ft->setProperty(inst, prototype.properties[i].first.c_str(), valueOf(props[i]), props[i].type);
            rslt->ft->returnInstance(rslt, inst);
            // As a provider that gives each instance back once returned.
            inst->ft->release(inst);
            op->ft->release(op);
        }
        rslt->ft->returnDone(rslt);
    });
}

}  // namespace nexa::broker
