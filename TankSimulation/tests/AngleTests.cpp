/*
 * Pins the angle helpers and FixedStepClock to exact results. Angle and vector results are
 * compared by bit pattern through bitsOf and EXPECT_BITS_EQ, so a change in the last bit or in the
 * sign of a zero fails. The clock tests feed frame durations, including negative, NaN and infinite
 * ones, and check how many fixed steps come out, what stays in the accumulator, and that the
 * per-frame cap holds.
 */
#include <cmath>
#include <limits>

#include "TankSimulation/Angle.hpp"
#include "TankSimulation/tests/TestSupport.hpp"

namespace rf {
namespace {

// The expected result is kept as a bit pattern rather than a float, so that +0 and -0 count as
// different results.
struct WrapCase {
    const char* name;
    float input;
    std::uint32_t expected;
};

TEST(AngleTest, WrapUsesTheSimulationsPi) {
    // The "seven" case expects a single float subtraction of the test's two-pi input from 7, which
    // shows that wrap takes off one whole turn and rounds exactly once.
    const WrapCase cases[] = {
        {"pi goes to minus pi", bits(0x40490FDAu), 0xC0490FDAu},
        {"minus pi stays", bits(0xC0490FDAu), 0xC0490FDAu},
        {"nearest float pi is one ulp above minus pi", bits(0x40490FDBu), bitsOf(-3.1415923f)},
        {"two pi is zero", bits(0x40C90FDAu), 0x00000000u},
        {"minus two pi is negative zero", bits(0xC0C90FDAu), 0x80000000u},
        {"seven", 7.0f, bitsOf(7.0f - bits(0x40C90FDAu))},
        {"inside stays", 1.25f, bitsOf(1.25f)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bitsOf(Angle::wrap(c.input)), c.expected) << c.name;
    }
    EXPECT_NEAR(Angle::wrap(7.0f), 0.716815f, 1e-6f);
    // Non-finite input comes back as NaN rather than being clamped into the range.
    EXPECT_TRUE(std::isnan(Angle::wrap(std::numeric_limits<float>::infinity())));
    EXPECT_TRUE(std::isnan(Angle::wrap(std::numeric_limits<float>::quiet_NaN())));
}

TEST(AngleTest, DeltaAndLerpTakeTheShortWay) {
    // The short way from 3 to -3 crosses the ±pi seam: 2pi - 6 ≈ 0.283185, which is positive, not
    // the long way of -6.
    EXPECT_NEAR(Angle::delta(3.0f, -3.0f), 0.283185f, 1e-6f);
    const float a = 2.5f;
    const float b = -2.9f;
    EXPECT_BITS_EQ(Angle::lerp(a, b, 0.0f), Angle::wrap(a));
    EXPECT_BITS_EQ(Angle::lerp(a, b, 1.0f), Angle::wrap(a + Angle::delta(a, b)));
    // Halfway along the short arc from 3 to -3 lies on the seam, and wrap maps that point to -pi,
    // as in the first wrap case.
    EXPECT_BITS_EQ(Angle::lerp(3.0f, -3.0f, 0.5f), -Angle::pi);
}

TEST(AngleTest, ForwardRightAndHeading) {
    // Heading 0 faces negative y, and its right vector is +x.
    EXPECT_EQ(Angle::forward(0.0f), (Vec2{0.0f, -1.0f}));
    EXPECT_EQ(Angle::right(0.0f), (Vec2{1.0f, 0.0f}));
    // The float closest to a quarter turn is not exactly a quarter turn, so y keeps a tiny nonzero
    // residue instead of rounding to zero.
    const Vec2 quarter = Angle::forward(bits(0x3FC90FDBu));
    EXPECT_EQ(quarter.x, 1.0f);
    EXPECT_NE(0.0f, quarter.y);
    EXPECT_NEAR(quarter.y, 4.4e-8f, 1e-8f);

    EXPECT_EQ(Angle::heading({0.0f, 0.0f}), 0.0f);
    // A zero vector of either sign gives heading +0.
    EXPECT_EQ(Angle::heading({-0.0f, 0.0f}), 0.0f);
    EXPECT_EQ(Angle::heading({0.0f, -1.0f}), 0.0f);
    EXPECT_BITS_EQ(Angle::heading({1.0f, 0.0f}), bits(0x3FC90FDBu));
    EXPECT_BITS_EQ(Angle::heading({0.0f, 1.0f}), bits(0x40490FDBu));
}

TEST(AngleTest, ApproachLengthAndNormalized) {
    // approach moves at most 0.1 toward the target and lands exactly on it when it is closer than
    // that: 1 → 1.05 reaches 1.05, while 1 → 2 stops at 1.1.
    EXPECT_BITS_EQ(approach(1.0f, 1.05f, 0.1f), 1.05f);
    EXPECT_BITS_EQ(approach(1.0f, 2.0f, 0.1f), 1.0f + 0.1f);
    EXPECT_BITS_EQ(approach(1.0f, -2.0f, 0.1f), 1.0f - 0.1f);
    EXPECT_EQ(length({3.0f, 4.0f}), 5.0f);
    EXPECT_EQ(normalized({3.0f, 4.0f}), (Vec2{0.6f, 0.8f}));
    // A very short vector or one with a NaN component normalizes to the zero vector.
    EXPECT_EQ(normalized({1e-6f, 0.0f}), (Vec2{0.0f, 0.0f}));
    EXPECT_EQ(normalized({std::numeric_limits<float>::quiet_NaN(), 1.0f}), (Vec2{0.0f, 0.0f}));
}

TEST(FixedStepClockTest, TurnsFrameTimeIntoSteps) {
    FixedStepClock clock(1.0 / 60.0, 6);
    std::int64_t total = 0;
    // 144 frames of 1/144 s add up to one second, which is 60 steps of 1/60, and the accumulator
    // must end at exactly 0.
    for (int i = 0; i < 144; ++i) total += clock.advance(1.0 / 144.0);
    EXPECT_EQ(total, 60);
    EXPECT_EQ(clock.accumulator, 0.0);

    FixedStepClock capped(1.0 / 60.0, 6);
    // A one-second frame would be 60 steps. It gets the cap of 6, and the time beyond the cap is
    // dropped rather than carried over.
    EXPECT_EQ(capped.advance(1.0), 6);
    EXPECT_EQ(capped.accumulator, 0.0);

    FixedStepClock pending(1.0 / 60.0, 6);
    // With one step already pending, a capped frame still gives 6 steps and the pending step is
    // kept, so alpha reports a full step.
    pending.accumulator = 1.0 / 60.0;
    EXPECT_EQ(pending.advance(1.0), 6);
    EXPECT_DOUBLE_EQ(pending.accumulator, 1.0 / 60.0);
    EXPECT_FLOAT_EQ(pending.alpha(), 1.0f);

    FixedStepClock backwards(1.0 / 60.0, 6);
    // A negative frame gives no steps and leaves the accumulator at zero.
    EXPECT_EQ(backwards.advance(-1.0), 0);
    EXPECT_EQ(backwards.accumulator, 0.0);
}

TEST(FixedStepClockTest, OddInputsNeitherStopNorMisbehave) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    FixedStepClock clock(1.0 / 60.0, 6);
    EXPECT_EQ(clock.advance(nan), 0);
    // A NaN frame adds nothing.
    EXPECT_EQ(clock.advance(inf), 6);  // an infinite frame adds the cap

    FixedStepClock zeroStep(0.0, 6);
    // A zero or NaN step length gives no steps rather than looping without end, and a negative one
    // stays within the cap.
    EXPECT_EQ(zeroStep.advance(0.5), 0);
    FixedStepClock nanStep(nan, 6);
    EXPECT_EQ(nanStep.advance(0.5), 0);
    FixedStepClock negativeStep(-1.0, 6);
    EXPECT_LE(negativeStep.advance(0.5), 6);
}

}  // namespace
}  // namespace rf
