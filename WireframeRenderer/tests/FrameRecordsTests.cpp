/*
 * Drives FrameRecordBuilder over a three-tank world whose third tank is a wreck. It checks what
 * one frame produces: per-instance colours and model matrices for hulls, turrets and shells, the
 * scene, display and sky uniforms, the HUD segments and their areas, and the block list that sizes
 * the upload. The fixture's build() advances RenderEffects with the frame's events before
 * building, so effects such as a hit flash must be updated before the builder reads them.
 * FrameEnvironment::make is checked on its own for how a match ID's hash picks a palette and a sky
 * seed.
 */
#include "TankSimulation/Angle.hpp"
#include "WireframeRenderer/Assembly/FrameRecords.hpp"
#include "WireframeRenderer/HUD/HUDGeometry.hpp"
#include "WireframeRenderer/tests/TestSupport.hpp"

namespace rf {
namespace {

class FrameRecordsTest : public ::testing::Test {
protected:
    FrameRecordsTest()
        : frame{World(Arena::standard(), TankTuning::standard, MatchRules::standard, 3),
                TankID{0},
                {},
                {},
                std::nullopt,
                {}} {
        // Tank 2 starts destroyed, so every test sees one wreck among the three hulls.
        frame.world.tanks[2].life = LifeState::destroyed(2);
    }

    void build() {
        // Effects are advanced at time 0 with this frame's events before the builder reads them.
        effects.update(0, frame.events, frame.world, frame.matchID);
        // Builds from tank 0's view; 1.5 and 42 come back as the sky's time and seed.
        builder.build(frame, frame.world.tanks[0], style, GunnerCameraRig{}, effects, viewport,
                      1.5f, 42.0f);
    }

    RenderFrame frame;
    RenderStyle style;
    RenderEffects effects{style};
    FrameRecordBuilder builder;
    // The pixel size comes first, then the size in points that the HUD is laid out in.
    FrameViewport viewport{2560, 1600, {1280, 800}};
};

TEST_F(FrameRecordsTest, WrecksGetDimHullsAndNoTurret) {
    build();
    // All three tanks get a hull, but only the two living ones get a turret, so turret index 1 is
    // tank 1.
    ASSERT_EQ(3u, builder.hullInstances().size());
    ASSERT_EQ(2u, builder.turretInstances().size());
    const Float4 team2 = style.teamColor(2);
    // The wreck's hull is its team colour scaled to 30 %, with alpha forced to 1.
    EXPECT_EQ((Float4{team2.x * 0.3f, team2.y * 0.3f, team2.z * 0.3f, 1}),
              builder.hullInstances()[2].color);
    EXPECT_EQ(style.teamColor(1), builder.turretInstances()[1].color);
    const Tank& tank = frame.world.tanks[1];
    // A turret takes the tank's 2-D position as x and z at ground height and turns by the turret's
    // own heading, not the hull's.
    EXPECT_EQ(yawTranslation(tank.turretHeading, {tank.position.x, 0, tank.position.y}),
              builder.turretInstances()[1].model);
}

TEST_F(FrameRecordsTest, HitFlashMovesColourTowardWhite) {
    frame.events = {WorldEvent::TankDamaged{TankID{1}, TankID{0}, 2}};
    // The damage event on tank 1 starts its flash. Clearing the events before the next update
    // keeps the flash from restarting.
    effects.update(0, frame.events, frame.world, frame.matchID);
    frame.events.clear();
    effects.update(0.09f, frame.events, frame.world, frame.matchID);  // half the flash left
    builder.build(frame, frame.world.tanks[0], style, GunnerCameraRig{}, effects, viewport, 0, 0);
    const Float4 blue = style.teamColor(1);
    // With 0.09 left of 0.18, the blend toward the flash colour is half of its 0.8 maximum, which
    // is 0.4.
    const float t = std::min((0.18f - 0.09f) / 0.18f, 1.0f) * 0.8f;
    EXPECT_EQ(blue + (style.hitFlash - blue) * t, builder.hullInstances()[1].color);
    EXPECT_NEAR(0.4, t, 1e-6);
    // Tank 0 took no damage, so its hull keeps the plain team colour.
    EXPECT_EQ(style.teamColor(0), builder.hullInstances()[0].color);
}

TEST_F(FrameRecordsTest, ShellsFaceTheirVelocityAtBarrelHeight) {
    frame.world.shells = {Shell(ShellID{1}, TankID{0}, {3, 4}, {10, 0})};
    build();
    ASSERT_EQ(1u, builder.shellInstances().size());
    // The shell yaws to its velocity's heading, and its 2-D position (3, 4) is lifted to height
    // 1.65.
    EXPECT_EQ(yawTranslation(Angle::heading({10, 0}), {3, 1.65f, 4}),
              builder.shellInstances()[0].model);
    EXPECT_EQ(style.shell, builder.shellInstances()[0].color);
}

TEST_F(FrameRecordsTest, UniformsAndSky) {
    build();
    const Camera& camera = builder.camera();
    EXPECT_EQ(GunnerCameraRig{}.camera(frame.world.tanks[0]), camera);
    const FrameUniforms& scene = builder.sceneUniforms();
    EXPECT_EQ(camera.viewMatrix(), scene.view);
    // The aspect ratio comes from the pixel size: 2560 / 1600 = 1.6.
    EXPECT_EQ(camera.projectionMatrix(1.6f), scene.projection);
    EXPECT_EQ((Float2{2560, 1600}), scene.viewportSize);
    EXPECT_EQ(4.0f, scene.lineWidth);  // two pixels per point
    EXPECT_EQ(0.004f, scene.depthPull);
    const FrameUniforms& display = builder.displayUniforms();
    EXPECT_EQ(Float4x4::identity(), display.view);
    // Points map to clip space: 4 / 2560 = 2 / 1280, so x from -640 to 640 maps to -1 to 1, and y
    // over 800 points likewise.
    EXPECT_EQ((Float4{4.0f / 2560, 0, 0, 0}), display.projection.columns[0]);
    EXPECT_EQ((Float4{0, 4.0f / 1600, 0, 0}), display.projection.columns[1]);
    // Scene lines get a 0.004 depth pull; HUD lines get none.
    EXPECT_EQ(0.0f, display.depthPull);
    const SkyUniforms& sky = builder.skyUniforms();
    EXPECT_EQ(1.5f, sky.time);
    EXPECT_EQ(42.0f, sky.seed);
    EXPECT_EQ(style.boundaryLine, sky.accent);
    Camera atOrigin = camera;
    atOrigin.position = {0, 0, 0};
    // The inverse is taken with the camera's position removed, so only rotation and projection
    // cancel to identity, and the sky does not shift as the tank moves.
    const Float4x4 product =
        sky.inverseViewProjection * (camera.projectionMatrix(1.6f) * atOrigin.viewMatrix());
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(c == r ? 1.0 : 0.0, element(product.columns[c], r), 1e-4) << c << r;
        }
    }
}

