/*
 * Drives TouchControls through a fixture with a 390 by 844 view that is switched on. It checks the
 * pause button, the left drive stick, right-thumb aiming, tap detection, resets and bad
 * coordinates. Each test feeds touchBegan, touchMoved and touchEnded in order and reads the
 * results through poll, consumePause and layout. A second poll or consumePause right after the
 * first shows that taps, pause presses and turret deltas are each reported only once.
 */
#include <limits>

#include <gtest/gtest.h>

#include "TankInput/TouchControls.hpp"
#include "TankInput/tests/InputTestSupport.hpp"

namespace rf {
namespace {

using Point = TouchControls::Point;
using TouchID = TouchControls::TouchID;

// Three distinct identifiers so touches can overlap, as in the second-finger case.
constexpr TouchID left{1};
constexpr TouchID right{2};
constexpr TouchID extra{3};

class TouchTest : public ::testing::Test {
protected:
    TouchTest() {
        // Setting the view size gives the layout its pause button; the unlaid instance below never
        // gets one.
        touch.setViewSize({390.0, 844.0});
        touch.setActive(true);
    }

    TouchControls touch;
};

TEST_F(TouchTest, PauseButtonSitsInTheTopRightCorner) {
    EXPECT_EQ((Point{352.0, 78.0}), touch.layout().pauseButtonCenter);
    EXPECT_EQ(18.0, touch.layout().pauseButtonRadius);

    // 22 points from the centre, inside the touch area of 28.8.
    touch.touchBegan(left, {352.0, 100.0}, 0.0);
    touch.touchEnded(left, Point{352.0, 100.0}, 0.05);
    EXPECT_TRUE(touch.consumePause());
    EXPECT_FALSE(touch.consumePause());
    EXPECT_EQ(std::nullopt, touch.layout().driveStick);
    EXPECT_EQ(ControlIntent{}, touch.poll()) << "no tap, stick or aim";

    TouchControls unlaid;
    unlaid.setActive(true);
    unlaid.touchBegan(left, {0.0, 0.0}, 0.0);
    EXPECT_FALSE(unlaid.consumePause()) << "no button before the first layout";
}

TEST_F(TouchTest, DriveStickFollowsTheLeftThumbWithinItsTravel) {
    struct Case {
        const char* name;
        Point to;
        Vec2 move;
    };
    // From a start at y 600 the travel works out at 43.2 points: 21.6 right gives 0.5, 21.6 down
    // gives -0.5 because screen y grows downward, and 100 up clamps to 1.
    const Case cases[] = {
        {"pushed up past the travel", {100.0, 500.0}, {0.0f, 1.0f}},
        {"half way right", {121.6, 600.0}, {0.5f, 0.0f}},
        {"pulled down", {100.0, 621.6}, {0.0f, -0.5f}},
    };
    for (const auto& c : cases) {
        touch.touchBegan(left, {100.0, 600.0}, 0.0);
        touch.touchMoved(left, c.to);
        const ControlIntent intent = touch.poll();
        EXPECT_NEAR(c.move.x, intent.move.x, 1e-6f) << c.name;
        EXPECT_NEAR(c.move.y, intent.move.y, 1e-6f) << c.name;
        // Ending at 1.0 s, long after the 0.0 s start, keeps these touches from counting as taps
        // that would set fire.
        touch.touchEnded(left, c.to, 1.0);
    }

    touch.touchBegan(left, {100.0, 600.0}, 0.0);
    touch.touchMoved(left, {100.0, 500.0});
    const auto stick = touch.layout().driveStick;
    ASSERT_TRUE(stick);
    EXPECT_EQ((Point{100.0, 600.0}), stick->base);
    // The knob stops at the travel limit, 600 - 43.2 = 556.8, even though the finger is at 500.
    EXPECT_NEAR(556.8, stick->knob.y, 1e-9);
    EXPECT_NEAR(28.8, stick->knobRadius(), 1e-9);

    // A second finger on the left moves nothing but still taps.
    touch.touchBegan(extra, {50.0, 300.0}, 2.0);
    touch.touchMoved(extra, {55.0, 300.0});
    touch.touchEnded(extra, std::nullopt, 2.1);
    const ControlIntent intent = touch.poll();
    // The left stick is still held at full travel, so its move survives the extra finger's tap.
    EXPECT_NEAR(1.0f, intent.move.y, 1e-6f);
    EXPECT_TRUE(intent.fire);

    touch.touchEnded(left, std::nullopt, 3.0);
    EXPECT_EQ(std::nullopt, touch.layout().driveStick);
    EXPECT_EQ(ControlIntent{}, touch.poll());
}

TEST_F(TouchTest, RightThumbAimsByHorizontalDrag) {
    // Vertical motion is ignored: x moves by 20 and then 20 more, and 40 points give 0.3, or
    // 0.0075 per point; the later 10-point drag back gives -0.075.
    touch.touchBegan(right, {300.0, 600.0}, 0.0);
    touch.touchMoved(right, {320.0, 400.0});
    touch.touchMoved(right, {340.0, 700.0});
    EXPECT_NEAR(0.3f, touch.poll().turretDelta, 1e-6f);
    // poll consumes the delta, so an immediate second poll reads zero.
    EXPECT_EQ(0.0f, touch.poll().turretDelta);
    touch.touchMoved(right, {330.0, 700.0});
    EXPECT_NEAR(-0.075f, touch.poll().turretDelta, 1e-6f);
}

TEST_F(TouchTest, OnlyQuickStillTouchesAreTaps) {
    struct Case {
        const char* name;
        Point moveTo;
        double endAt;
        std::optional<Point> endPoint;
        bool fires;
    };
    const Point at{200.0, 400.0};
    // Together these place the limits at 0.3 s inclusive and 10 points. The moved-away case fails
    // even though the touch returns, so movement during the touch counts, not only where it ends.
    // A negative duration is never a tap.
    const Case cases[] = {
        {"down and up in place", at, 0.2, at, true},
        {"exactly 0.3 seconds", at, 0.3, at, true},
        {"too slow", at, 0.31, at, false},
        {"no end point", at, 0.1, std::nullopt, true},
        {"ends 10 points away", at, 0.1, Point{210.0, 400.0}, true},
        {"moved 11 away and back", {211.0, 400.0}, 0.1, at, false},
        {"ends before it began", at, -0.1, at, false},
    };
    for (const auto& c : cases) {
        touch.touchBegan(right, at, 0.0);
        touch.touchMoved(right, c.moveTo);
        touch.touchMoved(right, at);
        touch.touchEnded(right, c.endPoint, c.endAt);
        EXPECT_EQ(c.fires, touch.poll().fire) << c.name;
        EXPECT_FALSE(touch.poll().fire) << c.name << ", once";
    }
}

TEST_F(TouchTest, SwitchingForgetsTouchesAndInactiveIgnoresThem) {
    touch.touchBegan(left, {100.0, 600.0}, 0.0);
    touch.touchBegan(right, {300.0, 600.0}, 0.0);
    ASSERT_TRUE(touch.layout().driveStick);
    // Calling setActive(true) while already active still drops the live touches, including the
    // pending right tap, yet keeps the layout.
    touch.setActive(true);
    EXPECT_EQ(std::nullopt, touch.layout().driveStick);
    touch.touchEnded(right, std::nullopt, 0.1);
    EXPECT_FALSE(touch.poll().fire) << "its tap was forgotten";
    EXPECT_EQ((Point{352.0, 78.0}), touch.layout().pauseButtonCenter) << "layout kept";

    // Once inactive, a drive-stick touch, a tap and a press on the pause button centre all leave
    // no trace.
    touch.setActive(false);
    touch.touchBegan(left, {100.0, 600.0}, 0.0);
    touch.touchEnded(left, std::nullopt, 0.1);
    touch.touchBegan(left, {352.0, 78.0}, 0.0);
    EXPECT_EQ(std::nullopt, touch.layout().driveStick);
    EXPECT_FALSE(touch.consumePause());
    EXPECT_EQ(ControlIntent{}, touch.poll());
}

TEST_F(TouchTest, PositionsThatAreNotNumbersMoveNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN start creates no stick; the later NaN or infinite moves and the NaN end produce no
    // move, turret delta or tap either.
    touch.touchBegan(left, {nan, 600.0}, 0.0);
    EXPECT_EQ(std::nullopt, touch.layout().driveStick);
    touch.touchBegan(left, {100.0, 600.0}, 0.0);
    touch.touchMoved(left, {100.0, nan});
    touch.touchBegan(right, {300.0, 600.0}, 0.0);
    touch.touchMoved(right, {std::numeric_limits<double>::infinity(), 600.0});
    touch.touchEnded(right, Point{nan, nan}, 0.1);
    EXPECT_EQ(ControlIntent{}, touch.poll());
}

}  // namespace
}  // namespace rf
