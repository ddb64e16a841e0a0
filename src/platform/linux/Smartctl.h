#pragma once
// Runs smartmontools' smartctl for one drive and keeps its answers for a
// while: a drive's SMART data changes slowly, and asking a drive on every
// poll of every monitoring server would keep the disks and the broker busy.
// smartctl runs with a clean environment, none of the caller's descriptors,
// in a process group of its own that ends at its deadline.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/hostctl/Storage.h"

#pragma GCC visibility push(default)

namespace nexa::linuxhost {

class SystemRoot;

// The program run: NEXA_SMARTCTL when set, else the first smartctl on PATH,
// else /usr/sbin/smartctl.
std::string smartctlProgram();

// smartctl's JSON for `device` ("/dev/sda"): the program is run directly,
// never through a shell, with the device as one argument; its output is
// bounded and it is killed after `timeout`. None when it could not be run or
// said nothing; `why` says what went wrong.
std::optional<std::string> runSmartctl(const std::string& device, std::chrono::milliseconds timeout, std::string& why);
std::optional<std::string> runSmartctl(const std::string& program, const std::string& device,
                                       std::chrono::milliseconds timeout, std::string& why);

// What a drive answered, and when.
struct SmartReading {
    std::optional<HostCtl::Storage::SmartRecord> record;  // none: no SMART data
    std::chrono::system_clock::time_point readAt{};       // the epoch: not answered yet
};

// The latest SMART readings of this machine's drives ("/dev/sda"), in the
// order asked. smartctl runs off the request path, one thread per drive, so
// a drive or a smartctl that hangs costs only its own reading: a reading at
// most `maxAge` old is answered at once; an older one is answered as it is,
// with one log line, while the drive is asked again; only a drive never
// answered is waited for, all together at most `wait`. Each run of smartctl
// ends by `timeout`. One log line per answer without SMART data says why.
std::vector<SmartReading> smartReadings(const std::vector<std::string>& devices, std::chrono::seconds maxAge,
                                        std::chrono::milliseconds wait,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Where a captured tree carries smartctl's answer for a block device:
// capturedSmartFolder + "/sda.json", the output of `smartctl --json -a`.
inline constexpr const char* capturedSmartFolder = "/nexa-capture/smartctl";

// A captured tree's SMART record for the block device `block` ("sda"), from
// the answer the capture wrote and kept as smartRecord keeps its answers.
// No program is run: the tree's drives are not this machine's.
std::optional<HostCtl::Storage::SmartRecord> capturedSmartRecord(const SystemRoot& root, const std::string& block,
                                                                 std::chrono::seconds maxAge);

// Forgets every kept answer; a smartctl still running is ended (its drive
// stays unanswered) and its thread joined. Also when the library unloads.
void forgetSmartAnswers();

}  // namespace nexa::linuxhost

#pragma GCC visibility pop
