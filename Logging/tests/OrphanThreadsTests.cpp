#include "Logging/OrphanThreads.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <memory>

#include <gtest/gtest.h>

namespace rf::testing {
namespace {

// Starts a thread that first hands itself over, as one whose owner went on it does, and then
// runs `rest`.
void startOrphan(std::function<void()> rest) {
    auto slot = std::make_shared<std::thread>();
    std::promise<void> filled;
    *slot = std::thread([slot, ready = filled.get_future(), rest = std::move(rest)]() mutable {
        ready.wait();
        OrphanThreads::adopt(std::move(*slot));
        rest();
    });
    filled.set_value();
}

TEST(OrphanThreads, AThreadHandedOverByItselfIsJoinedLater) {
    std::promise<void> handedOver;
    std::promise<void> mayEnd;
    std::atomic<bool> ended{false};
    startOrphan([&] {
        handedOver.set_value();
        mayEnd.get_future().wait();
        ended = true;
    });
    handedOver.get_future().wait();
    mayEnd.set_value();
    OrphanThreads::joinAll();
    EXPECT_TRUE(ended) << "joined, not left running";
}

TEST(OrphanThreads, JoinAllFromAHandedOverThreadLeavesThatOneForLater) {
    std::atomic<bool> calledBack{false};
    startOrphan([&] {
        // Would wait for itself forever if it were not skipped.
        OrphanThreads::joinAll();
        calledBack = true;
    });
    while (!calledBack) std::this_thread::yield();
    OrphanThreads::joinAll();
    EXPECT_TRUE(calledBack);
}

// Counts a thread's end as its last act, after its function returned: a thread is counted
// before a join of it returns, and a thread nobody joined is most likely not counted yet.
struct OrphanEndCounter final {
    std::atomic<int>* ended = nullptr;
    ~OrphanEndCounter() {
        if (ended == nullptr) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        *ended += 1;
    }
};
thread_local OrphanEndCounter orphanEndCounter;

// Owners whose last references go at the same moment on their own threads, as two pools'
// last jobs ending together, hand their threads over at once: every hand-over lands in the
// list and every thread is joined. Only ThreadSanitizer (scripts/tsan) sees two hand-overs
// that are not serialised; without it the list is corrupted only now and then.
TEST(OrphanThreads, OwnersEndingAtOnceAllHandTheirThreadsOver) {
    constexpr int owners = 8;
    std::latch atOnce(owners);
    std::latch handedOver(owners);
    std::atomic<int> ended{0};
    for (int i = 0; i < owners; ++i) {
        auto slot = std::make_shared<std::thread>();
        std::promise<void> filled;
        *slot = std::thread([slot, ready = filled.get_future(), &atOnce, &handedOver, &ended] {
            ready.wait();
            orphanEndCounter.ended = &ended;
            atOnce.arrive_and_wait();
            OrphanThreads::adopt(std::move(*slot));
            handedOver.count_down();
        });
        filled.set_value();
    }
    handedOver.wait();
    OrphanThreads::joinAll();
    EXPECT_EQ(ended, owners) << "every thread joined";
}

}  // namespace
}  // namespace rf::testing
