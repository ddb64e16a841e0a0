#pragma once
// Provider bases of the kelInt wrapper and their static dispatchers. A
// factory puts the dispatchers into the MI function tables; a dispatcher
// finds the provider object through the MI record's handle, wraps the raw
// arguments and calls the virtual operation. No C++ exception ever leaves a
// dispatcher: a CmpiStatus becomes the request's status, anything else
// CMPI_RC_ERR_FAILED with a short message.

#include <functional>
#include <mutex>

#include "platform/cmpi/NexaCmpi.h"
#include "platform/kelint/CmpiStatus.h"
#include "platform/kelint/CmpiValues.h"

#pragma GCC visibility push(default)

namespace kelInt {

class CmpiBaseMI;

// One per provider class: holds that class's single provider object and the
// number of MI records handed out for it. Making the object, counting a
// record and storing the object in it happen under one lock, so two first
// factory calls on two threads still make one object. The object is deleted
// when its last record has been cleaned up with an OK answer, or when the
// provider base itself goes at library unload.
class CmpiProviderBase {
public:
    CmpiProviderBase() = default;
    ~CmpiProviderBase();
    CmpiProviderBase(const CmpiProviderBase&) = delete;
    CmpiProviderBase& operator=(const CmpiProviderBase&) = delete;

    CmpiBaseMI* getBaseMI();
    void setBaseMI(CmpiBaseMI* mi);
    void incUseCount();
    int getUseCount();

    // The provider object, made by `create` when there is none yet; counts
    // one more record and lets `publish` store the object in it.
    CmpiBaseMI* acquire(const std::function<CmpiBaseMI*()>& create,
                        const std::function<void(CmpiBaseMI*)>& publish);

    // Cleanup of one record. While other records remain it only counts this
    // one down; for the last one it asks `cleanupProvider` (the provider's
    // own cleanup) and deletes the object, and calls `unpublish`, only when
    // that answers OK.
    CMPIStatus release(CmpiBaseMI* mi, const std::function<CMPIStatus()>& cleanupProvider,
                       const std::function<void()>& unpublish);

private:
    std::recursive_mutex mutex_;
    CmpiBaseMI* baseMI_ = nullptr;
    int useCount_ = 0;
};

class CmpiBaseMI {
public:
    CmpiBaseMI(const CmpiBroker& broker, const CmpiContext& ctx);
    virtual ~CmpiBaseMI();

    virtual CmpiStatus initialize(const CmpiContext& ctx);
    virtual CmpiStatus cleanup(const CmpiContext& ctx, bool terminating);
    virtual bool isUnloadable() const;

    void setProviderBase(CmpiProviderBase* base) { providerBase_ = base; }
    CmpiProviderBase* getProviderBase() const { return providerBase_; }
    const CmpiBroker& getBroker() const { return broker_; }

    // Cleanup dispatcher, one overload per kind of MI record.
    static CMPIStatus driveBaseCleanup(CMPIInstanceMI* mi, const CMPIContext* ctx, CMPIBoolean terminating);
    static CMPIStatus driveBaseCleanup(CMPIAssociationMI* mi, const CMPIContext* ctx, CMPIBoolean terminating);
    static CMPIStatus driveBaseCleanup(CMPIMethodMI* mi, const CMPIContext* ctx, CMPIBoolean terminating);
    static CMPIStatus driveBaseCleanup(CMPIIndicationMI* mi, const CMPIContext* ctx, CMPIBoolean terminating);

    // Runs `operation` on the provider behind an MI handle with every
    // exception turned into a status; the building block of all dispatchers.
    static CMPIStatus dispatch(const void* handle, const char* operation,
                               const std::function<CmpiStatus(CmpiBaseMI&)>& call) noexcept;

private:
    CmpiBroker broker_;
    CmpiProviderBase* providerBase_ = nullptr;
};

class CmpiInstanceMI : public virtual CmpiBaseMI {
public:
    CmpiInstanceMI(const CmpiBroker& broker, const CmpiContext& ctx);
    ~CmpiInstanceMI() override;

    virtual CmpiStatus enumInstanceNames(const CmpiContext& ctx, CmpiResult& result, const CmpiObjectPath& ref);
    virtual CmpiStatus enumInstances(const CmpiContext& ctx, CmpiResult& result, const CmpiObjectPath& ref,
                                     const char** properties);
    virtual CmpiStatus getInstance(const CmpiContext& ctx, CmpiResult& result, const CmpiObjectPath& ref,
                                   const char** properties);
    virtual CmpiStatus createInstance(const CmpiContext& ctx, CmpiResult& result, const CmpiObjectPath& ref,
                                      const CmpiInstance& instance);
    virtual CmpiStatus setInstance(const CmpiContext& ctx, CmpiResult& result, const CmpiObjectPath& ref,
                                   const CmpiInstance& instance, const char** properties);
    virtual CmpiStatus deleteInstance(const CmpiContext& ctx, CmpiResult& result, const CmpiObjectPath& ref);
    virtual CmpiStatus execQuery(const CmpiContext& ctx, CmpiResult& result, const CmpiObjectPath& ref,
                                 const char* language, const char* query);

