#include "framework/Factory.h"

#include <string>

#include "platform/log/Log.h"

namespace nexa::framework {

void reportStartFailure(const char* className, const char* reason, const CMPIBroker* broker,
                        CMPIStatus* rc) noexcept {
    nexa::log(LOG_ERR, "Cannot start provider %s: %s", className, reason);
    if (rc == nullptr) return;
    try {
        *rc = kelInt::CmpiStatus(CMPI_RC_ERR_FAILED, std::string("Cannot start provider ") + className + ": " + reason)
                  .toRaw(broker);
    } catch (...) {
        *rc = CMPIStatus{CMPI_RC_ERR_FAILED, nullptr};
    }
    // A status without a failure code would count as a successful load.
    if (rc->rc == CMPI_RC_OK) rc->rc = CMPI_RC_ERR_FAILED;
}

}  // namespace nexa::framework
