#pragma once
// Small pure parsers from the text the running system gives (sysfs
// attributes, procfs lines, smartctl's JSON) to values. None of them opens a
// file; each takes odd input as the normal case and answers nothing for it.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hostctl/Storage.h"

#pragma GCC visibility push(default)

namespace nexa::linuxhost {

// The parts of a path between its slashes, without empty ones.
std::vector<std::string_view> pathParts(std::string_view path);

// An attribute's text without its line end and surrounding blanks.
std::string_view trimmed(std::string_view text);

// The text with every byte that is not part of valid UTF-8 written as '?':
// attributes become CIM strings, which are UTF-8, and firmware writes what it likes.
std::string validUtf8(std::string_view text);

// Any byte below 0x20, or DEL.
bool hasControl(std::string_view text);
// One plain path part of a name from the system: not empty, not "." or
// "..", no '/', no control characters, at most 255 bytes.
bool plainName(std::string_view name);

// Whole decimal number, nothing else around it but blanks.
std::optional<uint64_t> parseUnsigned(std::string_view text);
// Decimal, or hexadecimal after "0x" (the FC transport writes its counters so).
std::optional<uint64_t> parseNumber(std::string_view text);
// A world-wide name: "0x21000024ff5a3b10" or 16 hex digits.
std::optional<uint64_t> parseWwn(std::string_view text);
// 16 lower-case hex digits, as names and UIDs carry a WWN.
std::string wwnHex(uint64_t wwn);
// "20:00:00:24:ff:5a:3b:10" form, as fabric names are shown.
std::string wwnColons(uint64_t wwn);

// "8 Gbit" -> 8, "10 Gbit/s" -> 10; "unknown", "Not Negotiated" -> none.
std::optional<uint32_t> parseSpeedGbit(std::string_view text);
// "1 Gbit, 2 Gbit, 4 Gbit" -> {1, 2, 4}; parts that are no speed are skipped.
std::vector<uint32_t> parseSpeedList(std::string_view text);

struct Hctl {
    uint32_t host = 0;
    uint32_t channel = 0;
    uint32_t target = 0;
    uint64_t lun = 0;
    bool operator==(const Hctl&) const = default;
};
// "3:0:1:2"
std::optional<Hctl> parseHctl(std::string_view text);
// "host3" -> 3
std::optional<uint32_t> parseHostName(std::string_view text);

struct PciAddress {
    uint32_t domain = 0;
    uint8_t bus = 0;
    uint8_t slot = 0;
    uint8_t function = 0;
    bool operator==(const PciAddress&) const = default;
};
// "0000:04:00.1"
std::optional<PciAddress> parsePciAddress(std::string_view text);

// /sys/block/<dev>/stat: the first eleven fields (reads, reads merged,
// sectors read, read ticks, writes, writes merged, sectors written, write
// ticks, in flight, io ticks, time in queue); later kernels add more.
using BlockStat = std::array<uint64_t, 11>;
std::optional<BlockStat> parseBlockStat(std::string_view text);

// The device-mapper's status of a multipath map, as the multipath target
// writes it after its type: feature, handler and group counts, then each
// path group with its paths, each path "MAJOR:MINOR A|F FAILCOUNT ...".
// None when the text does not follow that shape.
struct MultipathPathStatus {
    uint32_t major = 0;
    uint32_t minor = 0;
    bool active = false;  // "A"; "F" is failed
    bool operator==(const MultipathPathStatus&) const = default;
};
std::optional<std::vector<MultipathPathStatus>> parseMultipathStatus(std::string_view params);
// One line of a map's status as dmsetup prints it ("START LENGTH TYPE PARAMS"):
// the paths of a multipath target; none for another target or odd text.
std::optional<std::vector<MultipathPathStatus>> parseMultipathStatusLine(std::string_view line);

// A mountinfo field: blank, tab, newline and backslash are written \ooo.
std::string unescapeMountField(std::string_view text);

// A captured tree's usage file: a line per mount, "MOUNT BSIZE BLOCKS FREE",
// the mount point escaped as in mountinfo. Malformed lines are skipped.
struct FsUsage {
    uint64_t blockSize = 0, blocks = 0, free = 0;
    bool operator==(const FsUsage&) const = default;
};
std::map<std::string, FsUsage> parseCapturedUsage(std::string_view text);
// One line of that file, as capture-root writes it.
std::string capturedUsageLine(std::string_view mountPoint, const FsUsage& usage);

// One line of /proc/self/mountinfo.
struct MountEntry {
    uint32_t major = 0;
    uint32_t minor = 0;
    std::string mountPoint;  // octal escapes undone
    std::string fsType;
    std::string source;
};
std::optional<MountEntry> parseMountinfoLine(std::string_view line);
// Every well-formed line of a mountinfo file, in its order.
std::vector<MountEntry> parseMountinfo(std::string_view text);

// The LUN name from a SCSI device's wwid attribute ("naa.600a...",
// "eui.0025...", "t10.ATA     Samsung ..."): trailing blanks dropped,
// control characters refused; empty when there is no usable name.
std::string lunNameFromWwid(std::string_view wwid);
// A device-mapper multipath map's uuid "mpath-3600a0b8..." -> "naa.600a0b8...":
// the kernel's wwid of the same LUN. Empty when it is no multipath uuid.
std::string lunNameFromMpathUuid(std::string_view uuid);

// "00:1B:21:aa:bb:cc" -> "00:1b:21:aa:bb:cc"; anything else: empty.
std::string normalizedMac(std::string_view text);
// The FCoE VN_Port's fabric-provided MAC: the FC-MAP's 24 bits, then the
// port's 24-bit FC id.
std::string fabricProvidedMac(uint32_t fcMap, uint32_t portId);

// How deep a JSON text's arrays and objects nest, strings skipped; counted
// before parsing, so that a hostile text cannot make the parser build a deep
// tree.
std::size_t jsonNestingDepth(std::string_view text);

// smartctl --json answers (ATA and NVMe) into the SMART record the devices
// read. No record when the text is no usable answer, or nests deeper than
// smartctlMaxDepth; `why` says what is off.
inline constexpr std::size_t smartctlMaxDepth = 32;
std::optional<HostCtl::Storage::SmartRecord> parseSmartctlJson(std::string_view json, std::string& why);

}  // namespace nexa::linuxhost

#pragma GCC visibility pop
