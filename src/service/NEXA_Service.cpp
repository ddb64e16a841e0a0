/*
 * Implements the service provider. The instance operations build the single service instance from
 * the host's system keys. invokeMethod checks the object path, reads the required Signature
 * argument and compares it with the configured access value, and only then dispatches by method
 * name. requiredArgument reports a missing or null argument by throwing a CmpiStatus; invokeMethod
 * catches it, so the method bodies need not check results. verifyObjectPath compares the class,
 * the Name key and the two system keys against the same values serviceInstance writes.
 */
#include "service/NEXA_Service.h"

#include <strings.h>

#include <string>

#include "framework/NEXA_Util.h"
#include "platform/access/AccessValue.h"
#include "platform/log/Log.h"

using kelInt::CmpiData;
using kelInt::CmpiObjectPath;
using kelInt::CmpiStatus;

namespace {

// Used as the class name, the Name key and the CreationClassName key, so a path built by
// serviceInstance always passes the class and Name checks of verifyObjectPath.
constexpr const char* serviceClass = "NEXA_Service";

// A key names the service when it is text equal to `expected` ignoring case;
// a key of another type never does.
bool keyEquals(const CmpiObjectPath& path, const char* name, const std::string& expected) {
    const CmpiData key = path.getKey(name);
    // A null key, or a key of any non-text type, returns false before str() is called; both
    // CMPI_string and CMPI_chars count as text.
    if (key.isNullValue() || (key.type() != CMPI_string && key.type() != CMPI_chars)) return false;
    return strcasecmp(key.str().c_str(), expected.c_str()) == 0;
}

}  // namespace

NEXA_Service::NEXA_Service(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx)
    : kelInt::CmpiBaseMI(broker, ctx), kelInt::CmpiInstanceMI(broker, ctx), kelInt::CmpiMethodMI(broker, ctx) {
    nexa::log(LOG_DEBUG, "Loading NEXA_Service Provider");
    // As the keyed providers do when they fill their fixed keys: a host that
    // cannot be read fails the factory with its reason, not each request.
    NEXA_Util::getSystemName();
}

NEXA_Service::~NEXA_Service() = default;

// Only the namespace of `ref` is carried over. The class is always serviceClass, and the four keys
// come from the system values and serviceClass, so every reference yields the same instance.
kelInt::CmpiInstance NEXA_Service::serviceInstance(const CmpiObjectPath& ref) {
    CmpiObjectPath path = CmpiObjectPath::keepingKeys(ref.getNameSpace(), serviceClass);
    path.setKey("SystemCreationClassName", NEXA_Util::getSystemCreationClassName());
    path.setKey("SystemName", NEXA_Util::getSystemName());
    path.setKey("Name", serviceClass);
    path.setKey("CreationClassName", serviceClass);
    kelInt::CmpiInstance instance(path);
    instance.setProperty("Version", "0.1");
    return instance;
}

CmpiStatus NEXA_Service::enumInstanceNames(const kelInt::CmpiContext&, kelInt::CmpiResult& result,
                                           const CmpiObjectPath& ref) {
    nexa::log(LOG_DEBUG, "NEXA_Service::enumInstanceNames called");
    // Enumeration does not look at `ref` beyond its namespace: there is always exactly one name,
    // the one serviceInstance builds.
    result.returnData(serviceInstance(ref).getObjectPath());
    result.returnDone();
    return CmpiStatus(CMPI_RC_OK);
}

CmpiStatus NEXA_Service::enumInstances(const kelInt::CmpiContext&, kelInt::CmpiResult& result,
                                       const CmpiObjectPath& ref, const char**) {
    nexa::log(LOG_DEBUG, "NEXA_Service::enumInstances called");
    result.returnData(serviceInstance(ref));
    result.returnDone();
    return CmpiStatus(CMPI_RC_OK);
}

