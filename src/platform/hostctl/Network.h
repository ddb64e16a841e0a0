#pragma once
// Network information: the host's IP interfaces with their IPv4 configuration
// and the connection point (port group) each is attached to.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hostctl/HostCtlObject.h"

#pragma GCC visibility push(default)

namespace HostCtl {
namespace Network {

// A plain value. The address 0 (0.0.0.0) is the "no address" value.
class Ipv4Address {
public:
    // Host byte order: 0x0A000105 is 10.0.1.5.
    explicit Ipv4Address(uint32_t address = 0) : address_(address) {}
    bool IsValidAddress() const { return address_ != 0; }
    uint32_t GetAddress() const { return address_; }
    std::string GetStringAddress() const;

private:
    uint32_t address_;
};

class IpConfig : public virtual Lib::HostCtlObject {
public:
    ~IpConfig() override;
    // True when IPv4 is switched off on the interface.
    virtual bool GetIpv4UseNone() const = 0;
    virtual Ipv4Address GetIpv4Address() const = 0;
};

class ConnectionPoint : public virtual Lib::HostCtlObject {
public:
    // Kind 1 is a port group of a standard switch.
    static constexpr int portGroupKind = 1;

    ~ConnectionPoint() override;
    virtual int GetKind() const = 0;
    virtual std::string GetPortGroupName() const = 0;
};

class IpInterface : public virtual Lib::HostCtlObject {
public:
    ~IpInterface() override;
    virtual std::string GetName() const = 0;
    virtual IpConfig* GetIpConfig() const = 0;                // owned
    virtual ConnectionPoint* GetConnectionPoint() const = 0;  // owned or null
};

class NetworkInfo : public virtual Lib::HostCtlObject {
public:
    ~NetworkInfo() override;
    // flags: 0 lists every interface.
    virtual std::vector<IpInterface*> GetIpInterfaces(int flags) const = 0;
};

}  // namespace Network
}  // namespace HostCtl

#pragma GCC visibility pop
