/*
 * Drives RenderEffects through a fixture whose frame helper updates the effects and then advances
 * the world tick by one. The tests check the bursts made by impacts, destructions and respawns,
 * the flashes made by damage, expiry at each lifetime and the 128-burst cap. They also check when
 * a change of match, round or tick discards everything.
 */
#include <vector>

#include "WireframeRenderer/Effects/RenderEffects.hpp"
#include "WireframeRenderer/tests/TestSupport.hpp"

namespace rf {
namespace {

using Kind = RenderEffects::Burst::Kind;

// The tick starts at 100 so a test can move it back by 5 without going below zero.
World makeWorld() {
    World world(Arena::standard(), TankTuning::standard, MatchRules::standard, 4);
    world.tick = 100;
    return world;
}

WorldEvent impactAt(float x, float y) {
    return WorldEvent::ShellImpact{ShellID{1}, {x, y}, {1, 0}};
}

class RenderEffectsTest : public ::testing::Test {
protected:
    // Advancing the tick after each update keeps successive frames one tick apart, which counts as
    // the same run and keeps existing effects.
    void frame(float dt, std::vector<WorldEvent> events) {
        effects.update(dt, events, world, matchID);
        world.tick += 1;
    }

    RenderStyle style;
    RenderEffects effects{style};
    World world = makeWorld();
    std::optional<UUID> matchID = UUID{{1, 2, 3}};
};

// A 2D impact at (5, -7) becomes a burst at height 1.65, and its normal (1, 0) becomes (1, 0, 0).
// The first ray's direction (0.9, 0.25, 0.8) has length sqrt(1.5125) = 1.22984, so x is 0.9 /
// 1.22984 = 0.731815.
TEST_F(RenderEffectsTest, ImpactMakesSparksAtBarrelHeight) {
    frame(0, {impactAt(5, -7)});
    ASSERT_EQ(1u, effects.bursts().size());
    const auto& burst = effects.bursts()[0];
    EXPECT_EQ(Kind::impact, burst.kind);
    EXPECT_EQ((Float3{5, 1.65f, -7}), burst.origin);
    EXPECT_EQ((Float3{1, 0, 0}), burst.normal);
    EXPECT_EQ(style.spark, burst.color);
    EXPECT_EQ(0.35f, burst.lifetime);
    // First ray: direction normalize(0.9, 0.25, 0.8), from 0.22 to 0.4 out.
    const auto& segments = effects.segments();
    ASSERT_EQ(10u, segments.size());
    EXPECT_FLOAT3_NEAR(
        (Float3{5 + 0.22f * 0.731815f, 1.65f + 0.22f * 0.203282f, -7 + 0.22f * 0.650502f}),
        segments[0].start, 1e-5);
    EXPECT_FLOAT3_NEAR(
        (Float3{5 + 0.4f * 0.731815f, 1.65f + 0.4f * 0.203282f, -7 + 0.4f * 0.650502f}),
        segments[0].end, 1e-5);
    EXPECT_EQ((Float4{1, 0.85f, 0.5f, 1}), segments[0].color);
}

// Hitting a tank creates no burst; damage sets a 0.18 flash that counts down by dt. Fresh damage
// sets it back to 0.18 rather than adding. Once a step uses up the remaining time, the flash is
// removed and reads as nullopt.
TEST_F(RenderEffectsTest, HitOnTankFlashesWithoutBurst) {
    frame(0, {WorldEvent::ShellHitTank{ShellID{1}, TankID{2}, {0, 0}},
              WorldEvent::TankDamaged{TankID{2}, TankID{0}, 2}});
    EXPECT_TRUE(effects.bursts().empty());
    EXPECT_EQ(0.18f, effects.flash(TankID{2}));
    frame(0.1f, {});
    EXPECT_BITS_EQ(0.18f - 0.1f, *effects.flash(TankID{2}));
    frame(0, {});  // no time passes, nothing fades
    EXPECT_BITS_EQ(0.18f - 0.1f, *effects.flash(TankID{2}));
    frame(0, {WorldEvent::TankDamaged{TankID{2}, TankID{0}, 1}});  // a second hit restarts it
    EXPECT_EQ(0.18f, effects.flash(TankID{2}));
    frame(0.18f, {});  // a flash no longer than the step is gone
    EXPECT_EQ(std::nullopt, effects.flash(TankID{2}));
}

// Events naming tank 9, which is not in the world, produce nothing. A tank removed while flashing
// loses its flash at the next update.
TEST_F(RenderEffectsTest, EventsForMissingTanksAreIgnored) {
    frame(0,
          {WorldEvent::TankDamaged{TankID{9}, TankID{0}, 2},
           WorldEvent::TankDestroyed{TankID{9}, TankID{0}}, WorldEvent::TankRespawned{TankID{9}}});
    EXPECT_TRUE(effects.bursts().empty());
    EXPECT_TRUE(effects.flashes().empty());
    // A flashing tank that leaves the world loses its flash.
    frame(0, {WorldEvent::TankDamaged{TankID{3}, TankID{0}, 2}});
    world.removeTank(TankID{3});
    frame(0.01f, {});
    EXPECT_TRUE(effects.flashes().empty());
}

// A destruction burst sits at height 1.2 for 1.4 seconds with 28 segments. A respawn ring sits at
// 0.15 in the team colour for 0.7 seconds with 24 segments. The ring's segments follow the 28
// destruction rays, so index 28 is the first ring segment.
TEST_F(RenderEffectsTest, DestructionAndRespawnBursts) {
    const Tank tank = *world.tank(TankID{1});
    frame(0,
          {WorldEvent::TankDestroyed{TankID{1}, TankID{0}}, WorldEvent::TankRespawned{TankID{1}}});
    ASSERT_EQ(2u, effects.bursts().size());
    EXPECT_EQ((Float3{tank.position.x, 1.2f, tank.position.y}), effects.bursts()[0].origin);
    EXPECT_EQ(style.destruction, effects.bursts()[0].color);
    EXPECT_EQ(1.4f, effects.bursts()[0].lifetime);
    EXPECT_EQ((Float3{tank.position.x, 0.15f, tank.position.y}), effects.bursts()[1].origin);
    EXPECT_EQ(style.teamColor(1), effects.bursts()[1].color);
    EXPECT_EQ(0.7f, effects.bursts()[1].lifetime);
    EXPECT_EQ(28u + 24u, effects.segments().size());

    frame(0.35f, {});  // half way through the respawn ring: radius 3.5, colour at half
    const auto& segments = effects.segments();
    const EdgeSegment& ring = segments[28];
    EXPECT_FLOAT3_NEAR((Float3{tank.position.x + 3.5f, 0.15f, tank.position.y}), ring.start, 1e-5);
    const Float4 blue = style.teamColor(1);
    EXPECT_FLOAT_EQ(blue.x * 0.5f, ring.color.x);
    EXPECT_EQ(1.0f, ring.color.w);
    // Destruction ray 1 flies at 11.5 units a second with elevation 0.675, falling 5 age^2.
    const EdgeSegment& ray = segments[1];
    EXPECT_NEAR(tank.position.y +
                    0.35f * 11.5f * std::sin(6.2831853f / 28) / std::sqrt(1 + 0.675f * 0.675f),
                ray.end.z, 1e-4);
    EXPECT_NEAR(1.2f + 0.35f * 11.5f * 0.675f / std::sqrt(1 + 0.675f * 0.675f) - 5 * 0.35f * 0.35f,
                ray.end.y, 1e-4);
}

// Team -1 wraps to the last of the four team colours.
TEST_F(RenderEffectsTest, RespawnColourWrapsNegativeTeams) {
    Tank odd = *world.tank(TankID{2});
    odd.team = -1;
    world.replaceTank(odd);
    frame(0, {WorldEvent::TankRespawned{TankID{2}}});
    EXPECT_EQ(style.teamColors[3], effects.bursts()[0].color);
}

TEST_F(RenderEffectsTest, BurstsExpireAtTheirLifetime) {
    frame(0, {impactAt(0, 0)});
    frame(0.34f, {});
    ASSERT_EQ(1u, effects.bursts().size());
    EXPECT_LT(effects.segments()[0].color.x, 0.05f);  // nearly black in its last frame
    frame(0.01f, {});
    EXPECT_TRUE(effects.bursts().empty());
    EXPECT_TRUE(effects.segments().empty());
}

// After 127 bursts, the next one is accepted as the 128th and the one after it is dropped. After
// 0.15 more seconds, the first 127 reach age 0.35 and expire, while the one added at age 0 of the
// second frame survives. The new impact then goes in after it, at index 1.
TEST_F(RenderEffectsTest, AtMost128Bursts) {
    std::vector<WorldEvent> many(127, impactAt(0, 0));
    frame(0, many);
    frame(0.2f, {impactAt(1, 1), impactAt(2, 2)});  // the 128th fits, the 129th is dropped
    ASSERT_EQ(128u, effects.bursts().size());
    EXPECT_EQ(1.0f, effects.bursts()[127].origin.x);
    EXPECT_EQ(128u * 10u, effects.segments().size());
    frame(0.15f, {impactAt(3, 3)});  // the first 127 expire, then there is room again
    ASSERT_EQ(2u, effects.bursts().size());
    EXPECT_EQ(3.0f, effects.bursts()[1].origin.x);
}

// Each case starts from a fresh RenderEffects with one impact, then changes the round, tick or
// match id. The burst survives only when the match id is unchanged, the round is unchanged and the
// tick stays the same or moves forward by one. lastRound and lastTick follow the world after every
// update, whether or not effects are kept.
TEST_F(RenderEffectsTest, ContinuityRules) {
    struct Case {
        const char* name;
        std::optional<UUID> nextMatch;
        std::int64_t roundDelta;
        std::int64_t tickDelta;
        bool keeps;
    };
    const UUID same{{1, 2, 3}};
    const Case cases[] = {
        {"same match and round", same, 0, 1, true}, {"same tick", same, 0, 0, true},
        {"next round", same, 1, 1, false},          {"tick went back", same, 0, -5, false},
        {"other match", UUID{{9}}, 0, 1, false},    {"match id dropped", std::nullopt, 0, 1, false},
    };
    for (const Case& c : cases) {
        RenderEffects fresh{style};
        World w = makeWorld();
        fresh.update(0, std::vector<WorldEvent>{impactAt(0, 0)}, w, same);
        w.round += c.roundDelta;
        // The tick is shifted through a signed value so a negative delta can move it back.
        w.tick = static_cast<std::uint64_t>(static_cast<std::int64_t>(w.tick) + c.tickDelta);
        fresh.update(0, {}, w, c.nextMatch);
        EXPECT_EQ(c.keeps ? 1u : 0u, fresh.bursts().size()) << c.name;
        EXPECT_EQ(w.round, fresh.lastRound()) << c.name;
        EXPECT_EQ(w.tick, fresh.lastTick()) << c.name;
    }
    // Two frames without a match id are the same match; the first update always starts fresh.
    RenderEffects local{style};
    World w = makeWorld();
    local.update(0, std::vector<WorldEvent>{impactAt(0, 0)}, w, std::nullopt);
    EXPECT_EQ(1u, local.bursts().size());
    local.update(0, {}, w, std::nullopt);
    EXPECT_EQ(1u, local.bursts().size());
    local.reset();
    EXPECT_TRUE(local.bursts().empty());
    EXPECT_EQ(std::nullopt, local.lastRound());
}

}  // namespace
}  // namespace rf
