/*
 * Writes and reads the captured form of libvirt domains. Each domain is stored as two files named
 * by its UUID in capturedDomainsFolder: an .xml description and a .json summary of name, UUID,
 * running state, configuration path and disk counters by target. capturedDomainFiles builds this
 * pair for writing. capturedDomains lists the folder and calls capturedDomain for each summary.
 * capturedDomain reads both files and checks every field, logging and dropping the domain at the
 * first fault. The result is sorted by name and then UUID, so it does not depend on the folder's
 * listing order.
 */
#include "platform/linux/CapturedDomains.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <tuple>

#include "platform/linux/Parse.h"
#include "platform/log/Log.h"

namespace nexa::linuxhost {

namespace {

using json = nlohmann::json;

// A summary of 1,024 disks with long targets and full counters stays well below.
constexpr std::size_t summaryLimit = 256 * 1024;
// Checked with jsonNestingDepth before parsing, so text nested too deeply is rejected without
// being parsed.
constexpr std::size_t summaryDepth = 8;
// A configuration path may be "<URI>#<name>".
constexpr std::size_t configLimit = 8192;

// For example, filePath(uuid, ".xml") gives capturedDomainsFolder/<uuid>.xml.
std::string filePath(const std::string& uuid, const char* ending) {
    return std::string(capturedDomainsFolder) + "/" + uuid + ending;
}

// A key whose value is not a string counts as absent.
std::optional<std::string> text(const json& summary, const char* key) {
    const auto at = summary.find(key);
    if (at == summary.end() || !at->is_string()) return std::nullopt;
    return at->get<std::string>();
}

// Both counts must be unsigned JSON integers; a negative, fractional or string value gives none.
std::optional<DiskCounters> counters(const json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto reads = entry.find("readRequests");
    const auto writes = entry.find("writeRequests");
    if (reads == entry.end() || writes == entry.end() || !reads->is_number_unsigned() || !writes->is_number_unsigned())
        return std::nullopt;
    return DiskCounters{reads->get<uint64_t>(), writes->get<uint64_t>()};
}

std::optional<Domain> capturedDomain(const SystemRoot& root, const std::string& uuid) {
    const std::string summaryPath = filePath(uuid, ".json");
    // Each `return leftOut(...)` converts the lambda's std::nullopt into an empty
    // optional<Domain>.
    auto leftOut = [&](const std::string& why) {
        nexa::log(LOG_WARNING, "Linux host: captured virtual machine %s left out: %s", summaryPath.c_str(), why.c_str());
        return std::nullopt;
    };
    SystemRoot::Lost lost = SystemRoot::Lost::nothing;
    // `lost` reports whether the read stopped at summaryLimit. Cut text is rejected rather than
    // parsed in part.
    const auto summaryText = root.read(summaryPath, summaryLimit, &lost);
    if (!summaryText) return leftOut("unreadable");
    if (lost == SystemRoot::Lost::cut) return leftOut("over " + std::to_string(summaryLimit / 1024) + " KiB");
    if (jsonNestingDepth(*summaryText) > summaryDepth) return leftOut("nested too deep");
    // Parses without exceptions, so malformed JSON yields a discarded value that the next line
    // rejects.
    const json summary = json::parse(summaryText->begin(), summaryText->end(), nullptr, false);
    if (summary.is_discarded() || !summary.is_object()) return leftOut("not a JSON object");

    Domain d;
    const auto name = text(summary, "name");
    if (!name) return leftOut("no name");
    if (const std::string fault = domainNameFault(*name); !fault.empty()) return leftOut(fault);
    d.name = *name;
    // Comparing the optional with the file's UUID also fails when the summary has no "uuid"
    // string.
    if (text(summary, "uuid") != uuid) return leftOut("its UUID is not its file's");
    d.uuid = uuid;
    const auto active = summary.find("active");
    if (active == summary.end() || !active->is_boolean()) return leftOut("no running state");
    d.active = active->get<bool>();
    const auto config = text(summary, "configFile");
    // Rejected when empty, longer than configLimit, or holding a control character.
    if (!config || config->empty() || config->size() > configLimit || hasControl(*config))
        return leftOut("no configuration path, or a malformed one");
    d.configFile = *config;
    const auto byTarget = summary.find("counters");
    if (byTarget == summary.end() || !byTarget->is_object()) return leftOut("no counters");

    const std::string descriptionPath = filePath(uuid, ".xml");
    auto description = root.read(descriptionPath, domainDescriptionLimit, &lost);
    if (!description) return leftOut("no description");
    if (lost == SystemRoot::Lost::cut) return leftOut("its description is too long");
    std::string why;
    auto disks = parseDomainDisks(*description, why);
    if (!disks) return leftOut(why);
    d.disks = std::move(*disks);
    d.description = std::move(*description);

    // As libvirt is asked: a running domain's disks that lie somewhere, by target.
    d.counters.resize(d.disks.size());
    // Every entry is checked, even for a domain that is not running or a target that no disk has.
    // A single malformed entry drops the whole domain.
    for (const auto& [target, entry] : byTarget->items()) {
        if (!counters(entry)) return leftOut("the counters of disk " + target + " are malformed");
    }
    // A domain that is not running keeps every counter empty.
    if (!d.active) return d;
    for (std::size_t i = 0; i < d.disks.size(); ++i) {
        const DomainDisk& disk = d.disks[i];
        // A disk with no source or no target never gets counters, even if the summary has an entry
        // under that target.
        if (disk.kind == DomainDisk::Source::none || disk.target.empty()) continue;
        if (const auto entry = byTarget->find(disk.target); entry != byTarget->end()) d.counters[i] = counters(*entry);
    }
    return d;
}

}  // namespace

std::optional<std::vector<std::pair<std::string, std::string>>> capturedDomainFiles(const Domain& domain,
                                                                                     std::string& why) {
    // Checked first, so a malformed UUID never becomes part of a file path.
    if (!domainUuidShape(domain.uuid)) {
        why = "its UUID is malformed";
        return std::nullopt;
    }
    if (domain.description.empty()) {
        why = "no description";
        return std::nullopt;
    }
    nlohmann::ordered_json summary;
    summary["name"] = domain.name;
    summary["uuid"] = domain.uuid;
    summary["active"] = domain.active;
    summary["configFile"] = domain.configFile;
    summary["counters"] = nlohmann::ordered_json::object();
    // Bounded by both sizes, so a shorter counters vector is not overrun.
    for (std::size_t i = 0; i < domain.disks.size() && i < domain.counters.size(); ++i) {
        const auto& counted = domain.counters[i];
        const std::string& target = domain.disks[i].target;
        // The first disk with a given target wins. Disks with no counters or no target are left
        // out, which capturedDomain reads back as empty.
        if (!counted || target.empty() || summary["counters"].contains(target)) continue;
        summary["counters"][target] = {{"readRequests", counted->readRequests},
                                       {"writeRequests", counted->writeRequests}};
    }
    // Text that is no UTF-8 is written replaced, as the reader would take it.
    std::string text = summary.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    return std::vector<std::pair<std::string, std::string>>{{filePath(domain.uuid, ".xml"), domain.description},
                                                            {filePath(domain.uuid, ".json"), std::move(text)}};
}

std::vector<Domain> capturedDomains(const SystemRoot& root) {
    std::vector<Domain> domains;
    for (const std::string& name : root.list(capturedDomainsFolder)) {
        const auto dot = name.rfind('.');
        const std::string uuid = name.substr(0, dot);
        const std::string ending = dot == std::string::npos ? "" : name.substr(dot);
        // A name with no dot gets the ending "" and is rejected, as is any name that is not a UUID
        // with a .json or .xml ending.
        if (!domainUuidShape(uuid) || (ending != ".json" && ending != ".xml")) {
            nexa::log(LOG_WARNING, "Linux host: %s/%s is no captured domain's file", capturedDomainsFolder,
                      name.c_str());
            continue;
        }
        // An .xml file with no matching .json is never read.
        if (ending == ".xml") continue;  // read with its summary
        // Only domains already kept count toward domainLimit; dropped ones do not, so at most
        // domainLimit are returned.
        if (domains.size() == domainLimit) {
            nexa::log(LOG_WARNING, "Linux host: virtual machines past the first %zu left out", domainLimit);
            break;
        }
        if (auto domain = capturedDomain(root, uuid)) domains.push_back(std::move(*domain));
    }
    std::sort(domains.begin(), domains.end(),
              [](const Domain& a, const Domain& b) { return std::tie(a.name, a.uuid) < std::tie(b.name, b.uuid); });
    return domains;
}

}  // namespace nexa::linuxhost
