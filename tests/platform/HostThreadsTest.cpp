#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "HostTestSupport.h"
#include "platform/hostctl/Host.h"
#include "platform/sim/HostLoader.h"
#include "platform/sim/Simulator.h"

namespace {

using nexa::test::own;

// Requests run on several broker threads at once, each with its own objects.
TEST(HostThreads, ConcurrentRequestsAreCountedAndReleased) {
    nexa::sim::ScopedHost host(nexa::sim::demoHost());
    const long before = nexa::sim::liveObjects();
    nexa::sim::faults().throwOn("GetFcPortStats", "port stats down", "hyhba2");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                auto info = own(HostCtl::HostFactory::GetHost()->GetStorageInfo());
                for (auto& path : own(info->GetPaths())) own(path->GetDevice());
                for (auto& adapter : own(info->GetFibreChannelAdapters())) {
                    try {
                        adapter->GetFcPortStats();
                    } catch (const HostCtl::Lib::HostCtlException&) {
                        ++failures;
                    }
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 4 * 50);
    EXPECT_EQ(nexa::sim::liveObjects(), before);
}

}  // namespace
