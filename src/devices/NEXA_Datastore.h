#pragma once
// The host's datastores as "NEXA_Datastore" instances. A datastore with an
// extent on a LUN the library does not expose is not reported at all.

#include "framework/NEXA_KeyedLeaf.h"

class NEXA_Datastore : public NEXA_KeyedLeaf<NEXA_Datastore, NEXA_InstanceMI> {
public:
    using Object = HostCtl::Storage::Datastore;
    static constexpr const char* cimClass = "NEXA_Datastore";
    static KeyedSource<Object> source();

    NEXA_Datastore(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~NEXA_Datastore() override;

    // "DeviceID", the trimmed identifier.
    void populateObjectSpecificKeys(const void* object, const kelInt::CmpiContext& ctx,
                                    kelInt::CmpiObjectPath& path) override;
    // Host-library errors are not caught here: they end the answer. An
    // extent on an unsupported LUN raises CMPI_RC_ERR_NOT_SUPPORTED.
    void populateObjectProperties(const void* object, const kelInt::CmpiContext& ctx,
                                  kelInt::CmpiInstance& instance) override;

    // The line for a datastore a listing leaves out. An unsupported extent is
    // expected on any host with local datastores: a debug line; any other
    // status is an error.
    static void reportLeftOut(const kelInt::CmpiStatus& status) {
        nexa::log(status.rc() == CMPI_RC_ERR_NOT_SUPPORTED ? LOG_DEBUG : LOG_ERR,
                  "NEXA_Datastore::getInstances - exception %d, %s", static_cast<int>(status.rc()), status.msg());
    }
};
