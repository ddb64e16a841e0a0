#pragma once
// Our stand-in of the OMC support library: the association base that answers
// the four association operations through one doReferences, a plain mutex
// and condition variable, and the host's computer-system class name.

#include <pthread.h>

#include <string>

#include "platform/kelint/kelInt.h"

#pragma GCC visibility push(default)

namespace OMC {

// The CIM class of the host's computer-system instance, which every
// instance names as its "SystemCreationClassName".
std::string getComputerSystemClassName();

// Association providers deliver their association instances from
// doReferences; this base turns them into the answers of associators,
// associator names, references and reference names.
class SimpleAssociationMI : public kelInt::CmpiAssociationMI {
public:
    SimpleAssociationMI(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& ctx);
    ~SimpleAssociationMI() override;

    // Delivers to `result` every association instance of this provider that
    // touches `objectPath` and passes the given filters, then returnDone.
    virtual kelInt::CmpiStatus doReferences(const kelInt::CmpiContext& ctx, kelInt::CmpiResult& result,
                                            const kelInt::CmpiObjectPath& objectPath, const char* assocClass,
                                            const char* resultClass, const char* role, const char* resultRole) = 0;

    // The association instances themselves.
    kelInt::CmpiStatus references(const kelInt::CmpiContext& ctx, kelInt::CmpiResult& result,
                                  const kelInt::CmpiObjectPath& op, const char* resultClass, const char* role,
                                  const char** properties) override;
    // Their object paths.
    kelInt::CmpiStatus referenceNames(const kelInt::CmpiContext& ctx, kelInt::CmpiResult& result,
                                      const kelInt::CmpiObjectPath& op, const char* resultClass,
                                      const char* role) override;
    // The instances at the other end, fetched through the broker with the
    // property list applied.
    kelInt::CmpiStatus associators(const kelInt::CmpiContext& ctx, kelInt::CmpiResult& result,
                                   const kelInt::CmpiObjectPath& op, const char* assocClass,
                                   const char* resultClass, const char* role, const char* resultRole,
                                   const char** properties) override;
    // The paths at the other end.
    kelInt::CmpiStatus associatorNames(const kelInt::CmpiContext& ctx, kelInt::CmpiResult& result,
                                       const kelInt::CmpiObjectPath& op, const char* assocClass,
                                       const char* resultClass, const char* role, const char* resultRole) override;
};

// A plain, non-recursive mutex.
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    void lock();
    void unlock();
    pthread_mutex_t* native() { return &mutex_; }

private:
    pthread_mutex_t mutex_;
};

class Condition {
public:
    Condition();
    ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;
    // `mutex` must be locked; it is released while waiting and locked again.
    void wait(Mutex& mutex);
    void signal();
    void broadcast();

private:
    pthread_cond_t condition_;
};

}  // namespace OMC

#pragma GCC visibility pop
