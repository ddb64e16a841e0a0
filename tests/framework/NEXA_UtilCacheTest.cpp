// The two host-identity caches, filled by two first requests at once. A
// process of its own, so the caches start empty.

#include <gtest/gtest.h>

#include <thread>

#include "framework/NEXA_Util.h"
#include "platform/faults/Faults.h"
#include "platform/log/Log.h"
#include "platform/registry/Registry.h"
#include "platform/sim/HostBuilder.h"

TEST(NEXA_UtilCache, TwoFirstRequestsFillEachCacheOnce) {
    nexa::LogCapture log;
    {
        // A failing host query reaches the caller and leaves nothing cached.
        nexa::sim::HostBuilder failing;
        failing.hostName("never.lab.local");
        nexa::registry::ScopedHost host(failing.build());
        nexa::faults::faults().throwOn("GetHostName", "system information unavailable");
        EXPECT_THROW(NEXA_Util::getSystemName(), HostCtl::Lib::HostCtlException);
        EXPECT_EQ(nexa::registry::liveObjects(), 0);
        EXPECT_TRUE(log.lines().empty());
    }
    {
        // An empty answer is not kept: the next call asks the host again.
        nexa::sim::HostBuilder nameless;
        nameless.hostName("");
        nexa::registry::ScopedHost host(nameless.build());
        EXPECT_EQ(NEXA_Util::getSystemName(), "");
    }
    nexa::sim::HostBuilder b;
    b.hostName("hykhost01.lab.local");
    nexa::registry::ScopedHost host(b.build());
    // A slow host, so both threads are inside the first fill at once.
    nexa::faults::faults().delayOn("GetHostName", 100);
    log.clear();

    std::string names[2], classes[2];
    auto ask = [&](int i) {
        names[i] = NEXA_Util::getSystemName();
        classes[i] = NEXA_Util::getSystemCreationClassName();
    };
    std::thread first(ask, 0), second(ask, 1);
    first.join();
    second.join();

    EXPECT_EQ(names[0], "hykhost01.lab.local");
    EXPECT_EQ(names[1], names[0]);
    EXPECT_EQ(classes[0], "NEXA_HostComputerSystem");
    EXPECT_EQ(classes[1], classes[0]);
    EXPECT_EQ(log.count(LOG_DEBUG, "NEXA_Util::getSystemName - hykhost01.lab.local"), 1u);
    EXPECT_EQ(log.count(LOG_DEBUG, "NEXA_Util::getSystemCreationClassName - NEXA_HostComputerSystem"), 1u);

    // Cached for the life of the library: a renamed host is not seen.
    nexa::sim::HostBuilder renamed;
    renamed.hostName("renamed.lab.local");
    nexa::registry::ScopedHost other(renamed.build());
    EXPECT_EQ(NEXA_Util::getSystemName(), "hykhost01.lab.local");
}
