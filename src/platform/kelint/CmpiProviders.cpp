/*
 * Connects CMPI's C-style MI function tables to C++ provider objects. functionTable fills each
 * table with the static drive* functions. When one of them is called, it reads the provider from
 * the MI record's hdl, dispatchAs casts it to the right kind, raw pointers are wrapped in kelInt
 * value types, the virtual operation runs, and dispatch turns the result or any exception into a
 * raw CMPIStatus. An operation that is not overridden answers NOT_SUPPORTED, except the indication
 * ones, which answer OK. CmpiProviderBase shares one provider object across MI records: acquire
 * makes it and counts records, and the cleanup dispatcher's release counts them down and deletes
 * the object once the last record's cleanup answers OK.
 */
#include "platform/kelint/CmpiProviders.h"

#include "platform/log/Log.h"

namespace kelInt {

// ---- CmpiProviderBase ------------------------------------------------------

CmpiProviderBase::~CmpiProviderBase() {
    // The library is being unloaded: a provider the broker never cleaned up
    // (or that refused to unload) goes with it.
    delete baseMI_;
}

// Every accessor takes the same recursive mutex, so the callbacks that acquire and release run
// under that lock can call these accessors on the same thread without deadlocking.
CmpiBaseMI* CmpiProviderBase::getBaseMI() {
    std::lock_guard lock(mutex_);
    return baseMI_;
}

// Only swaps the pointer. The previous object is not deleted and useCount_ is left as it is, so
// the caller must keep the two in step.
void CmpiProviderBase::setBaseMI(CmpiBaseMI* mi) {
    std::lock_guard lock(mutex_);
    baseMI_ = mi;
}

// Counts one more record without making or publishing an object, unlike acquire.
void CmpiProviderBase::incUseCount() {
    std::lock_guard lock(mutex_);
    ++useCount_;
}

int CmpiProviderBase::getUseCount() {
    std::lock_guard lock(mutex_);
    return useCount_;
}

// Example: the first call finds baseMI_ null, runs create and raises the count from 0 to 1. A
// second factory call reuses that object and raises the count to 2. Both records receive the same
// pointer through publish.
CmpiBaseMI* CmpiProviderBase::acquire(const std::function<CmpiBaseMI*()>& create,
                                     const std::function<void(CmpiBaseMI*)>& publish) {
    std::lock_guard lock(mutex_);
    if (baseMI_ == nullptr) baseMI_ = create();
    // publish runs on every call, not only when the object is new, so each record gets the shared
    // object stored in it. It runs under the lock, so no thread sees a record whose object is not
    // yet counted.
    publish(baseMI_);
    ++useCount_;
    return baseMI_;
}

// cleanupProvider and unpublish both run while the lock is held, so a concurrent acquire waits
// until the object is either kept or deleted and baseMI_ is cleared.
CMPIStatus CmpiProviderBase::release(CmpiBaseMI* mi, const std::function<CMPIStatus()>& cleanupProvider,
                                     const std::function<void()>& unpublish) {
    std::lock_guard lock(mutex_);
    // A pointer that is not the current object, for example one already released and reset to
    // null, answers OK and changes neither the count nor the object.
    if (mi != baseMI_) return CMPIStatus{CMPI_RC_OK, nullptr};
    // Example: with a count of 2, the first release only lowers it to 1. The second release
    // reaches the provider's cleanup below.
    if (useCount_ > 1) {
        --useCount_;
        return CMPIStatus{CMPI_RC_OK, nullptr};
    }
    const CMPIStatus status = cleanupProvider();
    // A failed cleanup leaves the count at 1 and keeps the object and handle, so a later cleanup
    // call for the same record tries again.
    if (status.rc != CMPI_RC_OK) return status;
    useCount_ = 0;
    baseMI_ = nullptr;
    unpublish();
    // The order is: clear the shared state, clear the record's handle, then delete. Nothing left
    // in this base or the record points at the freed object.
    delete mi;
    return status;
}

// ---- CmpiBaseMI ------------------------------------------------------------

CmpiBaseMI::CmpiBaseMI(const CmpiBroker& broker, const CmpiContext&) : broker_(broker) {}
CmpiBaseMI::~CmpiBaseMI() = default;

// These defaults let a provider override only what it needs. initialize and cleanup succeed
// without doing anything.
CmpiStatus CmpiBaseMI::initialize(const CmpiContext&) { return CmpiStatus(CMPI_RC_OK); }
CmpiStatus CmpiBaseMI::cleanup(const CmpiContext&, bool) { return CmpiStatus(CMPI_RC_OK); }
// By default every provider reports that it can be unloaded.
bool CmpiBaseMI::isUnloadable() const { return true; }

// The handle is the MI record's hdl, so it must hold the CmpiBaseMI* itself turned into void*, as
// acquire's publish receives it. A derived-class pointer stored directly would not convert back to
// the virtual base subobject.
CMPIStatus CmpiBaseMI::dispatch(const void* handle, const char* operation,
                                const std::function<CmpiStatus(CmpiBaseMI&)>& call) noexcept {
    // A null handle means no provider was published for the record, or unpublish has already
    // cleared it.
    auto* provider = static_cast<CmpiBaseMI*>(const_cast<void*>(handle));
    // Even without a provider, the status must be converted on some broker, so the one from
    // currentBroker() is used.
    const CMPIBroker* broker = provider != nullptr ? provider->broker_.getEnc() : currentBroker();
    // rc is stored outside the inner try so the outer handler can still return the code. It stays
    // CMPI_RC_ERR_FAILED if the failure happens before the status exists.
    CMPIrc rc = CMPI_RC_ERR_FAILED;
    try {
        // This is the answer when the handle is null, because the provider call below is skipped.
        CmpiStatus status(CMPI_RC_ERR_FAILED, "provider is not loaded");
        try {
            if (provider != nullptr) {
                // The scope lasts only for the provider call and ends before the status is
                // converted.
                BrokerScope scope(broker);
                status = call(*provider);
            }
        } catch (const CmpiStatus& raised) {
            // A provider can throw a CmpiStatus to answer with that code and message, just as if
            // it had returned it.
            status = raised;
        } catch (const std::exception& e) {
            // Example: a std::bad_alloc thrown in getInstance is logged and answered as
            // CMPI_RC_ERR_FAILED with the message "Unhandled exception in getInstance".
            nexa::log(LOG_ERR, "Unhandled exception in %s: %s", operation, e.what());
            status = CmpiStatus(CMPI_RC_ERR_FAILED, std::string("Unhandled exception in ") + operation);
        } catch (...) {
            nexa::log(LOG_ERR, "Unhandled exception in %s", operation);
            status = CmpiStatus(CMPI_RC_ERR_FAILED, std::string("Unhandled exception in ") + operation);
        }
        // The code is saved before toRaw, because toRaw allocates on the broker and can throw.
        rc = status.rc();
        return status.toRaw(broker);
    } catch (...) {
        // Out of memory while building the status: the code alone still goes back.
        return CMPIStatus{rc, nullptr};
    }
}

namespace {

// Shared by all four cleanup overloads. The MI record types differ, but each one has the hdl used
// here.
template <typename MI>
CMPIStatus cleanupRecord(MI* mi, const CMPIContext* ctx, CMPIBoolean terminating) noexcept {
    try {
        // A record that is null or already emptied counts as cleaned up. A repeated cleanup call
        // is therefore answered OK without doing anything.
        if (mi == nullptr || mi->hdl == nullptr) return CMPIStatus{CMPI_RC_OK, nullptr};
        const void* handle = mi->hdl;
        // This is the provider's own cleanup, run through dispatch so that exceptions become a
        // status. release calls it only for the last record.
        auto cleanupProvider = [&] {
            return CmpiBaseMI::dispatch(handle, "cleanup", [&](CmpiBaseMI& provider) {
                return provider.cleanup(CmpiContext(ctx), terminating != 0);
            });
        };
        // This cast is valid only because hdl holds a CmpiBaseMI* turned into void*, not a derived
        // pointer.
        auto* provider = static_cast<CmpiBaseMI*>(const_cast<void*>(handle));
        CmpiProviderBase* base = provider->getProviderBase();
        // Without a provider base there is no count: only the provider's cleanup runs, and both
        // the object and the handle stay.
        if (base == nullptr) return cleanupProvider();
        // The unpublish lambda empties this record's hdl, so later calls through the record find
        // no provider.
        return base->release(provider, cleanupProvider, [&] { mi->hdl = nullptr; });
    } catch (...) {
        nexa::log(LOG_ERR, "Unhandled exception in %s", "cleanup");
        return CMPIStatus{CMPI_RC_ERR_FAILED, nullptr};
    }
}

// Kind is one of the four MI kinds. The provider is reached through its virtual CmpiBaseMI base,
// and C++ only allows dynamic_cast from a virtual base to a derived class, not static_cast.
template <typename Kind, typename Call>
CMPIStatus dispatchAs(const void* handle, const char* operation, Call&& call) noexcept {
    try {
        return CmpiBaseMI::dispatch(handle, operation, [&](CmpiBaseMI& base) {
            auto* provider = dynamic_cast<Kind*>(&base);
            // The handle's object does not implement this kind, so the operation name becomes the
            // message of a NOT_SUPPORTED status.
            if (provider == nullptr) return CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED, operation);
            return call(*provider);
        });
    } catch (...) {
        // Only building the call itself can get here (out of memory).
        return CMPIStatus{CMPI_RC_ERR_FAILED, nullptr};
    }
}

// The default answer of every instance, association and method operation that a provider does not
// override.
CmpiStatus notSupported() { return CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED); }

}  // namespace

