#pragma once
// "NEXA_Service": the one service object of the host, found through the
// instance operations, and its two extrinsic methods, "GetVMToDeviceMapping"
// and "GetAdapterEvents". Both methods are guarded by the access value the
// caller passes in "Signature". One provider object serves both the instance
// and the method factory; it keeps no state between calls.

#include <cstdint>

#include "platform/kelint/kelInt.h"

class NEXA_Service : public kelInt::CmpiInstanceMI, public kelInt::CmpiMethodMI {
public:
    NEXA_Service(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~NEXA_Service() override;

    kelInt::CmpiStatus enumInstanceNames(const kelInt::CmpiContext& ctx, kelInt::CmpiResult& result,
                                         const kelInt::CmpiObjectPath& ref) override;
    kelInt::CmpiStatus enumInstances(const kelInt::CmpiContext& ctx, kelInt::CmpiResult& result,
                                     const kelInt::CmpiObjectPath& ref, const char** properties) override;
    kelInt::CmpiStatus getInstance(const kelInt::CmpiContext& ctx, kelInt::CmpiResult& result,
                                   const kelInt::CmpiObjectPath& ref, const char** properties) override;
    kelInt::CmpiStatus invokeMethod(const kelInt::CmpiContext& ctx, kelInt::CmpiResult& result,
                                    const kelInt::CmpiObjectPath& ref, const char* methodName,
                                    const kelInt::CmpiArgs& in, kelInt::CmpiArgs& out) override;

    // Whether `path` names the service object: class, "Name" and the two
    // system keys, ignoring case; "CreationClassName" is not looked at.
    // Logs the path when it does not.
    static bool verifyObjectPath(const kelInt::CmpiObjectPath& path);

private:
    static kelInt::CmpiInstance serviceInstance(const kelInt::CmpiObjectPath& ref);
    // An input argument the method needs; raises CMPI_RC_ERR_NOT_FOUND when
    // it is missing or null.
    static kelInt::CmpiData requiredArgument(const kelInt::CmpiArgs& in, const char* name);
    // Whether `signature` is the configured access value; fails closed.
    static bool accessGranted(uint64_t signature);

    static kelInt::CmpiStatus getVMToDeviceMapping(kelInt::CmpiResult& result, kelInt::CmpiArgs& out);
    static kelInt::CmpiStatus getAdapterEvents(kelInt::CmpiResult& result, const kelInt::CmpiArgs& in,
                                               kelInt::CmpiArgs& out);
};
