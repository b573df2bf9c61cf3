/*
 * Pins the value rules of the input layer. `clamped` and `merged` limit move length and rates but
 * leave delta and fire alone. `GameplayButton` turns device state into edge-triggered presses that
 * can be blocked. `DrivingMode` has fixed ids, titles and a JSON coding that rejects unknown or
 * non-string values. Expected values are compared exactly, so rounding in the code must match the
 * tables bit for bit.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Logging/Log.hpp"
#include "TankInput/ControlIntent.hpp"
#include "TankInput/DrivingMode.hpp"
#include "TankInput/DrivingModeJson.hpp"
#include "TankInput/tests/InputTestSupport.hpp"
#include "TankSimulation/Json/SimulationJson.hpp"

namespace rf {
namespace {

TEST(ControlIntentTest, ClampedLimitsMoveLengthAndRates) {
    struct Case {
        const char* name;
        ControlIntent in;
        ControlIntent out;
    };
    const Case cases[] = {
        {"diagonal scaled to length 1",
         {{1.0f, 1.0f}, 0, 0, 0, false},
         {{bits(0x3F3504F3u), bits(0x3F3504F3u)}, 0, 0, 0, false}},
        {"length 1 kept", {{0.6f, 0.8f}, 0, 0, 0, false}, {{0.6f, 0.8f}, 0, 0, 0, false}},
        {"zero kept without dividing", {}, {}},
        {"minus one stays", {{}, -1.0f, -1.0f, 0, false}, {{}, -1.0f, -1.0f, 0, false}},
        {"below minus one", {{}, -1.5f, -7.0f, 0, false}, {{}, -1.0f, -1.0f, 0, false}},
        {"just above one", {{}, bits(0x3F800001u), 2.0f, 0, false}, {{}, 1.0f, 1.0f, 0, false}},
        {"delta and fire untouched", {{}, 0, 0, 9.5f, true}, {{}, 0, 0, 9.5f, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, c.in.clamped()) << c.name;

    // NaN is not clamped away; this test fixes that turn and turret rate pass it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ControlIntent withNaN = ControlIntent{{}, nan, nan, 0, false}.clamped();
    EXPECT_TRUE(std::isnan(withNaN.turn));
    EXPECT_TRUE(std::isnan(withNaN.turretRate));
}

// Sums are clamped as they are formed, so 0.8 + 0.7 gives 1, opposite values cancel to 0, and fire
// is set if either side fires.
TEST(ControlIntentTest, MergedClampsEveryPartialSum) {
    struct Case {
        const char* name;
        ControlIntent a;
        ControlIntent b;
        ControlIntent sum;
    };
    const Case cases[] = {
        {"two full forwards are one",
         {{0, 1}, 0, 0, 0, false},
         {{0, 1}, 0, 0, 0, false},
         {{0, 1}, 0, 0, 0, false}},
        {"right and forward",
         {{1, 0}, 0, 0, 0, false},
         {{0, 1}, 0, 0, 0, false},
         {{bits(0x3F3504F3u), bits(0x3F3504F3u)}, 0, 0, 0, false}},
        {"rates clamp",
         {{}, 0.8f, 0.8f, 0, false},
         {{}, 0.7f, 0.7f, 0, false},
         {{}, 1, 1, 0, false}},
        {"opposite turns cancel", {{}, 1, -1, 0, false}, {{}, -1, 1, 0, false}, {}},
        {"delta never clamped",
         {{}, 0, 0, 0.3f, false},
         {{}, 0, 0, 2.5f, false},
         {{}, 0, 0, 2.8f, false}},
        {"fire first", {{}, 0, 0, 0, true}, {}, {{}, 0, 0, 0, true}},
        {"fire second", {}, {{}, 0, 0, 0, true}, {{}, 0, 0, 0, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.sum, c.a.merged(c.b)) << c.name;
    EXPECT_EQ(ControlIntent{}, ControlIntent::neutral);
}

// The second argument says whether presses are accepted. A button held at a reset must be released
// and pressed again before it counts.
TEST(GameplayButtonTest, PressesAreEdgeTriggered) {
    GameplayButton b;
    b.reset(true);
    b.update(true, true);
    EXPECT_FALSE(b.takePress()) << "held across the reset";
    EXPECT_FALSE(b.isHeld());
    b.update(false, true);
    b.update(true, true);
    EXPECT_TRUE(b.isHeld());
    EXPECT_TRUE(b.takePress());
    EXPECT_FALSE(b.takePress()) << "taken once";

    // Down and up between two polls: the press waits until taken.
    GameplayButton tap;
    // A press and release between two polls still leaves one press to take.
    tap.update(true, true);
    tap.update(false, true);
    EXPECT_FALSE(tap.isHeld());
    EXPECT_TRUE(tap.takePress());

    // Not accepting: presses track the device but never become pending, and block.
    GameplayButton off;
    // While not accepting, a held button is blocked. Starting to accept while it is still held
    // makes no press, and releasing it clears everything.
    off.update(true, false);
    EXPECT_EQ((GameplayButton{true, true, false}), off);
    off.update(true, true);
    EXPECT_FALSE(off.takePress());
    off.update(false, true);
    EXPECT_EQ((GameplayButton{false, false, false}), off);
}

// Raw values are case-sensitive and the empty string is rejected. In JSON a string that matches no
// mode is `dataCorrupted`, and a value that is not a string is `typeMismatch`.
TEST(DrivingModeTest, RawValuesTitlesAndCoding) {
    ASSERT_EQ(2u, DrivingMode::allCases.size());
    EXPECT_EQ(DrivingMode::simple, DrivingMode::allCases[0]);
    EXPECT_EQ(DrivingMode::tank, DrivingMode::allCases[1]);
    EXPECT_EQ("simple", DrivingMode(DrivingMode::simple).id());
    EXPECT_EQ("Simple", DrivingMode(DrivingMode::simple).title());
    EXPECT_EQ("Tank", DrivingMode(DrivingMode::tank).title());
    EXPECT_EQ(DrivingMode::tank, DrivingMode::fromRawValue("tank"));
    EXPECT_EQ(std::nullopt, DrivingMode::fromRawValue("Tank"));
    EXPECT_EQ(std::nullopt, DrivingMode::fromRawValue(""));
    EXPECT_NE(std::hash<DrivingMode>{}(DrivingMode::simple),
              std::hash<DrivingMode>{}(DrivingMode::tank));

    EXPECT_EQ(nlohmann::json("tank"), toJson(DrivingMode::tank));
    EXPECT_EQ(DrivingMode::simple, drivingModeFromJson(nlohmann::json("simple")));
    for (const auto& bad : {nlohmann::json("Tank"), nlohmann::json(1)}) {
        try {
            drivingModeFromJson(bad);
            ADD_FAILURE() << "decoded " << bad;
        } catch (const JsonDecodingError& e) {
            EXPECT_EQ(bad.is_string() ? JsonDecodingError::Kind::dataCorrupted
                                      : JsonDecodingError::Kind::typeMismatch,
                      e.kind());
        }
    }
}

}  // namespace
}  // namespace rf