// Each overload has the exact signature of one table's cleanup field, so every functionTable can
// take &driveBaseCleanup.
CMPIStatus CmpiBaseMI::driveBaseCleanup(CMPIInstanceMI* mi, const CMPIContext* ctx, CMPIBoolean terminating) {
    return cleanupRecord(mi, ctx, terminating);
}
CMPIStatus CmpiBaseMI::driveBaseCleanup(CMPIAssociationMI* mi, const CMPIContext* ctx, CMPIBoolean terminating) {
    return cleanupRecord(mi, ctx, terminating);
}
CMPIStatus CmpiBaseMI::driveBaseCleanup(CMPIMethodMI* mi, const CMPIContext* ctx, CMPIBoolean terminating) {
    return cleanupRecord(mi, ctx, terminating);
}
CMPIStatus CmpiBaseMI::driveBaseCleanup(CMPIIndicationMI* mi, const CMPIContext* ctx, CMPIBoolean terminating) {
    return cleanupRecord(mi, ctx, terminating);
}

// ---- CmpiInstanceMI --------------------------------------------------------

CmpiInstanceMI::CmpiInstanceMI(const CmpiBroker& broker, const CmpiContext& ctx) : CmpiBaseMI(broker, ctx) {}
CmpiInstanceMI::~CmpiInstanceMI() = default;

