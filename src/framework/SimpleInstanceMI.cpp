/*
 * Implements the three CMPI instance requests on top of one virtual getInstances, which subclasses
 * override to produce instances. Enumerations run getInstances with a thread-local Stream
 * installed, so a producer can hand each instance to the broker at once through returnNow;
 * whatever it leaves in the returned list is then sent by _enumInstances, followed by a single
 * returnDone. A get-instance passes the requested path as a filter and streams nothing. The
 * passesFilter family compares key values against a filter path, and the association helpers
 * select association instances that reference a given object from either end.
 */
#include "framework/SimpleInstanceMI.h"

#include <strings.h>

#include <exception>
#include <unordered_map>

#include "platform/log/Log.h"

using kelInt::CmpiContext;
using kelInt::CmpiData;
using kelInt::CmpiInstance;
using kelInt::CmpiObjectPath;
using kelInt::CmpiResult;
using kelInt::CmpiStatus;
using kelInt::CmpiString;

SimpleInstanceMI::SimpleInstanceMI(const kelInt::CmpiBroker& broker, const CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), kelInt::CmpiInstanceMI(broker, ctx) {}

SimpleInstanceMI::~SimpleInstanceMI() = default;

CmpiStatus SimpleInstanceMI::enumInstanceNames(const CmpiContext& ctx, CmpiResult& result,
                                               const CmpiObjectPath& ref) {
    // Names only: properties and filter are null, so the stream is installed and each instance is
    // answered by its object path.
    return _enumInstances(ctx, result, ref, nullptr, nullptr, true);
}

CmpiStatus SimpleInstanceMI::enumInstances(const CmpiContext& ctx, CmpiResult& result, const CmpiObjectPath& ref,
                                           const char** properties) {
    return _enumInstances(ctx, result, ref, properties, nullptr, false);
}

CmpiStatus SimpleInstanceMI::getInstance(const CmpiContext& ctx, CmpiResult& result, const CmpiObjectPath& ref,
                                         const char** properties) {
    // The requested path doubles as the filter, which keeps the stream off and turns an empty
    // answer into NOT_FOUND.
    return _enumInstances(ctx, result, ref, properties, &ref, false);
}

std::list<CmpiInstance> SimpleInstanceMI::getInstances(const CmpiContext&, const CmpiString&, const char**,
                                                       const CmpiObjectPath*) {
    // Without an override every enumeration is empty and every get-instance reports NOT_FOUND.
    return {};
}

// The enumeration that takes instances as they are made. Thread-local,
// because requests to one provider may run on several threads at once; an
// up-call that enumerates another provider stacks its own.
struct SimpleInstanceMI::Stream {
    // Compared with the object calling returnNow, so a stream opened by one provider never takes
    // instances from another running on the same thread.
    const SimpleInstanceMI* owner;
    CmpiResult* result;
    const char** properties;
    bool namesOnly;
    // A failure to return ends the returning, not the producing: the list
    // would have failed only after every instance was made.
    std::exception_ptr failure;
    // The stream that was current when this one was installed, put back when its scope ends.
    Stream* outer = nullptr;
};

namespace {

// Null while no enumeration on this thread is producing, which makes returnNow answer false.
thread_local SimpleInstanceMI::Stream* currentStream = nullptr;

class StreamScope {
public:
    explicit StreamScope(SimpleInstanceMI::Stream* stream) : stream_(stream) {
        // A null stream pushes nothing, so the current stream, if any, stays in place.
        if (stream_ == nullptr) return;
        stream_->outer = currentStream;
        currentStream = stream_;
    }
    ~StreamScope() {
        if (stream_ != nullptr) currentStream = stream_->outer;
    }
    StreamScope(const StreamScope&) = delete;
    StreamScope& operator=(const StreamScope&) = delete;

private:
    SimpleInstanceMI::Stream* stream_;
};

}  // namespace

