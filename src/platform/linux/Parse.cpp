/*
 * Turns text the Linux host reads (sysfs attributes, mountinfo lines, device-mapper multipath
 * status, captured filesystem usage and smartctl's JSON answers) into checked values. Each parser
 * rejects malformed input whole, returning nullopt or an empty string rather than a partial value,
 * so callers test the result instead of catching errors. The private digits, split and fields
 * helpers do the token and number work: digits takes the whole text or nothing, split keeps empty
 * pieces, fields drops runs of blanks. capturedUsageLine writes the format parseCapturedUsage
 * reads, escaping mount points the way mountinfo does so unescapeMountField restores them.
 */
#include "platform/linux/Parse.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace nexa::linuxhost {

// Empty pieces are skipped, so leading, trailing and doubled slashes add nothing:
// "/sys//devices/pci0000:00/" gives "sys", "devices", "pci0000:00". The views point into `path`,
// which must outlive them.
std::vector<std::string_view> pathParts(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

namespace S = HostCtl::Storage;

namespace {

// Only space, tab, newline and carriage return count; vertical tab and form feed are not blanks
// here, unlike isspace.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// from_chars must consume the whole text, so "12 ", "+5" and "-1" fail, and a value past 64 bits
// reports an error and gives nullopt. Base 16 takes no "0x"; callers strip it first.
std::optional<uint64_t> digits(std::string_view text, int base) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Empty pieces are kept: "a::b" gives "a", "", "b", and "a:" gives "a", "". The <= bound lets a
// trailing separator yield that last empty piece, and empty text yields one empty piece, so
// parseHctl("1:2:3:") still sees four parts and fails on the empty one.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

// Splits on runs of blanks and keeps no empty token: "  8 0  sda \n" gives "8", "0", "sda". The
// check before push_back covers the blanks at the end.
std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !isBlank(text[i])) ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

}  // namespace

// Bytes 0x00 to 0x1f and DEL count as control; the unsigned cast keeps bytes of 0x80 and above
// from reading as negative, so UTF-8 text passes.
bool hasControl(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    }
    return false;
}

// A name fit to be one path component: not empty, not "." or "..", no slash, no control byte, at
// most 255 bytes.
bool plainName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    return name.find('/') == std::string_view::npos && !hasControl(name);
}

// A backslash with three octal digits becomes that byte: "\040" turns into a space. Text like "\9"
// or "\777" (511, past one byte) stays as written, and a backslash too close to the end is copied
// as is.
std::string unescapeMountField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const auto code = digits(text.substr(i + 1, 3), 8);
            if (code && *code < 256) {
                out += static_cast<char>(*code);
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Each line is "mount-point blockSize blocks free"; lines without exactly four fields or with a
// field that is not a number are skipped. Escaped mount points hold no blanks, so they stay one
// field. A later line for the same mount point replaces an earlier one.
std::map<std::string, FsUsage> parseCapturedUsage(std::string_view text) {
    std::map<std::string, FsUsage> usage;
    for (const auto line : split(text, '\n')) {
        const auto parts = fields(line);
        if (parts.size() != 4) continue;
        const auto blockSize = parseUnsigned(parts[1]), blocks = parseUnsigned(parts[2]), free = parseUnsigned(parts[3]);
        if (blockSize && blocks && free) usage[unescapeMountField(parts[0])] = FsUsage{*blockSize, *blocks, *free};
    }
    return usage;
}

// Example: "/mnt/my disk" with 4096, 100 and 40 gives "/mnt/my\040disk 4096 100 40\n". Escaping
// the backslash too keeps a name that holds a literal "\040" from being read back as a space.
std::string capturedUsageLine(std::string_view mountPoint, const FsUsage& usage) {
    // mountinfo's escapes, which unescapeMountField undoes.
    std::string line;
    for (char c : mountPoint) {
        switch (c) {
            case ' ': line += "\\040"; break;
            case '\t': line += "\\011"; break;
            case '\n': line += "\\012"; break;
            case '\\': line += "\\134"; break;
            default: line += c;
        }
    }
    return line + " " + std::to_string(usage.blockSize) + " " + std::to_string(usage.blocks) + " " +
           std::to_string(usage.free) + "\n";
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Copies each well-formed UTF-8 sequence and replaces a byte that starts none with one '?', going
// on at the next byte, so the continuation bytes of a broken sequence each become '?' as well. The
// lead byte gives the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a continuation byte
// or 0xf8 and above as a lead gives 0.
std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
        if (valid && length > 1) {
            // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8 either.
            uint32_t code = lead & (0xff >> (length + 1));
            for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
            static constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = code >= least[length] && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
        }
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += '?';
            ++i;
        }
    }
    return out;
}

