/*
 * Pins SplitMix64 to fixed outputs from seed 0, checks that each draw advances the state by one
 * step, that nextFloat scales the unit draw into [lo, hi], that a reversed range aborts, and that
 * equal states stay equal.
 */
#include "Bots/SplitMix64.hpp"

#include <bit>
#include <cstdint>

#include <gtest/gtest.h>

namespace rf {
namespace {

TEST(SplitMix64Test, FromZeroGivesTheStandardSequence) {
    SplitMix64 generator{0};
    EXPECT_EQ(generator.next(), 0xE220A8397B1DCDAFu);
    // After one draw from 0 the state holds the increment itself, so this pins the step size.
    EXPECT_EQ(generator.state, 0x9E3779B97F4A7C15u);
    EXPECT_EQ(generator.next(), 0x6E789E6AA1B965F4u);
    EXPECT_EQ(generator.next(), 0x06C45D188009454Fu);
}

TEST(SplitMix64Test, UnitDrawIsTopTwentyFourBitsScaled) {
    SplitMix64 generator{0};
    const float u = generator.nextUnit();
    EXPECT_EQ(u, 0.8833108f);
    // 0xE220A8 is the top 24 bits of the first output, 0xE220A8397B1DCDAF, so this checks which
    // bits nextUnit keeps.
    EXPECT_EQ(u, static_cast<float>(0xE220A8u) * std::bit_cast<float>(0x33800000u));
    EXPECT_EQ(generator.state, 0x9E3779B97F4A7C15u);
}

TEST(SplitMix64Test, FloatInRange) {
    struct Case {
        const char* name;
        float lo;
        float hi;
        float expected;  // from state 0, whose unit draw is 0.8833108
    };
    const Case cases[] = {
        {"empty range gives its one value", 2.0f, 2.0f, 2.0f},
        {"symmetric range", -1.0f, 1.0f, -1.0f + (2.0f * 0.8833108f)},
        {"unit range equals the unit draw", 0.0f, 1.0f, 0.8833108f},
    };
    for (const Case& c : cases) {
        SplitMix64 generator{0};
        EXPECT_EQ(generator.nextFloat(c.lo, c.hi), c.expected) << c.name;
        // Every nextFloat, even over an empty range, takes exactly one draw.
        EXPECT_EQ(generator.state, 0x9E3779B97F4A7C15u) << c.name << ": one step per draw";
    }
}

TEST(SplitMix64DeathTest, ReversedRangeStopsTheProcess) {
    SplitMix64 generator{0};
    // The death test needs the aborting process to print "lo > hi".
    EXPECT_DEATH(generator.nextFloat(3.0f, 2.0f), "lo > hi");
}

TEST(SplitMix64Test, EqualStatesGiveEqualSequences) {
    SplitMix64 a{12345};
    SplitMix64 b{12345};
    EXPECT_EQ(a, b);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(a.next(), b.next());
    }
    EXPECT_EQ(a, b);
    // One extra draw on b is enough to make the states unequal.
    b.next();
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace rf
