#include <set>

#include "WireframeRenderer/Scene/NameTags.hpp"
#include "WireframeRenderer/Text/StrokeTypeface.hpp"
#include "WireframeRenderer/tests/TestSupport.hpp"

namespace rf {
namespace {

Tank tankAt(std::int64_t id, Vec2 position) { return Tank(TankID{id}, id, position, 0.0f, 3); }

class NameTagsTest : public ::testing::Test {
protected:
    NameTagsTest() : frame{makeWorld(), TankID{0}, {}, {}, std::nullopt, {}} {
        frame.world.tanks = {tankAt(0, {0, 0}), tankAt(1, {0, -20}), tankAt(2, {10, -20}),
                             tankAt(3, {0, 20})};
        frame.tankNames = {
            {TankID{0}, "ME"}, {TankID{1}, "HIDDEN"}, {TankID{2}, "I"}, {TankID{3}, "BEHIND"}};
        camera = GunnerCameraRig{}.camera(frame.world.tanks[0]);
    }

    static World makeWorld() {
        Obstacle wall;
        wall.shape = Obstacle::Shape::box;
        wall.center = {0, -10};
        wall.size = {4, 3, 4};
        return World(Arena({60, 60}, 4, {wall}, {}), TankTuning::standard, MatchRules::standard, 0);
    }

    // The distinct ids of the tanks that got a tag, told apart by their colour.
    std::set<std::int64_t> taggedTeams(const std::vector<EdgeSegment>& segments) const {
        std::set<std::int64_t> teams;
        for (const EdgeSegment& s : segments) {
            for (std::int64_t team = 0; team < 4; ++team) {
                const Float4 c = style.teamColor(team);
                if (s.color.x == c.x + (1 - c.x) * 0.35f && s.color.y == c.y + (1 - c.y) * 0.35f &&
                    s.color.z == c.z + (1 - c.z) * 0.35f) {
                    teams.insert(team);
                }
            }
        }
        return teams;
    }

    RenderFrame frame;
    Camera camera;
    RenderStyle style;
};

TEST_F(NameTagsTest, OnlyVisibleOtherLiveNamedTanksGetTags) {
    EXPECT_EQ((std::set<std::int64_t>{2}), taggedTeams(nameTagSegments(frame, camera, style, 800)));
    // Out of the obstacle's shadow the hidden tank shows too.
    frame.world.tanks[1].position = {-15, -20};
    EXPECT_EQ((std::set<std::int64_t>{1, 2}),
              taggedTeams(nameTagSegments(frame, camera, style, 800)));
    frame.world.tanks[1].life = LifeState::destroyed(1);
    frame.tankNames[TankID{2}] = "";
    EXPECT_TRUE(nameTagSegments(frame, camera, style, 800).empty());
    frame.tankNames.erase(TankID{2});
    EXPECT_TRUE(nameTagSegments(frame, camera, style, 800).empty());
}

TEST_F(NameTagsTest, TankBesideTheCameraGetsNoTag) {
    frame.world.tanks[2].position = {10, 0.4f};  // level with the eye: dot(f, d) = 0
    frame.world.tanks[1].life = LifeState::destroyed(1);
    EXPECT_TRUE(nameTagSegments(frame, camera, style, 800).empty());
}

TEST_F(NameTagsTest, LabelFacesTheViewerCentredOnTheAnchor) {
    // A level camera at (20, 3.2, 10) looking down -z at tank 2 at (20, -20): 30 away.
    frame.world.tanks = {tankAt(0, {20, 10}), tankAt(2, {20, -20})};
    const Camera level({20, 3.2f, 10}, 0, 0);
    const auto segments = nameTagSegments(frame, level, style, 360);
    EXPECT_EQ(0.9f, NameTagLayout::height(30, 360));  // 1, clamped to 0.9
    const float c = 0.9f / 6;
    const float x0 = -StrokeTypeface::width(1, 0.9f) / 2;
    ASSERT_EQ(3u, segments.size());  // the three strokes of I, in the vertical label plane
    EXPECT_FLOAT3_NEAR((Float3{20 + x0 + c * 1, 3.2f + c * 6, -20}), segments[0].start, 1e-5);
    EXPECT_FLOAT3_NEAR((Float3{20 + x0 + c * 3, 3.2f + c * 6, -20}), segments[0].end, 1e-5);
    EXPECT_FLOAT3_NEAR((Float3{20 + x0 + c * 2, 3.2f, -20}), segments[1].end, 1e-5);
    EXPECT_LT(segments[0].start.x, 20.0f);
    EXPECT_GT(segments[0].end.x, 20.0f);
}

TEST(NameTagLayout, HeightClamps) {
    EXPECT_EQ(0.25f, NameTagLayout::height(1, 800));
    EXPECT_EQ(0.9f, NameTagLayout::height(1000, 800));
    EXPECT_BITS_EQ(20 * 12.0f / 800, NameTagLayout::height(20, 800));
    EXPECT_BITS_EQ(0.05f * 12.0f, NameTagLayout::height(0.05f, 1));  // no division at 1 point
    EXPECT_EQ(0.9f, NameTagLayout::height(0.08f, 0.5f));
}

TEST(NameTagLayout, TextIsCutThenSanitized) {
    EXPECT_EQ("RENEE-1", NameTagLayout::text("Ren\xC3\xA9"
                                             "e_1"));
    EXPECT_EQ(std::string(24, 'A'), NameTagLayout::text(std::string(30, 'a')));
    // The sharp s at position 25 is cut before it could grow into two letters.
    EXPECT_EQ(std::string(23, 'B') + "SS", NameTagLayout::text(std::string(23, 'b') + "\xC3\x9F"
                                                                                      "x"));
}

TEST_F(NameTagsTest, LongNamesEndInFullStopsWithinSixteenHeights) {
    frame.tankNames[TankID{2}] = std::string(30, 'W');
    NameTagBuilder builder;
    std::vector<EdgeSegment> long1;
    builder.append(long1, frame, camera, style, 800);
    // The same label drawn from the expected text: 16 heights hold 17 characters at most.
    const Tank& tank = frame.world.tanks[2];
    const Float3 anchor{tank.position.x, 3.2f, tank.position.y};
    const float h = NameTagLayout::height(length(anchor - camera.position), 800);
    const std::string expected = StrokeTypeface::fit(std::string(24, 'W'), h, 16 * h);
    EXPECT_EQ(std::string(14, 'W') + "...", expected);
    frame.tankNames[TankID{2}] = expected;
    std::vector<EdgeSegment> direct;
    NameTagBuilder().append(direct, frame, camera, style, 800);
    EXPECT_EQ(direct, long1);
    // A renamed tank is redrawn with its new name by the same builder.
    std::vector<EdgeSegment> again;
    builder.append(again, frame, camera, style, 800);
    EXPECT_EQ(direct, again);
}

}  // namespace
}  // namespace rf
