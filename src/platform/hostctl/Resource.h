#pragma once
// Resource information: the virtual machines registered on the host.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hostctl/HostCtlObject.h"

#pragma GCC visibility push(default)

namespace HostCtl {
namespace Resource {

class VirtualMachine : public virtual Lib::HostCtlObject {
public:
    ~VirtualMachine() override;
    virtual std::string GetDisplayName() const = 0;
    virtual std::string GetUuid() const = 0;
    virtual std::string GetConfigFile() const = 0;
    // Sysinfo instances of the VM's kernel world list and device list.
    virtual uint64_t GetWorldListId() const = 0;
    virtual uint64_t GetDeviceListId() const = 0;
};

class ResourceInfo : public virtual Lib::HostCtlObject {
public:
    ~ResourceInfo() override;
    virtual std::vector<VirtualMachine*> GetVirtualMachines() const = 0;
};

}  // namespace Resource
}  // namespace HostCtl

#pragma GCC visibility pop
