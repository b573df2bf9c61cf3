/*
 * Tests NetworkQueue over a shared NetworkThread. sync runs a body on the thread and returns its
 * value, runs it inline when the caller is already on that thread, and rethrows the body's
 * exception. A handler that drops the last reference to the thread ends its loop, and
 * OrphanThreads::joinAll then joins the thread.
 */
#include "TankNetworking/Sockets/NetworkQueue.hpp"

#include <atomic>
#include <future>
#include <stdexcept>

#include <gtest/gtest.h>

#include "Logging/OrphanThreads.hpp"

namespace rf::testing {
namespace {

TEST(NetworkQueue, SyncRunsOnTheThreadAndInlineWhenAlreadyThere) {
    auto thread = NetworkThread::make();
    NetworkQueue first(thread);
    // Both queues share one thread, so each is current inside the other's body.
    NetworkQueue second(thread);
    EXPECT_FALSE(first.isCurrent());
    const int result = first.sync([&] {
        EXPECT_TRUE(first.isCurrent());
        // A second queue over the same thread, called from the thread: no deadlock.
        return second.sync([&] { return first.sync([] { return 42; }); });
    });
    EXPECT_EQ(result, 42);
}

TEST(NetworkQueue, SyncPassesOnTheBodysException) {
    NetworkQueue queue(NetworkThread::make());
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
    EXPECT_EQ(queue.sync([] { return 1; }), 1);  // the thread goes on
}

// Set when the thread that last marked it ends.
struct NetworkThreadEnd {
    // Set by the handler and tripped by the thread_local's destructor when its thread exits.
    std::atomic<bool>* ended = nullptr;
    ~NetworkThreadEnd() {
        if (ended) *ended = true;
    }
};

TEST(NetworkQueue, AHandlerDroppingTheLastReferenceEndsTheLoopAndTheThreadIsJoined) {
    std::atomic<bool> threadEnded{false};
    std::promise<void> running;
    std::promise<void> released;
    std::promise<void> mayRelease;
    // Shared, so a copy can travel into the handler while the test sets the promise from outside.
    auto mayReleaseFuture = mayRelease.get_future().share();
    {
        auto thread = NetworkThread::make();
        NetworkQueue queue(thread);
        // After this block ends, the captured last is the only remaining reference, so resetting
        // it inside the handler drops the final one.
        queue.async([&, last = thread, mayReleaseFuture]() mutable {
            thread_local NetworkThreadEnd mark;
            mark.ended = &threadEnded;
            running.set_value();
            mayReleaseFuture.wait();
            last.reset();
            released.set_value();
        });
        // Waiting here keeps the scope from closing before the handler holds its reference.
        running.get_future().wait();
    }
    mayRelease.set_value();
    released.get_future().wait();
    // threadEnded is true only if the thread ran to its end, which joining guarantees.
    OrphanThreads::joinAll();
    EXPECT_TRUE(threadEnded) << "joined, not left running";
}

}  // namespace
}  // namespace rf::testing
