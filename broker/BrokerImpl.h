#pragma once
// Inside of the embedded broker: the CMPIBroker handle, provider loading,
// request dispatch and the checks on what providers hand back.

#include "broker/Broker.h"
#include "broker/Encapsulated.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace nexa::broker {

// How a thread that ends finds the broker it attached to, if it still exists.
struct BrokerLifetime;

// Bookkeeping of one MI call (or of a fan-out over several MIs).
struct RequestState {
    enum Accept : unsigned { Instances = 1, Paths = 2, Data = 4 };
    std::string operation;
    unsigned accepts = 0;
    // Returned instances and paths must be of this class (instance operations).
    const ClassDecl* requestedClass = nullptr;
    const MethodDecl* method = nullptr;  // return value and out-argument checks
    bool oneReturnValue = false;         // a method call: exactly one returnData
    Result result;
    std::string failure;  // first broker check that failed
    // With BrokerOptions::collectChecks: every failed check, none failing the request.
    bool collect = false;

    void fail(std::string message) {
        if (collect) {
            result.checkFailures.push_back(std::move(message));
            return;
        }
        if (failure.empty()) failure = std::move(message);
    }
};

// What a thread is doing for a broker: a request, or attached provider work.
struct Scope {
    BrokerImpl* broker;
    Arena* arena;
    RequestState* request;  // null on an attached thread
    Scope* outer;
};

class BrokerImpl {
public:
    BrokerImpl(const Schema& schema, BrokerOptions options);
    ~BrokerImpl();

    const Schema& schema() const { return schema_; }
    const BrokerOptions& options() const { return options_; }
    const CMPIBroker* cmpi() const { return &cmpi_; }
    ObjectTables& tables() const { return *tables_; }

    // ---- objects ----------------------------------------------------------
    Arena* currentArena();
    RequestState* currentRequest();
    // A check failure: the current request fails, or it is kept as a
    // background failure when no request runs on this thread.
    void reportFailure(std::string message);
    // Every CMPI object of this broker that exists, whoever owns it.
    std::size_t liveObjects() const { return liveObjects_.load(std::memory_order_relaxed); }
    void objectMade() { liveObjects_.fetch_add(1, std::memory_order_relaxed); }
    void objectGone() { liveObjects_.fetch_sub(1, std::memory_order_relaxed); }

    template <class T, class... A>
    T* make(A&&... args) {
        T* obj = new T(this, std::forward<A>(args)...);
        currentArena()->adopt(obj->h, obj, [](void* p) { delete static_cast<T*>(p); });
        return obj;
    }
    template <class T, class... A>
    T* makeOwned(A&&... args) {
        return new T(this, std::forward<A>(args)...);
    }
    template <class T>
    CMPIStatus release(T* obj) {
        if (obj->h.pinned) {
            reportFailure("broker check: a provider released an object the broker passed in");
            return okStatus();
        }
        if (obj->h.arena) obj->h.arena->forget(obj->h);
        delete obj;
        return okStatus();
    }

    // ---- checks -------------------------------------------------------------
    std::string checkPath(const ObjectPath& path) const;
    // Every rule the instance breaks, in property order.
    std::vector<std::string> checkInstance(const InstanceObj& inst) const;
    std::string checkSlot(const ClassDecl& cls, const std::string& name, const Slot& slot,
                          const char* what) const;

    // ---- requests -------------------------------------------------------------
    Result enumerateInstanceNames(const ObjectPath& ref);
    Result enumerateInstances(const ObjectPath& ref, PropertyList properties);
    Result getInstance(const ObjectPath& ref, PropertyList properties);
    Result createInstance(const Instance& instance);
    Result modifyInstance(const Instance& instance, PropertyList properties);
    Result deleteInstance(const ObjectPath& ref);
    Result execQuery(const ObjectPath& ref, const std::string& query, const std::string& language);
    enum class AssocOp { Associators, AssociatorNames, References, ReferenceNames };
    Result association(AssocOp op, const ObjectPath& ref, const Broker::AssociationFilter& filter,
                       PropertyList properties);
    Result invokeMethod(const ObjectPath& ref, const std::string& method, const NamedValues& in);
    enum class IndicationOp { Authorize, MustPoll, Activate, Deactivate, Enable, Disable };
    Result indication(IndicationOp op, const std::string& cls, const std::string& query,
                      const std::string& owner, bool flag);
    Result subscribe(const std::string& cls, const std::string& query, SubscriptionStyle style);
    Result unsubscribe(const std::string& cls, const std::string& query, SubscriptionStyle style);
    Result cleanup(bool terminating);
    Result cleanup(const std::string& className, MIKind kind, bool terminating);
    Result runAsProvider(const Broker::ProviderBody& body);
    bool isLoaded(const std::string& className, MIKind kind) const;

    void loadLibrary(const std::string& path);

