#pragma once
// Native multipathing: the device configuration kind that names its storage
// array type plug-in (SATP).

#include <string>
#include <string_view>

#include "platform/hostctl/Storage.h"

#pragma GCC visibility push(default)

namespace HykCtl {
namespace Storage {
namespace Nmp {

// Whether a plug-in of this name claims the host's local disks.
inline bool isLocalArrayType(std::string_view name) { return name == "SATP_LOCAL" || name == "KEL_SATP_LOCAL"; }

class StorageArrayTypePlugin : public virtual HostCtl::Lib::HostCtlObject {
public:
    ~StorageArrayTypePlugin() override;
    virtual std::string GetName() const = 0;  // e.g. "SATP_LOCAL"
};

// Not a virtual base: nothing else derives from the configuration, and the
// down-cast to this class is made for every LUN a local-disk class lists.
class NmpDeviceConfigImpl : public HostCtl::Storage::PsaDeviceConfig {
public:
    ~NmpDeviceConfigImpl() override;
    virtual StorageArrayTypePlugin* GetStorageArrayType() const = 0;  // owned or null
};

}  // namespace Nmp
}  // namespace Storage
}  // namespace HykCtl

#pragma GCC visibility pop
