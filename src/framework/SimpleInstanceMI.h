#pragma once
// Base of every instance provider: turns the three read operations into one
// call of the virtual producer getInstances, applies the broker's property
// list and hands the instances (or their paths) to the broker.

#include <exception>
#include <list>
#include <string>

#include "platform/kelint/kelInt.h"

class SimpleInstanceMI : public kelInt::CmpiInstanceMI {
public:
    SimpleInstanceMI(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~SimpleInstanceMI() override;

    kelInt::CmpiStatus enumInstanceNames(const kelInt::CmpiContext& ctx, kelInt::CmpiResult& result,
                                         const kelInt::CmpiObjectPath& ref) override;
    kelInt::CmpiStatus enumInstances(const kelInt::CmpiContext& ctx, kelInt::CmpiResult& result,
                                     const kelInt::CmpiObjectPath& ref, const char** properties) override;
    // The reference path is the filter: there is no separate lookup. A
    // producer that yields nothing makes it answer CMPI_RC_ERR_NOT_FOUND.
    kelInt::CmpiStatus getInstance(const kelInt::CmpiContext& ctx, kelInt::CmpiResult& result,
                                   const kelInt::CmpiObjectPath& ref, const char** properties) override;

    // The producer. A null filter asks for every object; a filter for the
    // objects whose keys match it. Producers never look at `properties`.
    virtual std::list<kelInt::CmpiInstance> getInstances(const kelInt::CmpiContext& ctx,
                                                         const kelInt::CmpiString& nameSpace,
                                                         const char** properties,
                                                         const kelInt::CmpiObjectPath* filter);

    // Key predicates. A null filter passes. A filter passes when its key
    // `keyName` equals `value` ignoring case over the whole text; a filter
    // that lacks the key, or holds it as a null value, fails.
    static bool passesFilter(const char* value, const kelInt::CmpiObjectPath* filter, const char* keyName);
    static bool passesFilter(const std::string& value, const kelInt::CmpiObjectPath* filter, const char* keyName);
    static bool passesFilter(const kelInt::CmpiString& value, const kelInt::CmpiObjectPath* filter,
                             const char* keyName);
    // The candidate's own key `keyName` against the filter's.
    static bool passesFilter(const kelInt::CmpiObjectPath& path, const kelInt::CmpiObjectPath* filter,
                             const char* keyName);
    static bool passesFilter(const kelInt::CmpiInstance& instance, const kelInt::CmpiObjectPath* filter,
                             const char* keyName);
    // Every key of `path`, in its own order, equal (as CMPI data) to the key of
    // the same name in `filter`; keys only the filter has are not looked at.
    static bool passesFilter(const kelInt::CmpiObjectPath& path, const kelInt::CmpiObjectPath* filter);
    static bool passesFilter(const kelInt::CmpiInstance& instance, const kelInt::CmpiObjectPath* filter);

    // Association helpers. An association instance holds two references:
    // `antecedentKey` to an instance of `antecedentName`, `dependentKey` to
    // one of `dependentName`. These keep the associations of `objectPath`
    // that pass the request's filters: the antecedent pass first, then the
    // dependent pass. An empty or null filter argument asks for nothing.
    std::list<kelInt::CmpiInstance> getAssociations(const kelInt::CmpiContext& ctx,
                                                    const kelInt::CmpiObjectPath& objectPath, const char* assocClass,
                                                    const char* resultClass, const char* role, const char* resultRole,
                                                    const char* assocName, const char* antecedentKey,
                                                    const char* antecedentName, const char* dependentKey,
                                                    const char* dependentName);
    static std::list<kelInt::CmpiInstance> getAssociations(
        const kelInt::CmpiContext& ctx, const kelInt::CmpiObjectPath& objectPath,
        const std::list<kelInt::CmpiInstance>& associations, const char* assocClass, const char* resultClass,
        const char* role, const char* resultRole, const char* assocName, const char* antecedentKey,
        const char* antecedentName, const char* dependentKey, const char* dependentName);
    // One direction: `objectPath` as the source end.
    static std::list<kelInt::CmpiInstance> getOneWayAssociations(
        const kelInt::CmpiObjectPath& objectPath, const std::list<kelInt::CmpiInstance>& associations,
        const char* resultClass, const char* role, const char* resultRole, const char* assocName,
        const char* sourceKey, const char* sourceClass, const char* targetKey, const char* targetClass);
    // `path`'s key `keyName` against that key of the reference the filter
    // holds in `referenceKey`; a null filter passes.
    static bool passesFilterWithRef(const kelInt::CmpiObjectPath& path, const kelInt::CmpiObjectPath* filter,
                                    const char* referenceKey, const char* keyName);
    static bool passesFilterWithRef(const kelInt::CmpiInstance& instance, const kelInt::CmpiObjectPath* filter,
                                    const char* referenceKey, const char* keyName);
    // Key `keyName` of the reference `path` holds in `referenceKey` against
    // the filter's key `keyName`.
    static bool refPassesFilter(const kelInt::CmpiObjectPath& path, const char* referenceKey,
                                const kelInt::CmpiObjectPath* filter, const char* keyName);
    static bool refPassesFilter(const kelInt::CmpiInstance& instance, const char* referenceKey,
                                const kelInt::CmpiObjectPath* filter, const char* keyName);

    static void returnInstances(const std::list<kelInt::CmpiInstance>& instances, kelInt::CmpiResult& result);
    static void returnObjectPaths(const std::list<kelInt::CmpiInstance>& instances, kelInt::CmpiResult& result);

protected:
    // While this provider's own enumeration runs on this thread, a producer
    // may hand each instance over as soon as it is made, instead of listing
    // it: the broker then converts it while it is still in the cache, and a
    // request never holds all of them at once. The answer, its order and the
    // log lines stay those of the list. False: nothing takes it now, list it.
    // True: the instance went to the broker and was given back to it, and
    // `instance` is null; no other copy of it may be used again.
    bool returnNow(kelInt::CmpiInstance& instance);

    kelInt::CmpiStatus _enumInstances(const kelInt::CmpiContext& ctx, kelInt::CmpiResult& result,
                                      const kelInt::CmpiObjectPath& ref, const char** properties,
                                      const kelInt::CmpiObjectPath* filter, bool namesOnly);

public:
    struct Stream;  // the enumeration returnNow feeds; defined where it is used

private:
    static void returnOne(kelInt::CmpiInstance& instance, kelInt::CmpiResult& result, const char** properties,
                          bool namesOnly);
};