CmpiStatus NEXA_Service::getInstance(const kelInt::CmpiContext&, kelInt::CmpiResult& result,
                                     const CmpiObjectPath& ref, const char**) {
    nexa::log(LOG_DEBUG, "NEXA_Service::getInstance called");
    // Unlike the enumerations, getInstance answers only a path that verifyObjectPath accepts; any
    // other path gets CMPI_RC_ERR_NOT_FOUND and no data.
    if (!verifyObjectPath(ref)) return CmpiStatus(CMPI_RC_ERR_NOT_FOUND);
    result.returnData(serviceInstance(ref));
    result.returnDone();
    return CmpiStatus(CMPI_RC_OK);
}

bool NEXA_Service::verifyObjectPath(const CmpiObjectPath& path) {
    // The checks short-circuit in order, so the system keys are compared only once the class and
    // Name already match.
    const bool names = path.getClassName().equalsIgnoreCase(serviceClass) && keyEquals(path, "Name", serviceClass) &&
                       keyEquals(path, "SystemCreationClassName", NEXA_Util::getSystemCreationClassName()) &&
                       keyEquals(path, "SystemName", NEXA_Util::getSystemName());
    if (!names) nexa::log(LOG_ERR, "NEXA_Service::verifyObjectPath - invalid object path %s", path.toString().c_str());
    return names;
}

CmpiData NEXA_Service::requiredArgument(const kelInt::CmpiArgs& in, const char* name) {
    const CmpiData value = in.getArg(name);
    // A missing argument may arrive with the null bit set as well: not-found
    // is tested first, so that it is reported as missing on every broker.
    const char* fault = value.isNotFound() ? " not found" : value.isNullValue() ? " is null value" : nullptr;
    if (fault == nullptr) return value;
    // The message is the argument name plus the fault, as in "Signature not found"; invokeMethod's
    // catch replaces this status with a generic one, so the message reaches only the log.
    const CmpiStatus status(CMPI_RC_ERR_NOT_FOUND, std::string(name) + fault);
    nexa::log(LOG_ERR, "%s", status.msg());
    throw status;
}

bool NEXA_Service::accessGranted(uint64_t signature) {
    const nexa::access::Setting setting = nexa::access::readSetting();
    if (!setting.value) {
        nexa::log(LOG_ERR, "NEXA_Service: access value is not configured: %s", setting.problem.c_str());
        return false;
    }
    if (nexa::access::sameValue(signature, *setting.value)) return true;
    nexa::log(LOG_ERR, "Invalid signature");
    return false;
}

CmpiStatus NEXA_Service::invokeMethod(const kelInt::CmpiContext&, kelInt::CmpiResult& result,
                                      const CmpiObjectPath& ref, const char* methodName, const kelInt::CmpiArgs& in,
                                      kelInt::CmpiArgs& out) {
    nexa::log(LOG_DEBUG, "NEXA_Service::invokeMethod called");
    // The checks run in this order: path, then method name, then signature. A wrong signature gets
    // the same answer whatever method is named, and an unknown name is reported only after the
    // signature is accepted.
    if (!verifyObjectPath(ref)) return CmpiStatus(CMPI_RC_ERR_NOT_FOUND);
    if (methodName == nullptr) return CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "No method specified.");
    try {
        const uint64_t signature = requiredArgument(in, "Signature").uint64();
        if (!accessGranted(signature)) return CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "Invalid signature.");
        // Exact names ignoring case: a longer or shorter name is another method.
        if (strcasecmp(methodName, "GetVMToDeviceMapping") == 0) return getVMToDeviceMapping(result, out);
        // GetAdapterEvents also receives `in` for its own required arguments; GetVMToDeviceMapping
        // needs nothing beyond Signature.
        if (strcasecmp(methodName, "GetAdapterEvents") == 0) return getAdapterEvents(result, in, out);
        nexa::log(LOG_ERR, "Invalid method: %s", methodName);
        return CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED, methodName);
    } catch (const CmpiStatus& raised) {
        // Every CmpiStatus thrown inside ends up as the same invalid-parameter status, whether
        // from requiredArgument here or from a method body; its own code and message appear only
        // in this log line.
        nexa::log(LOG_ERR, "Exception occured : %s", raised.msg());
        return CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "Invalid arguments.");
    }
}
