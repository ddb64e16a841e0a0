// The broker function tables a provider reaches through its CMPIBroker:
// up-calls routed to other providers, object factories and OS services.

#include "broker/BrokerImpl.h"

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

namespace nexa::broker {

namespace {

// Each table function gets its BrokerImpl back from the handle's hdl field, so every CMPIBroker
// these tables are installed in must carry the BrokerImpl there.
BrokerImpl* implOf(const CMPIBroker* mb) { return static_cast<BrokerImpl*>(mb->hdl); }

// A null C string becomes the empty string, so no std::string is ever built from a null pointer.
std::string textOf(const char* s) { return s ? s : ""; }

// A null list becomes nullopt, which asks for every property. A non-null list is read up to its
// null terminator. A list whose first entry is null gives an empty vector, which asks for no
// properties, so it differs from null.
std::optional<std::vector<std::string>> propertiesOf(const char** properties) {
    if (!properties) return std::nullopt;
    std::vector<std::string> out;
    for (; *properties; ++properties) out.emplace_back(*properties);
    return out;
}

// The pointer refers into the optional itself, so the optional must outlive the request call; each
// caller keeps it in a local for that reason.
PropertyList listPtr(const std::optional<std::vector<std::string>>& list) {
    return list ? &*list : nullptr;
}

// Hands an up-call's status to the calling provider; a failed broker check of
// the called provider also fails the request the caller serves.
bool upcallOk(BrokerImpl* impl, const Result& r, CMPIStatus* rc) {
    // On success the caller's status is set to OK, overwriting anything written into rc earlier.
    if (r.ok()) {
        setRc(rc, okStatus());
        return true;
    }
    // A check the called provider failed is reported on this thread too. That fails the request
    // the calling provider serves, or is kept as a background failure when no request runs.
    if (r.brokerCheckFailed) impl->reportFailure(r.message);
    // The caller sees the called request's own return code and message.
    setRc(rc, makeStatus(impl, static_cast<CMPIrc>(r.rc), r.message));
    return false;
}

// With a null path, rc gets INVALID_PARAMETER and the result is null; every caller returns at once
// on null.
const ObjectPathObj* pathArg(BrokerImpl* impl, const CMPIObjectPath* op, CMPIStatus* rc) {
    if (!op) setRc(rc, makeStatus(impl, CMPI_RC_ERR_INVALID_PARAMETER, "null object path"));
    return op ? self<ObjectPathObj>(op) : nullptr;
}

// The Result is taken by value so its instances and paths can be moved into an EnumerationObj in
// the current arena. `instances` tells the enumeration which of the two it carries.
CMPIEnumeration* enumerationOf(BrokerImpl* impl, Result r, bool instances) {
    return &impl->make<EnumerationObj>(std::move(r.instances), std::move(r.paths), instances)->cmpi;
}

// ---- CMPIBrokerFT ----------------------------------------------------------------

CMPIContext* bPrepareAttachThread(const CMPIBroker* mb, const CMPIContext* ctx) {
    // A null parent context is passed on as null rather than dereferenced.
    return &implOf(mb)->prepareAttachThread(ctx ? self<ContextObj>(ctx) : nullptr)->cmpi;
}
// The context is only compared: one already detached is freed memory.
CMPIStatus bAttachThread(const CMPIBroker* mb, const CMPIContext* ctx) { return implOf(mb)->attachThread(ctx); }
// Only the prepared context goes here; objects the thread made while attached stay until the
// thread ends.
CMPIStatus bDetachThread(const CMPIBroker* mb, const CMPIContext* ctx) { return implOf(mb)->detachThread(ctx); }
CMPIStatus bDeliverIndication(const CMPIBroker* mb, const CMPIContext*, const char* ns,
                              const CMPIInstance* ind) {
    // A null indication is refused before any dereference. The context argument is ignored and the
    // namespace is handed on as given, possibly null.
    if (!ind) return makeStatus(implOf(mb), CMPI_RC_ERR_INVALID_PARAMETER, "null indication");
    return implOf(mb)->deliverIndication(ns, *self<InstanceObj>(ind));
}
// The up-call runs as a full request through BrokerImpl, so the called provider's answers face the
// same checks as a top-level request; the enumeration carries paths.
CMPIEnumeration* bEnumerateInstanceNames(const CMPIBroker* mb, const CMPIContext*,
                                         const CMPIObjectPath* op, CMPIStatus* rc) {
    BrokerImpl* impl = implOf(mb);
    const ObjectPathObj* path = pathArg(impl, op, rc);
    if (!path) return nullptr;
    // The path is passed without a namespace fix-up here; the request itself gives a
    // namespace-less path the default one.
    Result r = impl->enumerateInstanceNames(path->path);
    return upcallOk(impl, r, rc) ? enumerationOf(impl, std::move(r), false) : nullptr;
}
// A successful request that returned no instance becomes NOT_FOUND, with the path's text as the
// message. When several instances come back, only the first reaches the caller, as a fresh
// InstanceObj from makeInstance.
CMPIInstance* bGetInstance(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath* op,
                           const char** properties, CMPIStatus* rc) {
    BrokerImpl* impl = implOf(mb);
    const ObjectPathObj* path = pathArg(impl, op, rc);
    if (!path) return nullptr;
    const auto list = propertiesOf(properties);
    Result r = impl->getInstance(path->path, listPtr(list));
    if (!upcallOk(impl, r, rc)) return nullptr;
    if (r.instances.empty()) {
        setRc(rc, makeStatus(impl, CMPI_RC_ERR_NOT_FOUND, path->path.toString()));
        return nullptr;
    }
    return &makeInstance(impl, r.instances.front())->cmpi;
}
// The instance keeps its properties but takes op's path. The returned path is the provider's first
// returned path, or the requested path when the provider returned none.
CMPIObjectPath* bCreateInstance(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath* op,
                                const CMPIInstance* inst, CMPIStatus* rc) {
    BrokerImpl* impl = implOf(mb);
    const ObjectPathObj* path = pathArg(impl, op, rc);
    // When the path is null, this message replaces the one pathArg just wrote into rc.
    if (!path || !inst) {
        setRc(rc, makeStatus(impl, CMPI_RC_ERR_INVALID_PARAMETER, "createInstance needs a path and an instance"));
        return nullptr;
    }
    Instance instance = toInstance(*self<InstanceObj>(inst));
    instance.path = path->path;
    Result r = impl->createInstance(instance);
    if (!upcallOk(impl, r, rc)) return nullptr;
    return &impl->make<ObjectPathObj>(r.paths.empty() ? instance.path : r.paths.front())->cmpi;
}
// Unlike the enumerating up-calls, this one has no rc out-parameter, so the status is collected in
// a local and returned.
CMPIStatus bModifyInstance(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath* op,
                           const CMPIInstance* inst, const char** properties) {
    BrokerImpl* impl = implOf(mb);
    CMPIStatus rc = okStatus();
    const ObjectPathObj* path = pathArg(impl, op, &rc);
    if (!path || !inst) return makeStatus(impl, CMPI_RC_ERR_INVALID_PARAMETER, "modifyInstance needs a path and an instance");
    Instance instance = toInstance(*self<InstanceObj>(inst));
    instance.path = path->path;
    const auto list = propertiesOf(properties);
    // The returned Result is used only for its status; a failed check still reaches the caller's
    // request through upcallOk.
    upcallOk(impl, impl->modifyInstance(instance, listPtr(list)), &rc);
    return rc;
}
CMPIStatus bDeleteInstance(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath* op) {
    BrokerImpl* impl = implOf(mb);
    CMPIStatus rc = okStatus();
    const ObjectPathObj* path = pathArg(impl, op, &rc);
    // The status is INVALID_PARAMETER here, set by pathArg.
    if (!path) return rc;
    upcallOk(impl, impl->deleteInstance(path->path), &rc);
    return rc;
}
CMPIEnumeration* bExecQuery(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath* op,
                            const char* query, const char* lang, CMPIStatus* rc) {
    BrokerImpl* impl = implOf(mb);
    const ObjectPathObj* path = pathArg(impl, op, rc);
    if (!path) return nullptr;
    // A null query or language becomes the empty string before it reaches execQuery.
    Result r = impl->execQuery(path->path, textOf(query), textOf(lang));
    return upcallOk(impl, r, rc) ? enumerationOf(impl, std::move(r), true) : nullptr;
}
CMPIEnumeration* bEnumerateInstances(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath* op,
                                     const char** properties, CMPIStatus* rc) {
    BrokerImpl* impl = implOf(mb);
    const ObjectPathObj* path = pathArg(impl, op, rc);
    if (!path) return nullptr;
    const auto list = propertiesOf(properties);
    Result r = impl->enumerateInstances(path->path, listPtr(list));
    return upcallOk(impl, r, rc) ? enumerationOf(impl, std::move(r), true) : nullptr;
}
// All four association up-calls share this body; `instances` is true for associators and
// references, false for the name variants.
CMPIEnumeration* associationUpcall(const CMPIBroker* mb, BrokerImpl::AssocOp op, const CMPIObjectPath* ref,
                                   Broker::AssociationFilter filter, const char** properties,
                                   CMPIStatus* rc, bool instances) {
    BrokerImpl* impl = implOf(mb);
    const ObjectPathObj* path = pathArg(impl, ref, rc);
    if (!path) return nullptr;
    const auto list = propertiesOf(properties);
    Result r = impl->association(op, path->path, filter, listPtr(list));
    return upcallOk(impl, r, rc) ? enumerationOf(impl, std::move(r), instances) : nullptr;
}
CMPIEnumeration* bAssociators(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath* op,
                              const char* assocClass, const char* resultClass, const char* role,
                              const char* resultRole, const char** properties, CMPIStatus* rc) {
    return associationUpcall(mb, BrokerImpl::AssocOp::Associators, op,
                             {textOf(assocClass), textOf(resultClass), textOf(role), textOf(resultRole)},
                             properties, rc, true);
}
CMPIEnumeration* bAssociatorNames(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath* op,
                                  const char* assocClass, const char* resultClass, const char* role,
                                  const char* resultRole, CMPIStatus* rc) {
    // Name operations carry no property list, so null is passed.
    return associationUpcall(mb, BrokerImpl::AssocOp::AssociatorNames, op,
                             {textOf(assocClass), textOf(resultClass), textOf(role), textOf(resultRole)},
                             nullptr, rc, false);
}
CMPIEnumeration* bReferences(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath* op,
                             const char* resultClass, const char* role, const char** properties,
                             CMPIStatus* rc) {
    // References have no assocClass or resultRole. As in the Broker API, resultClass here names
    // the association class, and empty means every one that can point at the source.
    return associationUpcall(mb, BrokerImpl::AssocOp::References, op,
                             {{}, textOf(resultClass), textOf(role), {}}, properties, rc, true);
}
CMPIEnumeration* bReferenceNames(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath* op,
                                 const char* resultClass, const char* role, CMPIStatus* rc) {
    return associationUpcall(mb, BrokerImpl::AssocOp::ReferenceNames, op,
                             {{}, textOf(resultClass), textOf(role), {}}, nullptr, rc, false);
}
// The null-state CMPIData is returned on every failure path and when the provider returned no
// value.
CMPIData bInvokeMethod(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath* op,
                       const char* method, const CMPIArgs* in, CMPIArgs* out, CMPIStatus* rc) {
    BrokerImpl* impl = implOf(mb);
    CMPIData none{};
    none.state = CMPI_nullValue;
    const ObjectPathObj* path = pathArg(impl, op, rc);
    if (!path) return none;
    NamedValues inArgs;
    // Only the names and values of the in arguments are passed on; the slot's other fields are
    // dropped.
    if (in)
        for (const auto& a : self<ArgsObj>(in)->args) inArgs.emplace_back(a.name, a.slot.value);
    Result r = impl->invokeMethod(path->path, textOf(method), inArgs);
    if (!upcallOk(impl, r, rc)) return none;
    // Out arguments are appended to whatever the caller's ArgsObj already holds, not put in its
    // place; `out` must be an object of this broker.
    if (out)
        for (const auto& [name, value] : r.outArgs) self<ArgsObj>(out)->args.push_back({name, slotOf(value)});
    // Only the first returned value is handed back; with none, the caller gets the null-state
    // data.
    return r.data.empty() ? none : fromValue(impl, r.data.front());
}
// Property providers are not part of this broker.
CMPIStatus bSetProperty(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath*, const char*,
                        const CMPIValue*, CMPIType) {
    // Every property up-call fails with NOT_SUPPORTED; no provider is consulted.
    return makeStatus(implOf(mb), CMPI_RC_ERR_NOT_SUPPORTED, "property providers are not supported");
}
CMPIData bGetProperty(const CMPIBroker* mb, const CMPIContext*, const CMPIObjectPath*, const char*,
                      CMPIStatus* rc) {
    setRc(rc, makeStatus(implOf(mb), CMPI_RC_ERR_NOT_SUPPORTED, "property providers are not supported"));
    CMPIData none{};
    // The data is marked notFound, not null, so a caller that ignores rc still sees that no value
    // exists.
    none.state = CMPI_notFound;
    return none;
}

// ---- CMPIBrokerEncFT ----------------------------------------------------------------

CMPIInstance* eNewInstance(const CMPIBroker* mb, const CMPIObjectPath* op, CMPIStatus* rc) {
    BrokerImpl* impl = implOf(mb);
    const ObjectPathObj* path = pathArg(impl, op, rc);
    if (!path) return nullptr;
    // As the stricter broker does: the path's keys name the instance but do
    // not become its properties; a provider sets them itself.
    auto* inst = impl->make<InstanceObj>(path->path);
    // The instance starts with no properties even when the path has keys; see the comment above.
    setRc(rc, okStatus());
    return &inst->cmpi;
}
// A null namespace or class name becomes empty, and the class is not checked against the schema
// here.
CMPIObjectPath* eNewObjectPath(const CMPIBroker* mb, const char* ns, const char* cn, CMPIStatus* rc) {
    ObjectPath path;
    path.nameSpace = textOf(ns);
    path.className = textOf(cn);
    setRc(rc, okStatus());
    return &implOf(mb)->make<ObjectPathObj>(std::move(path))->cmpi;
}
CMPIArgs* eNewArgs(const CMPIBroker* mb, CMPIStatus* rc) {
    setRc(rc, okStatus());
    return &implOf(mb)->make<ArgsObj>()->cmpi;
}
CMPIString* eNewString(const CMPIBroker* mb, const char* data, CMPIStatus* rc) {
    setRc(rc, okStatus());
    return &implOf(mb)->make<StringObj>(textOf(data))->cmpi;
}
// The status is OK even when the check fails. With collectChecks the request goes on, and the
// array bit is stripped so the array still works: CMPI_ARRAY | CMPI_uint32 makes an array of
// CMPI_uint32 elements.
CMPIArray* eNewArray(const CMPIBroker* mb, CMPICount max, CMPIType type, CMPIStatus* rc) {
    setRc(rc, okStatus());
    // Brokers in the field take the element type; an array type here is a
    // provider bug they do not forgive.
    if (type & CMPI_ARRAY)
        implOf(mb)->reportFailure("broker check: newArray takes the element type, not an array type");
    return &implOf(mb)->make<ArrayObj>(static_cast<CMPIType>(type & ~CMPI_ARRAY), max)->cmpi;
}
CMPIDateTime* eNewDateTime(const CMPIBroker* mb, CMPIStatus* rc) {
    // Microseconds since the Unix epoch, stored as an absolute time (interval false), in the same
    // unit the binary constructor takes.
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    setRc(rc, okStatus());
    return &implOf(mb)->make<DateTimeObj>(DateTime{static_cast<std::uint64_t>(now.count()), false})->cmpi;
}
CMPIDateTime* eNewDateTimeFromBinary(const CMPIBroker* mb, CMPIUint64 binTime, CMPIBoolean interval,
                                     CMPIStatus* rc) {
    setRc(rc, okStatus());
    // Any nonzero interval counts as true.
    return &implOf(mb)->make<DateTimeObj>(DateTime{binTime, interval != 0})->cmpi;
}
CMPIDateTime* eNewDateTimeFromChars(const CMPIBroker* mb, const char* utcTime, CMPIStatus* rc) {
    // Text DateTime::fromCimText cannot read gives INVALID_PARAMETER and a null result, with the
    // rejected text in the message.
    const auto dt = DateTime::fromCimText(textOf(utcTime));
    if (!dt) {
        setRc(rc, makeStatus(implOf(mb), CMPI_RC_ERR_INVALID_PARAMETER, "not a CIM date-time: " + textOf(utcTime)));
        return nullptr;
    }
    setRc(rc, okStatus());
    return &implOf(mb)->make<DateTimeObj>(*dt)->cmpi;
}
CMPISelectExp* eNewSelectExp(const CMPIBroker* mb, const char* query, const char* lang,
                             CMPIArray** projection, CMPIStatus* st) {
    // No projection array is ever produced; a non-null out-pointer is always cleared.
    if (projection) *projection = nullptr;
    setRc(st, okStatus());
    return &implOf(mb)->make<SelectExpObj>(textOf(query), textOf(lang))->cmpi;
}
CMPIBoolean eClassPathIsA(const CMPIBroker* mb, const CMPIObjectPath* op, const char* type, CMPIStatus* rc) {
    BrokerImpl* impl = implOf(mb);
    const ObjectPathObj* path = pathArg(impl, op, rc);
    if (!path || !type) return 0;
    setRc(rc, okStatus());
    // The answer comes from the schema by class name alone; the path's namespace and keys play no
    // part.
    return impl->schema().isA(path->path.className, type) ? 1 : 0;
}

// Which of our objects `object` is, told by its function table.
enum class ObjKind { String, DateTime, Path, Instance, Args, Array, Enumeration, Context, Result, SelectExp, Error, Unknown };

// A CMPI object begins with its hdl pointer followed by its function-table pointer. The second
// pointer-sized word is read and compared with this broker's tables, so objects of another broker
// come out Unknown.
ObjKind kindOf(BrokerImpl* impl, const void* object) {
    if (!object) return ObjKind::Unknown;
    const void* ft;
    std::memcpy(&ft, static_cast<const char*>(object) + sizeof(void*), sizeof ft);
    const ObjectTables& t = impl->tables();
    if (ft == &t.string) return ObjKind::String;
    if (ft == &t.dateTime) return ObjKind::DateTime;
    if (ft == &t.path) return ObjKind::Path;
    if (ft == &t.instance) return ObjKind::Instance;
    if (ft == &t.args) return ObjKind::Args;
    if (ft == &t.array) return ObjKind::Array;
    if (ft == &t.enumeration) return ObjKind::Enumeration;
    // The context's function table sits inside a larger record, so its address is compared, not
    // the record's.
    if (ft == &t.context.ft) return ObjKind::Context;
    if (ft == &t.result) return ObjKind::Result;
    if (ft == &t.selectExp) return ObjKind::SelectExp;
    if (ft == &t.error) return ObjKind::Error;
    return ObjKind::Unknown;
}

// These are the type names eIsOfType compares against and eGetType returns; Unknown gives null.
const char* typeName(ObjKind kind) {
    switch (kind) {
    case ObjKind::String: return "CMPIString";
    case ObjKind::DateTime: return "CMPIDateTime";
    case ObjKind::Path: return "CMPIObjectPath";
    case ObjKind::Instance: return "CMPIInstance";
    case ObjKind::Args: return "CMPIArgs";
    case ObjKind::Array: return "CMPIArray";
    case ObjKind::Enumeration: return "CMPIEnumeration";
    case ObjKind::Context: return "CMPIContext";
    case ObjKind::Result: return "CMPIResult";
    case ObjKind::SelectExp: return "CMPISelectExp";
    case ObjKind::Error: return "CMPIError";
    case ObjKind::Unknown: break;
    }
    return nullptr;
}

// The output has the form instance of Cls { Name = <text>; Size = <text>; }, each value in its own
// toText form, in the instance's property order.
std::string instanceText(const Instance& inst) {
    std::string out = "instance of " + inst.path.className + " {";
    for (const auto& [name, value] : inst.properties) out += " " + name + " = " + value.toText() + ";";
    return out + " }";
}

// Strings are copied, date-times are given in CIM text form, paths through toString, instances
// through instanceText and select expressions as their query. Every other kind of this broker
// gives just its type name, for example "CMPIArgs".
CMPIString* eToString(const CMPIBroker* mb, const void* object, CMPIStatus* rc) {
    BrokerImpl* impl = implOf(mb);
    std::string text;
    switch (kindOf(impl, object)) {
    case ObjKind::String: text = charsOf(static_cast<const CMPIString*>(object)); break;
    case ObjKind::DateTime:
        text = self<DateTimeObj>(static_cast<const CMPIDateTime*>(object))->value.toCimText();
        break;
    case ObjKind::Path: text = self<ObjectPathObj>(static_cast<const CMPIObjectPath*>(object))->path.toString(); break;
    case ObjKind::Instance:
        text = instanceText(toInstance(*self<InstanceObj>(static_cast<const CMPIInstance*>(object))));
        break;
    case ObjKind::SelectExp: text = self<SelectExpObj>(static_cast<const CMPISelectExp*>(object))->query; break;
    case ObjKind::Unknown:
        setRc(rc, makeStatus(impl, CMPI_RC_ERR_INVALID_PARAMETER, "not an object of this broker"));
        return nullptr;
    default: text = typeName(kindOf(impl, object)); break;
    }
    setRc(rc, okStatus());
    return &impl->make<StringObj>(text)->cmpi;
}
// The match is exact and case-sensitive. A null type or a foreign object gives 0, still with an OK
// status.
CMPIBoolean eIsOfType(const CMPIBroker* mb, const void* object, const char* type, CMPIStatus* rc) {
    const char* name = typeName(kindOf(implOf(mb), object));
    setRc(rc, okStatus());
    return name && type && std::strcmp(name, type) == 0 ? 1 : 0;
}
// Only an object of this broker gives a name; anything else gets INVALID_PARAMETER and null.
CMPIString* eGetType(const CMPIBroker* mb, const void* object, CMPIStatus* rc) {
    const char* name = typeName(kindOf(implOf(mb), object));
    if (!name) {
        setRc(rc, makeStatus(implOf(mb), CMPI_RC_ERR_INVALID_PARAMETER, "not an object of this broker"));
        return nullptr;
    }
    setRc(rc, okStatus());
    return &implOf(mb)->make<StringObj>(name)->cmpi;
}

// The default message with $0, $1 ... replaced by the inserts.
std::string formatMessage(const char* defMsg, CMPICount count, va_list args) {
    std::vector<std::string> inserts;
    for (CMPICount i = 0; i < count; ++i) {
        // The type arrives promoted to int through the variadic call.
        const auto type = static_cast<CMPIType>(va_arg(args, int));
        switch (type) {
        case CMPI_chars: inserts.push_back(textOf(va_arg(args, const char*))); break;
        case CMPI_string: inserts.push_back(textOf(charsOf(va_arg(args, const CMPIString*)))); break;
        // Both 64-bit kinds are read as long long widths.
        case CMPI_sint64: inserts.push_back(std::to_string(va_arg(args, long long))); break;
        case CMPI_uint64: inserts.push_back(std::to_string(va_arg(args, unsigned long long))); break;
        case CMPI_real32:
        // A real32 reaches a variadic function promoted to double, so both real kinds are read as
        // double.
        case CMPI_real64: inserts.push_back(std::to_string(va_arg(args, double))); break;
        case CMPI_boolean: inserts.push_back(va_arg(args, int) ? "true" : "false"); break;
        // Types narrower than int are promoted; the unsigned ones are read as unsigned.
        case CMPI_uint8:
        case CMPI_uint16:
        case CMPI_uint32:
        case CMPI_char16: inserts.push_back(std::to_string(va_arg(args, unsigned))); break;
        // Every other type, the signed 8-, 16- and 32-bit ones among them, is read as an int.
        default: inserts.push_back(std::to_string(va_arg(args, int))); break;
        }
    }
    std::string out;
    for (const char* p = defMsg ? defMsg : ""; *p; ++p) {
        // Only $0 to $9 are inserts. A '$' followed by a digit with no insert, or by anything
        // else, is copied as it stands. With inserts "sda" and "93", "Disk $0 at $1%" gives "Disk
        // sda at 93%", and "$12" gives insert 1 followed by '2'.
        if (*p == '$' && p[1] >= '0' && p[1] <= '9' && static_cast<std::size_t>(p[1] - '0') < inserts.size()) {
            out += inserts[static_cast<std::size_t>(p[1] - '0')];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}
// The message id is ignored; the text always comes from the default message.
CMPIString* eGetMessage(const CMPIBroker* mb, const char*, const char* defMsg, CMPIStatus* rc,
                        CMPICount count, ...) {
    va_list args;
    va_start(args, count);
    std::string text = formatMessage(defMsg, count, args);
    va_end(args);
    setRc(rc, okStatus());
    return &implOf(mb)->make<StringObj>(text)->cmpi;
}
// Goes to stderr with the severity as a number; the C text is used when given, else the
// CMPIString.
CMPIStatus eLogMessage(const CMPIBroker*, int severity, const char* id, const char* text,
                       const CMPIString* string) {
    std::fprintf(stderr, "[provider log %d] %s: %s\n", severity, textOf(id).c_str(),
                 text ? text : textOf(charsOf(string)).c_str());
    return okStatus();
}
CMPIStatus eTrace(const CMPIBroker*, int level, const char* component, const char* text,
                  const CMPIString* string) {
    std::fprintf(stderr, "[provider trace %d] %s: %s\n", level, textOf(component).c_str(),
                 text ? text : textOf(charsOf(string)).c_str());
    return okStatus();
}
// Each field is copied as given, null strings becoming empty; nothing is checked.
CMPIError* eNewCMPIError(const CMPIBroker* mb, const char* owner, const char* msgID, const char* msg,
                         const CMPIErrorSeverity sev, const CMPIErrorProbableCause pc,
                         const CMPIrc cimStatusCode, CMPIStatus* rc) {
    auto* err = implOf(mb)->make<ErrorObj>();
    err->owner = textOf(owner);
    err->messageId = textOf(msgID);
    err->message = textOf(msg);
    err->severity = sev;
    err->cause = pc;
    err->statusCode = cimStatusCode;
    setRc(rc, okStatus());
    return &err->cmpi;
}
// Messages come only from the defaults; a message file is accepted and unused.
CMPIStatus eOpenMessageFile(const CMPIBroker*, const char*, CMPIMsgFileHandle* handle) {
    // The handle is set to null so that a provider passing it back later passes nothing.
    if (handle) *handle = nullptr;
    return okStatus();
}
CMPIStatus eCloseMessageFile(const CMPIBroker*, const CMPIMsgFileHandle) { return okStatus(); }
// Behaves like eGetMessage; the message file handle is ignored.
CMPIString* eGetMessage2(const CMPIBroker* mb, const char*, const CMPIMsgFileHandle, const char* defMsg,
                         CMPIStatus* rc, CMPICount count, ...) {
    va_list args;
    va_start(args, count);
    std::string text = formatMessage(defMsg, count, args);
    va_end(args);
    setRc(rc, okStatus());
    return &implOf(mb)->make<StringObj>(text)->cmpi;
}

// ---- CMPIBrokerExtFT: POSIX threads ------------------------------------------------------

char* xResolveFileName(const char* filename) {
    const std::string name = "lib" + textOf(filename) + ".so";
    return strdup(name.c_str());
}
// The pthread_t is returned cast into the CMPI thread handle, and a failed create gives null. A
// thread asked to be detached is detached after creation and cannot then be joined.
CMPI_THREAD_TYPE xNewThread(CMPI_THREAD_RETURN (*start)(void*), void* parm, int detached) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, start, parm) != 0) return nullptr;
    if (detached) pthread_detach(thread);
    return reinterpret_cast<CMPI_THREAD_TYPE>(thread);
}
int xJoinThread(CMPI_THREAD_TYPE thread, CMPI_THREAD_RETURN* retval) {
    return pthread_join(reinterpret_cast<pthread_t>(thread), retval);
}
// pthread_exit does not return, so the function never reaches a return statement.
int xExitThread(CMPI_THREAD_RETURN code) { pthread_exit(code); }
int xCancelThread(CMPI_THREAD_TYPE thread) { return pthread_cancel(reinterpret_cast<pthread_t>(thread)); }
int xThreadSleep(CMPIUint32 msec) {
    std::this_thread::sleep_for(std::chrono::milliseconds(msec));
    return 0;
}
// One mutex for the whole process serialises every once-call, whatever the flag. init runs while
// it is held, so init must not call xThreadOnce itself.
int xThreadOnce(int* once, void (*init)(void)) {
    static std::mutex onceMutex;
    std::lock_guard lock(onceMutex);
    if (!*once) {
        *once = 1;
        init();
    }
    return 0;
}
// The key is written only on success; the result is pthread's error number, 0 on success.
int xCreateThreadKey(CMPI_THREAD_KEY_TYPE* key, void (*cleanup)(void*)) {
    pthread_key_t k;
    const int rc = pthread_key_create(&k, cleanup);
    if (rc == 0) *key = k;
    return rc;
}
int xDestroyThreadKey(CMPI_THREAD_KEY_TYPE key) { return pthread_key_delete(static_cast<pthread_key_t>(key)); }
void* xGetThreadSpecific(CMPI_THREAD_KEY_TYPE key) { return pthread_getspecific(static_cast<pthread_key_t>(key)); }
int xSetThreadSpecific(CMPI_THREAD_KEY_TYPE key, void* value) {
    return pthread_setspecific(static_cast<pthread_key_t>(key), value);
}
// The argument is ignored; every mutex is recursive, so a thread that already holds it may lock it
// again.
CMPI_MUTEX_TYPE xNewMutex(int) {
    auto* m = new pthread_mutex_t;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
    return m;
}
void xDestroyMutex(CMPI_MUTEX_TYPE mutex) {
    auto* m = static_cast<pthread_mutex_t*>(mutex);
    pthread_mutex_destroy(m);
    delete m;
}
void xLockMutex(CMPI_MUTEX_TYPE mutex) { pthread_mutex_lock(static_cast<pthread_mutex_t*>(mutex)); }
void xUnlockMutex(CMPI_MUTEX_TYPE mutex) { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex)); }
CMPI_COND_TYPE xNewCondition(int) {
    auto* c = new pthread_cond_t;
    pthread_cond_init(c, nullptr);
    return c;
}
void xDestroyCondition(CMPI_COND_TYPE cond) {
    auto* c = static_cast<pthread_cond_t*>(cond);
    pthread_cond_destroy(c);
    delete c;
}
int xCondWait(CMPI_COND_TYPE cond, CMPI_MUTEX_TYPE mutex) {
    return pthread_cond_wait(static_cast<pthread_cond_t*>(cond), static_cast<pthread_mutex_t*>(mutex));
}
// pthread_cond_timedwait takes an absolute deadline, not a duration, and gives ETIMEDOUT when the
// deadline passes.
int xTimedCondWait(CMPI_COND_TYPE cond, CMPI_MUTEX_TYPE mutex, struct timespec* wait) {
    return pthread_cond_timedwait(static_cast<pthread_cond_t*>(cond), static_cast<pthread_mutex_t*>(mutex), wait);
}
int xSignalCondition(CMPI_COND_TYPE cond) { return pthread_cond_signal(static_cast<pthread_cond_t*>(cond)); }

