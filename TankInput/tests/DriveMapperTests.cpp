/*
 * Checks DriveMapper's defaults and map results down to exact float bit patterns, so any change to
 * the arithmetic that alters even one rounding fails a test. Each table row builds a fresh mapper
 * for a mode, seeds isReversing, maps one ControlIntent against a hull and an aim heading, and
 * compares throttle, steer, turret rate and the reversing flag afterwards. The last two tests
 * cover the reversing state on its own: a negative-zero throttle when backing up sideways, and a
 * mode change that only takes effect on the next map call.
 */
#include <gtest/gtest.h>

#include "TankInput/DriveMapper.hpp"
#include "TankInput/tests/InputTestSupport.hpp"

namespace rf {
namespace {

TEST(DriveMapperTest, DefaultsAreTheDegreeConversionsBelowTheNearestFloat) {
    const DriveMapper mapper(DrivingMode::simple);
    EXPECT_EQ(0x3E19999Au, bitsOf(mapper.deadZone));
    EXPECT_EQ(0x3E800000u, bitsOf(mapper.tankSteerDeadZone));
    EXPECT_EQ(0x3F1C61A9u, bitsOf(mapper.steerGain));  // 0.6108652, not 0.61086524
    EXPECT_EQ(bitsOf(0.6108652f), bitsOf(mapper.steerGain));
    EXPECT_EQ(bitsOf(0.1745329f), bitsOf(mapper.reverseHysteresis));
    EXPECT_EQ(bitsOf(0.0069813165f), bitsOf(mapper.alignedTolerance));
    // A plain comparison is exact here because 8.0f is exactly representable.
    EXPECT_EQ(8.0f, mapper.aimFollowGain);
    EXPECT_EQ(TankTuning::standard, mapper.tuning);
    // A fresh mapper starts going forward; MapsBitForBit overrides this flag for each row before
    // mapping.
    EXPECT_FALSE(mapper.isReversing);
}

// Each row: the intent's move, turn and turret rate, the hull and aim headings, whether
// the mapper was reversing, then the bit patterns of throttle, steer and turret rate and
// whether it is reversing afterwards. The expected bits come from a separate model that
// rounds every operation to single precision in the written order.
struct MapCase {
    const char* name;
    DrivingMode mode;
    Vec2 move;
    // The scalar inputs are given as bit patterns and turned into floats with bits(), so each row
    // feeds exactly the inputs the rounding model used.
    std::uint32_t turn;
    std::uint32_t turretRate;
    std::uint32_t hull;
    std::uint32_t aim;
    bool reversing;
    // Outputs are compared as bit patterns, so a negative zero (0x80000000) and a positive zero
    // count as different results.
    std::uint32_t throttle;
    std::uint32_t steer;
    std::uint32_t turretRateOut;
    // The reversing flag after map, because map both reads and updates isReversing.
    bool reversingAfter;
};

TEST(DriveMapperTest, MapsBitForBit) {
    const MapCase cases[] = {
        // clang-format off
        {"straight ahead", DrivingMode::simple, {0.0f, 1.0f}, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, false, 0x3F800000u, 0x00000000u, 0x00000000u, false},
        {"inside dead zone", DrivingMode::simple, {0.0f, 0.1f}, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, true, 0x00000000u, 0x00000000u, 0x00000000u, false},
        {"at dead zone counts as outside", DrivingMode::simple, {0.0f, 0.15f}, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, false, 0x3E19999Au, 0x00000000u, 0x00000000u, false},
        {"right turns in place", DrivingMode::simple, {1.0f, 0.0f}, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, false, 0x00000000u, 0x3F800000u, 0x00000000u, false},
        {"backwards starts reversing", DrivingMode::simple, {0.0f, -1.0f}, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, false, 0xBF800000u, 0x00000000u, 0x00000000u, true},
        {"95 degrees keeps forward", DrivingMode::simple, {0.0f, 1.0f}, 0x00000000u, 0x00000000u, 0x00000000u, 0x3FD43B66u, false, 0x00000000u, 0x3F800000u, 0x00000000u, false},
        {"95 degrees keeps reversing", DrivingMode::simple, {0.0f, 1.0f}, 0x00000000u, 0x00000000u, 0x00000000u, 0x3FD43B66u, true, 0xBDB27EBEu, 0xBF800000u, 0x00000000u, true},
        {"75 degrees stops reversing", DrivingMode::simple, {0.0f, 1.0f}, 0x00000000u, 0x00000000u, 0x00000000u, 0x3FA78D35u, true, 0x3E8483F3u, 0x3F800000u, 0x00000000u, false},
        {"105 degrees starts reversing", DrivingMode::simple, {0.0f, 1.0f}, 0x00000000u, 0x00000000u, 0x00000000u, 0x3FEA927Fu, false, 0xBE8483F3u, 0xBF800000u, 0x00000000u, true},
        {"0.3 degrees is aligned", DrivingMode::simple, {0.0f, 1.0f}, 0x00000000u, 0x00000000u, 0x00000000u, 0x3BAB92A6u, false, 0x3F7FFF1Au, 0x00000000u, 0x00000000u, false},
        {"17.5 degrees steers half", DrivingMode::simple, {0.0f, 1.0f}, 0x00000000u, 0x00000000u, 0x00000000u, 0x3E9C61A9u, false, 0x3F7426CBu, 0x3F000000u, 0x00000000u, false},
        {"long move counts as 1 toward front right", DrivingMode::simple, {3.0f, 3.0f}, 0x00000000u, 0x00000000u, 0x3ECCCCCDu, 0xBE4CCCCDu, false, 0x3F7B9CE8u, 0x3E9B647Cu, 0x00000000u, false},
        {"wrap across pi", DrivingMode::simple, {0.0f, 0.6f}, 0x00000000u, 0x00000000u, 0x40400000u, 0xC0400000u, false, 0x3F137B70u, 0x3EED5A63u, 0x00000000u, false},
        {"half throttle", DrivingMode::tank, {0.0f, 0.575f}, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, false, 0x3EFFFFFFu, 0x00000000u, 0x00000000u, false},
        {"full reverse", DrivingMode::tank, {0.0f, -1.0f}, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, false, 0xBF800000u, 0x00000000u, 0x00000000u, false},
        {"throttle dead zone", DrivingMode::tank, {0.0f, 0.15f}, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, false, 0x00000000u, 0x00000000u, 0x00000000u, false},
        {"quadratic steer", DrivingMode::tank, {0.625f, 0.0f}, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, false, 0x00000000u, 0x3E800000u, 0x00000000u, false},
        {"full left", DrivingMode::tank, {-1.0f, 0.0f}, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, false, 0x00000000u, 0xBF800000u, 0x00000000u, false},
        {"steer dead zone", DrivingMode::tank, {0.25f, 0.0f}, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, false, 0x00000000u, 0x00000000u, 0x00000000u, false},
        {"length plays no part", DrivingMode::tank, {0.3f, 1.0f}, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, true, 0x3F800000u, 0x3B91A2B9u, 0x00000000u, false},
        {"turn with hull on aim", DrivingMode::simple, {0.0f, 0.0f}, 0x3F800000u, 0x00000000u, 0x00000000u, 0x00000000u, false, 0x00000000u, 0x3F800000u, 0x3F4CCCCCu, false},
        {"turn draws aim to hull", DrivingMode::tank, {0.0f, 0.0f}, 0x3F800000u, 0x00000000u, 0x00000000u, 0x3F000000u, false, 0x00000000u, 0x3F800000u, 0xBF65CC93u, false},
        {"turn draws aim plus intent rate", DrivingMode::tank, {0.0f, 0.0f}, 0x3F800000u, 0x3F000000u, 0x00000000u, 0x3F000000u, false, 0x00000000u, 0x3F800000u, 0xBECB9926u, false},
        {"turret rate clamped after compensation", DrivingMode::simple, {0.0f, 0.0f}, 0x3F800000u, 0x3F800000u, 0x00000000u, 0x00000000u, false, 0x00000000u, 0x3F800000u, 0x3F800000u, false},
        {"turn adds to steering", DrivingMode::simple, {0.0f, 1.0f}, 0xBF000000u, 0x00000000u, 0x00000000u, 0x3E9C61A9u, false, 0x3F7426CBu, 0x00000000u, 0xBF800000u, false},
        // clang-format on
    };
    // A new mapper per row keeps reversing state from leaking from one row into the next.
    for (const auto& c : cases) {
        DriveMapper mapper(c.mode);
        mapper.isReversing = c.reversing;
        const ControlIntent intent{c.move, bits(c.turn), bits(c.turretRate), 0.05f, true};
        const TankCommand command = mapper.map(intent, bits(c.hull), bits(c.aim));
        EXPECT_EQ(c.throttle, bitsOf(command.throttle)) << c.name << ": " << command.throttle;
        EXPECT_EQ(c.steer, bitsOf(command.steer)) << c.name << ": " << command.steer;
        EXPECT_EQ(c.turretRateOut, bitsOf(command.turretRate))
            << c.name << ": " << command.turretRate;
        EXPECT_EQ(c.reversingAfter, mapper.isReversing) << c.name;
        EXPECT_EQ(bitsOf(0.05f), bitsOf(command.turretDelta)) << c.name;
        EXPECT_TRUE(command.fire) << c.name;
    }
}

TEST(DriveMapperTest, ReversingBacksUpWithNegativeZeroWhenSideways) {
    // Reversing, with the wanted direction just past the side: the rear error's cosine is
    // negative, so the throttle is a negative zero and the tank turns on the spot.
    DriveMapper mapper(DrivingMode::simple);
    mapper.isReversing = true;
    // 85 degrees in radians, passed negated as the aim heading with the hull at 0.
    const float aim = 85.0f * Angle::pi / 180.0f;
    const TankCommand command = mapper.map({{0.0f, 1.0f}, 0, 0, 0, false}, 0.0f, -aim);
    EXPECT_TRUE(mapper.isReversing);
    // EXPECT_EQ(0.0f, ...) would accept a negative zero, so the sign bit is checked through the
    // bit pattern.
    EXPECT_EQ(0x80000000u, bitsOf(command.throttle));
    EXPECT_EQ(1.0f, command.steer);
}

TEST(DriveMapperTest, ModeChangeResetsReversingOnTheNextCall) {
    DriveMapper mapper(DrivingMode::simple);
    // A full backward move in simple mode sets reversing, as in the "backwards starts reversing"
    // row.
    mapper.map({{0.0f, -1.0f}, 0, 0, 0, false}, 0.0f, 0.0f);
    EXPECT_TRUE(mapper.isReversing);
    mapper.mode = DrivingMode::tank;
    EXPECT_TRUE(mapper.isReversing);
    const TankCommand command = mapper.map({{0.0f, -1.0f}, 0, 0, 0, false}, 0.0f, 0.0f);
    EXPECT_FALSE(mapper.isReversing);
    // In tank mode a backward move is plain full reverse throttle, without entering the reversing
    // state.
    EXPECT_EQ(-1.0f, command.throttle);
}

}  // namespace
}  // namespace rf
