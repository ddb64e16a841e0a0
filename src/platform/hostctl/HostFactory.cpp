#include "platform/hostctl/Host.h"
#include "platform/sim/Internal.h"

namespace HostCtl {

Host* HostFactory::GetHost() { return &nexa::sim::detail::simulatedHost(); }

}  // namespace HostCtl
