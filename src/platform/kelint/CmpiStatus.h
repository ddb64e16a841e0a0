#pragma once
// kelInt::CmpiStatus is both the status a provider operation answers and the
// exception that carries a CMPI return code and message inside the library.

#include <exception>
#include <string>

#include "platform/cmpi/NexaCmpi.h"

#pragma GCC visibility push(default)

namespace kelInt {

class CmpiStatus : public std::exception {
public:
    CmpiStatus() = default;
    explicit CmpiStatus(CMPIrc rc) : rc_(rc) {}
    CmpiStatus(CMPIrc rc, std::string message) : rc_(rc), msg_(std::move(message)) {}
    // A status a broker call answered; its message is copied.
    explicit CmpiStatus(const CMPIStatus& raw);
    ~CmpiStatus() override;

    CMPIrc rc() const { return rc_; }
    const char* msg() const { return msg_.c_str(); }
    const char* what() const noexcept override { return msg_.c_str(); }
    bool ok() const { return rc_ == CMPI_RC_OK; }

    // The status as a broker receives it. The message becomes a string of
    // `broker` (released by the broker); without one, or when the broker
    // cannot make strings, the message is left out.
    CMPIStatus toRaw(const CMPIBroker* broker) const noexcept;

private:
    CMPIrc rc_ = CMPI_RC_OK;
    std::string msg_;
};

// Raises the status a broker call answered when it is not OK.
void throwIfFailed(const CMPIStatus& status);

}  // namespace kelInt

#pragma GCC visibility pop
