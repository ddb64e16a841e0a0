#pragma once
// The Linux host's management address and adapter event logs, added to a
// model as it is read. The interface that plays the port group
// "Management Network" is the setting managementInterfaceSetting, else the
// interface of the default route (/proc/net/route); its IPv4 address comes
// from getifaddrs on the running system. No such interface: no network
// interface in the model, so indications carry no IpAddress.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/LinuxHost.h"
#include "platform/linux/SystemRoot.h"
#include "platform/model/Model.h"

#pragma GCC visibility push(default)

namespace nexa::linuxhost {

inline constexpr const char* managementInterfaceSetting = "NEXA_MGMT_INTERFACE";
inline constexpr const char* managementPortGroup = "Management Network";

// The interface of the default route in /proc/net/route text: an up route
// to 0.0.0.0/0, the lowest metric winning, the first among equals.
std::optional<std::string> defaultRouteInterface(std::string_view procNetRoute);
// Whether a name can be a network interface's: 1 to 15 bytes, no '/', blank
// or control character, not "." or "..".
bool interfaceNameValid(std::string_view name);
// The first IPv4 address of the interface on this machine, in host byte
// order; none when it has none.
std::optional<uint32_t> liveIpv4Address(const std::string& interfaceName);

void addManagementInterface(nexa::model::HostModel& host, const SystemRoot& root, const ReadOptions& options);
// Each FC and FCoE adapter's events from options.adapterEvents, else, on
// the live system, from the process's history; a captured tree's adapters
// are not this machine's, so they get none.
void addAdapterEvents(nexa::model::HostModel& host, const SystemRoot& root, const ReadOptions& options);

}  // namespace nexa::linuxhost

#pragma GCC visibility pop
