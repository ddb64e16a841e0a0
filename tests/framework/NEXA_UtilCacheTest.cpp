// The two host-identity caches, filled by two first requests at once. A
// process of its own, so the caches start empty.

#include <gtest/gtest.h>

#include <thread>

#include "framework/NEXA_Util.h"
#include "platform/log/Log.h"
#include "platform/sim/HostBuilder.h"
#include "platform/sim/Simulator.h"

TEST(NEXA_UtilCache, TwoFirstRequestsFillEachCacheOnce) {
    nexa::sim::HostBuilder b;
    b.hostName("hykhost01.lab.local");
    nexa::sim::ScopedHost host(b.build());
    nexa::LogCapture log;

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
    nexa::sim::ScopedHost other(renamed.build());
    EXPECT_EQ(NEXA_Util::getSystemName(), "hykhost01.lab.local");
}
