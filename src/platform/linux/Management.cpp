/*
 * Picks the host's management interface and its IPv4 address and adds them to the model, and
 * attaches event histories to its adapters. addManagementInterface takes the name from options,
 * then the environment setting, then the lowest-metric default route that defaultRouteInterface
 * finds in /proc/net/route. The address comes from options.ipv4Address, else getifaddrs on the
 * live system, else the file a capture wrote. With no name nothing is added, but a name without an
 * address still becomes an interface.
 */
#include "platform/linux/Management.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/hostctl/Network.h"
#include "platform/linux/Capture.h"
#include "platform/linux/FcEvents.h"
#include "platform/linux/Parse.h"
#include "platform/log/Log.h"

namespace nexa::linuxhost {

namespace {

// Splits on runs of spaces and tabs and never yields an empty field: "eth0\t00000000  0003" gives
// "eth0", "00000000", "0003".
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < line.size()) {
        while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
        std::size_t end = start;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        if (end > start) out.push_back(line.substr(start, end - start));
        start = end;
    }
    return out;
}

// Succeeds only when the whole text parses in the base and fits Number; "", "1g" and an
// overflowing value all fail.
template <class Number>
bool number(std::string_view text, Number& value, int base) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool interfaceNameValid(std::string_view name) {
    // 15 bytes leaves room for the terminator in the kernel's 16-byte interface name buffer.
    return name.size() <= 15 && name.find(' ') == std::string_view::npos && plainName(name);
}

std::optional<std::string> defaultRouteInterface(std::string_view text) {
    constexpr unsigned routeUp = 0x1;
    std::optional<std::string> best;
    uint64_t bestMetric = 0;
    bool header = true;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Skips exactly the first line, the column header; std::exchange clears the flag as it
        // tests it.
        if (std::exchange(header, false)) continue;  // Iface Destination Gateway Flags ...
        const auto f = fields(line);
        // Iface, Destination, Gateway, Flags, RefCnt, Use, Metric, Mask
        if (f.size() < 8) continue;
        // Destination and mask are hex in the kernel's byte order, but only a zero value is
        // tested, so the order does not matter.
        uint32_t destination = 0, mask = 0;
        unsigned flags = 0;
        uint64_t metric = 0;
        if (!number(f[1], destination, 16) || !number(f[3], flags, 16) || !number(f[6], metric, 10) ||
            !number(f[7], mask, 16))
            continue;
        if (destination != 0 || mask != 0 || (flags & routeUp) == 0 || !interfaceNameValid(f[0])) continue;
        // Strict less-than keeps the first of equal metrics: eth0 and wlan0 both at 100 give eth0,
        // while wlan0 at 50 would win.
        if (!best || metric < bestMetric) {
            best = std::string(f[0]);
            bestMetric = metric;
        }
    }
    return best;
}

std::optional<uint32_t> liveIpv4Address(const std::string& interfaceName) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        nexa::log(LOG_WARNING, "Linux host: the network interfaces cannot be listed for %s", interfaceName.c_str());
        return std::nullopt;
    }
    // Frees the list on every return.
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owned(list, ::freeifaddrs);
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // An interface appears once per address; entries without an address or of another family
        // are passed over.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || a->ifa_name == nullptr) continue;
        if (interfaceName != a->ifa_name) continue;
        sockaddr_in address{};
        std::memcpy(&address, a->ifa_addr, sizeof address);
        const uint32_t value = ntohl(address.sin_addr.s_addr);
        if (value != 0) return value;
    }
    return std::nullopt;
}

// A captured machine's address, as capture-root wrote it.
static std::optional<uint32_t> capturedIpv4Address(const SystemRoot& root, const std::string& interfaceName) {
    const auto text = root.attribute(capturedIpv4Path(interfaceName));
    in_addr address{};
    // A missing file or any text that inet_pton does not take as a dotted quad means no address.
    if (!text || ::inet_pton(AF_INET, text->c_str(), &address) != 1) return std::nullopt;
    return ntohl(address.s_addr);
}

void addManagementInterface(nexa::model::HostModel& host, const SystemRoot& root, const ReadOptions& options) {
    std::optional<std::string> name = options.managementInterface;
    if (!name) {
        // An empty setting counts as unset.
        if (const char* setting = std::getenv(managementInterfaceSetting); setting != nullptr && *setting != '\0')
            name = setting;
    }
    if (name) {
        // Only a name given by options or the setting is checked here; a default-route name was
        // checked while parsing.
        if (!interfaceNameValid(*name)) {
            nexa::log(LOG_WARNING, "Linux host: %s \"%s\" is no interface name; no management address",
                      managementInterfaceSetting, name->c_str());
            return;
        }
    } else {
        // An unreadable route file is read as empty text, which finds no route.
        name = defaultRouteInterface(root.read("/proc/net/route").value_or(""));
        if (!name) {
            nexa::log(LOG_DEBUG, "Linux host: no default route in %s; no management address", "/proc/net/route");
            return;
        }
    }
    std::optional<uint32_t> address;
    if (options.ipv4Address)
        address = options.ipv4Address(*name);
    else if (root.live())
        address = liveIpv4Address(*name);
    else
        address = capturedIpv4Address(root, *name);
    nexa::model::IpInterfaceModel nic;
    nic.name = *name;
    nic.portGroup = managementPortGroup;
    nic.connectionKind = HostCtl::Network::ConnectionPoint::portGroupKind;
    nic.ipv4None = !address || *address == 0;
    nic.ipv4Address = address.value_or(0);
    host.ipInterfaces.push_back(std::move(nic));
}

void addAdapterEvents(nexa::model::HostModel& host, const SystemRoot& root, const ReadOptions& options) {
    const AdapterEventHistory* history = options.adapterEvents;
    // Only the live root falls back to the process-wide history.
    if (history == nullptr && root.live()) history = &AdapterEventHistory::live();
    if (history == nullptr) return;
    for (auto& adapter : host.adapters) {
        // Adapters of kind other get no events.
        if (adapter.kind == nexa::model::AdapterKind::other) continue;
        adapter.events = history->eventsOf(adapter.name);
    }
}

}  // namespace nexa::linuxhost
