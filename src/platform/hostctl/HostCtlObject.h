#pragma once
// Common base of the host management library's objects, and its error type.
//
// Ownership, for every query of this library: the host returned by
// HostCtl::HostFactory::GetHost() is process-wide and never deleted by its
// user. Every other object a query returns (information objects, single
// objects, each element of a returned list, PCI devices, device
// configurations, plug-ins, transport descriptions...) belongs to the caller,
// who deletes it through its virtual destructor. A lookup that finds nothing
// returns null. A query that fails throws HostCtl::Lib::HostCtlException.

#include <exception>
#include <string>

#pragma GCC visibility push(default)

namespace HostCtl {
namespace Lib {

class HostCtlObject {
public:
    HostCtlObject() = default;
    HostCtlObject(const HostCtlObject&) = default;
    HostCtlObject& operator=(const HostCtlObject&) = default;
    virtual ~HostCtlObject();
};

class HostCtlException : public std::exception {
public:
    explicit HostCtlException(std::string message);
    ~HostCtlException() override;
    const char* what() const noexcept override;
    const std::string& GetMessage() const noexcept { return message_; }

private:
    std::string message_;
};

}  // namespace Lib
}  // namespace HostCtl

#pragma GCC visibility pop
