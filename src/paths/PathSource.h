#pragma once
// What the two path providers share: where their paths come from, how a path
// key is taken apart again, and the producer by key, which takes either a
// path key or a plain device name.

#include <list>
#include <optional>
#include <string>

#include "framework/NEXA_InstanceMI.h"
#include "platform/hostctl/Storage.h"

namespace nexa::paths {

// The runtime name a path key ends in: what follows its last "-hyhba", less
// the hyphen. Device names may hold "-hyhba" themselves, so only the last one
// splits. Adapters named otherwise (a Linux host's "host3", "nvme0"): what
// follows the last hyphen when it has a runtime name's form,
// "<adapter>:C<n>:T<n>:L<n>". Nothing otherwise (a device name).
std::optional<std::string> runtimeNameOf(const std::string& key);

// Fills a provider's KeyedSource for paths: every path of the host, in host
// order, listed only when its adapter is supported; a path whose instance
// raises a status while it is built is left out with a warning.
template <class Source>
Source pathSource(const char* logName, const char* ownKey) {
    namespace S = HostCtl::Storage;
    Source source;
    source.logName = logName;
    source.ownKey = ownKey;
    source.list = [](S::StorageInfo& info) { return info.GetPaths(); };
    source.select = [](S::ScsiPath& path) { return NEXA_Util::isPathSupported(&path); };
    source.leftOut = [logName](const kelInt::CmpiStatus&) {
        nexa::log(LOG_WARNING, "%s::getInstance(3) - Exception happened", logName);
    };
    return source;
}

// The instances a key names. A path key gives the path of its runtime name,
// whatever its adapter; a device name gives every supported path of that
// device. A path whose instance cannot be built is left out with a warning;
// lookup failures reach the caller.
std::list<kelInt::CmpiInstance> instancesByKey(NEXA_InstanceMI& provider, const kelInt::CmpiContext& ctx,
                                               const kelInt::CmpiString& nameSpace, const std::string& key,
                                               const char* logName, bool tracesRuntimeName);

// Host texts go out without the blanks hosts pad them with.
inline kelInt::CmpiData text(const std::string& value) {
    return kelInt::CmpiData(NEXA_Util::trimTrailingChars(value, ' '));
}

// The host-library calls take non-const paths; nothing here changes one.
inline HostCtl::Storage::ScsiPath& pathOf(const void* object) {
    return *static_cast<HostCtl::Storage::ScsiPath*>(const_cast<void*>(object));
}

}  // namespace nexa::paths
