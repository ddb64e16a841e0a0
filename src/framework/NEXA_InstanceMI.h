#pragma once
// Base of the providers that build instances from host-library objects.
// It holds the class name and the fixed keys every instance carries, builds
// one instance from one host object (keys first, then properties), and runs
// the keyed producer every such provider answers with: list all objects
// without a filter, or check the filter's fixed keys and look up the one
// object its own key names. A concrete provider supplies its list query,
// its lookup, its kind test and its two fill steps.

#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "framework/NEXA_Util.h"
#include "framework/Owned.h"
#include "framework/SimpleInstanceMI.h"
#include "platform/hostctl/Host.h"
#include "platform/log/Log.h"

class NEXA_InstanceMI : public SimpleInstanceMI {
public:
    NEXA_InstanceMI(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~NEXA_InstanceMI() override;

    std::list<kelInt::CmpiInstance> getInstances(const kelInt::CmpiContext& ctx, const kelInt::CmpiString& nameSpace,
                                                 const char** properties,
                                                 const kelInt::CmpiObjectPath* filter) override;
    // The instances of the object an own-key value names.
    virtual std::list<kelInt::CmpiInstance> getInstances(const kelInt::CmpiContext& ctx,
                                                         const kelInt::CmpiString& nameSpace, const std::string& key);
    // The same two producers kept to what an enumeration lists: the ends of
    // an association, whose operations from one instance must offer no pair
    // the association's own enumeration lacks.
    virtual std::list<kelInt::CmpiInstance> getListedInstances(const kelInt::CmpiContext& ctx,
                                                               const kelInt::CmpiString& nameSpace,
                                                               const kelInt::CmpiObjectPath* filter) {
        return getInstances(ctx, nameSpace, nullptr, filter);
    }
    virtual std::list<kelInt::CmpiInstance> getListedInstances(const kelInt::CmpiContext& ctx,
                                                               const kelInt::CmpiString& nameSpace,
                                                               const std::string& key) {
        return getInstances(ctx, nameSpace, key);
    }
    // The same listed instances with their keys only (set as properties too):
    // all a pairing reads, so an association builds no end's properties.
    virtual std::list<kelInt::CmpiInstance> getListedKeys(const kelInt::CmpiContext& ctx,
                                                          const kelInt::CmpiString& nameSpace,
                                                          const kelInt::CmpiObjectPath* filter) {
        return getListedInstances(ctx, nameSpace, filter);
    }
    virtual std::list<kelInt::CmpiInstance> getListedKeys(const kelInt::CmpiContext& ctx,
                                                          const kelInt::CmpiString& nameSpace,
                                                          const std::string& key) {
        return getListedInstances(ctx, nameSpace, key);
    }
    // The key paths of every listed object, no instance built: what an
    // association pairing all of its ends reads.
    virtual std::list<kelInt::CmpiObjectPath> getListedPaths(const kelInt::CmpiContext& ctx,
                                                             const kelInt::CmpiString& nameSpace);
    virtual const char** getObjectSpecificKeys(const kelInt::CmpiObjectPath& path);
    virtual const char** getObjectSpecificKeys(const kelInt::CmpiInstance& instance);
    // `object` points at the host object the instance describes.
    virtual void populateObjectSpecificKeys(const void* object, const kelInt::CmpiContext& ctx,
                                            kelInt::CmpiObjectPath& path) = 0;
    virtual void populateObjectProperties(const void* object, const kelInt::CmpiContext& ctx,
                                          kelInt::CmpiInstance& instance) = 0;

    void setClassName(const char* name);
    const char* getClassName() const { return className; }
    // What every keyed constructor does after its loading line: the class
    // name, then "SystemCreationClassName", "SystemName" and
    // "CreationClassName", in that order.
    void setClassAndFixedKeys(const char* name);
    // Null or empty keys and values are logged and ignored; an existing key
    // takes the new value.
    void addKey(const char* key, const char* value);
    void addKey(const char* key, const std::string& value) { addKey(key, value.c_str()); }
    std::map<std::string, std::string> getKeys();
    // The filter's fixed keys, compared ignoring case; a null filter passes.
    bool verifyFilterKeys(const kelInt::CmpiObjectPath* filter);
    void populateObjectKeys(const void* object, const kelInt::CmpiContext& ctx, kelInt::CmpiObjectPath& path);
    // Without `withProperties` only the keys are filled.
    kelInt::CmpiInstance populateInstance(const void* object, const kelInt::CmpiString& nameSpace,
                                          const kelInt::CmpiContext& ctx, bool withProperties = true);

protected:
    // Where a keyed provider's host objects come from.
    template <class Object>
    struct KeyedSource {
        // The class's name in its log lines (not always the class name: a
        // provider that inherits its producer keeps its base's texts).
        const char* logName;
        // The own key the lookup reads from a filter ("DeviceID", ...).
        const char* ownKey;
        // Every object of the class, in host order (owned by the caller).
        std::function<std::vector<Object*>(HostCtl::Storage::StorageInfo&)> list;
        // The object an own-key value names, or null (owned by the caller).
        std::function<Object*(HostCtl::Storage::StorageInfo&, const std::string&)> lookup;
        // Which listed objects are reported; empty reports all.
        std::function<bool(Object&)> select;
        // Whether a looked-up object is of the class's kind; empty accepts all.
        std::function<bool(Object&)> isKind;
        // The own key an object is reported under. Hosts pad names that the
        // key carries trimmed: a key the exact lookup misses is then looked
        // for among the listed objects. Empty: the lookup alone decides.
        std::function<std::string(Object&)> keyOf;
        // The fields below have defaults that suit most classes.
        // The words between the log name and the filter path in the filter's
        // trace line.
        const char* filterWords = "::getInstances - filter ";
        // A trace line the producer by key starts with; null: none.
        const char* byKeyTrace = nullptr;
        // A status raised while one listed object's instance is built leaves
        // that object out of the enumeration and is reported here. Empty: the
        // status ends the answer like any other failure.
        std::function<void(const kelInt::CmpiStatus&)> leftOut{};
        // What an enumeration lists when the host can leave out objects the
        // selection refuses anyway: a part of `list`, in its order, holding
        // every object `select` admits. Empty: `list`.
        std::function<std::vector<Object*>(HostCtl::Storage::StorageInfo&)> candidates{};
    };

    // The filter producer: one guarded region, so host-library errors end
    // the answer early instead of failing the request. With `listedOnly` the
    // object a filter names is reported only when the selection admits it;
    // with `keysOnly` the instances carry their keys only.
    template <class Object>
    std::list<kelInt::CmpiInstance> produce(const kelInt::CmpiContext& ctx, const kelInt::CmpiString& nameSpace,
                                            const kelInt::CmpiObjectPath* filter, const KeyedSource<Object>& source,
                                            bool listedOnly = false, bool keysOnly = false);
    // produce()'s listing as key paths: the same objects, log lines and
    // guarded regions.
    template <class Object>
    std::list<kelInt::CmpiObjectPath> produceListedPaths(const kelInt::CmpiContext& ctx,
                                                         const kelInt::CmpiString& nameSpace,
                                                         const KeyedSource<Object>& source);
    // The producer by key; its errors reach produce()'s guarded region.
    // With `listedOnly` an object the source's selection refuses is not
    // reported either.
    template <class Object>
    std::list<kelInt::CmpiInstance> produceByKey(const kelInt::CmpiContext& ctx, const kelInt::CmpiString& nameSpace,
                                                 const std::string& key, const KeyedSource<Object>& source,
                                                 bool listedOnly = false, bool keysOnly = false);

    // Runs one fill step as a guarded region: a host-library error is logged
    // as "Exception in <hostRegion> : <message>", anything else as
    // "Exception in <region>: Unhandled Exception"; the step then ends and
    // the instance is built all the same.
    template <class Step>
    static void guarded(const char* region, const char* hostRegion, Step&& step) noexcept;
    template <class Step>
    static void guarded(const char* region, Step&& step) noexcept {
        guarded(region, region, std::forward<Step>(step));
    }
    // The same for the regions whose host-library line has no blank before
    // the colon either: "Exception in <region>: <message>".
    template <class Step>
    static void guardedWithoutBlank(const char* region, Step&& step) noexcept;

private:
    void logFilter(const char* logName, const char* words, const kelInt::CmpiObjectPath& filter);
    // Each listed object the source's selection admits, in host order, goes
    // to `take`; a status it raises leaves that object out where the source
    // says so, and a host-library error costs that object only.
    template <class Object, class Take>
    static void forEachAdmitted(const KeyedSource<Object>& source, Take&& take);
    // The listed object reported under `key`, or null; the others are deleted.
    template <class Object>
    static nexa::framework::Owned<Object> findListed(const std::string& key, const KeyedSource<Object>& source);

    const char* className = nullptr;
    std::map<std::string, std::string> keys;
};

template <class Step>
void NEXA_InstanceMI::guarded(const char* region, const char* hostRegion, Step&& step) noexcept {
    try {
        step();
    } catch (const HostCtl::Lib::HostCtlException& e) {
        nexa::log(LOG_ERR, "Exception in %s : %s", hostRegion, e.what());
    } catch (...) {
        nexa::log(LOG_ERR, "Exception in %s: Unhandled Exception", region);
    }
}

template <class Step>
void NEXA_InstanceMI::guardedWithoutBlank(const char* region, Step&& step) noexcept {
    try {
        step();
    } catch (const HostCtl::Lib::HostCtlException& e) {
        nexa::log(LOG_ERR, "Exception in %s: %s", region, e.what());
    } catch (...) {
        nexa::log(LOG_ERR, "Exception in %s: Unhandled Exception", region);
    }
}

template <class Object, class Take>
void NEXA_InstanceMI::forEachAdmitted(const KeyedSource<Object>& source, Take&& take) {
    const auto& list = source.candidates ? source.candidates : source.list;
    auto objects = nexa::framework::ownAll(list(*NEXA_Util::storageInfo()));
    for (const auto& object : objects) {
        // A host error while admitting one object costs that object only.
        bool admitted = !source.select;
        if (source.select) guarded("getInstances()", [&] { admitted = source.select(*object); });
        if (!admitted) continue;
        try {
            take(static_cast<const Object*>(object.get()));
        } catch (const kelInt::CmpiStatus& status) {
            if (!source.leftOut) throw;
            source.leftOut(status);
        } catch (const HostCtl::Lib::HostCtlException& e) {
            // Costs this object only, logged as the region logs it.
            nexa::log(LOG_ERR, "Exception in getInstances() : %s", e.what());
        }
    }
}

template <class Object>
std::list<kelInt::CmpiInstance> NEXA_InstanceMI::produce(const kelInt::CmpiContext& ctx,
                                                         const kelInt::CmpiString& nameSpace,
                                                         const kelInt::CmpiObjectPath* filter,
                                                         const KeyedSource<Object>& source, bool listedOnly, bool keysOnly) {
    std::list<kelInt::CmpiInstance> instances;
    guarded("getInstances()", [&] {
        if (filter == nullptr) {
            forEachAdmitted(source, [&](const Object* object) {
                kelInt::CmpiInstance instance = populateInstance(object, nameSpace, ctx, !keysOnly);
                // Keys alone are never an answer: they go to the caller.
                if (keysOnly || !returnNow(instance)) instances.push_back(instance);
            });
            return;
        }
        logFilter(source.logName, source.filterWords, *filter);
        if (!verifyFilterKeys(filter)) {
            nexa::log(LOG_ERR, "%s::getInstances: One of the keys or key values not provided or correct",
                      source.logName);
            throw kelInt::CmpiStatus(CMPI_RC_ERR_NOT_FOUND, "");
        }
        const kelInt::CmpiString key = filter->getKey(source.ownKey);
        if (key.charPtr() == nullptr) return;
        const std::string own(key.charPtr());
        if (keysOnly)
            instances = getListedKeys(ctx, nameSpace, own);
        else
            instances = listedOnly ? getListedInstances(ctx, nameSpace, own) : getInstances(ctx, nameSpace, own);
    });
    return instances;
}

template <class Object>
std::list<kelInt::CmpiObjectPath> NEXA_InstanceMI::produceListedPaths(const kelInt::CmpiContext& ctx,
                                                                     const kelInt::CmpiString& nameSpace,
                                                                     const KeyedSource<Object>& source) {
    std::list<kelInt::CmpiObjectPath> paths;
    guarded("getInstances()", [&] {
        forEachAdmitted(source, [&](const Object* object) {
            kelInt::CmpiObjectPath path(nameSpace, className);
            populateObjectKeys(object, ctx, path);
            paths.push_back(path);
        });
    });
    return paths;
}

template <class Object>
std::list<kelInt::CmpiInstance> NEXA_InstanceMI::produceByKey(const kelInt::CmpiContext& ctx,
                                                              const kelInt::CmpiString& nameSpace,
                                                              const std::string& key,
                                                              const KeyedSource<Object>& source, bool listedOnly, bool keysOnly) {
    if (source.byKeyTrace != nullptr) nexa::log(LOG_DEBUG, "%s", source.byKeyTrace);
    if (key.empty()) return {};
    auto object = nexa::framework::own(source.lookup(*NEXA_Util::storageInfo(), key));
    if (object == nullptr && source.keyOf) object = findListed(key, source);
    if (object == nullptr || (source.isKind && !source.isKind(*object))) return {};
    if (listedOnly && source.select && !source.select(*object)) return {};
    std::list<kelInt::CmpiInstance> instances;
    instances.push_back(populateInstance(object.get(), nameSpace, ctx, !keysOnly));
    return instances;
}

template <class Object>
nexa::framework::Owned<Object> NEXA_InstanceMI::findListed(const std::string& key,
                                                           const KeyedSource<Object>& source) {
    auto objects = nexa::framework::ownAll(source.list(*NEXA_Util::storageInfo()));
    for (auto& object : objects) {
        if (source.keyOf(*object) == key) return std::move(object);
    }
    return nullptr;
}
