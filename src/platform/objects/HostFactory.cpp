/*
 * Hands out the single process-wide host object as HostCtl's factory result.
 */
#include "platform/hostctl/Host.h"
#include "platform/objects/Internal.h"

namespace HostCtl {

Host* HostFactory::GetHost() { return &nexa::objects::detail::hostObject(); }

}  // namespace HostCtl
