#include "TankNetworking/Sockets/NetworkQueue.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

namespace rf::testing {
namespace {

TEST(NetworkQueue, SyncRunsOnTheThreadAndInlineWhenAlreadyThere) {
    auto thread = NetworkThread::make();
    NetworkQueue first(thread);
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

}  // namespace
}  // namespace rf::testing