// ---- CMPIBrokerMemFT ---------------------------------------------------------------------

struct GcMark {
    // The arena current when the mark was taken; mRelease trims that arena, not the one current at
    // release.
    Arena* arena;
    // How many objects that arena held at the mark.
    std::size_t size;
};

// The mark is heap-allocated and must go to mRelease exactly once, which deletes it.
CMPIGcStat* mMark(const CMPIBroker* mb, CMPIStatus* rc) {
    Arena* arena = implOf(mb)->currentArena();
    setRc(rc, okStatus());
    return new GcMark{arena, arena->size()};
}
// Objects made after the mark are released: an arena holding 5 objects at the mark and 8 at
// release goes back to 5. The arena must still exist, so the mark belongs to the request or
// attached thread that took it.
CMPIStatus mRelease(const CMPIBroker*, const CMPIGcStat* gc) {
    auto* mark = static_cast<const GcMark*>(gc);
    if (!mark) return CMPIStatus{CMPI_RC_ERR_INVALID_PARAMETER, nullptr};
    mark->arena->releaseFrom(mark->size);
    delete mark;
    return okStatus();
}
// Plain C heap memory, outside every arena, so it lives until the provider hands it to mFree.
void* mMalloc(const CMPIBroker*, size_t size) { return std::malloc(size); }
void* mCalloc(const CMPIBroker*, size_t n, size_t size) { return std::calloc(n, size); }
void* mRealloc(const CMPIBroker*, void* ptr, size_t size) { return std::realloc(ptr, size); }
char* mStrDup(const CMPIBroker*, const char* str) { return str ? strdup(str) : nullptr; }
void mFree(const CMPIBroker*, void* ptr) { std::free(ptr); }
// These go through each object's own release, so releasing an object the broker passed in is
// reported as it is there.
void mFreeInstance(const CMPIBroker*, CMPIInstance* inst) { if (inst) inst->ft->release(inst); }
void mFreeObjectPath(const CMPIBroker*, CMPIObjectPath* op) { if (op) op->ft->release(op); }
void mFreeArgs(const CMPIBroker*, CMPIArgs* args) { if (args) args->ft->release(args); }
void mFreeString(const CMPIBroker*, CMPIString* s) { if (s) s->ft->release(s); }
void mFreeArray(const CMPIBroker*, CMPIArray* a) { if (a) a->ft->release(a); }
void mFreeDateTime(const CMPIBroker*, CMPIDateTime* d) { if (d) d->ft->release(d); }
void mFreeSelectExp(const CMPIBroker*, CMPISelectExp* se) { if (se) se->ft->release(se); }

