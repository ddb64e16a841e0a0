/*
 * Hands out the simulation's host as the process-wide HostCtl host.
 */
#include "platform/hostctl/Host.h"
#include "platform/model/Internal.h"

namespace HostCtl {

Host* HostFactory::GetHost() { return &nexa::sim::detail::simulatedHost(); }

}  // namespace HostCtl
