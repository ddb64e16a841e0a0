#pragma once
// The kernel records of module "cask", decoded from the bytes a sysinfo read
// returns: packed, little-endian, each field at a fixed offset. Decoding
// reads nothing outside the bytes it is given. A record shorter than its
// kernel size is refused; a text field ends at its first NUL, at its width or
// at the record's end, whichever comes first.
//
// The code-to-text tables and the statistics counters are written once here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nexa::cask {

using Bytes = std::span<const uint8_t>;

inline constexpr std::string_view module = "cask";

// A storage container.
struct ContainerRecord {
    static constexpr std::size_t size = 16;
    uint64_t endpoints = 0;
    uint64_t volumes = 0;
};

// A protocol endpoint. Its own lists are kept under `name`, which need not be
// its id.
struct EndpointRecord {
    static constexpr std::size_t size = 149;
    uint64_t containers = 0;
    uint64_t volumes = 0;
    std::string name;
    uint32_t backend = 0;
};

// A virtual volume.
struct VolumeRecord {
    static constexpr std::size_t size = 86;
    uint32_t type = 0;
    std::string container;
    uint32_t backend = 0;
    uint32_t openCount = 0;
    uint64_t idle = 0;
    uint8_t unbindReady = 0;
};

// How a virtual volume is bound.
struct BindRecord {
    static constexpr std::size_t size = 2197;
    uint32_t state = 0;
    std::string endpoint;
    std::string secondaryId;
};

// The statistics record every container, endpoint and volume has. Bytes 56
// to 63 and everything from byte 128 on are not reported.
struct StatsCounter {
    std::size_t offset;
    const char* property;
};
inline constexpr std::array<StatsCounter, 15> statsCounters{{
    {0, "TotalCommandsSent"},
    {8, "TotalReadCommandsSent"},
    {16, "TotalWriteCommandsSent"},
    {24, "TotalCommandsDone"},
    {32, "TotalReadCommandsDone"},
    {40, "TotalWriteCommandsDone"},
    {48, "CumulativeLatencyOfAllIssuedCommands"},
    {64, "CumulativeLatencyOfSuccessfulWrites"},
    {72, "CumulativeLatencyOfCommandsThatFailedBeforeIssue"},
    {80, "TotalCommandFailures"},
    {88, "TotalReadFailures"},
    {96, "TotalWriteFailures"},
    {104, "TotalCommandIssueFailures"},
    {112, "TotalReadCommandIssueFailures"},
    {120, "TotalWriteCommandIssueFailures"},
}};

struct StatsRecord {
    static constexpr std::size_t size = 232;
    std::array<uint64_t, statsCounters.size()> counters{};  // in the order of statsCounters
};

std::optional<ContainerRecord> decodeContainer(Bytes bytes);
std::optional<EndpointRecord> decodeEndpoint(Bytes bytes);
std::optional<VolumeRecord> decodeVolume(Bytes bytes);
std::optional<BindRecord> decodeBind(Bytes bytes);
std::optional<StatsRecord> decodeStats(Bytes bytes);

// Code-to-text tables; a code that is in none of them reads "Unknown".
struct CodeText {
    uint32_t code;
    const char* text;
};
inline constexpr CodeText backendTexts[] = {
    {0x0DEADEB0, "SCSI"},
    {0x0DEADEB1, "NFS"},
};
inline constexpr CodeText volumeTypeTexts[] = {
    {1, "hydk"},
    {2, "checkpoint"},
    {3, "config"},
    {4, "hyswap"},
};
inline constexpr CodeText bindStateTexts[] = {
    {0x0BEDBADF, "Not bound"},
    {0x0BEDBAE0, "Bind in progress"},
    {0x0BEDBAE1, "Bound"},
    {0x0BEDBAE2, "Unbind in progress"},
    {0x0BEDBAE3, "RBZ issued"},
    {0x0BEDBAE4, "IOs being drained"},
    {0x0BEDBAE5, "Inaccessible"},
};

const char* textOf(std::span<const CodeText> table, uint32_t code);

}  // namespace nexa::cask
