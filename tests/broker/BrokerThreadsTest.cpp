#include "RawFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace nexa::broker::testing {
namespace {

// Requests on two threads at once: each keeps its own objects and its own
// checks, while the first requests race to load the providers.
TEST_F(RawBrokerTest, ServesRequestsFromTwoThreadsAtOnce) {
    std::atomic<int> wrong{0};
    auto work = [&] {
        for (int i = 0; i < 200; ++i) {
            const Result all = broker.enumerateInstances(ObjectPath::parse("NEXA_RawMirror"));
            if (!all.ok() || all.instances.size() != 2) ++wrong;
            const Result bad = broker.getInstance(rawElement("bogus"));
            if (bad.ok()) ++wrong;
            const Result good = broker.getInstance(rawElement("alpha", 1));
            if (!good.ok() || good.instances.size() != 1) ++wrong;
        }
    };
    std::thread first(work);
    std::thread second(work);
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace nexa::broker::testing