// The entries follow the field order of CMPIBrokerMemFT, with version 2.0.
CMPIBrokerMemFT fullMemory{CMPIVersion200, mMark, mRelease, mMalloc, mCalloc, mRealloc, mStrDup, mFree,
                           mFreeInstance, mFreeObjectPath, mFreeArgs, mFreeString, mFreeArray,
                           mFreeDateTime, mFreeSelectExp};

}  // namespace

// sfcb offers no memory table at all.
CMPIBrokerMemFT* memoryTable(bool sparse) { return sparse ? nullptr : &fullMemory; }

// With `sparse`, the broker table reports version 0, and the encapsulated and extended tables
// report ftVersion 1 with their newer slots left null. A provider must test the version and each
// slot before calling.
void fillBrokerTables(bool sparse, CMPIBrokerFT& bft, CMPIBrokerEncFT& eft, CMPIBrokerExtFT& xft) {
    // The capability mask claims every area this file serves, though the property up-calls only
    // answer NOT_SUPPORTED.
    bft = CMPIBrokerFT{CMPI_MB_BasicRead | CMPI_MB_InstanceManipulation | CMPI_MB_AssociationTraversal |
                           CMPI_MB_Indications | CMPI_MB_OSEncapsulationSupport,
                       sparse ? 0u : static_cast<unsigned>(CMPIVersion200),
                       "nexa embedded broker",
                       bPrepareAttachThread,
                       bAttachThread,
                       bDetachThread,
                       bDeliverIndication,
                       bEnumerateInstanceNames,
                       bGetInstance,
                       bCreateInstance,
                       bModifyInstance,
                       bDeleteInstance,
                       bExecQuery,
                       bEnumerateInstances,
                       bAssociators,
                       bAssociatorNames,
                       bReferences,
                       bReferenceNames,
                       bInvokeMethod,
                       bSetProperty,
                       bGetProperty};
    // The last four slots are left null in sparse mode: the CMPIError and message-file entries.
    eft = CMPIBrokerEncFT{sparse ? 1 : CMPIVersion200,
                          eNewInstance,
                          eNewObjectPath,
                          eNewArgs,
                          eNewString,
                          eNewArray,
                          eNewDateTime,
                          eNewDateTimeFromBinary,
                          eNewDateTimeFromChars,
                          eNewSelectExp,
                          eClassPathIsA,
                          eToString,
                          eIsOfType,
                          eGetType,
                          eGetMessage,
                          eLogMessage,
                          eTrace,
                          sparse ? nullptr : eNewCMPIError,
                          sparse ? nullptr : eOpenMessageFile,
                          sparse ? nullptr : eCloseMessageFile,
                          sparse ? nullptr : eGetMessage2};
    // In sparse mode joinThread, exitThread, cancelThread, threadSleep and signalCondition are
    // null, while thread creation, keys, mutexes and waits stay available.
    xft = CMPIBrokerExtFT{sparse ? 1 : CMPIVersion200,
                          xResolveFileName,
                          xNewThread,
                          sparse ? nullptr : xJoinThread,
                          sparse ? nullptr : xExitThread,
                          sparse ? nullptr : xCancelThread,
                          sparse ? nullptr : xThreadSleep,
                          xThreadOnce,
                          xCreateThreadKey,
                          xDestroyThreadKey,
                          xGetThreadSpecific,
                          xSetThreadSpecific,
                          xNewMutex,
                          xDestroyMutex,
                          xLockMutex,
                          xUnlockMutex,
                          xNewCondition,
                          xDestroyCondition,
                          xCondWait,
                          xTimedCondWait,
                          sparse ? nullptr : xSignalCondition};
}

}  // namespace nexa::broker
