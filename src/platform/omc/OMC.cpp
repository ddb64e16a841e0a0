/*
 * Builds the four association operations (references, referenceNames, associators and
 * associatorNames) on top of one doReferences call. CapturedResult stands in for the broker's
 * result object and keeps the association instances that doReferences returns. references and
 * referenceNames forward those instances or their paths. associators and associatorNames instead
 * pick each instance's far end with otherEnd; associators then fetches that end through the
 * broker. The file also holds thin pthread Mutex and Condition wrappers.
 */
#include "platform/omc/OMC.h"


#include <vector>

namespace OMC {

std::string getComputerSystemClassName() { return "NEXA_HostComputerSystem"; }

namespace {

// A result that keeps what doReferences delivers, so the association
// operations can pick the answer from the association instances.
struct CapturedResult {
    CMPIResult result;  // first member: the broker-facing object
    std::vector<CMPIInstance*> instances;

    // hdl holds the CapturedResult pointer set in the constructor, so this cast recovers the
    // owning object.
    static CapturedResult& of(const CMPIResult* r) { return *static_cast<CapturedResult*>(r->hdl); }
    // Nothing is freed here, because the object lives on the stack of collect.
    static CMPIStatus release(CMPIResult*) { return {CMPI_RC_OK, nullptr}; }
    static CMPIResult* clone(const CMPIResult*, CMPIStatus* rc) {
        if (rc != nullptr) *rc = {CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
        return nullptr;
    }
    static CMPIStatus returnData(const CMPIResult*, const CMPIValue*, const CMPIType) {
        return {CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
    }
    // Instances are stored as given, with const removed so that collect can wrap them; nothing is
    // sent on to the broker.
    static CMPIStatus returnInstance(const CMPIResult* r, const CMPIInstance* inst) {
        of(r).instances.push_back(const_cast<CMPIInstance*>(inst));
        return {CMPI_RC_OK, nullptr};
    }
    // doReferences delivers association instances, nothing else.
    static CMPIStatus returnObjectPath(const CMPIResult*, const CMPIObjectPath*) {
        return {CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
    }
    static CMPIStatus returnDone(const CMPIResult*) { return {CMPI_RC_OK, nullptr}; }
    static CMPIStatus returnError(const CMPIResult*, const CMPIError*) { return {CMPI_RC_ERR_NOT_SUPPORTED, nullptr}; }

    // One function table, built on first use, is shared by every CapturedResult; its entries
    // follow the field order of CMPIResultFT.
    static CMPIResultFT* table() {
        static CMPIResultFT ft{CMPIVersion200, &release,         &clone,      &returnData,
                               &returnInstance, &returnObjectPath, &returnDone, &returnError};
        return &ft;
    }

    // hdl points at this object, so a copy or move would still point at the original; the object
    // must stay where it was built.
    CapturedResult() : result{this, table()} {}
};

// Whether `reference` names the `source` object: the same class (ignoring
// case) and each key it carries equal to the source's. A reference that lost
// a key to a failed key step still names its object.
bool refersTo(const kelInt::CmpiObjectPath& reference, const kelInt::CmpiObjectPath& source) {
    if (!reference.getClassName().equalsIgnoreCase(source.getClassName())) return false;
    const CMPICount count = reference.getKeyCount();
    // Only the reference's own keys are compared, so extra keys on the source are ignored: a
    // reference with Name=a matches a source with Name=a and Id=1.
    for (CMPICount i = 0; i < count; ++i) {
        kelInt::CmpiString name;
        const kelInt::CmpiData value = reference.getKey(i, &name);
        if (value != source.getKey(name.charPtr())) return false;
    }
    return true;
}

// The reference of an association instance that points away from `source`:
// the one named by the result role when the request gives one.
kelInt::CmpiObjectPath otherEnd(const kelInt::CmpiInstance& association, const kelInt::CmpiObjectPath& source,
                                const char* resultRole) {
    // A named result role wins only when that property is a non-null reference; otherwise the
    // search over all properties runs.
    if (resultRole != nullptr && *resultRole != '\0') {
        const kelInt::CmpiData named = association.getProperty(resultRole);
        if (named.type() == CMPI_ref && !named.isNullValue()) return named;
    }
    kelInt::CmpiObjectPath fallback;
    bool sourceSeen = false;
    const CMPICount count = association.getPropertyCount();
    for (CMPICount i = 0; i < count; ++i) {
        const kelInt::CmpiData value = association.getProperty(i, nullptr);
        if (value.type() != CMPI_ref || value.isNullValue()) continue;
        kelInt::CmpiObjectPath ref = value;
        // Only the first reference that matches the source is skipped; a second match is still a
        // candidate.
        if (!sourceSeen && refersTo(ref, source)) {
            sourceSeen = true;  // an association of a class with itself names the source twice
            continue;
        }
        // The first reference that is not the source is kept and later ones are ignored; with
        // none, a null path is returned.
        if (fallback.isNull()) fallback = ref;
    }
    return fallback;
}

std::vector<kelInt::CmpiInstance> collect(SimpleAssociationMI& mi, const kelInt::CmpiContext& ctx,
                                          const kelInt::CmpiObjectPath& op, const char* assocClass,
                                          const char* resultClass, const char* role, const char* resultRole) {
    CapturedResult captured;
    kelInt::CmpiResult result(&captured.result);
    kelInt::CmpiStatus status = mi.doReferences(ctx, result, op, assocClass, resultClass, role, resultRole);
    // A failed doReferences is thrown as its status, so no partial list reaches the caller.
    if (!status.ok()) throw status;
    std::vector<kelInt::CmpiInstance> out;
    out.reserve(captured.instances.size());
    for (CMPIInstance* inst : captured.instances) out.emplace_back(inst);
    return out;
}

}  // namespace

SimpleAssociationMI::SimpleAssociationMI(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), kelInt::CmpiAssociationMI(broker, ctx) {}

SimpleAssociationMI::~SimpleAssociationMI() = default;

kelInt::CmpiStatus SimpleAssociationMI::references(const kelInt::CmpiContext& ctx, kelInt::CmpiResult& result,
                                                   const kelInt::CmpiObjectPath& op, const char* resultClass,
                                                   const char* role, const char** properties) {
    // For references, resultClass names the association class, so it goes in the assocClass slot,
    // and no result class or role is applied.
    for (kelInt::CmpiInstance& association : collect(*this, ctx, op, resultClass, nullptr, role, nullptr)) {
        // The property filter is applied only when a property list is given; null means all
        // properties.
        if (properties != nullptr) association.setPropertyFilter(properties);
        result.returnData(association);
    }
    result.returnDone();
    return kelInt::CmpiStatus(CMPI_RC_OK);
}

kelInt::CmpiStatus SimpleAssociationMI::referenceNames(const kelInt::CmpiContext& ctx, kelInt::CmpiResult& result,
                                                       const kelInt::CmpiObjectPath& op, const char* resultClass,
                                                       const char* role) {
    for (const kelInt::CmpiInstance& association : collect(*this, ctx, op, resultClass, nullptr, role, nullptr))
        result.returnData(association.getObjectPath());
    result.returnDone();
    return kelInt::CmpiStatus(CMPI_RC_OK);
}

kelInt::CmpiStatus SimpleAssociationMI::associators(const kelInt::CmpiContext& ctx, kelInt::CmpiResult& result,
                                                    const kelInt::CmpiObjectPath& op, const char* assocClass,
                                                    const char* resultClass, const char* role,
                                                    const char* resultRole, const char** properties) {
    for (const kelInt::CmpiInstance& association :
         collect(*this, ctx, op, assocClass, resultClass, role, resultRole)) {
        // Associations with no reference other than the source are skipped.
        const kelInt::CmpiObjectPath target = otherEnd(association, op, resultRole);
        if (target.isNull()) continue;
        try {
            // Any other error leaves the loop before returnDone and reaches the caller.
            result.returnData(getBroker().getInstance(ctx, target, properties));
        } catch (const kelInt::CmpiStatus& status) {
            // An end that went away between the two reads is left out.
            if (status.rc() != CMPI_RC_ERR_NOT_FOUND) throw;
        }
    }
    result.returnDone();
    return kelInt::CmpiStatus(CMPI_RC_OK);
}

kelInt::CmpiStatus SimpleAssociationMI::associatorNames(const kelInt::CmpiContext& ctx, kelInt::CmpiResult& result,
                                                        const kelInt::CmpiObjectPath& op, const char* assocClass,
                                                        const char* resultClass, const char* role,
                                                        const char* resultRole) {
    for (const kelInt::CmpiInstance& association :
         collect(*this, ctx, op, assocClass, resultClass, role, resultRole)) {
        const kelInt::CmpiObjectPath target = otherEnd(association, op, resultRole);
        // This does the same end selection as associators but needs no broker read, so an end that
        // no longer exists is still listed.
        if (!target.isNull()) result.returnData(target);
    }
    result.returnDone();
    return kelInt::CmpiStatus(CMPI_RC_OK);
}

// The mutex is created with default attributes.
Mutex::Mutex() { pthread_mutex_init(&mutex_, nullptr); }
Mutex::~Mutex() { pthread_mutex_destroy(&mutex_); }
void Mutex::lock() { pthread_mutex_lock(&mutex_); }
void Mutex::unlock() { pthread_mutex_unlock(&mutex_); }

Condition::Condition() { pthread_cond_init(&condition_, nullptr); }
Condition::~Condition() { pthread_cond_destroy(&condition_); }
// The caller must hold mutex; the wait can wake without a signal, so callers recheck their
// condition in a loop.
void Condition::wait(Mutex& mutex) { pthread_cond_wait(&condition_, mutex.native()); }
// signal wakes at least one waiter, while broadcast wakes them all.
void Condition::signal() { pthread_cond_signal(&condition_); }
void Condition::broadcast() { pthread_cond_broadcast(&condition_); }

}  // namespace OMC
