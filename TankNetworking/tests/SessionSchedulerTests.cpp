#include <gtest/gtest.h>

#include "TankNetworking/Sessions/SessionScheduler.hpp"

namespace rf {
namespace {

TEST(ManualScheduler, RunsDueTasksInDueOrderOnlyWhenAdvanced) {
    ManualScheduler scheduler(10.0);
    std::vector<std::string> ran;
    scheduler.schedule(0.3, [&] { ran.push_back("late"); });
    scheduler.schedule(0.1, [&] {
        ran.push_back("early");
        // Due at once: runs in the same advance, after the tasks already due before it.
        scheduler.schedule(0.0, [&] { ran.push_back("chained"); });
    });
    scheduler.schedule(0.1, [&] { ran.push_back("early too"); });

    scheduler.advance(10.09);
    EXPECT_TRUE(ran.empty());
    scheduler.advance(10.2);
    EXPECT_EQ(ran, (std::vector<std::string>{"early", "early too", "chained"}));
    scheduler.advance(5.0);
    EXPECT_EQ(scheduler.uptime(), 10.2) << "the clock never goes back";
    scheduler.advance(10.3);
    EXPECT_EQ(ran.back(), "late");
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

}  // namespace
}  // namespace rf
