#include "framework/SimpleInstanceMI.h"

#include <strings.h>

#include <unordered_set>
#include <vector>

#include "framework/ReleaseNow.h"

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
    return _enumInstances(ctx, result, ref, nullptr, nullptr, true);
}

CmpiStatus SimpleInstanceMI::enumInstances(const CmpiContext& ctx, CmpiResult& result, const CmpiObjectPath& ref,
                                           const char** properties) {
    return _enumInstances(ctx, result, ref, properties, nullptr, false);
}

CmpiStatus SimpleInstanceMI::getInstance(const CmpiContext& ctx, CmpiResult& result, const CmpiObjectPath& ref,
                                         const char** properties) {
    return _enumInstances(ctx, result, ref, properties, &ref, false);
}

std::list<CmpiInstance> SimpleInstanceMI::getInstances(const CmpiContext&, const CmpiString&, const char**,
                                                       const CmpiObjectPath*) {
    return {};
}

// The enumeration that takes instances as they are made. Thread-local,
// because requests to one provider may run on several threads at once; an
// up-call that enumerates another provider stacks its own.
struct SimpleInstanceMI::Stream {
    const SimpleInstanceMI* owner;
    CmpiResult* result;
    const char** properties;
    bool namesOnly;
    // A failure to return ends the returning, not the producing: the list
    // would have failed only after every instance was made.
    std::exception_ptr failure;
    Stream* outer = nullptr;
};

namespace {

thread_local SimpleInstanceMI::Stream* currentStream = nullptr;

class StreamScope {
public:
    explicit StreamScope(SimpleInstanceMI::Stream* stream) : stream_(stream) {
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
    if (properties != nullptr) keepKeysAndFilter(instance, properties);
    if (namesOnly) {
        const CmpiObjectPath path = instance.getObjectPath();
        result.returnData(path);
        nexa::framework::releaseNow(path.getEnc());
    } else {
        result.returnData(instance);
    }
}

bool SimpleInstanceMI::returnNow(CmpiInstance& instance) {
    Stream* stream = currentStream;
    if (stream == nullptr || stream->owner != this) return false;
    if (stream->failure) return true;
    try {
        returnOne(instance, *stream->result, stream->properties, stream->namesOnly);
    } catch (...) {
        stream->failure = std::current_exception();
        return true;
    }
    nexa::framework::releaseNow(instance.getEnc());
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
        const StreamScope scope(filter == nullptr ? &stream : nullptr);
        instances = getInstances(ctx, nameSpace, properties, filter);
    }
    if (stream.failure) std::rethrow_exception(stream.failure);
    // A get-instance that finds nothing says so: brokers differ in what they
    // make of an empty answer.
    if (filter != nullptr && instances.empty()) return CmpiStatus(CMPI_RC_ERR_NOT_FOUND, "Instance not found");
    // An instance listed twice is returned twice and kept to the end.
    std::unordered_set<const CMPIInstance*> seen, repeated;
    for (const CmpiInstance& instance : instances)
        if (!seen.insert(instance.getEnc()).second) repeated.insert(instance.getEnc());
    for (CmpiInstance& instance : instances) {
        returnOne(instance, result, properties, namesOnly);
        if (!repeated.count(instance.getEnc())) nexa::framework::releaseNow(instance.getEnc());
    }
    result.returnDone();
    return CmpiStatus(CMPI_RC_OK);
}

void SimpleInstanceMI::keepKeysAndFilter(CmpiInstance& instance, const char** properties) {
    // The key list keeps the instance's keys whatever the property list names.
    const CmpiObjectPath path = instance.getObjectPath();
    const CMPICount count = path.getKeyCount();
    std::vector<CmpiString> names;
    names.reserve(count);
    std::vector<const char*> keys;
    keys.reserve(count + 1);
    for (CMPICount i = 0; i < count; ++i) {
        CmpiString name;
        path.getKey(i, &name);
        if (name.charPtr() == nullptr) continue;
        names.push_back(name);
        keys.push_back(name.charPtr());
    }
    keys.push_back(nullptr);
    instance.setPropertyFilter(properties, keys.data());
}

bool SimpleInstanceMI::passesFilter(const char* value, const CmpiObjectPath* filter, const char* keyName) {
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
    for (const CmpiInstance& instance : instances) result.returnData(instance);
    result.returnDone();
}

void SimpleInstanceMI::returnObjectPaths(const std::list<CmpiInstance>& instances, CmpiResult& result) {
    for (const CmpiInstance& instance : instances) result.returnData(instance.getObjectPath());
    result.returnDone();
}
