#pragma once
// "NEXA_AdapterIndication": the host kernel's storage-adapter events,
// delivered as indications. The provider object holds no state of its own:
// the kernel registration, the current event and the one thread that
// delivers it are process-wide (AdapterEvents.h). initialize starts that
// thread; cleanup stops it only when the broker terminates and otherwise
// keeps the provider loaded. The provider keeps no list of filters: every
// filter is accepted, and indications go out while the broker has them
// enabled.

#include "platform/kelint/kelInt.h"

class NEXA_AdapterIndication : public kelInt::CmpiIndicationMI {
public:
    NEXA_AdapterIndication(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~NEXA_AdapterIndication() override;

    kelInt::CmpiStatus authorizeFilter(const kelInt::CmpiContext& ctx, const CMPISelectExp* filter,
                                       const char* className, const kelInt::CmpiObjectPath& op,
                                       const char* owner) override;
    kelInt::CmpiStatus mustPoll(const kelInt::CmpiContext& ctx, const CMPISelectExp* filter, const char* className,
                                const kelInt::CmpiObjectPath& op) override;
    kelInt::CmpiStatus activateFilter(const kelInt::CmpiContext& ctx, const CMPISelectExp* filter,
                                      const char* className, const kelInt::CmpiObjectPath& op,
                                      bool firstActivation) override;
    kelInt::CmpiStatus deActivateFilter(const kelInt::CmpiContext& ctx, const CMPISelectExp* filter,
                                        const char* className, const kelInt::CmpiObjectPath& op,
                                        bool lastActivation) override;
    kelInt::CmpiStatus enableIndications(const kelInt::CmpiContext& ctx) override;
    kelInt::CmpiStatus disableIndications(const kelInt::CmpiContext& ctx) override;

    // Starts the heartbeat thread unless one runs; raises
    // CmpiStatus(CMPI_RC_ERR_FAILED) when it cannot be started.
    kelInt::CmpiStatus initialize(const kelInt::CmpiContext& ctx) override;
    // Without `terminating`: CMPI_RC_NEVER_UNLOAD, nothing changes. With it:
    // stops the thread, waiting for a delivery under way to finish.
    kelInt::CmpiStatus cleanup(const kelInt::CmpiContext& ctx, bool terminating) override;
};
