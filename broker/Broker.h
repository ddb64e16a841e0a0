#pragma once
// The embedded broker: loads a provider library and drives it through CMPI
// exactly as a CIM object manager does, while checking everything the
// providers hand back against the schema.
//
// Ownership: the Broker owns every CMPI object it creates. Objects made during
// a request live until the request returns; objects made on an attached
// thread live until that thread ends, as in sfcb (detachThread releases only
// the prepared context, as both sfcb and OpenPegasus do); clones belong to
// whoever cloned them. Provider libraries stay mapped until the Broker is destroyed, after a terminating
// cleanup of every loaded MI.
//
// Conventions of the brokers in the field that this one follows, because
// providers must cope with them:
// - A string key whose value is empty reaches the provider as CMPI_string
//   with the state CMPI_keyValue | CMPI_nullValue, as OpenPegasus hands it,
//   both for a key of the request's path and for a key inside a reference.
//
// Thread safety: requests may run on several threads at once. cleanup() and
// loadProviderLibrary() must not overlap requests.

#include "broker/Schema.h"
#include "broker/Value.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _CMPIBroker;
struct _CMPIContext;
struct _CMPIResult;

namespace nexa::broker {

// A CMPIrc value (0 is CMPI_RC_OK).
using ReturnCode = int;

struct Result {
    ReturnCode rc = 0;
    std::string message;
    std::vector<Instance> instances;   // returnInstance
    std::vector<ObjectPath> paths;     // returnObjectPath, createInstance
    std::vector<Value> data;           // returnData, a method's return value
    NamedValues outArgs;               // invokeMethod
    // A provider broke a rule the broker checks; `message` says which.
    bool brokerCheckFailed = false;
    // Every failed check, with BrokerOptions::collectChecks.
    std::vector<std::string> checkFailures;
    // The most objects the request held at once: what a provider made and
    // did not give back, and what the broker passed in.
    std::size_t peakObjects = 0;

    bool ok() const { return rc == 0; }
};

struct BrokerOptions {
    // Leave null the slots a 2.0 broker in the field leaves null, and report
    // brokerVersion 0 and ftVersion 1, to prove callers test before calling.
    // Like sfcb, it then has no memory table (mft is null).
    bool sparseTables = false;
    std::string defaultNamespace = "root/cimv2";
    // The namespaces the schema is registered in. A request in any other is
    // refused with CMPI_RC_ERR_INVALID_NAMESPACE, as a broker refuses a
    // namespace it does not have. Empty: every namespace, so that a test can
    // see a provider answer in the namespace it is asked in.
    std::vector<std::string> namespaces{};
    // Record every failed check in Result::checkFailures and let the
    // request go on, instead of failing it at the first: for reviewing a
    // provider's answers as a whole.
    bool collectChecks = false;
    // The name in the broker table's brokerName: providers may tell brokers
    // apart by it ("Pegasus" is OpenPegasus's name for itself).
    std::string brokerName = "nexa embedded broker";
};

enum class MIKind { Instance, Association, Method, Indication };

// One indication a provider delivered, as the broker took it in.
struct Delivery {
    // Its path names the namespace of the instance's own path: brokers take
    // it from there (OpenPegasus ignores the argument).
    Instance indication;
    std::string nameSpace;  // the namespace argument of deliverIndication
    // Objects the delivering thread held at that moment, the indication among
    // them, when it was an attached thread; 0 otherwise. A thread that stays
    // attached and releases what each delivery made shows the same number at
    // every delivery.
    std::size_t threadObjects = 0;
    // Every CMPI object of the broker that existed as it took the indication
    // in, on any thread: what a provider leaves behind shows here.
    std::size_t liveObjects = 0;
};

// How a broker turns a subscription into the provider's filter operations.
enum class SubscriptionStyle {
    // authorizeFilter, mustPoll (its status ignored), activateFilter, then
    // enableIndications for the first subscription; on removal
    // disableIndications for the last one, then deActivateFilter. Only
    // subclasses of CIM_ProcessIndication can be subscribed to.
    Sfcb,
    // activateFilter (once per class the provider serves), then
    // enableIndications after the first subscription; on removal
    // deActivateFilter, then disableIndications after the last one. Only
    // subclasses of CIM_Indication can be subscribed to.
    OpenPegasus,
};

// A property list: null asks for every property.
using PropertyList = const std::vector<std::string>*;

class BrokerImpl;

class Broker {
public:
    explicit Broker(const Schema& schema, BrokerOptions options = {});
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    // dlopen with RTLD_NOW | RTLD_GLOBAL; throws std::runtime_error with the
    // dlerror text. Factories are looked up lazily, at the first request for a
    // class and kind, in every loaded library in load order.
    void loadProviderLibrary(const std::string& path);

    // Instance operations. A path without a namespace gets the default one.
    Result enumerateInstanceNames(const ObjectPath& ref);
    Result enumerateInstances(const ObjectPath& ref, PropertyList properties = nullptr);
    Result getInstance(const ObjectPath& ref, PropertyList properties = nullptr);
    Result createInstance(const Instance& instance);
    Result modifyInstance(const Instance& instance, PropertyList properties = nullptr);
    Result deleteInstance(const ObjectPath& ref);
    Result execQuery(const ObjectPath& ref, const std::string& query,
                     const std::string& language = "WQL");

