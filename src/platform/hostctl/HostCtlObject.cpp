// Out-of-line destructors: each polymorphic type's vtable and typeinfo live in
// this library only, so exceptions and dynamic_cast work across the boundary.

#include "platform/hostctl/Host.h"
#include "platform/hostctl/Nmp.h"

#include <cstdio>

namespace HostCtl {

// Defined once here, so every caller that passes it as the "all" name shares one object.
const std::string emptyString;

namespace Lib {
// Callers delete the objects that queries return through this virtual destructor.
HostCtlObject::~HostCtlObject() = default;

HostCtlException::HostCtlException(std::string message) : message_(std::move(message)) {}
HostCtlException::~HostCtlException() = default;
// The pointer points into message_ and stays valid only while the exception object lives.
const char* HostCtlException::what() const noexcept { return message_.c_str(); }
}  // namespace Lib

Host::~Host() = default;

namespace System {
SystemInfo::~SystemInfo() = default;
}

namespace Network {
std::string Ipv4Address::GetStringAddress() const {
    char text[16];
    // Highest byte first: 0xC0A80001 prints as 192.168.0.1.
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address_ >> 24) & 0xFFu, (address_ >> 16) & 0xFFu,
                  (address_ >> 8) & 0xFFu, address_ & 0xFFu);
    return text;
}
IpConfig::~IpConfig() = default;
ConnectionPoint::~ConnectionPoint() = default;
IpInterface::~IpInterface() = default;
NetworkInfo::~NetworkInfo() = default;
}  // namespace Network

namespace Resource {
VirtualMachine::~VirtualMachine() = default;
ResourceInfo::~ResourceInfo() = default;
}  // namespace Resource

namespace Storage {
ScsiStats::~ScsiStats() = default;
PciDevice::~PciDevice() = default;
ScsiInterface::~ScsiInterface() = default;
FibreChannelInterface::~FibreChannelInterface() = default;
FibreChannelOverEthernetInterface::~FibreChannelOverEthernetInterface() = default;
PsaDeviceConfig::~PsaDeviceConfig() = default;
Lun::~Lun() = default;
TransportDescription::~TransportDescription() = default;
ScsiPath::~ScsiPath() = default;
Extent::~Extent() = default;
Datastore::~Datastore() = default;
StorageInfo::~StorageInfo() = default;
}  // namespace Storage

}  // namespace HostCtl

namespace HykCtl::Storage::Nmp {
// Types of the HykCtl namespace get their destructors in the same library, under the same rule as
// the HostCtl ones.
StorageArrayTypePlugin::~StorageArrayTypePlugin() = default;
NmpDeviceConfigImpl::~NmpDeviceConfigImpl() = default;
}  // namespace HykCtl::Storage::Nmp
