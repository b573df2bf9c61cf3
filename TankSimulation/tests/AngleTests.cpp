#include <cmath>
#include <limits>

#include "TankSimulation/Angle.hpp"
#include "TankSimulation/tests/TestSupport.hpp"

namespace rf {
namespace {

struct WrapCase {
    const char* name;
    float input;
    std::uint32_t expected;
};

TEST(AngleTest, WrapUsesTheSimulationsPi) {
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
        EXPECT_EQ(c.expected, bitsOf(Angle::wrap(c.input))) << c.name;
    }
    EXPECT_NEAR(0.716815f, Angle::wrap(7.0f), 1e-6f);
    EXPECT_TRUE(std::isnan(Angle::wrap(std::numeric_limits<float>::infinity())));
    EXPECT_TRUE(std::isnan(Angle::wrap(std::numeric_limits<float>::quiet_NaN())));
}

TEST(AngleTest, DeltaAndLerpTakeTheShortWay) {
    EXPECT_NEAR(0.283185f, Angle::delta(3.0f, -3.0f), 1e-6f);
    const float a = 2.5f;
    const float b = -2.9f;
    EXPECT_BITS_EQ(Angle::wrap(a), Angle::lerp(a, b, 0.0f));
    EXPECT_BITS_EQ(Angle::wrap(a + Angle::delta(a, b)), Angle::lerp(a, b, 1.0f));
    EXPECT_BITS_EQ(-Angle::pi, Angle::lerp(3.0f, -3.0f, 0.5f));
}

TEST(AngleTest, ForwardRightAndHeading) {
    EXPECT_EQ((Vec2{0.0f, -1.0f}), Angle::forward(0.0f));
    EXPECT_EQ((Vec2{1.0f, 0.0f}), Angle::right(0.0f));
    const Vec2 quarter = Angle::forward(bits(0x3FC90FDBu));
    EXPECT_EQ(1.0f, quarter.x);
    EXPECT_NE(0.0f, quarter.y);
    EXPECT_NEAR(4.4e-8f, quarter.y, 1e-8f);

    EXPECT_EQ(0.0f, Angle::heading({0.0f, 0.0f}));
    EXPECT_EQ(0.0f, Angle::heading({-0.0f, 0.0f}));
    EXPECT_EQ(0.0f, Angle::heading({0.0f, -1.0f}));
    EXPECT_BITS_EQ(bits(0x3FC90FDBu), Angle::heading({1.0f, 0.0f}));
    EXPECT_BITS_EQ(bits(0x40490FDBu), Angle::heading({0.0f, 1.0f}));
}

TEST(AngleTest, ApproachLengthAndNormalized) {
    EXPECT_BITS_EQ(1.05f, approach(1.0f, 1.05f, 0.1f));
    EXPECT_BITS_EQ(1.0f + 0.1f, approach(1.0f, 2.0f, 0.1f));
    EXPECT_BITS_EQ(1.0f - 0.1f, approach(1.0f, -2.0f, 0.1f));
    EXPECT_EQ(5.0f, length({3.0f, 4.0f}));
    EXPECT_EQ((Vec2{0.6f, 0.8f}), normalized({3.0f, 4.0f}));
    EXPECT_EQ((Vec2{0.0f, 0.0f}), normalized({1e-6f, 0.0f}));
    EXPECT_EQ((Vec2{0.0f, 0.0f}), normalized({std::numeric_limits<float>::quiet_NaN(), 1.0f}));
}

TEST(FixedStepClockTest, TurnsFrameTimeIntoSteps) {
    FixedStepClock clock(1.0 / 60.0, 6);
    std::int64_t total = 0;
    for (int i = 0; i < 144; ++i) total += clock.advance(1.0 / 144.0);
    EXPECT_EQ(60, total);
    EXPECT_EQ(0.0, clock.accumulator);

    FixedStepClock capped(1.0 / 60.0, 6);
    EXPECT_EQ(6, capped.advance(1.0));
    EXPECT_EQ(0.0, capped.accumulator);

    FixedStepClock pending(1.0 / 60.0, 6);
    pending.accumulator = 1.0 / 60.0;
    EXPECT_EQ(6, pending.advance(1.0));
    EXPECT_DOUBLE_EQ(1.0 / 60.0, pending.accumulator);
    EXPECT_FLOAT_EQ(1.0f, pending.alpha());

    FixedStepClock backwards(1.0 / 60.0, 6);
    EXPECT_EQ(0, backwards.advance(-1.0));
    EXPECT_EQ(0.0, backwards.accumulator);
}

TEST(FixedStepClockTest, OddInputsNeitherStopNorMisbehave) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    FixedStepClock clock(1.0 / 60.0, 6);
    EXPECT_EQ(0, clock.advance(nan));
    EXPECT_EQ(6, clock.advance(inf));  // an infinite frame adds the cap

    FixedStepClock zeroStep(0.0, 6);
    EXPECT_EQ(0, zeroStep.advance(0.5));
    FixedStepClock nanStep(nan, 6);
    EXPECT_EQ(0, nanStep.advance(0.5));
    FixedStepClock negativeStep(-1.0, 6);
    EXPECT_LE(negativeStep.advance(0.5), 6);
}

}  // namespace
}  // namespace rf
