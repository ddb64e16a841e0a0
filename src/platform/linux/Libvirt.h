#pragma once
// The virtual machines of a Linux host as libvirt knows them: each domain's
// name, UUID and disks, and each disk's request counters, read over a local,
// read-only connection. libvirt never writes to the broker's standard error:
// its errors are kept quiet and reach our log as part of one line each.
//
// What libvirt answers is outside input: texts are bounded and checked, a
// domain that cannot be read whole (or vanishes while it is read) is left
// out with one log line, and no connection means no domain, with one line.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/model/Model.h"

#pragma GCC visibility push(default)

namespace nexa::linuxhost {

inline constexpr const char* libvirtUriVariable = "NEXA_LIBVIRT_URI";
inline constexpr const char* defaultLibvirtUri = "qemu:///system";
// The setting that names no connection but the domains a captured tree
// holds (CapturedDomains.h); no URI has this form, so none is mistaken for it.
inline constexpr const char* capturedLibvirtSetting = "captured";

// The connection the Linux host reads its virtual machines from: the
// variable's value when set ("none": none), else the default for the live
// system, and for a captured tree, whose machine is not this one, the
// domains its capture wrote (capturedLibvirtSetting).
std::string libvirtUriSetting(bool liveSystem);

// Why a URI is refused, empty when it is accepted. Only local connections
// are: no host, no transport but "unix", no query (a remote transport or a
// query parameter can make libvirt run a program of the setting's choice).
std::string libvirtUriFault(std::string_view uri);

struct DomainDisk {
    enum class Source { none, block, file };
    Source kind = Source::none;
    std::string path;    // the device (block) or the image file (file)
    std::string target;  // the guest's name of the disk ("vda"), as block statistics ask for it
};

// The disks of a domain's XML description, in document order. None when the
// text is no domain description; `why` then says what is off.
std::optional<std::vector<DomainDisk>> parseDomainDisks(std::string_view xml, std::string& why);

// Where the domain's configuration lives, for the connection `uri` (the
// table in README.md beside this file).
std::string domainConfigPath(std::string_view uri, std::string_view name, bool persistent);

struct DiskCounters {
    uint64_t readRequests = 0;
    uint64_t writeRequests = 0;
};

struct Domain {
    std::string name;
    std::string uuid;
    std::string configFile;
    bool active = false;
    std::vector<DomainDisk> disks;
    std::vector<std::optional<DiskCounters>> counters;  // one per disk; none when libvirt gave none
    // The XML description the disks come from; kept only where it is written
    // out again (readDomainDescriptions, capturedDomains).
    std::string description;
};

// What a domain's texts may be, as libvirt's answers and captured ones are
// checked: why the name is not taken (empty when it is), whether the UUID
// has the "6d0c3a1e-1b2c-4d3e-8f4a-5b6c7d8e9f01" form.
std::string domainNameFault(std::string_view name);
bool domainUuidShape(std::string_view uuid);
inline constexpr std::size_t domainDescriptionLimit = 8 * 1024 * 1024;
inline constexpr std::size_t domainLimit = 65536;

// Every domain of the connection, active or not.
std::vector<Domain> readDomains(const std::string& uri);
// The same with each description kept, for capture-root; no connection or
// no listing throws libvirt's message instead of logging it.
std::vector<Domain> readDomainDescriptions(const std::string& uri);

// readDomains on a thread of its own, waited for at most `wait`: a daemon
// that accepts and never answers holds no request. While a read has not
// ended, the domains of the last one that did are answered (none before
// the first), with one log line, and no other read of that connection
// starts. A read that fails throws its message.
std::vector<Domain> domainsWithin(const std::string& uri, std::chrono::milliseconds wait,
                                  const std::function<std::vector<Domain>(const std::string&)>& read = readDomains);

// The domains as virtual machines of `host`: a running domain has one world
// that does guest I/O; its devices are the LUNs beneath its disks, and each
// device on which the domain's disks made requests gets that world's record
// with the read and write requests summed over those disks. `lunsOf` gives
// the LUNs beneath one disk.
void addVirtualMachines(nexa::model::HostModel& host, const std::vector<Domain>& domains,
                        const std::function<std::vector<std::string>(const DomainDisk&)>& lunsOf);

// Tests: called once the domains are listed and before the first is read,
// so that a test can take one away as a running host may. Empty: none.
void setDomainsListedHook(std::function<void()> hook);

}  // namespace nexa::linuxhost

#pragma GCC visibility pop