TEST_F(FrameRecordsTest, BlocksListEveryRecordInUploadOrder) {
    frame.tankNames = {{TankID{1}, "ONE"}};
    frame.hud.timerText = "1:00";
    build();
    const auto blocks = builder.blocks();
    // The uniforms take one 144-byte record, the identity block one 80-byte record, and the hulls
    // one 80-byte record per tank. With no shells, the shell block is empty but keeps its stride.
    EXPECT_EQ((FrameBlock{1, 144}), blocks[FrameRecordBuilder::sceneUniformsBlock]);
    EXPECT_EQ((FrameBlock{1, 80}), blocks[FrameRecordBuilder::identityBlock]);
    EXPECT_EQ((FrameBlock{3, 80}), blocks[FrameRecordBuilder::hullBlock]);
    EXPECT_EQ((FrameBlock{0, 80}), blocks[FrameRecordBuilder::shellBlock]);
    EXPECT_EQ(static_cast<std::int64_t>(builder.displaySegments().size()),
              blocks[FrameRecordBuilder::displayBlock].count);
    EXPECT_EQ(static_cast<std::int64_t>(builder.nameTagSegments().size()),
              blocks[FrameRecordBuilder::nameTagBlock].count);
    // The builder's own length agrees with totalling the same blocks.
    EXPECT_EQ(requiredFrameLength(blocks), builder.requiredLength());
    // The display is laid out in the viewport's points, 1280×800, not in its pixels.
    EXPECT_EQ(HUDGeometry::segments(frame.hud, style, viewport.bounds), builder.displaySegments());
}

// The frame's records say where each part of the display it drew stands, at the view's size in
// points, and only this frame's: a part the next frame leaves out has no area there.
TEST_F(FrameRecordsTest, TheDisplaysAreasAreThoseOfTheFrameBuilt) {
    using Part = HUDGeometry::Part;
    frame.hud.timerText = "1:00";
    frame.hud.performanceLines = {"FPS 60"};
    build();
    std::vector<EdgeSegment> drawn;
    std::vector<HUDGeometry::PartArea> areas;
    HUDGeometry::appendSegments(drawn, frame.hud, style, viewport.bounds, nullptr, &areas);
    EXPECT_EQ(builder.displayAreas(), areas);
    // This reads the builder's areas on each call, so it reflects the latest build.
    const auto parts = [&] {
        std::vector<Part> shown;
        for (const auto& [part, area] : builder.displayAreas()) shown.push_back(part);
        return shown;
    };
    EXPECT_EQ(parts(), (std::vector<Part>{Part::reticle, Part::hullIndicator,
                                          Part::performanceLines, Part::timer}));
    // The timer's right edge, the margin in from the view's right in points, not pixels.
    EXPECT_NEAR(builder.displayAreas()[3].area.right, 1280 - 24, 1e-3f);

    frame.hud.performanceLines.clear();
    build();
    // Rebuilding replaces the areas instead of adding to them, so the performance lines' area is
    // gone.
    EXPECT_EQ(parts(), (std::vector<Part>{Part::reticle, Part::hullIndicator, Part::timer}));
}

TEST(FrameEnvironment, HashPicksPaletteAndSky) {
    const FrameEnvironment none = FrameEnvironment::make(std::nullopt, 3);
    // With no match ID the hash and the sky seed are 0, and the palette index is the number given.
    EXPECT_EQ((FrameEnvironment{0, 3, 0.0f}), none);
    const UUID id = *UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const std::uint64_t h = stableHash("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const FrameEnvironment withID = FrameEnvironment::make(id, 1);
    EXPECT_EQ(h, withID.matchHash);
    // With an ID, the hash is stableHash of its upper-case text, and the palette is that hash mod
    // 6 plus the number given.
    EXPECT_EQ(static_cast<std::int64_t>(h % 6) + 1, withID.paletteIndex);
    // The sky seed is the same hash mod 1000, so it lies in 0 to 999.
    EXPECT_EQ(static_cast<float>(h % 1000), withID.skySeed);
    // Raising the given number by one raises the palette index by one.
    EXPECT_EQ(withID.paletteIndex + 1, FrameEnvironment::make(id, 2).paletteIndex);
}

}  // namespace
}  // namespace rf
