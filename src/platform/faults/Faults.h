#pragma once
// Fault injection, a seam for tests: the HostCtl and sysinfo objects check
// every call against the armed faults, whichever host answers. It knows no
// host; the registry arms the faults a host description carries.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#pragma GCC visibility push(default)

namespace nexa::faults {

// Faults are named by the HostCtl method (query) they hit, e.g. "GetUid",
// "GetFcAttrs", "GetFibreChannelAdapters", "GetStorageInfo", "GetHostName".
// The object name a query is matched against:
//   adapter methods, and its PciDevice's       the adapter's name
//   Lun methods, its PsaDeviceConfig's and
//     StorageArrayTypePlugin's                 the LUN's name
//   ScsiPath and TransportDescription methods  the path's runtime name
//   Datastore methods                          its id; Extent: its device name
//   VirtualMachine methods                     its display name
//   IpInterface, IpConfig, ConnectionPoint     the interface's name
//   StorageInfo lookups (GetAdapter, AdapterExists, GetLun, GetPath,
//     GetDatastore, GetDatastores)             the name asked for
//   other queries (lists, Host, SystemInfo...) the empty name
// StorageInfo::GetLocalLuns is named "GetLuns": it stands for that call.
// Every call of a HostCtl method counts as one host call (when calls are
// counted, see hostCalls()); HostFactory::GetHost, sysinfo reads and the
// kernel management interface do not.
class Faults {
public:
    // Throws `message` from every call of `query`, or only for `objectName`.
    // Each rule counts the calls it matches: with `fromCall` n, the first
    // n - 1 of them succeed and the n-th and later ones throw.
    void throwOn(std::string query, std::string message, std::string objectName = {}, uint64_t fromCall = 1);
    // The n-th host call from now (1: the next one) throws `message`, once.
    void failNthCall(uint64_t n, std::string message);
    // The n-th sysinfo read from now (1: the next one) fails, once.
    void failNthSysinfoRead(uint64_t n, std::string message);
    // Sysinfo reads of `node` fail (a HostCtlException or ioError, as the
    // reader asked); with a path, only reads whose instance path starts with it.
    void failSysinfo(uint32_t node, std::vector<std::string> pathPrefix = {},
                     std::string message = "sysinfo read failed");
    // Every call of `query` takes `milliseconds` longer: a slow host, so that
    // tests can make two threads meet inside a query.
    void delayOn(std::string query, uint32_t milliseconds);
    void clear();

    // Host calls and sysinfo reads made since the faults were last cleared.
    // They are counted while a fault is armed, and always once a test has
    // called countCalls() (for the rest of the process, clear() included): a
    // host serving a broker keeps its threads off one shared counter.
    void countCalls();
    uint64_t hostCalls() const;
    uint64_t sysinfoReads() const;
    // Whether calls are counted or a fault is armed. A host may answer a list
    // from fewer objects than its caller would test only while no one
    // watches: the calls the caller makes on each object are then all made.
    bool watching() const;

    // What the fault of failNthCall hit: the query and the object name it
    // was matched against; of failNthSysinfoRead: the node and instance
    // path read. Empty while the fault has not fired.
    struct FailedCall {
        std::string query;
        std::string objectName;
    };
    struct FailedRead {
        uint32_t node;
        std::vector<std::string> path;
    };
    std::optional<FailedCall> failedCall() const;
    std::optional<FailedRead> failedRead() const;

    // Used by the HostCtl objects.
    void check(std::string_view query, std::string_view objectName);
    // Counts one sysinfo read and answers the fault it meets, if any.
    std::optional<std::string> sysinfoFault(uint32_t node, const std::vector<std::string>& path);

private:
    struct Rule {
        std::string query;
        std::string message;
        std::string objectName;
        uint64_t fromCall;
        uint64_t calls = 0;  // matching calls so far
    };
    struct SysinfoRule {
        uint32_t node;
        std::vector<std::string> prefix;
        std::string message;
    };
    mutable std::mutex mutex_;
    std::atomic<bool> armed_{false};
    std::atomic<bool> counting_{false};
    std::atomic<uint64_t> calls_{0};
    std::atomic<uint64_t> reads_{0};
    std::vector<Rule> rules_;
    std::vector<SysinfoRule> sysinfoRules_;
    std::vector<std::pair<std::string, uint32_t>> delays_;
    uint64_t failAt_ = 0;  // call number that fails; 0: none
    std::string failAtMessage_;
    uint64_t failReadAt_ = 0;  // sysinfo read that fails; 0: none
    std::string failReadAtMessage_;
    std::optional<FailedCall> failedCall_;
    std::optional<FailedRead> failedRead_;
};

Faults& faults();

}  // namespace nexa::faults

#pragma GCC visibility pop