// The instance, association and method defaults ignore their arguments and add nothing to the
// result.
CmpiStatus CmpiInstanceMI::enumInstanceNames(const CmpiContext&, CmpiResult&, const CmpiObjectPath&) {
    return notSupported();
}
CmpiStatus CmpiInstanceMI::enumInstances(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char**) {
    return notSupported();
}
CmpiStatus CmpiInstanceMI::getInstance(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char**) {
    return notSupported();
}
CmpiStatus CmpiInstanceMI::createInstance(const CmpiContext&, CmpiResult&, const CmpiObjectPath&,
                                          const CmpiInstance&) {
    return notSupported();
}
CmpiStatus CmpiInstanceMI::setInstance(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const CmpiInstance&,
                                       const char**) {
    return notSupported();
}
CmpiStatus CmpiInstanceMI::deleteInstance(const CmpiContext&, CmpiResult&, const CmpiObjectPath&) {
    return notSupported();
}
CmpiStatus CmpiInstanceMI::execQuery(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char*,
                                     const char*) {
    return notSupported();
}

// Each drive* function reads mi->hdl without a null check on mi, so the record pointer must be
// valid. Only the handle inside it may be null.
CMPIStatus CmpiInstanceMI::driveEnumInstanceNames(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                                                  const CMPIObjectPath* op) {
    return dispatchAs<CmpiInstanceMI>(mi->hdl, "enumInstanceNames", [&](CmpiInstanceMI& p) {
        // The result is a named local because the virtual operations take CmpiResult by non-const
        // reference, and a temporary cannot bind to that.
        CmpiResult result(rslt);
        return p.enumInstanceNames(CmpiContext(ctx), result, CmpiObjectPath(op));
    });
}

CMPIStatus CmpiInstanceMI::driveEnumInstances(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                                              const CMPIObjectPath* op, const char** properties) {
    return dispatchAs<CmpiInstanceMI>(mi->hdl, "enumInstances", [&](CmpiInstanceMI& p) {
        CmpiResult result(rslt);
        return p.enumInstances(CmpiContext(ctx), result, CmpiObjectPath(op), properties);
    });
}