void SimpleInstanceMI::returnOne(CmpiInstance& instance, CmpiResult& result, const char** properties,
                                 bool namesOnly) {
    if (properties != nullptr) instance.setPropertyFilter(properties);
    if (namesOnly) {
        CmpiObjectPath path = instance.getObjectPath();
        // Only the path is answered; the broker has its copy, so the path is released at once
        // rather than held until the request ends.
        result.returnData(path);
        path.release();
    } else {
        result.returnData(instance);
    }
}

bool SimpleInstanceMI::returnNow(CmpiInstance& instance) {
    Stream* stream = currentStream;
    // False tells the producer the instance was not taken and must go into its returned list
    // instead.
    if (stream == nullptr || stream->owner != this) return false;
    // After the first failure the remaining instances are no longer returned, yet each is still
    // released and reported as taken, so producing runs to its end and the failure surfaces
    // afterwards.
    if (!stream->failure) {
        try {
            returnOne(instance, *stream->result, stream->properties, stream->namesOnly);
        } catch (...) {
            stream->failure = std::current_exception();
        }
    }
    // The broker has copied what it answers; brokers keep every object a
    // request makes until it ends, so an enumeration that gave nothing back
    // would hold each instance twice over.
    instance.release();
    return true;
}

CmpiStatus SimpleInstanceMI::_enumInstances(const CmpiContext& ctx, CmpiResult& result, const CmpiObjectPath& ref,
                                            const char** properties, const CmpiObjectPath* filter,
                                            bool namesOnly) {
    const CmpiString nameSpace = ref.getNameSpace();
    // Only enumerations stream: a get-instance answers at most a few.
    Stream stream{this, &result, properties, namesOnly, nullptr, nullptr};
    std::list<CmpiInstance> instances;
    {
        // The scope closes before the stream is examined, so currentStream is restored before any
        // rethrow or further return.
        const StreamScope scope(filter == nullptr ? &stream : nullptr);
        instances = getInstances(ctx, nameSpace, properties, filter);
    }
    // A failure saved while streaming ends the request here, before the listed instances and
    // before returnDone.
    if (stream.failure) std::rethrow_exception(stream.failure);
    // A get-instance that finds nothing says so: brokers differ in what they
    // make of an empty answer.
    if (filter != nullptr && instances.empty()) return CmpiStatus(CMPI_RC_ERR_NOT_FOUND, "Instance not found");
    // Each one given back once returned, so the answer grows into the room
    // the instances leave; a handle listed twice goes after its last return.
    std::unordered_map<const CMPIInstance*, std::size_t> uses;
    // Counting handles lets a list that repeats one handle release it only once: for A, B, A the
    // counts are A 2 and B 1; the first A drops to 1 and is kept, B drops to 0 and is released,
    // and the second A drops to 0 and is released.
    for (const CmpiInstance& instance : instances) ++uses[instance.getEnc()];
    for (CmpiInstance& instance : instances) {
        returnOne(instance, result, properties, namesOnly);
        if (--uses[instance.getEnc()] == 0) instance.release();
    }
    // Sent once, after both the streamed and the listed instances.
    result.returnDone();
    return CmpiStatus(CMPI_RC_OK);
}

bool SimpleInstanceMI::passesFilter(const char* value, const CmpiObjectPath* filter, const char* keyName) {
    // No filter means no restriction; with one, a null filter key or a null value fails, and the
    // match ignores case, so "FC1" passes a filter key of "fc1".
    if (filter == nullptr) return true;
    const CmpiData key = filter->getKey(keyName);
    if (key.isNullValue() || value == nullptr) return false;
    return strcasecmp(value, key.str().c_str()) == 0;
}

bool SimpleInstanceMI::passesFilter(const std::string& value, const CmpiObjectPath* filter, const char* keyName) {
    return passesFilter(value.c_str(), filter, keyName);
}

bool SimpleInstanceMI::passesFilter(const CmpiString& value, const CmpiObjectPath* filter, const char* keyName) {
    return passesFilter(value.charPtr(), filter, keyName);
}

