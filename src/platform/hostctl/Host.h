#pragma once
// The host and where to get it. Ownership and error rules are in
// HostCtlObject.h.

#include "platform/hostctl/HostCtlObject.h"
#include "platform/hostctl/Network.h"
#include "platform/hostctl/Resource.h"
#include "platform/hostctl/Storage.h"
#include "platform/hostctl/System.h"

#pragma GCC visibility push(default)

namespace HostCtl {

class Host : public virtual Lib::HostCtlObject {
public:
    ~Host() override;
    virtual Storage::StorageInfo* GetStorageInfo() = 0;    // owned
    virtual System::SystemInfo* GetSystemInfo() = 0;       // owned
    virtual Network::NetworkInfo* GetNetworkInfo() = 0;    // owned
    virtual Resource::ResourceInfo* GetResourceInfo() = 0; // owned
};

class HostFactory {
public:
    // Process-wide; never null, never deleted by the caller.
    static Host* GetHost();
};

}  // namespace HostCtl

#pragma GCC visibility pop
