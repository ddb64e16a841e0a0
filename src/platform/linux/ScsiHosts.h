#pragma once
// The SCSI hosts of /sys/class/scsi_host as adapters: Fibre Channel and
// FCoE ones from the FC transport (names, state, speeds, port counters, the
// FCoE controller and forwarder), the others as local adapters of the type
// their transport or bus tells.

#include <string>

#include "platform/linux/Reading.h"

#pragma GCC visibility push(default)

namespace nexa::linuxhost {

// Every hostN, in the listing's order; one that cannot be read is left out with a line.
void readScsiHosts(Reading& reading);

// The SCSI host `name` ("host3"), added to reading.found; nothing when it is gone.
void readScsiHost(Reading& reading, const std::string& name);

}  // namespace nexa::linuxhost

#pragma GCC visibility pop
