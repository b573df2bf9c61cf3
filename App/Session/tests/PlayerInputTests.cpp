// The player's command in each role: every device's intent merged and mapped, and idled by
// the role's own rules.

#include <gtest/gtest.h>

#include "App/Session/PlayerInput.hpp"
#include "Bots/BotController.hpp"
#include "SessionTestSupport.hpp"

namespace rf {
namespace {

using namespace testing_support;

// Builds an intent with only the move vector and fire set; every other field keeps its default.
ControlIntent intentMoving(float x, float y, bool fire = false) {
    ControlIntent intent;
    intent.move = Vec2{x, y};
    intent.fire = fire;
    return intent;
}

// Straight back from the aim: the simple mapper starts intentBacking up.
const ControlIntent intentBacking = intentMoving(0.0f, -1.0f);

class PlayerCommands : public ::testing::Test {
protected:
    // Both devices start active with different intents, so the merged command differs from either
    // one alone. Device 0 moves sideways and fires; device 1 moves forward.
    PlayerCommands() {
        for (const auto& device : devices) device->isActive = true;
        devices[0]->intent = intentMoving(0.5f, 0.0f, true);
        devices[1]->intent = intentMoving(0.0f, 0.6f);
    }

    // What a mapper of its own makes of `intent` for the player's tank.
    TankCommand mapped(const ControlIntent& intent) {
        // The player's tank is copied from the world, so the reference mapper gets its current
        // hull and turret headings.
        const Tank tank = *world.tank(player);
        return reference.map(intent, tank.hullHeading, tank.turretHeading);
    }

    // Device 0 gets the intent and device 1 stays neutral, so the merged intent is taken to be the
    // given one alone.
    void setBothDevices(const ControlIntent& intent) {
        devices[0]->intent = intent;
        devices[1]->intent = ControlIntent::neutral;
    }

    std::vector<std::shared_ptr<FakeDevice>> devices{std::make_shared<FakeDevice>(),
                                                     std::make_shared<FakeDevice>()};
    PlayerInput input{std::vector<std::shared_ptr<InputDevice>>{devices[0], devices[1]}};
    World world{Arena::standard(), TankTuning::standard, MatchRules::standard, 2};
    DriveMapper reference{DrivingMode::simple};
    const TankID player{0};
};

// When the world is stepped, a paused step gives idle and does not feed the mapper, so isReversing
// stays false even though the intent is straight back.
TEST_F(PlayerCommands, SteppingTheWorldIdlesOnlyWhilePausedAndLeavesTheMapperThere) {
    const auto rule = PlayerCommandRule::stepsTheWorld;
    EXPECT_EQ(input.command(world, player, false, rule),
              mapped(devices[0]->intent.merged(devices[1]->intent)));

    setBothDevices(intentBacking);
    EXPECT_EQ(input.command(world, player, true, rule), TankCommand::idle);
    EXPECT_FALSE(input.mapper().isReversing);
    // Paused or not, every device is polled in every step.
    EXPECT_EQ(devices[0]->polls, 2);
    EXPECT_EQ(devices[1]->polls, 2);

    // Between rounds (the host goes on stepping for its players) the mapped command stands.
    world.phase = MatchPhase::over(std::nullopt);
    // With the phase over, the mapped command still stands and reaches the mapper, which is now
    // reversing.
    EXPECT_EQ(input.command(world, player, false, rule), mapped(intentBacking));
    EXPECT_TRUE(input.mapper().isReversing);
}

TEST_F(PlayerCommands, APredictingClientIdlesWhilePausedAndBetweenRoundsAndTheMapperFollows) {
    const auto rule = PlayerCommandRule::predictsForTheHost;
    EXPECT_EQ(input.command(world, player, false, rule),
              mapped(devices[0]->intent.merged(devices[1]->intent)));

    setBothDevices(intentBacking);
    EXPECT_EQ(input.command(world, player, true, rule), TankCommand::idle);
    // A predicting client idles while paused, yet the mapper still takes the intent, so it
    // reverses.
    EXPECT_TRUE(input.mapper().isReversing);
    EXPECT_EQ(devices[0]->polls, 2);
    EXPECT_EQ(devices[1]->polls, 2);

    world.phase = MatchPhase::over(std::nullopt);
    // With the phase over, a predicting client also gives idle.
    EXPECT_EQ(input.command(world, player, false, rule), TankCommand::idle);
}

TEST_F(PlayerCommands, AClientsAutopilotDrivesInsteadOfThePlayerAndIsAskedInEveryStep) {
    const auto rule = PlayerCommandRule::predictsForTheHost;
    BotController autopilot(player, BotDifficulty::hard(), 11);
    // The copy starts in the same state and seed, so both controllers must reach the same
    // commands.
    BotController twin = autopilot;
    EXPECT_EQ(input.command(world, player, false, rule, &autopilot), twin.command(world));

    // A paused step returns idle, but the autopilot is still asked. The twin is asked once more so
    // that the two stay equal, and the devices are still polled.
    EXPECT_EQ(input.command(world, player, true, rule, &autopilot), TankCommand::idle);
    twin.command(world);
    EXPECT_EQ(autopilot, twin);
    EXPECT_EQ(devices[0]->polls, 2);
}

TEST_F(PlayerCommands, EveryDevicesPauseRequestIsTaken) {
    devices[0]->pauseRequested = true;
    devices[1]->pauseRequested = true;
    // One call takes the requests of both devices and clears both flags, so the next call finds
    // none.
    EXPECT_TRUE(input.consumePause());
    EXPECT_FALSE(devices[1]->pauseRequested);
    EXPECT_FALSE(input.consumePause());
}

}  // namespace
}  // namespace rf
