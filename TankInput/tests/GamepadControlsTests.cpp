/*
 * Drives GamepadControls through FakeControllers and checks the ControlIntent each poll builds. It
 * covers right-stick turret rate past a dead zone and scaled by stickSensitivity, a left stick
 * passed on clamped and free of NaN, fire latched from A presses between polls or read from a held
 * trigger, and pause from the menu button. It also follows connections: controllers plugged in and
 * pulled out, each profile logged, handlers cleared on a controller that is let go, and the
 * neutral intent once the controller vanishes. An inactive source polls as ControlIntent{}, so
 * most tests call setActive(true) first.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Logging/Log.hpp"
#include "TankInput/GamepadControls.hpp"
#include "TankInput/tests/InputTestSupport.hpp"

namespace rf {
namespace {

using Button = GameController::Button;
using Profile = GameController::Profile;

// Fed in as a broken axis reading, which must never reach the intent.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

class GamepadTest : public ::testing::Test {
protected:
    LogCapture log;
    FakeControllers devices;
    std::shared_ptr<FakeController> pad = devices.plugIn();
    GamepadControls controls{devices};
};

TEST_F(GamepadTest, RightStickTurnsTheTurretBeyondItsDeadZone) {
    struct Case {
        const char* name;
        float sensitivity;
        float rightX;
        float turretRate;
    };
    // The expectations fit a rescale past a 0.15 dead zone followed by sensitivity and a clamp:
    // (0.575 - 0.15) / 0.85 = 0.5; at 2.2 that becomes 1.1, clamped to 1; an input of 3 reads as
    // 1, which times 0.5 gives 0.5.
    const Case cases[] = {
        {"at the dead zone", 1.0f, 0.15f, 0.0f},
        {"half way", 1.0f, 0.575f, 0.5f},
        {"full left", 1.0f, -1.0f, -1.0f},
        {"sensitivity past full is clamped", 2.2f, -1.0f, -1.0f},
        {"half deflection at 2.2 is full", 2.2f, 0.575f, 1.0f},
        {"beyond the range reads as full", 0.5f, 3.0f, 0.5f},
        {"NaN reads as rest", 1.0f, nan, 0.0f},
    };
    // Activated once for the whole table; the sensitivity set in each row applies from the next
    // poll.
    controls.setActive(true);
    for (const auto& c : cases) {
        controls.stickSensitivity = c.sensitivity;
        pad->rightX = c.rightX;
        const ControlIntent intent = controls.poll();
        EXPECT_NEAR(c.turretRate, intent.turretRate, 1e-6f) << c.name;
        // The right stick only feeds turretRate, never turn.
        EXPECT_EQ(0.0f, intent.turn) << c.name;
    }
}

// The left stick gets no dead zone here, because DriveMapper applies it later. An axis beyond the
// range is clamped (-4 to -1), NaN becomes 0, and a vector longer than 1 is scaled back to length
// 1.
TEST_F(GamepadTest, LeftStickGoesOnRawButNeverAsNaN) {
    struct Case {
        const char* name;
        Vec2 stick;
        Vec2 move;
    };
    const Case cases[] = {
        {"inside the mapper's dead zone", {0.1f, 0.1f}, {0.1f, 0.1f}},
        {"forward", {0.0f, 1.0f}, {0.0f, 1.0f}},
        {"out of range", {-4.0f, 0.0f}, {-1.0f, 0.0f}},
        {"NaN axis", {nan, 0.5f}, {0.0f, 0.5f}},
        {"corner scaled to length 1", {1.0f, -1.0f}, {bits(0x3F3504F3u), -bits(0x3F3504F3u)}},
    };
    controls.setActive(true);
    for (const auto& c : cases) {
        pad->left = c.stick;
        EXPECT_EQ(c.move, controls.poll().move) << c.name;
    }
    controls.setActive(false);
    pad->left = {0.0f, 1.0f};
    // Even with the stick pushed, an inactive source gives the neutral intent.
    EXPECT_EQ(ControlIntent{}, controls.poll());
}

// A held at activation is ignored until released. A tap that begins and ends between two polls is
// latched, fires on the next poll only, then clears.
TEST_F(GamepadTest, APressBetweenPollsFiresOnceAndAHeldOneOnlyAfterRelease) {
    pad->press(Button::a, true);
    controls.setActive(true);
    EXPECT_FALSE(controls.poll().fire) << "held when switched on";
    pad->press(Button::a, false);
    EXPECT_FALSE(controls.poll().fire);

    pad->tap(Button::a);
    EXPECT_TRUE(controls.poll().fire);
    EXPECT_FALSE(controls.poll().fire);

    // Presses while inactive never wait for the next active poll.
    controls.setActive(false);
    pad->tap(Button::a);
    controls.setActive(true);
    // The tap made while inactive is not latched, so the first active poll does not fire.
    EXPECT_FALSE(controls.poll().fire);
}

TEST_F(GamepadTest, AHeldTriggerFiresEveryPollOnlyOnTheControllerRead) {
    auto second = devices.plugIn();
    // plugIn makes the newest controller current, so pad is made current again by hand to leave
    // second as a controller that is not read.
    devices.current = pad.get();
    controls.setActive(true);

    pad->press(Button::rightTrigger, true);
    EXPECT_TRUE(controls.poll().fire);
    EXPECT_TRUE(controls.poll().fire);
    pad->press(Button::rightTrigger, false);

    // second's press reaches controls through its handler and fires once; after that only the
    // current controller's held state is read.
    second->press(Button::rightTrigger, true);
    EXPECT_TRUE(controls.poll().fire) << "its press";
    EXPECT_FALSE(controls.poll().fire) << "held on a controller not read";
}

TEST_F(GamepadTest, TheMenuButtonPausesOncePerCall) {
    EXPECT_FALSE(controls.consumePause());
    // A menu tap while inactive is dropped, not saved for later.
    pad->tap(Button::menu);
    EXPECT_FALSE(controls.consumePause()) << "inactive";
    controls.setActive(true);
    pad->tap(Button::menu);
    // Two taps before one call still give a single pause.
    pad->tap(Button::menu);
    EXPECT_TRUE(controls.consumePause());
    EXPECT_FALSE(controls.consumePause());
}

TEST_F(GamepadTest, ConnectionsAreFollowedAndLogged) {
    FakeControllers empty;
    // Starts with no controllers at all, so the first plug-in is a real connection change.
    GamepadControls fresh(empty);
    std::vector<bool> changes;
    const Subscription heard =
        fresh.connectionChanged.subscribe([&](bool c) { changes.push_back(c); });
    EXPECT_FALSE(fresh.isConnected());
    fresh.setActive(true);
    EXPECT_EQ(ControlIntent{}, fresh.poll());

    auto micro = empty.plugIn(Profile::micro);
    auto other = empty.plugIn(Profile::other);
    EXPECT_TRUE(fresh.isConnected());
    empty.pullOut(micro);
    empty.pullOut(other);
    EXPECT_FALSE(fresh.isConnected());
    // Two plug-ins and two pull-outs give only one true and one false: the signal reports the move
    // between none and some, not each device.
    EXPECT_EQ((std::vector<bool>{true, false}), changes);
    EXPECT_EQ((std::vector<std::string>{"Game controller connected: extended",
                                        "Game controller connected: micro",
                                        "Game controller connected: other"}),
              log.messages("input"));
    // The handler slot of a controller that has been let go is empty again.
    EXPECT_FALSE(micro->handler(Button::a)) << "handlers cleared when let go";
}

// On a micro profile the d-pad's y drives move and its x drives turn, and small d-pad values fall
// inside a dead zone.
TEST_F(GamepadTest, MicroGamepadDrivesWithTheDpad) {
    auto micro = devices.plugIn(Profile::micro);
    controls.setActive(true);
    controls.stickSensitivity = 2.0f;
    micro->pad = {0.0f, 1.0f};
    EXPECT_EQ((ControlIntent{{0.0f, 1.0f}, 0.0f, 0.0f, 0.0f, false}), controls.poll());
    micro->pad = {1.0f, 0.0f};
    EXPECT_EQ((ControlIntent{{0.0f, 0.0f}, 1.0f, 0.0f, 0.0f, false}), controls.poll());
    micro->pad = {0.2f, 0.0f};
    EXPECT_EQ(0.0f, controls.poll().turn) << "inside the d-pad's dead zone";
    // No trigger handler is installed on a micro gamepad.
    EXPECT_FALSE(micro->handler(Button::rightTrigger)) << "no trigger on a micro gamepad";
    micro->tap(Button::a);
    EXPECT_TRUE(controls.poll().fire);
}

TEST_F(GamepadTest, AControllerPulledOutMidMatchGivesTheNeutralIntent) {
    controls.setActive(true);
    pad->left = {0.0f, 1.0f};
    pad->press(Button::rightTrigger, true);
    EXPECT_TRUE(controls.poll().fire);

    // Gone from the platform's list before any notice arrives.
    auto handler = pad->handler(Button::a);
    // Cleared with no disconnect notice, so poll itself must notice the controller has gone from
    // the list.
    devices.list.clear();
    devices.current = nullptr;
    EXPECT_EQ(ControlIntent{}, controls.poll());
    EXPECT_FALSE(controls.isConnected());
    ASSERT_TRUE(handler);
    // A handler captured before the removal still runs, but its press must not fire.
    handler(true);  // a late report for the controller let go
    EXPECT_EQ(ControlIntent{}, controls.poll());

    // A new plug-in reconnects, and its stick is read on the very next poll.
    auto back = devices.plugIn();
    back->left = {0.0f, 1.0f};
    EXPECT_EQ((Vec2{0.0f, 1.0f}), controls.poll().move);
}

TEST_F(GamepadTest, AControllerClaimedByAnotherSourceKeepsItsHandlers) {
    {
        GamepadControls other(devices);
        // other takes the same pad and installs its handlers after controls, so its tap goes to
        // other alone.
        other.setActive(true);
        pad->tap(Button::a);
        controls.setActive(true);
        EXPECT_FALSE(controls.poll().fire) << "the other source installed the handlers last";
    }
    // When other is destroyed it empties the pad's handlers, and controls does not reinstall them,
    // so later taps are lost; a button held at poll time is still read from isPressed.
    EXPECT_FALSE(pad->handler(Button::a)) << "its owner cleared them";
    pad->tap(Button::a);
    EXPECT_FALSE(controls.poll().fire);
    pad->press(Button::a, true);
    EXPECT_TRUE(controls.poll().fire) << "the state read at the poll still fires";
}

}  // namespace
}  // namespace rf
