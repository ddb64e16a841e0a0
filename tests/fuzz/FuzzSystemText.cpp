// Text of any content as the running system might give it: every parser
// answers a value that keeps its own rules, or nothing, and never crashes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/Parse.h"

namespace {

using namespace nexa::linuxhost;

// Aborts when a rule does not hold, so the fuzzer keeps the input as a crash and the replay run
// stops on it.
void check(bool rule) {
    if (!rule) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string utf8 = validUtf8(text);
    check(utf8.size() == text.size());  // one mark for each byte replaced
    // Validating a second time must change nothing: the output of the first pass is already valid
    // UTF-8.
    check(validUtf8(utf8) == utf8);

    // A parsed WWN must parse back to itself from its hex form, and its colon form has the fixed
    // length of 23 characters whatever the input was.
    if (auto wwn = parseWwn(text)) {
        check(parseWwn(wwnHex(*wwn)) == wwn);
        check(wwnColons(*wwn).size() == 23);
    }
    if (auto speed = parseSpeedGbit(text)) check(*speed > 0);
    for (uint32_t speed : parseSpeedList(text)) check(speed > 0);
    // The round trip through the decimal text is checked only for non-empty input.
    if (auto n = parseNumber(text); n && !text.empty()) check(parseNumber(std::to_string(*n)) == n);
    if (auto hctl = parseHctl(text)) {
        // The four fields joined with colons must parse back to the same HCTL value.
        const std::string back = std::to_string(hctl->host) + ":" + std::to_string(hctl->channel) + ":" +
                                 std::to_string(hctl->target) + ":" + std::to_string(hctl->lun);
        check(parseHctl(back) == hctl);
    }
    if (auto pci = parsePciAddress(text)) check(pci->slot < 32 && pci->function < 8);
    // Block statistics and captured usage have no rule to check: these calls must only not crash.
    parseBlockStat(text);
    parseCapturedUsage(text);
    if (auto entry = parseMountinfoLine(text)) {
        check(!entry->mountPoint.empty() && entry->mountPoint[0] == '/');
        check(!hasControl(entry->mountPoint));
    }
    const std::string name = lunNameFromWwid(text);
    check(!hasControl(name));
    // A name made from a WWID has no control character and no space at either end.
    check(name.empty() || (name.back() != ' ' && name.front() != ' '));
    const std::string mpath = lunNameFromMpathUuid(text);
    // A name from a multipath UUID is empty or begins with one of the three designator prefixes.
    check(mpath.empty() || mpath.rfind("naa.", 0) == 0 || mpath.rfind("eui.", 0) == 0 || mpath.rfind("t10.", 0) == 0);
    check(!hasControl(mpath));
    const std::string mac = normalizedMac(text);
    check(mac.empty() || mac.size() == 17);

    std::string why;
    // A failed parse must say why; a record found has no flag bits set above the lowest three.
    if (auto record = parseSmartctlJson(text, why)) {
        for (const auto& parameter : record->parameters) check((parameter.flags & ~7) == 0);
    } else {
        check(!why.empty());
    }
    return 0;
}