CMPIStatus CmpiInstanceMI::driveGetInstance(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                                            const CMPIObjectPath* op, const char** properties) {
    return dispatchAs<CmpiInstanceMI>(mi->hdl, "getInstance", [&](CmpiInstanceMI& p) {
        CmpiResult result(rslt);
        return p.getInstance(CmpiContext(ctx), result, CmpiObjectPath(op), properties);
    });
}

CMPIStatus CmpiInstanceMI::driveCreateInstance(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                                               const CMPIObjectPath* op, const CMPIInstance* inst) {
    return dispatchAs<CmpiInstanceMI>(mi->hdl, "createInstance", [&](CmpiInstanceMI& p) {
        CmpiResult result(rslt);
        // CmpiInstance is built from a non-const pointer, so the const of the instance passed in
        // is cast away here.
        return p.createInstance(CmpiContext(ctx), result, CmpiObjectPath(op),
                                CmpiInstance(const_cast<CMPIInstance*>(inst)));
    });
}

CMPIStatus CmpiInstanceMI::driveSetInstance(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                                            const CMPIObjectPath* op, const CMPIInstance* inst,
                                            const char** properties) {
    return dispatchAs<CmpiInstanceMI>(mi->hdl, "setInstance", [&](CmpiInstanceMI& p) {
        CmpiResult result(rslt);
        return p.setInstance(CmpiContext(ctx), result, CmpiObjectPath(op),
                             CmpiInstance(const_cast<CMPIInstance*>(inst)), properties);
    });
}

CMPIStatus CmpiInstanceMI::driveDeleteInstance(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                                               const CMPIObjectPath* op) {
    return dispatchAs<CmpiInstanceMI>(mi->hdl, "deleteInstance", [&](CmpiInstanceMI& p) {
        CmpiResult result(rslt);
        return p.deleteInstance(CmpiContext(ctx), result, CmpiObjectPath(op));
    });
}

CMPIStatus CmpiInstanceMI::driveExecQuery(CMPIInstanceMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                                          const CMPIObjectPath* op, const char* query, const char* lang) {
    return dispatchAs<CmpiInstanceMI>(mi->hdl, "execQuery", [&](CmpiInstanceMI& p) {
        CmpiResult result(rslt);
        // The raw call passes query before lang. This reverses them to fit the virtual's order of
        // language then query.
        return p.execQuery(CmpiContext(ctx), result, CmpiObjectPath(op), lang, query);
    });
}

// The fields must follow the order of the CMPIInstanceMIFT struct: two version fields, the name,
// cleanup, then the operations. Taking the address of driveBaseCleanup picks the overload whose
// type matches that field.
CMPIInstanceMIFT CmpiInstanceMI::functionTable(const char* miName) {
    return CMPIInstanceMIFT{CMPIVersion200,         CMPIVersion200,      miName,
                            &driveBaseCleanup,      &driveEnumInstanceNames, &driveEnumInstances,
                            &driveGetInstance,      &driveCreateInstance, &driveSetInstance,
                            &driveDeleteInstance,   &driveExecQuery};
}

// ---- CmpiAssociationMI -----------------------------------------------------

CmpiAssociationMI::CmpiAssociationMI(const CmpiBroker& broker, const CmpiContext& ctx) : CmpiBaseMI(broker, ctx) {}
CmpiAssociationMI::~CmpiAssociationMI() = default;

CmpiStatus CmpiAssociationMI::associators(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char*,
                                          const char*, const char*, const char*, const char**) {
    return notSupported();
}
CmpiStatus CmpiAssociationMI::associatorNames(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char*,
                                              const char*, const char*, const char*) {
    return notSupported();
}
CmpiStatus CmpiAssociationMI::references(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char*,
                                         const char*, const char**) {
    return notSupported();
}
CmpiStatus CmpiAssociationMI::referenceNames(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char*,
                                             const char*) {
    return notSupported();
}

CMPIStatus CmpiAssociationMI::driveAssociators(CMPIAssociationMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                                               const CMPIObjectPath* op, const char* assocClass,
                                               const char* resultClass, const char* role, const char* resultRole,
                                               const char** properties) {
    return dispatchAs<CmpiAssociationMI>(mi->hdl, "associators", [&](CmpiAssociationMI& p) {
        CmpiResult result(rslt);
        return p.associators(CmpiContext(ctx), result, CmpiObjectPath(op), assocClass, resultClass, role, resultRole,
                             properties);
    });
}