bool SimpleInstanceMI::passesFilter(const CmpiObjectPath& path, const CmpiObjectPath* filter, const char* keyName) {
    const std::string value = path.getKey(keyName).str();
    return passesFilter(value, filter, keyName);
}

bool SimpleInstanceMI::passesFilter(const CmpiInstance& instance, const CmpiObjectPath* filter,
                                    const char* keyName) {
    return passesFilter(instance.getObjectPath(), filter, keyName);
}

bool SimpleInstanceMI::passesFilter(const CmpiObjectPath& path, const CmpiObjectPath* filter) {
    // Every key of the path must equal the filter's key of the same name; keys that only the
    // filter carries are not checked, and a path with no keys passes.
    if (filter == nullptr) return true;
    const CMPICount count = path.getKeyCount();
    for (CMPICount i = 0; i < count; ++i) {
        CmpiString name;
        const CmpiData value = path.getKey(i, &name);
        if (value != filter->getKey(name.charPtr())) return false;
    }
    return true;
}

bool SimpleInstanceMI::passesFilter(const CmpiInstance& instance, const CmpiObjectPath* filter) {
    return passesFilter(instance.getObjectPath(), filter);
}

void SimpleInstanceMI::returnInstances(const std::list<CmpiInstance>& instances, CmpiResult& result) {
    // Unlike _enumInstances, these two apply no property filter and release nothing, so the
    // instances stay with the request.
    for (const CmpiInstance& instance : instances) result.returnData(instance);
    result.returnDone();
}

void SimpleInstanceMI::returnObjectPaths(const std::list<CmpiInstance>& instances, CmpiResult& result) {
    for (const CmpiInstance& instance : instances) result.returnData(instance.getObjectPath());
    result.returnDone();
}

namespace {

// Debug lines print an absent request string as "(null)".
const char* shown(const char* text) { return text != nullptr ? text : "(null)"; }

// A null or empty request string counts as not given, so either one disables the test it guards.
bool given(const char* text) { return text != nullptr && *text != '\0'; }

// Whether a path of `className` in the namespace of `objectPath` is of class `ancestor`.
bool classIsA(const CmpiObjectPath& objectPath, const char* className, const char* ancestor) {
    // Builds a class-only path in the same namespace and lets the broker answer the class
    // relation.
    return CmpiObjectPath(objectPath.getNameSpace(), className).classPathIsA(ancestor);
}

}  // namespace

std::list<CmpiInstance> SimpleInstanceMI::getAssociations(const CmpiContext& ctx, const CmpiObjectPath& objectPath,
                                                          const char* assocClass, const char* resultClass,
                                                          const char* role, const char* resultRole,
                                                          const char* assocName, const char* antecedentKey,
                                                          const char* antecedentName, const char* dependentKey,
                                                          const char* dependentName) {
    // All association instances of the namespace, produced unfiltered; the selection is left to
    // the overload below.
    const std::list<CmpiInstance> associations = getInstances(ctx, objectPath.getNameSpace(), nullptr, nullptr);
    for (const char* argument : {assocClass, resultClass, role, resultRole, assocName, antecedentKey, antecedentName,
                                 dependentKey, dependentName})
        nexa::log(LOG_DEBUG, "==>%s", shown(argument));
    return getAssociations(ctx, objectPath, associations, assocClass, resultClass, role, resultRole, assocName,
                           antecedentKey, antecedentName, dependentKey, dependentName);
}