    // Association operations. `ref` names the source object; an empty
    // assocClass (resultClass for references) asks every association class
    // whose references can point at the source.
    struct AssociationFilter {
        std::string assocClass, resultClass, role, resultRole;
    };
    Result associators(const ObjectPath& ref, const AssociationFilter& filter = {},
                       PropertyList properties = nullptr);
    Result associatorNames(const ObjectPath& ref, const AssociationFilter& filter = {});
    Result references(const ObjectPath& ref, const std::string& resultClass = {},
                      const std::string& role = {}, PropertyList properties = nullptr);
    Result referenceNames(const ObjectPath& ref, const std::string& resultClass = {},
                          const std::string& role = {});

    // Result::data holds the return value, Result::outArgs the out arguments.
    // As in brokers in the field, a method must return exactly one value
    // (none at all is allowed only with an error status) and may hand over
    // no array with an element left unset; either is a "broker check:"
    // failure. With an error status a client gets neither the value nor the
    // out arguments; Result still shows what the provider sent.
    Result invokeMethod(const ObjectPath& ref, const std::string& method, const NamedValues& in = {});

    // Indication operations on the provider of `indicationClass`. As
    // OpenPegasus does, deliverIndication is refused with CMPI_RC_ERR_FAILED
    // while indications are not enabled for the indication's class: enabling
    // takes effect before the provider's enableIndications is called (it may
    // deliver at once), disabling before its disableIndications.
    Result authorizeFilter(const std::string& indicationClass, const std::string& query,
                           const std::string& owner = {});
    Result mustPoll(const std::string& indicationClass, const std::string& query);
    Result activateFilter(const std::string& indicationClass, const std::string& query,
                          bool firstActivation = true);
    Result deActivateFilter(const std::string& indicationClass, const std::string& query,
                            bool lastActivation = true);
    Result enableIndications(const std::string& indicationClass);
    Result disableIndications(const std::string& indicationClass);

    // A subscription with filter `query` made, or removed, as the broker of
    // `style` does it (see SubscriptionStyle). Like both brokers, these
    // ignore the status of enableIndications and disableIndications; a
    // failed broker check still fails them.
    Result subscribe(const std::string& indicationClass, const std::string& query, SubscriptionStyle style);
    Result unsubscribe(const std::string& indicationClass, const std::string& query, SubscriptionStyle style);

    // Calls cleanup on every loaded MI. Without `terminating` an MI answering
    // CMPI_RC_DO_NOT_UNLOAD or CMPI_RC_NEVER_UNLOAD stays loaded; the others
    // are forgotten and reloaded by their factory at the next request.
    Result cleanup(bool terminating);
    // Cleanup of the one loaded MI of a class and kind, by the same rules;
    // Result::rc is that MI's own answer (CMPI_RC_NEVER_UNLOAD for a veto).
    Result cleanup(const std::string& className, MIKind kind, bool terminating);
    bool isLoaded(const std::string& className, MIKind kind) const;

    // Indications delivered through deliverIndication, oldest first.
    std::optional<Delivery> waitForDelivery(std::chrono::milliseconds timeout);
    std::optional<Instance> waitForIndication(std::chrono::milliseconds timeout);
    // From holdDeliveries until releaseDeliveries, deliverIndication waits on
    // the provider's thread before it takes the indication in: a test can
    // hold a provider in the middle of a delivery. waitForHeldDelivery waits
    // until a delivery is held. Destroying the broker releases them.
    void holdDeliveries();
    void releaseDeliveries();
    bool waitForHeldDelivery(std::chrono::milliseconds timeout);
    // Check failures that belong to no request (an indication or an object
    // built outside any request); taking them clears the list.
    std::vector<std::string> takeBackgroundFailures();
    // Every CMPI object of this broker that exists now, whoever owns it.
    // Objects made on an attached thread live until that thread ends, as in
    // sfcb: detaching releases only the prepared context.
    std::size_t liveObjects() const;

    // Runs `body` as if it were a provider's MI function: inside a request
    // with its own object arena, result and checks. Tests and benchmarks use
    // it to call the CMPI tables directly.
    using ProviderBody =
        std::function<void(const _CMPIBroker*, const _CMPIContext*, const _CMPIResult*)>;
    Result runAsProvider(const ProviderBody& body);

    // The broker's own cost of what a provider does per instance: `count`
    // times newObjectPath + addKey, newInstance, setProperty for every
    // property of `prototype`, returnInstance; then returnDone.
    Result buildInstances(const Instance& prototype, std::size_t count);

    const Schema& schema() const;
    const _CMPIBroker* cmpiBroker() const;

private:
    std::unique_ptr<BrokerImpl> impl_;
};

std::string_view kindName(MIKind kind);  // "Instance", "Association", ...

}  // namespace nexa::broker
