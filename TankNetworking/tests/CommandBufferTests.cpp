/*
 * Tests the command buffer that hands a tank's queued commands out at each host tick, keeping them
 * ordered by tick and at most `capacity` deep. `store` accepts or rejects a command for a tick.
 * `command(tick)` consumes every entry due by then and updates `appliedTick`, `newestTick` and the
 * held command. `hold` empties the queue. The helpers build distinguishable commands and read back
 * the queued ticks.
 */
#include <gtest/gtest.h>

#include "TankNetworking/Sessions/CommandBuffer.hpp"

namespace rf {
namespace {

// Steer mirrors throttle and turretRate stays 0.5, so commands built from different throttles
// differ in their controls while only turretDelta carries the aim step.
TankCommand drive(float throttle, float turretDelta = 0.0f, bool fire = false) {
    TankCommand command;
    command.throttle = throttle;
    command.steer = -throttle;
    command.turretRate = 0.5f;
    command.turretDelta = turretDelta;
    command.fire = fire;
    return command;
}

// Lists the queued ticks front to back, so a test can check both order and membership.
std::vector<std::uint32_t> ticksOf(const CommandBuffer& buffer) {
    std::vector<std::uint32_t> ticks;
    for (const auto& entry : buffer.entries) {
        ticks.push_back(entry.tick);
    }
    return ticks;
}

TEST(CommandBuffer, PlaysHeldCommandUntilAnEntryIsDueThenItsControlsWithoutTheAimStep) {
    CommandBuffer buffer;
    // An empty buffer that has never applied anything plays the idle command.
    EXPECT_EQ(buffer.command(5), TankCommand::idle);

    buffer.store({7, drive(1.0f, 0.25f, true)});
    // Tick 7 is not yet due at host tick 6, so idle still plays and the entry stays queued.
    EXPECT_EQ(buffer.command(6), TankCommand::idle) << "entries after the host tick stay";
    EXPECT_EQ(buffer.entries.size(), 1u);

    EXPECT_EQ(buffer.command(7), drive(1.0f, 0.25f, true));
    EXPECT_TRUE(buffer.hasAppliedCommand);
    EXPECT_EQ(buffer.appliedTick, 7u);
    // Nothing new: the same controls and fire, but the aim step is not played again.
    EXPECT_EQ(buffer.command(8), drive(1.0f, 0.0f, true));
    EXPECT_EQ(buffer.heldCommand.turretDelta, 0.0f);
}

TEST(CommandBuffer, ConsumesEveryDueEntryAddingAimStepsInOrderInSinglePrecision) {
    CommandBuffer buffer;
    buffer.store({10, drive(0.1f, 0.1f)});
    buffer.store({11, drive(0.2f, 0.2f)});
    buffer.store({12, drive(0.3f, 0.3f, true)});
    buffer.store({13, drive(0.4f, 0.4f)});

    // Ticks 10, 11 and 12 are due. Controls and fire come from tick 12, and the aim steps 0.1, 0.2
    // and 0.3 are summed in float in that order. Only tick 13 remains.
    const TankCommand played = buffer.command(12);
    float expected = 0.0f;
    expected = expected + 0.1f;
    expected = expected + 0.2f;
    expected = expected + 0.3f;
    TankCommand wanted = drive(0.3f, 0.0f, true);
    wanted.turretDelta = expected;
    EXPECT_EQ(played, wanted);
    EXPECT_EQ(ticksOf(buffer), std::vector<std::uint32_t>{13});
    EXPECT_EQ(buffer.appliedTick, 12u);
    EXPECT_EQ(buffer.newestTick, 13u);
}

TEST(CommandBuffer, StoringKeepsTickOrderReplacesDuplicatesAndIgnoresPlayedTicks) {
    CommandBuffer buffer;
    EXPECT_TRUE(buffer.store({100, drive(0.5f)}));
    EXPECT_EQ(buffer.command(100), drive(0.5f));

    // A tick at or before appliedTick (here 100) is refused.
    EXPECT_FALSE(buffer.store({99, drive(0.1f)})) << "already played";
    EXPECT_FALSE(buffer.store({100, drive(0.1f)})) << "already played";
    EXPECT_TRUE(buffer.store({103, drive(0.3f)}));
    EXPECT_TRUE(buffer.store({101, drive(0.1f)}));
    // A second store for tick 103 replaces the queued one instead of adding a duplicate.
    EXPECT_TRUE(buffer.store({103, drive(-0.3f)})) << "a replacement counts as heard";
    EXPECT_EQ(ticksOf(buffer), (std::vector<std::uint32_t>{101, 103}));
    EXPECT_EQ(buffer.entries.back().command, drive(-0.3f));
    EXPECT_EQ(buffer.newestTick, 103u);
}

TEST(CommandBuffer, SixtyFifthEntryDropsTheOldestAndAnAppendThatForcedItIsNotHeard) {
    CommandBuffer buffer;
    for (std::uint32_t tick = 1; tick <= 64; ++tick) {
        ASSERT_TRUE(buffer.store({tick, drive(0.5f)}));
    }
    // Appending a 65th entry to a full buffer drops tick 1 and reports false, though newestTick
    // still moves to 65.
    EXPECT_FALSE(buffer.store({65, drive(0.5f)}));
    EXPECT_EQ(buffer.entries.size(), CommandBuffer::capacity);
    EXPECT_EQ(buffer.entries.front().tick, 2u);
    EXPECT_EQ(buffer.newestTick, 65u);
    // Inserted before the end of a full buffer: the oldest goes, and it counts.
    EXPECT_TRUE(buffer.store({70, drive(0.5f)}) == false);
    // Tick 68 goes between 65 and 70 and drops tick 3, so the front becomes 4 and the store
    // reports true.
    EXPECT_TRUE(buffer.store({68, drive(0.9f)}));
    EXPECT_EQ(buffer.entries.front().tick, 4u);
    EXPECT_EQ(buffer.newestTick, 70u);
}

TEST(CommandBuffer, HoldDropsEntriesPlaysIdleAndAcknowledgesOnlyWhatWasApplied) {
    CommandBuffer buffer;
    buffer.store({4, drive(1.0f)});
    buffer.command(4);
    buffer.store({5, drive(1.0f)});
    buffer.store({6, drive(1.0f)});

    // Before hold, tick 4 has been applied and ticks 5 and 6 are queued.
    buffer.hold();
    EXPECT_TRUE(buffer.entries.empty());
    EXPECT_EQ(buffer.newestTick, buffer.appliedTick);
    EXPECT_EQ(buffer.appliedTick, 4u);
    EXPECT_TRUE(buffer.hasAppliedCommand);
    // After hold, idle plays even though the last applied command was drive(1.0f).
    EXPECT_EQ(buffer.command(7), TankCommand::idle);
}

}  // namespace
}  // namespace rf