    static CMPIStatus driveEnumInstanceNames(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*,
                                             const CMPIObjectPath*);
    static CMPIStatus driveEnumInstances(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*,
                                         const CMPIObjectPath*, const char**);
    static CMPIStatus driveGetInstance(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*,
                                       const char**);
    static CMPIStatus driveCreateInstance(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*,
                                          const CMPIObjectPath*, const CMPIInstance*);
    static CMPIStatus driveSetInstance(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*,
                                       const CMPIInstance*, const char**);
    static CMPIStatus driveDeleteInstance(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*,
                                          const CMPIObjectPath*);
    static CMPIStatus driveExecQuery(CMPIInstanceMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*,
                                     const char*, const char*);

    // The function table of an instance factory named `miName`.
    static CMPIInstanceMIFT functionTable(const char* miName);
};

class CmpiAssociationMI : public virtual CmpiBaseMI {
public:
    CmpiAssociationMI(const CmpiBroker& broker, const CmpiContext& ctx);
    ~CmpiAssociationMI() override;

    virtual CmpiStatus associators(const CmpiContext& ctx, CmpiResult& result, const CmpiObjectPath& op,
                                   const char* assocClass, const char* resultClass, const char* role,
                                   const char* resultRole, const char** properties);
    virtual CmpiStatus associatorNames(const CmpiContext& ctx, CmpiResult& result, const CmpiObjectPath& op,
                                       const char* assocClass, const char* resultClass, const char* role,
                                       const char* resultRole);
    virtual CmpiStatus references(const CmpiContext& ctx, CmpiResult& result, const CmpiObjectPath& op,
                                  const char* resultClass, const char* role, const char** properties);
    virtual CmpiStatus referenceNames(const CmpiContext& ctx, CmpiResult& result, const CmpiObjectPath& op,
                                      const char* resultClass, const char* role);

    static CMPIStatus driveAssociators(CMPIAssociationMI*, const CMPIContext*, const CMPIResult*,
                                       const CMPIObjectPath*, const char*, const char*, const char*, const char*,
                                       const char**);
    static CMPIStatus driveAssociatorNames(CMPIAssociationMI*, const CMPIContext*, const CMPIResult*,
                                           const CMPIObjectPath*, const char*, const char*, const char*,
                                           const char*);
    static CMPIStatus driveReferences(CMPIAssociationMI*, const CMPIContext*, const CMPIResult*,
                                      const CMPIObjectPath*, const char*, const char*, const char**);
    static CMPIStatus driveReferenceNames(CMPIAssociationMI*, const CMPIContext*, const CMPIResult*,
                                          const CMPIObjectPath*, const char*, const char*);

    static CMPIAssociationMIFT functionTable(const char* miName);
};

class CmpiMethodMI : public virtual CmpiBaseMI {
public:
    CmpiMethodMI(const CmpiBroker& broker, const CmpiContext& ctx);
    ~CmpiMethodMI() override;

    virtual CmpiStatus invokeMethod(const CmpiContext& ctx, CmpiResult& result, const CmpiObjectPath& ref,
                                    const char* methodName, const CmpiArgs& in, CmpiArgs& out);

    static CMPIStatus driveInvokeMethod(CMPIMethodMI*, const CMPIContext*, const CMPIResult*, const CMPIObjectPath*,
                                        const char*, const CMPIArgs*, CMPIArgs*);

    static CMPIMethodMIFT functionTable(const char* miName);
};

class CmpiIndicationMI : public virtual CmpiBaseMI {
public:
    CmpiIndicationMI(const CmpiBroker& broker, const CmpiContext& ctx);
    ~CmpiIndicationMI() override;

    virtual CmpiStatus authorizeFilter(const CmpiContext& ctx, const CMPISelectExp* filter, const char* className,
                                       const CmpiObjectPath& op, const char* owner);
    virtual CmpiStatus mustPoll(const CmpiContext& ctx, const CMPISelectExp* filter, const char* className,
                                const CmpiObjectPath& op);
    virtual CmpiStatus activateFilter(const CmpiContext& ctx, const CMPISelectExp* filter, const char* className,
                                      const CmpiObjectPath& op, bool firstActivation);
    virtual CmpiStatus deActivateFilter(const CmpiContext& ctx, const CMPISelectExp* filter, const char* className,
                                        const CmpiObjectPath& op, bool lastActivation);
    virtual CmpiStatus enableIndications(const CmpiContext& ctx);
    virtual CmpiStatus disableIndications(const CmpiContext& ctx);

    static CMPIStatus driveAuthorizeFilter(CMPIIndicationMI*, const CMPIContext*, const CMPISelectExp*, const char*,
                                           const CMPIObjectPath*, const char*);
    static CMPIStatus driveMustPoll(CMPIIndicationMI*, const CMPIContext*, const CMPISelectExp*, const char*,
                                    const CMPIObjectPath*);
    static CMPIStatus driveActivateFilter(CMPIIndicationMI*, const CMPIContext*, const CMPISelectExp*, const char*,
                                          const CMPIObjectPath*, CMPIBoolean);
    static CMPIStatus driveDeActivateFilter(CMPIIndicationMI*, const CMPIContext*, const CMPISelectExp*,
                                            const char*, const CMPIObjectPath*, CMPIBoolean);
    static CMPIStatus driveEnableIndications(CMPIIndicationMI*, const CMPIContext*);
    static CMPIStatus driveDisableIndications(CMPIIndicationMI*, const CMPIContext*);

    static CMPIIndicationMIFT functionTable(const char* miName);
};

}  // namespace kelInt

#pragma GCC visibility pop