CMPIStatus CmpiAssociationMI::driveAssociatorNames(CMPIAssociationMI* mi, const CMPIContext* ctx,
                                                   const CMPIResult* rslt, const CMPIObjectPath* op,
                                                   const char* assocClass, const char* resultClass, const char* role,
                                                   const char* resultRole) {
    return dispatchAs<CmpiAssociationMI>(mi->hdl, "associatorNames", [&](CmpiAssociationMI& p) {
        CmpiResult result(rslt);
        return p.associatorNames(CmpiContext(ctx), result, CmpiObjectPath(op), assocClass, resultClass, role,
                                 resultRole);
    });
}

CMPIStatus CmpiAssociationMI::driveReferences(CMPIAssociationMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                                              const CMPIObjectPath* op, const char* resultClass, const char* role,
                                              const char** properties) {
    return dispatchAs<CmpiAssociationMI>(mi->hdl, "references", [&](CmpiAssociationMI& p) {
        CmpiResult result(rslt);
        return p.references(CmpiContext(ctx), result, CmpiObjectPath(op), resultClass, role, properties);
    });
}

CMPIStatus CmpiAssociationMI::driveReferenceNames(CMPIAssociationMI* mi, const CMPIContext* ctx,
                                                  const CMPIResult* rslt, const CMPIObjectPath* op,
                                                  const char* resultClass, const char* role) {
    return dispatchAs<CmpiAssociationMI>(mi->hdl, "referenceNames", [&](CmpiAssociationMI& p) {
        CmpiResult result(rslt);
        return p.referenceNames(CmpiContext(ctx), result, CmpiObjectPath(op), resultClass, role);
    });
}

// As with the instance table, the dispatchers must stay in the struct's field order.
CMPIAssociationMIFT CmpiAssociationMI::functionTable(const char* miName) {
    return CMPIAssociationMIFT{CMPIVersion200,    CMPIVersion200,        miName,
                               &driveBaseCleanup, &driveAssociators,     &driveAssociatorNames,
                               &driveReferences,  &driveReferenceNames};
}

// ---- CmpiMethodMI ----------------------------------------------------------

CmpiMethodMI::CmpiMethodMI(const CmpiBroker& broker, const CmpiContext& ctx) : CmpiBaseMI(broker, ctx) {}
CmpiMethodMI::~CmpiMethodMI() = default;

CmpiStatus CmpiMethodMI::invokeMethod(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char*,
                                      const CmpiArgs&, CmpiArgs&) {
    return notSupported();
}

CMPIStatus CmpiMethodMI::driveInvokeMethod(CMPIMethodMI* mi, const CMPIContext* ctx, const CMPIResult* rslt,
                                           const CMPIObjectPath* op, const char* method, const CMPIArgs* in,
                                           CMPIArgs* out) {
    return dispatchAs<CmpiMethodMI>(mi->hdl, "invokeMethod", [&](CmpiMethodMI& p) {
        CmpiResult result(rslt);
        // The out arguments are a named non-const wrapper so the provider can fill them. The in
        // arguments bind to a const reference as a temporary.
        CmpiArgs outArgs(out);
        return p.invokeMethod(CmpiContext(ctx), result, CmpiObjectPath(op), method, CmpiArgs(in), outArgs);
    });
}

CMPIMethodMIFT CmpiMethodMI::functionTable(const char* miName) {
    // A method table holds only cleanup and invokeMethod after the name.
    return CMPIMethodMIFT{CMPIVersion200, CMPIVersion200, miName, &driveBaseCleanup, &driveInvokeMethod};
}

// ---- CmpiIndicationMI ------------------------------------------------------

CmpiIndicationMI::CmpiIndicationMI(const CmpiBroker& broker, const CmpiContext& ctx) : CmpiBaseMI(broker, ctx) {}
CmpiIndicationMI::~CmpiIndicationMI() = default;

