#pragma once
// System information of the host.

#include <string>

#include "platform/hostctl/HostCtlObject.h"

#pragma GCC visibility push(default)

namespace HostCtl {
namespace System {

class SystemInfo : public virtual Lib::HostCtlObject {
public:
    ~SystemInfo() override;
    // With fullyQualified the name carries the domain ("hykhost01.lab.local").
    virtual std::string GetHostName(bool fullyQualified) const = 0;
};

}  // namespace System
}  // namespace HostCtl

#pragma GCC visibility pop
