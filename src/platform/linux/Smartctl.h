#pragma once
// Runs smartmontools' smartctl for one drive and keeps its answers for a
// while: a drive's SMART data changes slowly, and asking a drive on every
// poll of every monitoring server would keep the disks and the broker busy.

#include <chrono>
#include <optional>
#include <string>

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

// The drive's SMART record, from an answer at most `maxAge` old kept under
// `key` (the device, or a captured tree's folder and the device). None, with
// one log line per new answer, when the drive gives no SMART data.
std::optional<HostCtl::Storage::SmartRecord> smartRecord(const std::string& key, const std::string& device,
                                                         std::chrono::seconds maxAge);

// Where a captured tree carries smartctl's answer for a block device:
// capturedSmartFolder + "/sda.json", the output of `smartctl --json -a`.
inline constexpr const char* capturedSmartFolder = "/nexa-capture/smartctl";

// A captured tree's SMART record for the block device `block` ("sda"), from
// the answer the capture wrote and kept as smartRecord keeps its answers.
// No program is run: the tree's drives are not this machine's.
std::optional<HostCtl::Storage::SmartRecord> capturedSmartRecord(const SystemRoot& root, const std::string& block,
                                                                 std::chrono::seconds maxAge);

// Forgets every kept answer (tests).
void forgetSmartAnswers();

}  // namespace nexa::linuxhost

#pragma GCC visibility pop