// Decimal only, after trimming blanks: "  42\n" gives 42, "0x10" gives nullopt.
std::optional<uint64_t> parseUnsigned(std::string_view text) { return digits(trimmed(text), 10); }

// "0x1f" reads as hex, anything else as decimal, so "010" is 10; a bare "0x" falls to decimal and
// fails.
std::optional<uint64_t> parseNumber(std::string_view text) {
    text = trimmed(text);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return digits(text.substr(2), 16);
    return digits(text, 10);
}

// Always hex, "0x" optional; more than 16 digits is refused before parsing so the value fits 64
// bits, and a bare "0x" fails in digits.
std::optional<uint64_t> parseWwn(std::string_view text) {
    text = trimmed(text);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    if (text.empty() || text.size() > 16) return std::nullopt;
    return digits(text, 16);
}

// Sixteen lowercase hex digits with leading zeros; the buffer holds them and the terminator.
std::string wwnHex(uint64_t wwn) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(wwn));
    return text;
}

// Most significant byte first: 0x2000001b32a0b1c2 gives "20:00:00:1b:32:a0:b1:c2".
std::string wwnColons(uint64_t wwn) {
    std::string out;
    for (int byte = 7; byte >= 0; --byte) {
        char part[4];
        std::snprintf(part, sizeof part, "%02x", static_cast<unsigned>((wwn >> (8 * byte)) & 0xff));
        if (!out.empty()) out += ':';
        out += part;
    }
    return out;
}

