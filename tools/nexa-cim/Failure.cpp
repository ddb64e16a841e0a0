/*
 * Turns a broker's answer into the tool's exit status and a one-line failure message: the return
 * code's name, followed by the provider's message when there is one.
 */
#include "tools/nexa-cim/Failure.h"

#include "platform/cmpi/NexaCmpi.h"
#include "tools/nexa-cim/Render.h"

namespace nexa::tool {

int exitStatusOf(const broker::Result& result) {
    if (result.ok()) return 0;
    // Only these two codes count as bad input, so that an unserved class or namespace ends the
    // same whether the broker or the tool finds it.
    if (result.rc == CMPI_RC_ERR_INVALID_CLASS || result.rc == CMPI_RC_ERR_INVALID_NAMESPACE) return kBadInput;
    return kRequestFailed;
}

Failure requestFailure(const broker::Result& result, const std::string& what) {
    std::string message = what + " failed: " + returnCodeName(result.rc);
    if (!result.message.empty()) message += ": " + result.message;
    return Failure{exitStatusOf(result), message};
}

}  // namespace nexa::tool