    // ---- broker services ------------------------------------------------------
    CMPIStatus deliverIndication(const char* ns, const InstanceObj& inst);
    std::optional<Delivery> waitForDelivery(std::chrono::milliseconds timeout);
    void holdDeliveries(bool hold);
    bool waitForHeldDelivery(std::chrono::milliseconds timeout);
    std::vector<std::string> takeBackgroundFailures();
    ContextObj* prepareAttachThread(const ContextObj* from);
    CMPIStatus attachThread(const CMPIContext* prepared);
    // As sfcb does: the prepared context goes, what the thread made while
    // attached stays until the thread ends.
    CMPIStatus detachThread(const CMPIContext* prepared);
    // At the end of a thread that attached: releases what it made attached.
    void threadEnded(std::thread::id thread);

    // A request context: namespace and invocation flags as entries.
    ContextObj* newContext(const std::string& nameSpace);
    ObjectPath withNamespace(ObjectPath path) const;
    bool validNamespace(const std::string& nameSpace) const;
    static Result namespaceError(const std::string& nameSpace);

private:
    struct LoadedMI {
        std::string className;
        MIKind kind;
        void* mi = nullptr;
        std::unique_ptr<ContextObj> context;  // the factory's; providers may keep it
    };
    using Invoke = std::function<CMPIStatus(void* mi, const ClassDecl& target, const CMPIContext*, const CMPIResult*)>;
    // Which targets must have a provider: the one target; at least one of
    // them (a class and its subclasses); none (every association provider).
    enum class Reach { One, Subclasses, Any };

    // Runs `invoke` on the MI of each target class, skipping the classes
    // without a provider where `reach` allows.
    Result dispatch(RequestState& state, MIKind kind, const std::vector<const ClassDecl*>& targets, Reach reach,
                    const std::string& nameSpace, bool needsDone, const Invoke& invoke);
    // The class first, then every class that derives from it, in schema order.
    std::vector<const ClassDecl*> withSubclasses(const ClassDecl& cls) const;
    void* acquire(const ClassDecl& cls, MIKind kind, std::string& error);
    // Calls cleanup on one loaded MI; true when it is to be forgotten.
    bool cleanupLoaded(const LoadedMI& loaded, bool terminating, CMPIStatus& status);
    // Forgets loaded MIs by key; an indication MI's class is no longer enabled.
    void forget(const std::vector<std::string>& keys);
    bool indicationsEnabled(const ClassDecl& cls) const;  // indicationMutex_ held
    // The objects this thread holds when it is attached to this broker, else 0.
    std::size_t attachedObjects();
    Result classError(const std::string& className) const;
    const ClassDecl* resolveClass(const std::string& className) const;

    // First, so that it outlives every object the other members hold.
    std::atomic<std::size_t> liveObjects_{0};
    const Schema& schema_;
    BrokerOptions options_;
    ObjectTables* tables_;
    CMPIBrokerFT bft_;
    CMPIBrokerEncFT eft_;
    CMPIBrokerExtFT xft_;
    CMPIBrokerMemFT* mft_;
    CMPIBroker cmpi_;

    std::vector<void*> libraries_;
    mutable std::recursive_mutex loadMutex_;
    std::map<std::string, LoadedMI> loaded_;  // key: lower-case class + kind
    std::vector<std::string> loadOrder_;

    Arena sharedArena_{true};

    std::mutex attachMutex_;
    std::list<std::unique_ptr<ContextObj>> preparedContexts_;
    // An attach of a thread; detaching leaves it here until the thread ends.
    struct Attached {
        Scope scope;
        Arena arena;
        std::thread::id thread;
    };
    std::list<std::unique_ptr<Attached>> attached_;
    std::shared_ptr<BrokerLifetime> lifetime_;
    // A prepared context is in preparedContexts_ until detached.
    bool isPrepared(const CMPIContext* ctx);  // attachMutex_ held

    std::mutex subscriptionMutex_;  // one subscription change at a time
    std::map<std::string, int> subscriptions_;  // lower-case class -> subscriptions

    std::mutex indicationMutex_;
    std::condition_variable indicationReady_;
    std::deque<Delivery> indications_;
    std::set<std::string> enabled_;  // lower-case classes with indications enabled
    bool holdDeliveries_ = false;
    std::size_t heldDeliveries_ = 0;
    std::condition_variable deliveryGate_;  // holdDeliveries_ or heldDeliveries_ changed
    std::vector<std::string> backgroundFailures_;
};

// Installed while a request runs on this thread.
class RequestScope {
public:
    RequestScope(BrokerImpl& broker, RequestState* request);
    ~RequestScope();
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;
    Arena& arena() { return arena_; }

private:
    Arena arena_;
    Scope scope_;
};

Scope*& currentScope();

// Both flavours of the broker tables.
void fillBrokerTables(bool sparse, CMPIBrokerFT& bft, CMPIBrokerEncFT& eft, CMPIBrokerExtFT& xft);
CMPIBrokerMemFT* memoryTable(bool sparse);

}  // namespace nexa::broker