// Exactly two fields, such as "10 Gbit" or "25 Gbit/s"; zero, other units and fractions such as
// "2.5 Gbit" give nullopt.
std::optional<uint32_t> parseSpeedGbit(std::string_view text) {
    const auto parts = fields(text);
    if (parts.size() != 2) return std::nullopt;
    if (parts[1] != "Gbit" && parts[1] != "Gbit/s") return std::nullopt;
    const auto value = digits(parts[0], 10);
    if (!value || *value == 0 || *value > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(*value);
}

// Unreadable entries are dropped: "10 Gbit, 25 Gbit, 40 Mbit" gives 10 and 25; fields absorbs the
// blanks around each piece.
std::vector<uint32_t> parseSpeedList(std::string_view text) {
    std::vector<uint32_t> speeds;
    for (auto part : split(text, ',')) {
        if (auto speed = parseSpeedGbit(part)) speeds.push_back(*speed);
    }
    return speeds;
}

// "2:0:1:5" gives host 2, channel 0, target 1, LUN 5. The LUN keeps all 64 bits while the other
// three must fit 32. OtherDisks::read uses a match on a device folder's last name to leave SCSI
// devices out.
std::optional<Hctl> parseHctl(std::string_view text) {
    const auto parts = split(trimmed(text), ':');
    if (parts.size() != 4) return std::nullopt;
    const auto h = digits(parts[0], 10), c = digits(parts[1], 10), t = digits(parts[2], 10), l = digits(parts[3], 10);
    if (!h || !c || !t || !l || *h > UINT32_MAX || *c > UINT32_MAX || *t > UINT32_MAX) return std::nullopt;
    return Hctl{static_cast<uint32_t>(*h), static_cast<uint32_t>(*c), static_cast<uint32_t>(*t), *l};
}

// "host3" gives 3; "host", "host3a" and "Host3" give nullopt.
std::optional<uint32_t> parseHostName(std::string_view text) {
    if (text.substr(0, 4) != "host") return std::nullopt;
    const auto n = digits(text.substr(4), 10);
    if (!n || *n > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(*n);
}

// Fixed width, either case: "0000:03:00.1"; slot above 31 or function above 7 is refused. Two hex
// digits always fit the bus's uint8_t. OtherDisks::read tries it on each part of a device path to
// find PCI devices.
std::optional<PciAddress> parsePciAddress(std::string_view text) {
    // dddd:bb:ss.f
    if (text.size() != 12 || text[4] != ':' || text[7] != ':' || text[10] != '.') return std::nullopt;
    const auto domain = digits(text.substr(0, 4), 16), bus = digits(text.substr(5, 2), 16),
               slot = digits(text.substr(8, 2), 16), function = digits(text.substr(11, 1), 16);
    if (!domain || !bus || !slot || !function || *slot > 31 || *function > 7) return std::nullopt;
    return PciAddress{static_cast<uint32_t>(*domain), static_cast<uint8_t>(*bus), static_cast<uint8_t>(*slot),
                      static_cast<uint8_t>(*function)};
}

// Needs at least 11 fields; a field among those read that is not a plain decimal number rejects
// the whole text.
std::optional<BlockStat> parseBlockStat(std::string_view text) {
    const auto parts = fields(text);
    if (parts.size() < 11) return std::nullopt;
    BlockStat stat{};
    for (std::size_t i = 0; i < stat.size(); ++i) {
        const auto value = digits(parts[i], 10);
        if (!value) return std::nullopt;
        stat[i] = *value;
    }
    return stat;
}

// Reads the parameters in order: counted feature words, counted hardware-handler words, group
// count, next group, then per group a state letter A, D or E, counted selector status, path count
// and per-path argument count, then per path "major:minor", A or F, a number and the selector's
// arguments. Example: "0 0 1 1 A 0 1 0 8:16 A 0" gives one active path 8:16.
std::optional<std::vector<MultipathPathStatus>> parseMultipathStatus(std::string_view params) {
    const auto parts = fields(params);
    std::size_t at = 0;
    auto number = [&]() -> std::optional<uint64_t> {
        if (at >= parts.size()) return std::nullopt;
        const auto value = digits(parts[at++], 10);
        // Every count here is small; a huge one is odd text, not a loop to run.
        if (!value || *value > 65536) return std::nullopt;
        return value;
    };
    auto skipCounted = [&]() {
        const auto count = number();
        // `at` never passes parts.size(), since number() advances only inside it, so the
        // subtraction cannot wrap; a count longer than what is left rejects the text.
        if (!count || parts.size() - at < *count) return false;
        at += *count;
        return true;
    };
    if (!skipCounted() || !skipCounted()) return std::nullopt;  // features, hardware handler
    const auto groups = number();
    if (!groups || !number()) return std::nullopt;  // the group to use next
    std::vector<MultipathPathStatus> paths;
    for (uint64_t g = 0; g < *groups; ++g) {
        if (at >= parts.size() || parts[at].size() != 1 || std::string_view("ADE").find(parts[at][0]) == std::string_view::npos) {
            return std::nullopt;
        }
        ++at;
        if (!skipCounted()) return std::nullopt;  // the group's selector status
        const auto count = number();
        const auto selectorArgs = number();
        if (!count || !selectorArgs) return std::nullopt;
        for (uint64_t p = 0; p < *count; ++p) {
            // The device, state, number and every selector argument must still be there before any
            // of them is read.
            if (parts.size() - at < 3 + *selectorArgs) return std::nullopt;
            const auto device = split(parts[at], ':');
            if (device.size() != 2) return std::nullopt;
            const auto major = digits(device[0], 10), minor = digits(device[1], 10);
            if (!major || !minor || *major > UINT32_MAX || *minor > UINT32_MAX) return std::nullopt;
            const std::string_view state = parts[at + 1];
            if (state != "A" && state != "F") return std::nullopt;
            if (!digits(parts[at + 2], 10)) return std::nullopt;
            paths.push_back({static_cast<uint32_t>(*major), static_cast<uint32_t>(*minor), state == "A"});
            at += 3 + *selectorArgs;
        }
    }
    // Tokens left after the last group mean the counts did not describe the text.
    if (at != parts.size()) return std::nullopt;
    return paths;
}

// The first two fields must be numbers and the third "multipath"; anything else, such as another
// target type, gives nullopt.
std::optional<std::vector<MultipathPathStatus>> parseMultipathStatusLine(std::string_view line) {
    const auto parts = fields(line);
    if (parts.size() < 3 || parts[2] != "multipath" || !digits(parts[0], 10) || !digits(parts[1], 10)) {
        return std::nullopt;
    }
    // The parameters start after the third field and its blanks.
    const std::size_t start = static_cast<std::size_t>(parts[2].data() - line.data()) + parts[2].size();
    // The offset is valid because fields returns views into `line` itself.
    return parseMultipathStatus(line.substr(start));
}

std::optional<MountEntry> parseMountinfoLine(std::string_view line) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const auto parts = fields(line);
    // Ten fields is the fewest a line can have: six fixed, the dash, type, source and super
    // options.
    if (parts.size() < 10) return std::nullopt;
    const auto numbers = split(parts[2], ':');
    if (numbers.size() != 2) return std::nullopt;
    const auto major = digits(numbers[0], 10), minor = digits(numbers[1], 10);
    if (!major || !minor || *major > UINT32_MAX || *minor > UINT32_MAX) return std::nullopt;
    // Optional fields start after the six fixed ones and end at the "-" separator.
    std::size_t dash = 6;
    while (dash < parts.size() && parts[dash] != "-") ++dash;
    // Type and source must follow the dash.
    if (dash + 2 >= parts.size()) return std::nullopt;
    MountEntry entry;
    entry.major = static_cast<uint32_t>(*major);
    entry.minor = static_cast<uint32_t>(*minor);
    entry.mountPoint = unescapeMountField(parts[4]);
    entry.fsType = unescapeMountField(parts[dash + 1]);
    entry.source = unescapeMountField(parts[dash + 2]);
    // Checked after unescaping, so a mount point holding "\012" (a newline) is refused, as is one
    // that is not absolute.
    if (entry.mountPoint.empty() || entry.mountPoint[0] != '/' || hasControl(entry.mountPoint)) return std::nullopt;
    return entry;
}

// Unreadable lines are skipped, not fatal.
std::vector<MountEntry> parseMountinfo(std::string_view text) {
    std::vector<MountEntry> entries;
    for (const auto line : split(text, '\n')) {
        if (auto entry = parseMountinfoLine(line)) entries.push_back(std::move(*entry));
    }
    return entries;
}

// Trailing blanks of any kind go but only leading spaces; inner blanks stay. An empty result means
// no name, and OtherDisks::read then names the disk "<bus>.<block>".
std::string lunNameFromWwid(std::string_view wwid) {
    while (!wwid.empty() && isBlank(wwid.back())) wwid.remove_suffix(1);
    while (!wwid.empty() && wwid.front() == ' ') wwid.remove_prefix(1);
    if (wwid.empty() || hasControl(wwid)) return {};
    return std::string(wwid);
}

// Example: "mpath-3600a0b8" gives "naa.600a0b8". NAA and EUI ids are lowercased, T10 ones kept as
// written; any other first digit gives an empty name.
std::string lunNameFromMpathUuid(std::string_view uuid) {
    uuid = trimmed(uuid);
    constexpr std::string_view prefix = "mpath-";
    if (uuid.substr(0, prefix.size()) != prefix) return {};
    const std::string_view id = uuid.substr(prefix.size());
    // The udev SCSI id: its first digit is the designator kind, NAA being 3,
    // EUI-64 2 and T10 vendor 1.
    if (id.size() < 2 || hasControl(id)) return {};
    std::string hex(id.substr(1));
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    switch (id[0]) {
        case '3': return "naa." + hex;
        case '2': return "eui." + hex;
        case '1': return "t10." + std::string(id.substr(1));
        default: return {};
    }
}

// Six two-digit hex groups joined by colons, lowercased: " 00:1B:21:AA:bb:0C\n" gives
// "00:1b:21:aa:bb:0c"; dashes or one-digit groups give an empty string.
std::string normalizedMac(std::string_view text) {
    text = trimmed(text);
    const auto parts = split(text, ':');
    if (parts.size() != 6) return {};
    std::string out;
    for (auto part : parts) {
        if (part.size() != 2 || !digits(part, 16)) return {};
        if (!out.empty()) out += ':';
        for (char c : part) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The low 24 bits of fcMap, then the low 24 of portId, a byte per group: 0x123456 and 0x0a0b0c
// give "12:34:56:0a:0b:0c". Higher bits are dropped; the buffer holds 17 characters and the
// terminator.
std::string fabricProvidedMac(uint32_t fcMap, uint32_t portId) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", (fcMap >> 16) & 0xff, (fcMap >> 8) & 0xff,
                  fcMap & 0xff, (portId >> 16) & 0xff, (portId >> 8) & 0xff, portId & 0xff);
    return text;
}

namespace {

using json = nlohmann::json;

// Follows the keys through nested objects; a missing key, a non-object on the way or a final value
// that is not an integer (float, string, bool) gives nullopt, as does an unsigned value above
// INT64_MAX.
std::optional<int64_t> integer(const json& object, std::initializer_list<const char*> path) {
    const json* node = &object;
    for (const char* key : path) {
        if (!node->is_object()) return std::nullopt;
        auto it = node->find(key);
        if (it == node->end()) return std::nullopt;
        node = &*it;
    }
    if (node->is_number_integer()) return node->get<int64_t>();
    if (node->is_number_unsigned()) {
        const auto value = node->get<uint64_t>();
        return value > static_cast<uint64_t>(INT64_MAX) ? std::nullopt : std::optional<int64_t>(static_cast<int64_t>(value));
    }
    return std::nullopt;
}

// Flags only gain bits here and below, so flags != 0 later means the parameter was filled.
void setValue(S::SmartParameter& p, int64_t value) {
    p.value = value;
    p.flags |= S::SmartParameter::valueValid;
}

// An ATA attribute as the drive normalises it: value, worst and threshold.
void setNormalised(S::SmartParameter& p, const json& attribute) {
    if (auto v = integer(attribute, {"value"})) setValue(p, *v);
    if (auto w = integer(attribute, {"worst"})) {
        p.worst = *w;
        p.flags |= S::SmartParameter::worstValid;
    }
    if (auto t = integer(attribute, {"thresh"})) {
        p.threshold = *t;
        p.flags |= S::SmartParameter::thresholdValid;
    }
    // The raw value is kept with no flag of its own.
    if (auto r = integer(attribute, {"raw", "value"})) p.raw = *r;
}

// A counter the drive keeps in the attribute's raw value.
void setRawCount(S::SmartParameter& p, const json& attribute) {
    if (auto r = integer(attribute, {"raw", "value"})) {
        setValue(p, *r);
        p.raw = *r;
    }
    if (auto t = integer(attribute, {"thresh"}); t && *t > 0) {
        p.threshold = *t;
        p.flags |= S::SmartParameter::thresholdValid;
    }
}

enum class AtaUse { normalised, rawCount };
struct AtaAttribute {
    int id;
    S::SmartRecord::Parameter parameter;
    AtaUse use;
};

// Which ATA attribute feeds which parameter. Several vendors' ids for the
// wear indicator; the first one present wins.
constexpr AtaAttribute ataAttributes[] = {
    {233, S::SmartRecord::mediaWearoutIndicator, AtaUse::normalised},
    {177, S::SmartRecord::mediaWearoutIndicator, AtaUse::normalised},
    {231, S::SmartRecord::mediaWearoutIndicator, AtaUse::normalised},
    {202, S::SmartRecord::mediaWearoutIndicator, AtaUse::normalised},
    {5, S::SmartRecord::reallocatedSectorCount, AtaUse::rawCount},
    {1, S::SmartRecord::rawReadErrorRate, AtaUse::normalised},
    {241, S::SmartRecord::writeSectorsTotCount, AtaUse::rawCount},
    {242, S::SmartRecord::readSectorsTotCount, AtaUse::rawCount},
};

}  // namespace

// Counts brackets outside strings, skipping the byte after each backslash inside one, so "[\"]\"]"
// nests 1; unmatched closers are ignored. It runs before json::parse so a deeply nested answer is
// refused without the parser recursing into it.
std::size_t jsonNestingDepth(std::string_view text) {
    std::size_t depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// Fills a SmartRecord from smartctl's JSON; on nullopt, `why` holds the reason. Each field found
// is optional, but at least one must be found, or the answer counts as having no SMART data.
std::optional<S::SmartRecord> parseSmartctlJson(std::string_view text, std::string& why) {
    // smartctl's answers nest four or five levels.
    if (jsonNestingDepth(text) > smartctlMaxDepth) {
        why = "the answer nests deeper than " + std::to_string(smartctlMaxDepth) + " levels";
        return std::nullopt;
    }
    // With exceptions off, bad JSON comes back as a discarded value instead of throwing.
    const json answer = json::parse(text.begin(), text.end(), nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) {
        why = "not a JSON object";
        return std::nullopt;
    }
    if (auto smartctl = answer.find("smartctl"); smartctl != answer.end() && smartctl->is_object()) {
        // Only the two lowest bits refuse the answer; a status with just higher bits set still
        // lets its data through.
        if (auto status = integer(*smartctl, {"exit_status"}); status && (*status & 0x3)) {
            why = "smartctl could not open or ask the device (exit status " + std::to_string(*status) + ")";
            return std::nullopt;
        }
    }
    S::SmartRecord record;
    bool any = false;
    auto& p = record.parameters;
    if (auto status = answer.find("smart_status"); status != answer.end() && status->is_object()) {
        if (auto passed = status->find("passed"); passed != status->end() && passed->is_boolean()) {
            // 0 when the drive reports passed, 1 when failed.
            setValue(p[S::SmartRecord::healthStatus], passed->get<bool>() ? 0 : 1);
            any = true;
        }
    }
    if (auto hours = integer(answer, {"power_on_time", "hours"})) {
        setValue(p[S::SmartRecord::poweronHours], *hours);
        any = true;
    }
    if (auto cycles = integer(answer, {"power_cycle_count"})) {
        setValue(p[S::SmartRecord::powerCycleCount], *cycles);
        any = true;
    }
    if (auto temperature = integer(answer, {"temperature", "current"})) {
        setValue(p[S::SmartRecord::driveTemperature], *temperature);
        any = true;
    }
    if (auto table = answer.find("ata_smart_attributes"); table != answer.end() && table->is_object()) {
        if (auto rows = table->find("table"); rows != table->end() && rows->is_array()) {
            // Table order decides: a parameter already filled is skipped, so a drive with
            // attributes 177 and 231 gets the wear indicator from 177.
            for (const auto& use : ataAttributes) {
                auto& parameter = p[use.parameter];
                if (parameter.flags != 0) continue;
                for (const auto& row : *rows) {
                    if (!row.is_object() || integer(row, {"id"}) != use.id) continue;
                    if (use.use == AtaUse::normalised) setNormalised(parameter, row);
                    else setRawCount(parameter, row);
                    // A matched row that sets no flag leaves the parameter empty for a later id in
                    // the table to fill.
                    any = any || parameter.flags != 0;
                    break;
                }
            }
        }
    }
    if (auto nvme = answer.find("nvme_smart_health_information_log"); nvme != answer.end() && nvme->is_object()) {
        if (auto used = integer(*nvme, {"percentage_used"})) {
            // Stored as life left: percentage_used 3 gives 97, and 100 or more gives 0.
            setValue(p[S::SmartRecord::mediaWearoutIndicator], *used >= 100 ? 0 : 100 - *used);
            any = true;
        }
        if (auto errors = integer(*nvme, {"media_errors"})) {
            setValue(p[S::SmartRecord::readErrorCount], *errors);
            any = true;
        }
        // Data units are thousands of 512-byte sectors.
        if (auto units = integer(*nvme, {"data_units_written"}); units && *units <= INT64_MAX / 1000) {
            // Example: 2,000 units give 2,000,000 sectors; the bound above keeps the product
            // within int64_t.
            setValue(p[S::SmartRecord::writeSectorsTotCount], *units * 1000);
            any = true;
        }
        if (auto units = integer(*nvme, {"data_units_read"}); units && *units <= INT64_MAX / 1000) {
            setValue(p[S::SmartRecord::readSectorsTotCount], *units * 1000);
            any = true;
        }
    }
    // Only fields that set a value count; an answer with none of them is refused.
    if (!any) {
        why = "no SMART data in the answer";
        return std::nullopt;
    }
    return record;
}

}  // namespace nexa::linuxhost
