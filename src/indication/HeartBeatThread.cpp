// The heartbeat thread: registered with the kernel management interface for
// as long as it runs, it sleeps until the event callback or cleanup wakes it
// and, while indications are enabled, turns the current event into one
// "NEXA_AdapterIndication" delivered through the broker. It has no timer.

#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "framework/NEXA_Util.h"
#include "framework/Owned.h"
#include "indication/IndicationState.h"
#include "platform/hostctl/Host.h"
#include "platform/hostctl/HostCtlObject.h"
#include "platform/log/Log.h"

namespace nexa::indication {

namespace {

constexpr const char* indicationNamespace = "root/cimv2";
constexpr const char* indicationClass = "NEXA_AdapterIndication";
constexpr const char* managementPortGroup = "Management Network";

// Attached to the broker for its lifetime, so that the broker's objects and
// calls are available on this thread.
class AttachedThread {
public:
    AttachedThread(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& context)
        : broker_(broker), context_(context) {
        try {
            broker_.attachThread(context_);
            attached_ = true;
        } catch (const std::exception& e) {
            nexa::log(LOG_ERR, "Failed to attach nexa indication thread : %s", e.what());
        }
    }
    ~AttachedThread() {
        if (!attached_) return;
        try {
            broker_.detachThread(context_);
        } catch (const std::exception& e) {
            nexa::log(LOG_ERR, "Failed to detach nexa indication thread : %s", e.what());
        }
    }
    AttachedThread(const AttachedThread&) = delete;
    AttachedThread& operator=(const AttachedThread&) = delete;

private:
    kelInt::CmpiBroker broker_;
    kelInt::CmpiContext context_;
    bool attached_ = false;
};

kelInt::CmpiInstance buildIndication(const CurrentEvent& event) {
    kelInt::CmpiObjectPath path(indicationNamespace, indicationClass);
    path.setKey("SystemCreationClassName", NEXA_Util::getSystemCreationClassName());
    path.setKey("SystemName", NEXA_Util::getSystemName());
    path.setKey("CreationClassName", indicationClass);
    kelInt::CmpiInstance indication(path);
    const HostCtl::Network::Ipv4Address address = getIpv4Address();
    if (address.IsValidAddress()) indication.setProperty("IpAddress", address.GetStringAddress());
    indication.setProperty("AdapterName", event.adapterName);
    indication.setProperty("EventID", static_cast<CMPIUint32>(event.eventId));
    indication.setProperty("IndicationTime", kelInt::CmpiDateTime(event.time * 1000000ULL, false));
    return indication;
}

// With eventMutex held. A failure is logged and leaves the thread waiting
// for the next event.
void deliverCurrentEvent(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& context) {
    // The thread stays attached for good: what this delivery made goes now.
    const kelInt::CmpiObjectScope objects(broker);
    try {
        const kelInt::CmpiInstance indication = buildIndication(*currentEvent);
        try {
            broker.deliverIndication(context, indicationNamespace, indication);
        } catch (const kelInt::CmpiStatus&) {
            nexa::log(LOG_ERR, "Failed to deliver indication");
        }
    } catch (const std::exception& e) {
        nexa::log(LOG_ERR, "Failed to build indication : %s", e.what());
    } catch (...) {
        nexa::log(LOG_ERR, "Failed to build indication : %s", "Unhandled Exception");
    }
}

void run(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& context) {
    const AttachedThread attached(broker, context);
    std::unique_lock lock(eventMutex);
    currentEvent = std::make_unique<CurrentEvent>();
    hyk_MgmtUserInit(&nexaMgmtSig, 0, &nexaMgmtHandle);
    hyk_MgmtUserBegin(nexaMgmtHandle);
    // From here on the callback may run; it waits for the mutex.
    while (!shuttingDown) {
        while (!eventPending && !shuttingDown) eventCondition.wait(eventMutex);
        eventPending = false;
        nexa::log(LOG_DEBUG, "Heartbeat thread awake, shuttingDown=%d", shuttingDown ? 1 : 0);
        if (shuttingDown) break;
        if (indicationsEnabled) deliverCurrentEvent(broker, context);
        // Lets a waiting callback or cleanup in.
        lock.unlock();
        lock.lock();
    }
    hyk_MgmtUserEnd(nexaMgmtHandle);
    hyk_MgmtUserDestroy(nexaMgmtHandle);
    currentEvent.reset();
    lock.unlock();
    threadRunning = false;
}

}  // namespace

void* heartBeatThread(void* startBlock) {
    try {
        std::unique_ptr<StartBlock> start(static_cast<StartBlock*>(startBlock));
        const kelInt::CmpiBroker broker = start->broker;
        const kelInt::CmpiContext context = start->context;
        start.reset();
        run(broker, context);
    } catch (const std::exception& e) {
        nexa::log(LOG_ERR, "nexa indication thread ended : %s", e.what());
        threadRunning = false;
    } catch (...) {
        nexa::log(LOG_ERR, "nexa indication thread ended : %s", "Unhandled Exception");
        threadRunning = false;
    }
    return nullptr;
}

HostCtl::Network::Ipv4Address getIpv4Address() {
    namespace N = HostCtl::Network;
    N::Ipv4Address address(0);
    try {
        HostCtl::Host* host = HostCtl::HostFactory::GetHost();
        std::vector<nexa::framework::Owned<N::IpInterface>> interfaces;
        {
            const auto network = nexa::framework::own(host->GetNetworkInfo());
            interfaces = nexa::framework::ownAll(network->GetIpInterfaces(0));
        }
        for (const auto& nic : interfaces) {
            const auto config = nexa::framework::own(nic->GetIpConfig());
            const auto point = nexa::framework::own(nic->GetConnectionPoint());
            if (point && point->GetKind() == N::ConnectionPoint::portGroupKind &&
                point->GetPortGroupName() == managementPortGroup && !config->GetIpv4UseNone()) {
                address = config->GetIpv4Address();
                break;
            }
        }
    } catch (const HostCtl::Lib::HostCtlException& e) {
        nexa::log(LOG_ERR, "Exception retrieving network information : %s", e.what());
    }
    return address;
}

}  // namespace nexa::indication
