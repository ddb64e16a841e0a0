/*
 * Resolves a client's key to path instances. runtimeNameOf decides whether the key is a path key
 * by finding a runtime name at its end: after the last "-hyhba", or else after the last hyphen
 * when isRuntimeName accepts that text. instancesByKey then fetches that single path, or it treats
 * the whole key as a device name and walks the device's supported paths. Both branches build
 * instances through the provider's populateInstance and drop any that throw.
 */
#include "paths/PathSource.h"

#include "framework/Owned.h"

namespace nexa::paths {

namespace {

constexpr std::string_view adapterMark = "-hyhba";

// "<adapter>:C<n>:T<n>:L<n>", the adapter's name without ':' or '-'.
bool isRuntimeName(std::string_view text) {
    // The adapter part must be non-empty and ends at the first colon; for "host3:C0:T2:L7" the
    // colon is at 5 and rest starts as ":C0:T2:L7".
    const std::size_t colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    std::string_view rest = text.substr(colon);
    for (const char mark : {'C', 'T', 'L'}) {
        // Each round needs ':', its letter and at least one digit, and consumes them; after "L"
        // nothing may remain, so ":C0:T2:L7x" fails at the final check.
        if (rest.size() < 3 || rest[0] != ':' || rest[1] != mark) return false;
        rest.remove_prefix(2);
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        if (digits == 0) return false;
        rest.remove_prefix(digits);
    }
    return rest.empty();
}

}  // namespace

std::optional<std::string> runtimeNameOf(const std::string& key) {
    // Taken without any form check: "sda-hyhba2:C0:T1:L3" gives "hyhba2:C0:T1:L3".
    if (const std::size_t at = key.rfind(adapterMark); at != std::string::npos) return key.substr(at + 1);
    const std::size_t hyphen = key.rfind('-');
    if (hyphen == std::string::npos || !isRuntimeName(std::string_view(key).substr(hyphen + 1))) return std::nullopt;
    return key.substr(hyphen + 1);
}

std::list<kelInt::CmpiInstance> instancesByKey(NEXA_InstanceMI& provider, const kelInt::CmpiContext& ctx,
                                               const kelInt::CmpiString& nameSpace, const std::string& key,
                                               const char* logName, bool tracesRuntimeName) {
    using nexa::framework::own;
    std::list<kelInt::CmpiInstance> instances;
    // An empty key matches nothing and makes no lookup.
    if (key.empty()) return instances;

    if (const auto runtimeName = runtimeNameOf(key)) {
        // Traced only for classes whose tracesRuntimeName is true, as NEXA_SCSIPathStats sets it.
        if (tracesRuntimeName) nexa::log(LOG_DEBUG, "%s::getInstances - pathName %s", logName, runtimeName->c_str());
        const auto path = own(NEXA_Util::storageInfo()->GetPath(*runtimeName));
        if (path == nullptr) return instances;
        // Asked for by its key, a path is answered whatever its adapter.
        try {
            // A build that throws is logged and leaves the list empty, the same answer as an
            // unknown path.
            instances.push_back(provider.populateInstance(path.get(), nameSpace, ctx));
        } catch (...) {
            nexa::log(LOG_WARNING, "%s::getInstance(1) - Exception for %s", logName, key.c_str());
        }
        return instances;
    }

    // Anything that is not a path key is looked up as a device name.
    const auto lun = own(NEXA_Util::storageInfo()->GetLun(key, true));
    if (lun == nullptr) return instances;
    for (const auto& path : nexa::framework::ownAll(lun->GetPaths())) {
        // Only this branch filters out unsupported adapters.
        if (!NEXA_Util::isPathSupported(path.get())) continue;
        try {
            instances.push_back(provider.populateInstance(path.get(), nameSpace, ctx));
        } catch (...) {
            nexa::log(LOG_WARNING, "%s::getInstance(2) - Exception for %s", logName, key.c_str());
        }
    }
    return instances;
}

}  // namespace nexa::paths