// Unlike the other kinds, the indication defaults answer OK. A provider that overrides none of
// them accepts every filter and every enable or disable request.
CmpiStatus CmpiIndicationMI::authorizeFilter(const CmpiContext&, const CMPISelectExp*, const char*,
                                             const CmpiObjectPath&, const char*) {
    return CmpiStatus(CMPI_RC_OK);
}
CmpiStatus CmpiIndicationMI::mustPoll(const CmpiContext&, const CMPISelectExp*, const char*, const CmpiObjectPath&) {
    return CmpiStatus(CMPI_RC_OK);
}
CmpiStatus CmpiIndicationMI::activateFilter(const CmpiContext&, const CMPISelectExp*, const char*,
                                            const CmpiObjectPath&, bool) {
    return CmpiStatus(CMPI_RC_OK);
}
CmpiStatus CmpiIndicationMI::deActivateFilter(const CmpiContext&, const CMPISelectExp*, const char*,
                                              const CmpiObjectPath&, bool) {
    return CmpiStatus(CMPI_RC_OK);
}
CmpiStatus CmpiIndicationMI::enableIndications(const CmpiContext&) { return CmpiStatus(CMPI_RC_OK); }
CmpiStatus CmpiIndicationMI::disableIndications(const CmpiContext&) { return CmpiStatus(CMPI_RC_OK); }

CMPIStatus CmpiIndicationMI::driveAuthorizeFilter(CMPIIndicationMI* mi, const CMPIContext* ctx,
                                                  const CMPISelectExp* filter, const char* className,
                                                  const CMPIObjectPath* op, const char* owner) {
    return dispatchAs<CmpiIndicationMI>(mi->hdl, "authorizeFilter", [&](CmpiIndicationMI& p) {
        // Indication operations get no CMPIResult, so no result wrapper is built here.
        return p.authorizeFilter(CmpiContext(ctx), filter, className, CmpiObjectPath(op), owner);
    });
}

CMPIStatus CmpiIndicationMI::driveMustPoll(CMPIIndicationMI* mi, const CMPIContext* ctx, const CMPISelectExp* filter,
                                           const char* className, const CMPIObjectPath* op) {
    return dispatchAs<CmpiIndicationMI>(mi->hdl, "mustPoll", [&](CmpiIndicationMI& p) {
        return p.mustPoll(CmpiContext(ctx), filter, className, CmpiObjectPath(op));
    });
}

CMPIStatus CmpiIndicationMI::driveActivateFilter(CMPIIndicationMI* mi, const CMPIContext* ctx,
                                                 const CMPISelectExp* filter, const char* className,
                                                 const CMPIObjectPath* op, CMPIBoolean first) {
    return dispatchAs<CmpiIndicationMI>(mi->hdl, "activateFilter", [&](CmpiIndicationMI& p) {
        // The CMPIBoolean becomes a bool by testing for nonzero, so any nonzero value means first
        // activation. driveDeActivateFilter does the same for last.
        return p.activateFilter(CmpiContext(ctx), filter, className, CmpiObjectPath(op), first != 0);
    });
}

CMPIStatus CmpiIndicationMI::driveDeActivateFilter(CMPIIndicationMI* mi, const CMPIContext* ctx,
                                                   const CMPISelectExp* filter, const char* className,
                                                   const CMPIObjectPath* op, CMPIBoolean last) {
    return dispatchAs<CmpiIndicationMI>(mi->hdl, "deActivateFilter", [&](CmpiIndicationMI& p) {
        return p.deActivateFilter(CmpiContext(ctx), filter, className, CmpiObjectPath(op), last != 0);
    });
}

CMPIStatus CmpiIndicationMI::driveEnableIndications(CMPIIndicationMI* mi, const CMPIContext* ctx) {
    return dispatchAs<CmpiIndicationMI>(mi->hdl, "enableIndications",
                                        [&](CmpiIndicationMI& p) { return p.enableIndications(CmpiContext(ctx)); });
}

CMPIStatus CmpiIndicationMI::driveDisableIndications(CMPIIndicationMI* mi, const CMPIContext* ctx) {
    return dispatchAs<CmpiIndicationMI>(mi->hdl, "disableIndications",
                                        [&](CmpiIndicationMI& p) { return p.disableIndications(CmpiContext(ctx)); });
}

// After the name and cleanup come the six indication dispatchers, in the struct's field order.
CMPIIndicationMIFT CmpiIndicationMI::functionTable(const char* miName) {
    return CMPIIndicationMIFT{CMPIVersion200,           CMPIVersion200,         miName,
                              &driveBaseCleanup,        &driveAuthorizeFilter,  &driveMustPoll,
                              &driveActivateFilter,     &driveDeActivateFilter, &driveEnableIndications,
                              &driveDisableIndications};
}

}  // namespace kelInt
