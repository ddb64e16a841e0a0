#include "paths/PathSource.h"

#include "framework/Owned.h"

namespace nexa::paths {

namespace {

constexpr std::string_view adapterMark = "-hyhba";

}  // namespace

std::optional<std::string> runtimeNameOf(const std::string& key) {
    const std::size_t at = key.rfind(adapterMark);
    if (at == std::string::npos) return std::nullopt;
    return key.substr(at + 1);
}

std::list<kelInt::CmpiInstance> instancesByKey(NEXA_InstanceMI& provider, const kelInt::CmpiContext& ctx,
                                               const kelInt::CmpiString& nameSpace, const std::string& key,
                                               const char* logName, bool tracesRuntimeName) {
    using nexa::framework::own;
    std::list<kelInt::CmpiInstance> instances;
    if (key.empty()) return instances;

    if (const auto runtimeName = runtimeNameOf(key)) {
        if (tracesRuntimeName) nexa::log(LOG_DEBUG, "%s::getInstances - pathName %s", logName, runtimeName->c_str());
        const auto path = own(NEXA_Util::storageInfo()->GetPath(*runtimeName));
        if (path == nullptr) return instances;
        // Asked for by its key, a path is answered whatever its adapter.
        try {
            instances.push_back(provider.populateInstance(path.get(), nameSpace, ctx));
        } catch (...) {
            nexa::log(LOG_WARNING, "%s::getInstance(1) - Exception for %s", logName, key.c_str());
        }
        return instances;
    }

    const auto lun = own(NEXA_Util::storageInfo()->GetLun(key, true));
    if (lun == nullptr) return instances;
    for (const auto& path : nexa::framework::ownAll(lun->GetPaths())) {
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
