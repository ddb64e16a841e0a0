/*
 * Runs host queries from several threads at once through HostCtl::HostFactory::GetHost() while the
 * host is chosen anew, read with late parts, forced to expire, or given an injected fault. The
 * threads count wrong answers in atomics, and the main thread checks those counts only after every
 * thread has been joined. Each test holds its host in a registry::ScopedHost for the test's scope
 * and compares registry::liveObjects() at the end, so every object a query returned must have been
 * released. own() wraps each returned pointer, and a result owned in a discarded temporary is
 * freed at the end of its statement.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "HostTestSupport.h"
#include "platform/faults/Faults.h"
#include "platform/hostctl/Host.h"
#include "platform/linux/LinuxHost.h"
#include "platform/registry/Registry.h"
#include "platform/sim/HostLoader.h"
#include "tests/support/LinuxRoots.h"

namespace {

using nexa::test::own;

// A Linux host read anew while requests on other threads hold the model they
// got: each sees a whole host, and a new choice never takes a model away.
TEST(HostThreads, LinuxHostReadAnewUnderConcurrentRequests) {
    const nexa::test::LinuxRoot root("lab");
    nexa::registry::ScopedHost restore(nexa::model::HostModel{});
    nexa::registry::useHost(root.setting());
    // Taken after the host is set up, so that the final check counts only what the worker threads
    // made and left behind.
    const long before = nexa::registry::liveObjects();
    std::atomic<bool> done{false};
    std::atomic<int> shortAnswers{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            while (!done) {
                // Each pass asks the factory again, so a new choice made between passes can hand
                // this thread a fresh model while older passes keep theirs.
                auto info = own(HostCtl::HostFactory::GetHost()->GetStorageInfo());
                // Five LUNs is the count this test expects from the "lab" root. Any other count
                // means a request saw a host that was only partly read.
                if (own(info->GetLuns(true, false)).size() != 5u) ++shortAnswers;
                // The device is owned in a temporary and freed at once. The call only exercises
                // the lookup and its release while the host is being swapped.
                for (auto& path : own(info->GetPaths())) own(path->GetDevice());
            }
        });
    }
    // Each new choice makes the next request read the tree again.
    for (int i = 0; i < 10; ++i) {
        // Ten choices 20 ms apart keep the workers running for roughly 200 ms of swaps.
        nexa::registry::useHost(root.setting());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // This must be set before the joins, or the worker loops never end and join blocks.
    done = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(shortAnswers.load(), 0);
    // Equal only if every object the workers took was released, including those from models
    // replaced during the run.
    EXPECT_EQ(nexa::registry::liveObjects(), before);
}

// Requests of different classes reach the late parts of one read at once:
// each part is read once and every request gets it whole.
TEST(HostThreads, LatePartsAskedFromSeveralThreadsAtOnce) {
    const nexa::test::LinuxRoot root("lab");
    nexa::linuxhost::ReadOptions options;
    options.root = root.folder().string();
    options.libvirtUri = nexa::test::libvirtTestUri("lab");
    options.lateParts = true;
    for (int round = 0; round < 5; ++round) {
        // A fresh read in every round, so that each round's threads meet late parts that no one
        // has read yet.
        nexa::registry::ScopedHost host(nexa::linuxhost::readHost(options));
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // t is captured by value so each thread keeps its own index. Even threads ask for
            // datastores, odd threads ask for virtual machines, and all of them ask for SMART
            // data.
            threads.emplace_back([&, t] {
                auto& cim = *HostCtl::HostFactory::GetHost();
                auto storage = own(cim.GetStorageInfo());
                if (t % 2 == 0 && own(storage->GetDatastores("")).size() != 5u) ++wrong;
                if (t % 2 == 1 && own(own(cim.GetResourceInfo())->GetVirtualMachines()).empty()) ++wrong;
                for (auto& lun : own(storage->GetLuns(true, false))) {
                    // Only local LUNs are asked for SMART data. A HostCtlException from any of
                    // them counts as a wrong answer.
                    if (!lun->IsLocal()) continue;
                    try {
                        lun->GetSmartData();
                    } catch (const HostCtl::Lib::HostCtlException&) {
                        ++wrong;
                    }
                }
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(wrong.load(), 0) << "round " << round;
    }
    // Zero rather than a saved count, because the round's ScopedHost has gone out of scope before
    // this line.
    EXPECT_EQ(nexa::registry::liveObjects(), 0);
}

// Get-instances read their objects alone while other requests read the
// whole machine and replace the layout they go through.
TEST(HostThreads, ObjectsReadAloneWhileTheMachineIsReadWhole) {
    const nexa::test::LinuxRoot root("lab");
    nexa::registry::ScopedHost restore(nexa::model::HostModel{});
    nexa::registry::useHost(root.setting());
    std::vector<std::string> paths;
    {
        auto storage = own(HostCtl::HostFactory::GetHost()->GetStorageInfo());
        for (auto& path : own(storage->GetPaths())) paths.push_back(path->GetRuntimeName());
    }
    ASSERT_FALSE(paths.empty());
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Expires the current read on every round, so the following GetStorageInfo may
                // trigger a new read of the whole machine.
                nexa::registry::detail::expireRead();
                auto storage = own(HostCtl::HostFactory::GetHost()->GetStorageInfo());
                // Thread 0 lists every path, which goes through the whole layout. The other
                // threads look up one path by name.
                if (t == 0) {
                    if (own(storage->GetPaths()).size() != paths.size()) ++wrong;
                    continue;
                }
                // Spreads the lookups across the threads. With 3 paths, round 0 gives thread 1
                // paths[1], thread 2 paths[2] and thread 3 paths[0].
                const std::string& name = paths[(round + t) % paths.size()];
                auto path = own(storage->GetPath(name));
                // A missing path, a path with another name, or a path without a device all count
                // as wrong.
                if (!path || path->GetRuntimeName() != name || !own(path->GetDevice())) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(nexa::registry::liveObjects(), 0);
}

// Requests run on several broker threads at once, each with its own objects.
TEST(HostThreads, ConcurrentRequestsAreCountedAndReleased) {
    nexa::registry::ScopedHost host(nexa::sim::demoHost());
    const long before = nexa::registry::liveObjects();
    // The fault is limited to hyhba2, so only that adapter's GetFcPortStats throws.
    nexa::faults::faults().throwOn("GetFcPortStats", "port stats down", "hyhba2");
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
    // 4 threads times 50 rounds is 200. This holds only if the fault fires on every call for
    // hyhba2 and no other adapter throws.
    EXPECT_EQ(failures.load(), 4 * 50);
    EXPECT_EQ(nexa::registry::liveObjects(), before);
}

}  // namespace
