#pragma once
// What the adapter providers and their statistics have in common when they
// find their host objects: the adapter list of one kind, the lookup by name
// and the type-code test. Every object travels as a ScsiInterface*, so the
// shared fill steps of the bases can read it without knowing the leaf.

#include <string>
#include <vector>

#include "framework/NEXA_Util.h"
#include "framework/Owned.h"
#include "platform/hostctl/Storage.h"

namespace nexa::adapters {

enum class Transport { fibreChannel, fcoe };

// Hands the caller the same objects, seen as adapters. Ownership is taken
// first so that a failing allocation cannot leak them.
template <class Kind>
std::vector<HostCtl::Storage::ScsiInterface*> asAdapters(std::vector<Kind*>&& objects) {
    auto owned = nexa::framework::ownAll(std::move(objects));
    std::vector<HostCtl::Storage::ScsiInterface*> adapters;
    adapters.reserve(owned.size());
    for (auto& object : owned) adapters.push_back(object.release());
    return adapters;
}

// Fills a provider's KeyedSource for the adapters of one transport.
template <class Source>
Source adapterSource(const char* logName, const char* ownKey, Transport transport) {
    namespace S = HostCtl::Storage;
    Source source;
    source.logName = logName;
    source.ownKey = ownKey;
    if (transport == Transport::fibreChannel) {
        source.list = [](S::StorageInfo& info) { return asAdapters(info.GetFibreChannelAdapters()); };
    } else {
        source.list = [](S::StorageInfo& info) { return asAdapters(info.GetFcoeAdapters()); };
    }
    source.lookup = [](S::StorageInfo& info, const std::string& name) { return info.GetAdapter(name); };
    const int typeCode = transport == Transport::fibreChannel ? S::AdapterType::fibreChannel : S::AdapterType::fcoe;
    source.isKind = [typeCode](S::ScsiInterface& adapter) { return adapter.GetAdapterType() == typeCode; };
    source.keyOf = [](S::ScsiInterface& adapter) { return NEXA_Util::trimTrailingChars(adapter.GetName(), ' '); };
    return source;
}

inline const HostCtl::Storage::ScsiInterface& adapterOf(const void* object) {
    return *static_cast<const HostCtl::Storage::ScsiInterface*>(object);
}

}  // namespace nexa::adapters
