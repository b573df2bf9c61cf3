/*
 * Tests KeyboardMouseControls on FakeKeyboardMouse: W/A/S/D and the arrow keys move, Q and E turn
 * the turret, space and the left button fire, Escape pauses, and mouse x motion aims. The mouse
 * counts only while the pointer is captured, unless capture is switched off at construction. Fire
 * and pause are latched from press events between polls, but a press already held when the source
 * is switched on or when capture begins is ignored until it is released. Only one instance holds
 * capture at a time, and focus loss, switch-off, Escape or destruction give the pointer back. The
 * source follows the current mouse as mice come and go.
 */
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Logging/Log.hpp"
#include "TankInput/KeyboardMouseControls.hpp"
#include "TankInput/tests/InputTestSupport.hpp"

namespace rf {
namespace {

namespace K = KeyCodes;

// mouse is plugged in before controls is built, so it is already the current mouse when controls
// attaches.
class KeyboardMouseTest : public ::testing::Test {
protected:
    ControlIntent activePoll() { return controls.poll(); }
    void captured() {
        controls.setActive(true);
        controls.capturePointer();
        ASSERT_TRUE(controls.isCapturingPointer());
    }

    LogCapture log;
    FakeKeyboardMouse devices;
    std::shared_ptr<FakeMouse> mouse = devices.plugIn();
    KeyboardMouseControls controls{devices};
};

TEST_F(KeyboardMouseTest, KeysDriveAndTurnTheTurret) {
    struct Case {
        const char* name;
        std::vector<KeyCode> keys;
        Vec2 move;
        float turretRate;
    };
    // The same pattern GamepadControlsTests expects for a stick corner scaled to length 1.
    const float diagonal = bits(0x3F3504F3u);
    const Case cases[] = {
        {"nothing", {}, {0, 0}, 0},
        {"W", {K::keyW}, {0, 1}, 0},
        {"Up", {K::upArrow}, {0, 1}, 0},
        {"W and S cancel", {K::keyW, K::keyS}, {0, 0}, 0},
        {"each direction counts once", {K::keyW, K::keyS, K::upArrow}, {0, 0}, 0},
        {"Down", {K::downArrow}, {0, -1}, 0},
        {"A and Left", {K::keyA, K::leftArrow}, {-1, 0}, 0},
        {"Right", {K::rightArrow}, {1, 0}, 0},
        {"W and D front right", {K::keyW, K::keyD}, {diagonal, diagonal}, 0},
        {"E", {K::keyE}, {0, 0}, 1},
        {"Q", {K::keyQ}, {0, 0}, -1},
        {"Q and E cancel", {K::keyQ, K::keyE}, {0, 0}, 0},
    };
    controls.setActive(true);
    for (const auto& c : cases) {
        // The held set is replaced with no key notices, because movement and turret rate are read
        // from key state at poll time.
        devices.held = {c.keys.begin(), c.keys.end()};
        const ControlIntent intent = controls.poll();
        EXPECT_EQ((ControlIntent{c.move, 0, c.turretRate, 0, false}), intent) << c.name;
    }
    controls.setActive(false);
    devices.hold(K::keyW);
    EXPECT_EQ(ControlIntent{}, controls.poll()) << "inactive";
}

// Space held at activation never fires, even over several polls, until it is lifted and pressed
// again; after that a held space fires on every poll.
TEST_F(KeyboardMouseTest, SpaceHeldWhenSwitchedOnFiresOnlyAfterARelease) {
    devices.hold(K::spacebar);
    controls.setActive(true);
    EXPECT_FALSE(controls.poll().fire);
    EXPECT_FALSE(controls.poll().fire);
    devices.lift(K::spacebar);
    EXPECT_FALSE(controls.poll().fire);
    devices.hold(K::spacebar);
    EXPECT_TRUE(controls.poll().fire);
    EXPECT_TRUE(controls.poll().fire) << "held fires on every poll";
    devices.lift(K::spacebar);
    EXPECT_FALSE(controls.poll().fire);

    // A tap between two polls fires once, and so does Escape's.
    devices.hold(K::spacebar);
    devices.lift(K::spacebar);
    // The hold and lift came as events between polls, so the latch fires once even though space is
    // up at poll time.
    EXPECT_TRUE(controls.poll().fire);
    EXPECT_FALSE(controls.poll().fire);
    devices.hold(K::escape);
    devices.lift(K::escape);
    EXPECT_TRUE(controls.consumePause());
    EXPECT_FALSE(controls.consumePause());
}

TEST_F(KeyboardMouseTest, MouseCountsOnlyWhileCaptured) {
    controls.setActive(true);
    mouse->move(100.0f);
    mouse->click();
    // Motion and clicks made while the pointer is free are dropped, not stored.
    EXPECT_EQ(ControlIntent{}, controls.poll()) << "pointer free";

    controls.capturePointer();
    mouse->move(60.0f, 5.0f);
    mouse->move(40.0f, -9.0f);
    const ControlIntent aimed = controls.poll();
    // Only x counts: 60 + 40 = 100 units giving 0.22 means 0.0022 per unit, the same rate as 10
    // giving 0.022 and 50 giving 0.11 below.
    EXPECT_FLOAT_EQ(0.22f, aimed.turretDelta);
    // Each poll takes the accumulated delta and resets it to zero.
    EXPECT_EQ(0.0f, controls.poll().turretDelta) << "taken by the poll before";

    // A click that starts and ends between two polls fires once.
    mouse->click();
    EXPECT_TRUE(controls.poll().fire);
    EXPECT_FALSE(controls.poll().fire);
    mouse->press(true);
    EXPECT_TRUE(controls.poll().fire);
    EXPECT_TRUE(controls.poll().fire) << "held";
    mouse->press(false);

    // A broken report is dropped rather than poisoning the aim.
    mouse->move(std::numeric_limits<float>::quiet_NaN());
    mouse->move(std::numeric_limits<float>::infinity());
    mouse->move(10.0f);
    // The NaN and infinite reports are dropped before accumulating, so only the 10 units remain.
    EXPECT_FLOAT_EQ(10.0f * controls.mouseSensitivity, controls.poll().turretDelta);
}

TEST_F(KeyboardMouseTest, TheClickThatCapturesDoesNotFire) {
    controls.setActive(true);
    // The button is already down when capture starts; that click, and its release, never fire.
    mouse->press(true);
    controls.capturePointer();
    EXPECT_FALSE(controls.poll().fire);
    mouse->press(false);
    EXPECT_FALSE(controls.poll().fire);
    mouse->press(true);
    EXPECT_TRUE(controls.poll().fire);
}

TEST_F(KeyboardMouseTest, WithoutRequiredCaptureTheMouseAlwaysCounts) {
    // The second argument turns off the capture requirement, so motion and clicks count at once.
    // The fixture's controls is inactive and does not compete for the mouse.
    KeyboardMouseControls free(devices, false);
    free.setActive(true);
    mouse->move(10.0f);
    mouse->click();
    const ControlIntent intent = free.poll();
    EXPECT_FLOAT_EQ(0.022f, intent.turretDelta);
    EXPECT_TRUE(intent.fire);
}

TEST_F(KeyboardMouseTest, EscapePausesOnceAndReleasesThePointer) {
    captured();
    std::vector<bool> changes;
    const Subscription heard =
        controls.captureChanged.subscribe([&](bool c) { changes.push_back(c); });
    // A single hold both pauses and releases capture, and captureChanged reports false exactly
    // once.
    devices.hold(K::escape);
    EXPECT_TRUE(controls.consumePause());
    EXPECT_FALSE(controls.isCapturingPointer());
    EXPECT_FALSE(devices.pointerCaptured);
    EXPECT_EQ(std::vector<bool>{false}, changes);
    // Escape stays held, so there is no second pause without a new press.
    EXPECT_FALSE(controls.consumePause()) << "still held";
    EXPECT_EQ(
        (std::vector<std::string>{"Pointer captured: mouse attached true", "Pointer released"}),
        log.messages("input"));

    // Held when the source is switched on: no pause until pressed again.
    controls.setActive(false);
    // Turned off and on while Escape is held, the held key is ignored until it is lifted and
    // pressed again.
    controls.setActive(true);
    EXPECT_FALSE(controls.consumePause());
    devices.lift(K::escape);
    EXPECT_FALSE(controls.consumePause());
    devices.hold(K::escape);
    EXPECT_TRUE(controls.consumePause());

    controls.setActive(false);
    devices.lift(K::escape);
    devices.hold(K::escape);
    // A press while inactive is not latched for later.
    EXPECT_FALSE(controls.consumePause()) << "inactive";
}

TEST_F(KeyboardMouseTest, CaptureNeedsAnActiveSourceButNoMouse) {
    // An inactive source does not capture and does not even call the platform.
    controls.capturePointer();
    EXPECT_FALSE(controls.isCapturingPointer());
    EXPECT_TRUE(devices.captureCalls.empty());

    FakeKeyboardMouse bare;
    // With no mouse plugged in, capture still succeeds and logs the absence of a mouse.
    KeyboardMouseControls keyboardOnly(bare);
    keyboardOnly.setActive(true);
    keyboardOnly.capturePointer();
    EXPECT_TRUE(keyboardOnly.isCapturingPointer());
    EXPECT_TRUE(bare.pointerCaptured);
    EXPECT_EQ(std::vector<std::string>{"Pointer captured: mouse attached false"},
              log.messages("input"));
    bare.hold(K::keyW);
    EXPECT_EQ((Vec2{0, 1}), keyboardOnly.poll().move);
}

TEST_F(KeyboardMouseTest, ASecondInstanceTakesThePointerAndTheMouse) {
    std::vector<std::string> order;  // outlives the second source, which reports on destruction
    KeyboardMouseControls second(devices);
    const Subscription first = controls.captureChanged.subscribe(
        [&](bool c) { order.push_back(c ? "first on" : "first off"); });
    const Subscription secondHeard = second.captureChanged.subscribe(
        [&](bool c) { order.push_back(c ? "second on" : "second off"); });
    captured();
    second.setActive(true);
    second.capturePointer();
    // The second capture takes the pointer from the first: the first's "off" comes before the
    // second's "on", and the platform's capture stays set throughout.
    EXPECT_EQ((std::vector<std::string>{"first on", "first off", "second on"}), order);
    EXPECT_FALSE(controls.isCapturingPointer());
    EXPECT_TRUE(devices.pointerCaptured);

    // The mouse now reports to the second; the first cannot take it back while the second
    // holds the pointer.
    mouse->move(50.0f);
    EXPECT_FLOAT_EQ(0.11f, second.poll().turretDelta);
    controls.setActive(true);
    mouse->move(50.0f);
    // Switching the first back on does not take the mouse back while the second holds the pointer.
    EXPECT_EQ(0.0f, controls.poll().turretDelta);
    EXPECT_FLOAT_EQ(0.11f, second.poll().turretDelta);
}

TEST_F(KeyboardMouseTest, PullingOutTheMouseReleasesAndMovesToAnother) {
    captured();
    auto spare = devices.plugIn();
    // spare was plugged in second, so it did not become current and controls keeps its mouse.
    EXPECT_EQ(mouse, controls.attachedMouse()) << "a new mouse that is not current is not taken";
    // Pulling out the captured mouse ends capture, moves the handlers off it, and attaches
    // whichever mouse the platform made current.
    devices.pullOut(mouse);
    EXPECT_FALSE(controls.isCapturingPointer());
    EXPECT_EQ(spare, controls.attachedMouse());
    EXPECT_FALSE(mouse->movedHandler) << "handlers cleared on the mouse let go";
    ASSERT_TRUE(spare->movedHandler);

    // A mouse becoming current is taken at once.
    auto third = devices.plugIn();
    // Announcing a new current mouse moves the handlers to it at once.
    devices.mouseDidBecomeCurrent.notify(third);
    EXPECT_EQ(third, controls.attachedMouse());
    EXPECT_FALSE(spare->movedHandler);
}

TEST_F(KeyboardMouseTest, WhileCapturedOnlyShortcutsReachTheMenus) {
    const KeyEvent q{K::keyQ, true, false};
    const KeyEvent commandQ{K::keyQ, true, true};
    // The key monitor passes or swallows each event; the third field marks a shortcut modifier.
    EXPECT_EQ(q, devices.monitoredKeyEvent(q));
    captured();
    devices.hold(K::keyQ);
    // While captured, a plain key is swallowed (nullopt) but a shortcut passes, and the turret
    // still reads Q from the key state.
    EXPECT_EQ(std::nullopt, devices.monitoredKeyEvent(q));
    EXPECT_EQ(commandQ, devices.monitoredKeyEvent(commandQ));
    EXPECT_EQ(-1.0f, controls.poll().turretRate) << "play keys come from the key state";
    controls.releasePointer();
    EXPECT_EQ(q, devices.monitoredKeyEvent(q));
}

// Each way of ending play gives the pointer back. Focus loss releases it. Switch-off also detaches
// the mouse and clears its handlers. Destroying a capturing source releases the pointer, clears
// the mouse handlers and removes the key monitor.
TEST_F(KeyboardMouseTest, FocusLossSwitchOffAndDestructionGiveThePointerBack) {
    captured();
    devices.appDidResignActive.notify();
    EXPECT_FALSE(controls.isCapturingPointer());
    EXPECT_FALSE(devices.pointerCaptured);

    controls.capturePointer();
    controls.setActive(false);
    EXPECT_FALSE(controls.isCapturingPointer());
    EXPECT_EQ(nullptr, controls.attachedMouse());
    EXPECT_FALSE(mouse->leftButtonHandler);

    {
        KeyboardMouseControls shortLived(devices);
        shortLived.setActive(true);
        shortLived.capturePointer();
        EXPECT_TRUE(devices.pointerCaptured);
    }
    EXPECT_FALSE(devices.pointerCaptured);
    EXPECT_FALSE(mouse->movedHandler);
    EXPECT_FALSE(devices.hasKeyMonitor());
}

}  // namespace
}  // namespace rf
