#include "Logging/OrphanThreads.hpp"

#include <atomic>
#include <functional>
#include <future>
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

}  // namespace
}  // namespace rf::testing
