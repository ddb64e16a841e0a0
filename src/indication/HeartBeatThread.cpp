// The heartbeat thread: registered with the kernel management interface for
// as long as it runs, it sleeps until the event callback or cleanup wakes it
// and, while indications are enabled, turns the current event into one
// "NEXA_AdapterIndication" delivered through the broker from a short thread
// of its own. It has no timer and never attaches to the broker itself.

#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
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

// On an attached thread. A failure is logged; the next event is delivered as usual.
void buildAndDeliver(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& context, const CurrentEvent& event) {
    try {
        const kelInt::CmpiInstance indication = buildIndication(event);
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

// The body of one delivery thread. A prepared context serves one attach
// only: both brokers free it at detach. So the next delivery's context is
// prepared here, while attached, and whatever preparing makes goes with
// this thread too.
void deliverAttached(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& context, const CurrentEvent& event,
                     std::optional<kelInt::CmpiContext>& next) {
    try {
        broker.attachThread(context);
    } catch (const std::exception& e) {
        nexa::log(LOG_ERR, "Failed to attach nexa indication thread : %s", e.what());
        next = context;  // not used up
        return;
    }
    buildAndDeliver(broker, context, event);
    try {
        next = broker.prepareAttachThread(context);
    } catch (const std::exception& e) {
        nexa::log(LOG_ERR, "Failed to prepare the next nexa indication thread : %s", e.what());
    }
    try {
        broker.detachThread(context);
    } catch (const std::exception& e) {
        nexa::log(LOG_ERR, "Failed to detach nexa indication thread : %s", e.what());
    }
}

// Each delivery runs on a short thread of its own that attaches, delivers,
// detaches and ends: OpenPegasus frees what a thread made at detach, sfcb
// (which has no memory table to release it earlier, and whose
// deliverIndication makes objects of its own) only when the thread ends.
// With eventMutex held: the callback and cleanup wait for it as before.
void deliverOnOwnThread(const kelInt::CmpiBroker& broker, std::optional<kelInt::CmpiContext>& context,
                        const CurrentEvent& event) {
    if (!context) {
        nexa::log(LOG_ERR, "Failed to deliver indication");
        return;
    }
    const kelInt::CmpiContext attachWith = *std::exchange(context, std::nullopt);
    try {
        std::thread delivery([&] { deliverAttached(broker, attachWith, event, context); });
        delivery.join();
    } catch (const std::system_error& e) {
        nexa::log(LOG_ERR, "Failed to start nexa indication delivery thread : %s", e.what());
        context = attachWith;
    }
}

// The context no delivery used: attaching and detaching frees it in both brokers.
void retire(const kelInt::CmpiBroker& broker, const std::optional<kelInt::CmpiContext>& context) {
    if (!context) return;
    try {
        broker.attachThread(*context);
        broker.detachThread(*context);
    } catch (const std::exception& e) {
        nexa::log(LOG_ERR, "Failed to detach nexa indication thread : %s", e.what());
    }
}

void run(const kelInt::CmpiBroker& broker, const kelInt::CmpiContext& firstContext) {
    std::optional<kelInt::CmpiContext> context = firstContext;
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
        if (indicationsEnabled) {
            const CurrentEvent event = *currentEvent;
            deliverOnOwnThread(broker, context, event);
        } else {
            // The broker enables indications with the first subscription.
            nexa::log(LOG_INFO, "Adapter event %u of %s dropped: no subscription to NEXA_AdapterIndication",
                      static_cast<unsigned>(currentEvent->eventId), currentEvent->adapterName);
        }
        // Lets a waiting callback or cleanup in.
        lock.unlock();
        lock.lock();
    }
    hyk_MgmtUserEnd(nexaMgmtHandle);
    currentEvent.reset();
    const uint64_t handle = nexaMgmtHandle;
    lock.unlock();
    // Destroy waits for the interface's own threads, whose callbacks may be
    // waiting for the mutex.
    hyk_MgmtUserDestroy(handle);
    retire(broker, context);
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
