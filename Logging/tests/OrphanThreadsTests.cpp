#include "Logging/OrphanThreads.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// For the exit test: set by an exit handler that runs before the hand-overs are joined, and
// by the handed-over thread as it ends.
std::atomic<bool> orphanExitBegun{false};
std::atomic<bool> orphanExitThreadEnded{false};

// The handed-over thread's end, counted as its last act a little after its function returned
// (as the counter above): a join waits for it, and a thread left running is not counted yet
// when the exit goes on.
struct OrphanExitEnd final {
    bool armed = false;
    ~OrphanExitEnd() {
        if (!armed) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        orphanExitThreadEnded = true;
    }
};
thread_local OrphanExitEnd orphanExitEnd;

// Destroyed after the hand-overs were joined at exit, as it was made before they could be:
// it tells whether the thread handed over had ended by then.
struct OrphanExitWitness final {
    ~OrphanExitWitness() {
        std::fputs(orphanExitThreadEnded ? "handed-over thread joined at exit\n"
                                         : "handed-over thread left running at exit\n",
                   stderr);
        std::fflush(stderr);
    }
};

// A thread handed over after the last joinAll() is still joined when the process exits: it
// ends before the statics after it go. It runs in a child process of its own, which exits
// with the thread waiting to be let go by the exit itself.
TEST(OrphanThreadsDeathTest, AThreadHandedOverAfterTheLastJoinAllIsJoinedAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static OrphanExitWitness witness;
            OrphanThreads::joinAll();
            // Runs at exit before the hand-overs are joined: registered after their list.
            std::atexit([] { orphanExitBegun = true; });
            std::promise<void> handedOver;
            startOrphan([&handedOver] {
                orphanExitEnd.armed = true;
                handedOver.set_value();
                while (!orphanExitBegun) std::this_thread::yield();
            });
            handedOver.get_future().wait();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "handed-over thread joined at exit");
}

}  // namespace
}  // namespace rf::testing
