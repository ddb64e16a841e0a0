/*
 * Keeps a CMPI return code with its message as a C++ exception and converts it to and from the raw
 * CMPIStatus that brokers exchange.
 */
#include "platform/kelint/CmpiStatus.h"

namespace kelInt {

CmpiStatus::CmpiStatus(const CMPIStatus& raw) : rc_(raw.rc) {
    if (raw.msg != nullptr && raw.msg->ft != nullptr && raw.msg->ft->getCharPtr != nullptr) {
        const char* text = raw.msg->ft->getCharPtr(raw.msg, nullptr);
        if (text != nullptr) msg_ = text;
    }
}

CmpiStatus::~CmpiStatus() = default;

CMPIStatus CmpiStatus::toRaw(const CMPIBroker* broker) const noexcept {
    // The message starts out null, so a status that has no text, or no broker able to make
    // strings, still carries its return code.
    CMPIStatus raw{rc_, nullptr};
    if (msg_.empty() || broker == nullptr || broker->eft == nullptr || broker->eft->newString == nullptr) return raw;
    raw.msg = broker->eft->newString(broker, msg_.c_str(), nullptr);
    return raw;
}

void throwIfFailed(const CMPIStatus& status) {
    if (status.rc != CMPI_RC_OK) throw CmpiStatus(status);
}

}  // namespace kelInt
