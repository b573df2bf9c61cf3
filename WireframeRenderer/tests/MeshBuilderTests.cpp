#include <algorithm>
#include <cmath>
#include <limits>

#include "TankSimulation/Angle.hpp"
#include "WireframeRenderer/Geometry/MeshBuilder.hpp"
#include "WireframeRenderer/tests/TestSupport.hpp"

namespace rf {
namespace {

Arena emptyArena(float width, float depth) { return Arena({width, depth}, 4.0f, {}, {}); }

// Lines of the grid colour parallel to z (constant x, spanning the depth).
std::vector<float> gridLinesAlongZ(const Mesh& mesh, const RenderStyle& style) {
    std::vector<float> xs;
    for (const EdgeSegment& e : mesh.edges) {
        if (e.color == style.gridLine && e.start.x == e.end.x) xs.push_back(e.start.x);
    }
    std::sort(xs.begin(), xs.end());
    return xs;
}

std::size_t countColor(const std::vector<EdgeSegment>& edges, Float4 color) {
    return static_cast<std::size_t>(std::count_if(
        edges.begin(), edges.end(), [&](const EdgeSegment& e) { return e.color == color; }));
}

TEST(MeshBuilder, BoxFacesEdgesAndShading) {
    Mesh open;
    const Float4 fill{0.2f, 0.4f, 0.6f, 0.5f};
    MeshBuilder::appendBox(open, {0, 0, 0}, {1, 1, 1}, Float4x4::identity(), fill, {1, 1, 1, 1},
                           true, false);
    EXPECT_EQ(30u, open.faces.size());  // five quads, ten triangles
    EXPECT_EQ(12u, open.edges.size());
    // The top face first: its normal points up, so it is 1.55 times brighter, alpha kept.
    const Float4 top = open.faces[0].color;
    EXPECT_BITS_EQ(0.2f * 1.55f, top.x);
    EXPECT_BITS_EQ(0.6f * 1.55f, top.z);
    EXPECT_EQ(0.5f, top.w);
    // Then [0,1,5,4], facing -z: unchanged; then [1,2,6,5], facing +x: 1.15.
    EXPECT_EQ(fill, open.faces[6].color);
    EXPECT_BITS_EQ(0.2f * 1.15f, open.faces[12].color.x);
    // The fan of [4,5,6,7]: (4,5,6) then (4,6,7).
    EXPECT_EQ((Float3{0, 1, 0}), open.faces[0].position);
    EXPECT_EQ((Float3{1, 1, 0}), open.faces[1].position);
    EXPECT_EQ((Float3{1, 1, 1}), open.faces[2].position);
    EXPECT_EQ((Float3{0, 1, 1}), open.faces[5].position);
    EXPECT_EQ((EdgeSegment{{0, 0, 0}, {1, 0, 0}, {1, 1, 1, 1}}), open.edges[0]);
    EXPECT_EQ((EdgeSegment{{1, 0, 1}, {1, 1, 1}, {1, 1, 1, 1}}), open.edges[10]);

    Mesh closed;
    MeshBuilder::appendBox(closed, {0, 0, 0}, {1, 1, 1}, Float4x4::identity(), fill, fill, false,
                           true);
    EXPECT_EQ(36u, closed.faces.size());
    EXPECT_EQ(fill, closed.faces[0].color);  // unshaded
}

TEST(MeshBuilder, TankAndShellMeshes) {
    const RenderStyle style;
    const Mesh hull = MeshBuilder::hull(style);
    EXPECT_EQ(3u * 30u, hull.faces.size());
    EXPECT_EQ(36u, hull.edges.size());
    EXPECT_EQ(0.2f * 1.55f, hull.faces[0].color.x);
    EXPECT_EQ(0.2f, hull.faces[0].color.w);
    EXPECT_EQ((Float4{1, 1, 1, 1}), hull.edges[0].color);

    const Mesh shell = MeshBuilder::shell();
    EXPECT_EQ(36u, shell.faces.size());
    EXPECT_EQ((Float4{0.55f, 0.55f, 0.55f, 1}), shell.faces[0].color);

    const Mesh turret = MeshBuilder::turret(style, 3.4f, 1.65f);
    EXPECT_EQ(30u + 36u, turret.faces.size());
    EXPECT_EQ(24u, turret.edges.size());
    // The barrel's first edge runs along x at its far end; its top is at 1.75.
    EXPECT_EQ((Float3{-0.1f, 1.65f - 0.1f, -3.4f}), turret.edges[12].start);
    EXPECT_EQ(1.65f + 0.1f, turret.edges[16].start.y);
    // A longer barrel in the tuning makes a longer mesh barrel.
    const Mesh longer = MeshBuilder::turret(style, 5.0f, 1.65f);
    EXPECT_EQ(-5.0f, longer.edges[12].start.z);
    // The frustum: bottom at 1.3 around z = 0.1.
    EXPECT_EQ((Float3{-0.85f, 1.3f, 0.1f - 0.85f}), turret.edges[0].start);
}

TEST(MeshBuilder, StandardArenaGridHasFifteenLinesEachWay) {
    const RenderStyle style;
    const Mesh mesh = MeshBuilder::arena(emptyArena(60, 60), style);
    const std::vector<float> expected{-28, -24, -20, -16, -12, -8, -4, 0, 4, 8, 12, 16, 20, 24, 28};
    EXPECT_EQ(expected, gridLinesAlongZ(mesh, style));
    EXPECT_EQ(30u, countColor(mesh.edges, style.gridLine));
    // Floor (6) then four walls (6 each).
    EXPECT_EQ(30u, mesh.faces.size());
    EXPECT_EQ(style.floorFill, mesh.faces[0].color);
    EXPECT_EQ(style.wallFill, mesh.faces[6].color);
}

TEST(MeshBuilder, WallTicksAvoidCorners) {
    const RenderStyle style;
    const Mesh mesh = MeshBuilder::arena(emptyArena(60, 60), style);
    EXPECT_EQ(4u * 9u, countColor(mesh.edges, style.wallTick));
    EXPECT_EQ(12u, countColor(mesh.edges, style.boundaryLine));
    // The first side runs from (-30, 0, -30) to (30, 0, -30): after its three boundary edges
    // come its ticks at 6, 12, ... 54 along it.
    const auto firstTick =
        std::find_if(mesh.edges.begin(), mesh.edges.end(),
                     [&](const EdgeSegment& e) { return e.color == style.wallTick; });
    ASSERT_NE(mesh.edges.end(), firstTick);
    EXPECT_EQ((EdgeSegment{{-24, 0, -30}, {-24, 4, -30}, style.wallTick}), *firstTick);
    EXPECT_EQ((firstTick - 3)->color, style.boundaryLine);
    // A side just longer than one spacing gets no tick.
    EXPECT_EQ(0u, countColor(MeshBuilder::arena(emptyArena(6.005f, 6.005f), style).edges,
                             style.wallTick));
}

TEST(MeshBuilder, BrokenSpacingsSkipTheirGrid) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float spacing : {0.0f, -4.0f, nan, inf, -inf, 1e-30f}) {
        RenderStyle style;
        style.gridSpacing = spacing;
        style.wallTickSpacing = spacing;
        const Mesh mesh = MeshBuilder::arena(emptyArena(60, 60), style);
        EXPECT_EQ(2u, countColor(mesh.edges, style.gridLine)) << spacing;  // the centre cross
        EXPECT_EQ(0u, countColor(mesh.edges, style.wallTick)) << spacing;
        EXPECT_EQ(12u, countColor(mesh.edges, style.boundaryLine)) << spacing;
    }
}

