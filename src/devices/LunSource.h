#pragma once
// What the LUN providers share: where their LUNs come from, the LUN behind
// an instance, and the adapters a LUN is reached through.

#include <functional>
#include <string>
#include <vector>

#include "framework/NEXA_Util.h"
#include "platform/hostctl/Storage.h"
#include "platform/kelint/kelInt.h"

namespace nexa::devices {

// Fills a provider's KeyedSource for LUNs: every LUN the host knows, offline
// ones included, each listed only when `admit` accepts it; the lookup by key
// takes any LUN of that exact name, admitted or not. Instances are keyed by
// the trimmed LUN name.
template <class Source>
Source lunSource(const char* logName, const char* ownKey, std::function<bool(HostCtl::Storage::Lun&)> admit) {
    namespace S = HostCtl::Storage;
    Source source;
    source.logName = logName;
    source.ownKey = ownKey;
    source.list = [](S::StorageInfo& info) { return info.GetLuns(true, false); };
    source.lookup = [](S::StorageInfo& info, const std::string& name) { return info.GetLun(name, true); };
    source.select = std::move(admit);
    source.keyOf = [](S::Lun& lun) { return NEXA_Util::trimTrailingChars(lun.GetName(), ' '); };
    return source;
}

// The candidates of a class that admits local disks only: the host may
// leave out the LUNs that cannot be local.
inline std::vector<HostCtl::Storage::Lun*> localLuns(HostCtl::Storage::StorageInfo& info) {
    return info.GetLocalLuns();
}

inline const HostCtl::Storage::Lun& lunOf(const void* object) {
    return *static_cast<const HostCtl::Storage::Lun*>(object);
}

// "AdapterDeviceID": the trimmed adapter names of the LUN's paths in path
// order, a name that comes again (in any letter case) kept only the first time.
std::vector<std::string> adapterDeviceIds(const HostCtl::Storage::Lun& lun);

// A string array of exactly these texts, in order.
kelInt::CmpiArray textArray(const std::vector<std::string>& texts);

}  // namespace nexa::devices
