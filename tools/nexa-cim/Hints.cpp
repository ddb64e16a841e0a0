/*
 * Reads the library's captured log lines after a run and turns the few known messages about a
 * missing smartctl, root's rights or an unreachable libvirt into advice. Only the sources the
 * request needed are considered, and `root` suppresses advice to run as root. Each message is
 * matched by its leading text, and the detail is cut out of the rest of the line.
 */
#include "tools/nexa-cim/Hints.h"

#include <algorithm>
#include <string_view>

namespace nexa::tool {

namespace {

// A prefix longer than the text makes substr return the whole text, which then differs from the
// prefix, so the answer is false.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The text after `marker` in `text`, or nothing.
std::string_view after(std::string_view text, std::string_view marker) {
    // Only the first occurrence of the marker counts.
    const std::size_t at = text.find(marker);
    // An empty view means either that the marker is absent or that nothing follows it. Callers
    // treat both the same.
    return at == std::string_view::npos ? std::string_view() : text.substr(at + marker.size());
}

}  // namespace

std::vector<std::string> sourceHints(const std::vector<LogCapture::Line>& lines, NeededSources needed, bool root) {
    std::vector<std::string> hints;
    // The same condition is often logged once per disk or per attempt. Deduplicating on the full
    // text keeps one hint per distinct condition.
    const auto add = [&](std::string hint) {
        if (std::find(hints.begin(), hints.end(), hint) == hints.end()) hints.push_back(std::move(hint));
    };
    for (const auto& line : lines) {
        const std::string_view text = line.text;
        if (needed.smart && startsWith(text, "No SMART data for ")) {
            // A smartctl path after the marker means the program is missing. Otherwise a device
            // that could not be opened points to rights, which is only said when not running as
            // root.
            if (const std::string_view program = after(text, ": no smartctl at "); !program.empty())
                add("nexa-cim: no SMART data: smartctl is not installed (no " + std::string(program) +
                    "); install smartmontools");
            else if (!root && text.find("smartctl could not open or ask the device") != std::string_view::npos)
                add("nexa-cim: no SMART data: smartctl cannot open the disks without root's rights; run as root");
        }
        if (needed.libvirt && startsWith(text, "Linux host: no virtual machines")) {
            // The URI ends at the first space. A URI with no space is taken whole, because find
            // returns npos and substr keeps the rest.
            if (const std::string_view uri = after(text, "libvirt URI "); !uri.empty())
                add("nexa-cim: no virtual machines: the libvirt URI " + std::string(uri.substr(0, uri.find(' '))) +
                    " is refused; give a local one in NEXA_LIBVIRT_URI");
            else if (const std::string_view from = after(text, "no virtual machines from "); !from.empty())
                add("nexa-cim: no virtual machines: libvirt did not answer at " +
                    std::string(from.substr(0, from.find(": "))) +
                    "; start libvirtd (systemctl start libvirtd)" + (root ? "" : ", or run as root"));
        }
    }
    return hints;
}

}  // namespace nexa::tool