TEST(MeshBuilder, ObstaclesArePlacedByTheirTransform) {
    const RenderStyle style;
    auto rampAt = [&](float yaw) {
        Obstacle ramp;
        ramp.shape = Obstacle::Shape::ramp;
        ramp.center = {10, 5};
        ramp.size = {4, 2, 6};
        ramp.yaw = yaw;
        return MeshBuilder::arena(Arena({60, 60}, 4, {ramp}, {}), style);
    };
    // The upright back [0,1,5,4] is the first obstacle polygon; point 4 is (-2, 2, -3).
    const Mesh yaw0 = rampAt(0);
    EXPECT_EQ(30u + 18u, yaw0.faces.size());
    EXPECT_FLOAT3_NEAR((Float3{8, 2, 2}), yaw0.faces[30 + 5].position, 1e-5);
    const Mesh turned = rampAt(Angle::pi);
    EXPECT_FLOAT3_NEAR((Float3{12, 2, 8}), turned.faces[30 + 5].position, 1e-5);
    EXPECT_EQ(style.obstacleLine, yaw0.edges.back().color);

    Obstacle pyramid;
    pyramid.shape = Obstacle::Shape::pyramid;
    pyramid.center = {0, 0};
    pyramid.size = {2, 3, 2};
    Obstacle box = pyramid;
    box.shape = Obstacle::Shape::box;
    const Mesh both = MeshBuilder::arena(Arena({60, 60}, 4, {pyramid, box}, {}), style);
    EXPECT_EQ(30u + 12u + 30u, both.faces.size());
    EXPECT_EQ((Float3{0, 3, 0}), both.faces[30 + 2].position);  // the apex
}

}  // namespace
}  // namespace rf