std::list<CmpiInstance> SimpleInstanceMI::getAssociations(const CmpiContext&, const CmpiObjectPath& objectPath,
                                                          const std::list<CmpiInstance>& associations,
                                                          const char* assocClass, const char* resultClass,
                                                          const char* role, const char* resultRole,
                                                          const char* assocName, const char* antecedentKey,
                                                          const char* antecedentName, const char* dependentKey,
                                                          const char* dependentName) {
    nexa::log(LOG_DEBUG,
              "getAssociations called: assocClass=%s, objectPath=%s, resultClass=%s, role=%s, resultRole=%s; "
              "assocName=%s, antecedentKey=%s, antecedentName=%s, dependentKey=%s, dependentName=%s",
              shown(assocClass), objectPath.toString().c_str(), shown(resultClass), shown(role), shown(resultRole),
              shown(assocName), shown(antecedentKey), shown(antecedentName), shown(dependentKey),
              shown(dependentName));
    // A requested association class must be an ancestor of assocName, or nothing matches.
    if (given(assocClass) && !classIsA(objectPath, assocName, assocClass)) return {};
    // The first pass treats objectPath as the antecedent end and keeps associations that reference
    // it there; the second swaps the key and class pairs to treat it as the dependent end, and
    // splice moves those results after the first without copying.
    std::list<CmpiInstance> kept = getOneWayAssociations(objectPath, associations, resultClass, role, resultRole,
                                                         assocName, antecedentKey, antecedentName, dependentKey,
                                                         dependentName);
    kept.splice(kept.end(), getOneWayAssociations(objectPath, associations, resultClass, role, resultRole,
                                                  assocName, dependentKey, dependentName, antecedentKey,
                                                  antecedentName));
    return kept;
}

std::list<CmpiInstance> SimpleInstanceMI::getOneWayAssociations(const CmpiObjectPath& objectPath,
                                                                const std::list<CmpiInstance>& associations,
                                                                const char* resultClass, const char* role,
                                                                const char* resultRole, const char*,
                                                                const char* sourceKey, const char* sourceClass,
                                                                const char* targetKey, const char* targetClass) {
    // Each request parameter that is given narrows this direction: objectPath must be of the
    // source class, role must name the source key and resultRole the target key (ignoring case),
    // and the target class must be a resultClass. Any mismatch rules out the whole direction
    // before a single association is looked at.
    if (!objectPath.classPathIsA(sourceClass)) return {};
    if (given(role) && strcasecmp(role, sourceKey) != 0) return {};
    if (given(resultRole) && strcasecmp(resultRole, targetKey) != 0) return {};
    if (given(resultClass) && !classIsA(objectPath, targetClass, resultClass)) return {};
    std::list<CmpiInstance> kept;
    for (const CmpiInstance& association : associations) {
        const CmpiObjectPath source = association.getProperty(sourceKey);
        // An association without the source reference is skipped; otherwise every key of that
        // reference must equal the same key of objectPath.
        if (source.isNull()) continue;
        if (passesFilter(source, &objectPath)) kept.push_back(association);
    }
    return kept;
}

bool SimpleInstanceMI::passesFilterWithRef(const CmpiObjectPath& path, const CmpiObjectPath* filter,
                                           const char* referenceKey, const char* keyName) {
    if (filter == nullptr) return true;
    // The filter holds a reference under referenceKey; the path's keyName value must match that
    // reference's keyName, ignoring case, and a missing reference fails.
    const CmpiObjectPath reference = filter->getKey(referenceKey);
    if (reference.isNull()) return false;
    return passesFilter(path.getKey(keyName).str(), &reference, keyName);
}

bool SimpleInstanceMI::passesFilterWithRef(const CmpiInstance& instance, const CmpiObjectPath* filter,
                                           const char* referenceKey, const char* keyName) {
    return passesFilterWithRef(instance.getObjectPath(), filter, referenceKey, keyName);
}

bool SimpleInstanceMI::refPassesFilter(const CmpiObjectPath& path, const char* referenceKey,
                                       const CmpiObjectPath* filter, const char* keyName) {
    if (filter == nullptr) return true;
    // The reverse of passesFilterWithRef: here the reference sits in the path, and its keyName
    // value is compared with the filter's keyName; a path without the reference fails.
    const CmpiObjectPath reference = path.getKey(referenceKey);
    if (reference.isNull()) return false;
    return passesFilter(reference.getKey(keyName).str(), filter, keyName);
}

bool SimpleInstanceMI::refPassesFilter(const CmpiInstance& instance, const char* referenceKey,
                                       const CmpiObjectPath* filter, const char* keyName) {
    return refPassesFilter(instance.getObjectPath(), referenceKey, filter, keyName);
}
