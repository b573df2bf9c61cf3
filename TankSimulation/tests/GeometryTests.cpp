/*
 * Tests OrientedBox and segmentHitCircle against table-driven cases. segmentHit returns the first
 * contact of the segment from→to as a SegmentHit (fraction t along the segment, contact point and
 * surface normal), or nullopt. The tables pin the edge cases: starting inside, zero length,
 * running along a face and a tie at a corner. Other tests check frame conversions, expanded, and
 * pushOut, which returns the displacement that moves a circle of the given radius out of the box.
 */
#include <optional>

#include "TankSimulation/Geometry.hpp"
#include "TankSimulation/tests/TestSupport.hpp"

namespace rf {
namespace {

// An unrotated box at the origin with half-extents 2 and 1, so its faces lie at x = ±2 and y = ±1.
const OrientedBox box2x1{{0.0f, 0.0f}, {2.0f, 1.0f}, 0.0f};

struct SegmentCase {
    const char* name;
    OrientedBox box;
    Vec2 from;
    Vec2 to;
    std::optional<SegmentHit> expected;
};

TEST(OrientedBoxTest, SegmentHit) {
    // For "through the -x face", the segment runs from -10 to 10 (length 20) and reaches x = -2
    // after 8, so t = 8/20 = 0.4. Starting inside gives t 0 at the start with normal (-1, 0). A
    // zero-length segment on the corner gives a zero normal. From (-4, -3) to (0, 1), x = -2 and y
    // = -1 are both reached at t 0.5, and the x face's normal is reported.
    const SegmentCase cases[] = {
        {"through the -x face", box2x1, {-10, 0}, {10, 0}, SegmentHit{0.4f, {-2, 0}, {-1, 0}}},
        {"through the -y face", box2x1, {0, -5}, {0, 5}, SegmentHit{0.4f, {0, -1}, {0, -1}}},
        {"starts inside", box2x1, {0, 0}, {5, 0}, SegmentHit{0.0f, {0, 0}, {-1, 0}}},
        {"zero length on the corner", box2x1, {2, 1}, {2, 1}, SegmentHit{0.0f, {2, 1}, {0, 0}}},
        {"zero length outside", box2x1, {2.5f, 0}, {2.5f, 0}, std::nullopt},
        {"along the face y = 1", box2x1, {-10, 1}, {10, 1}, SegmentHit{0.4f, {-2, 1}, {-1, 0}}},
        {"at the corner, x face wins",
         box2x1,
         {-4, -3},
         {0, 1},
         SegmentHit{0.5f, {-2, -1}, {-1, 0}}},
        {"ends before the box", box2x1, {-10, 0}, {-3, 0}, std::nullopt},
        {"points away", box2x1, {-3, 0}, {-10, 0}, std::nullopt},
        {"passes beside", box2x1, {-10, 2}, {10, 2}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Comparing optionals with EXPECT_EQ means t, point and normal must all match exactly.
        EXPECT_EQ(c.box.segmentHit(c.from, c.to), c.expected) << c.name;
    }
}

// A vertical segment first meets the turned box at y = -2, so its 2-unit half-extent now lies
// along y; t = 8/20 = 0.4.
TEST(OrientedBoxTest, SegmentHitOnATurnedBox) {
    const OrientedBox turned{{0, 0}, {2, 1}, bits(0x3FC90FDBu)};
    const auto hit = turned.segmentHit({0, -10}, {0, 10});
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->t, 0.4f, 1e-6f);
    EXPECT_VEC_NEAR(hit->point, (Vec2{0, -2}), 1e-5f);
    EXPECT_VEC_NEAR(hit->normal, (Vec2{0, -1}), 1e-6f);
}

// Local and world conversions must invert each other within tolerance; expanded grows both
// half-extents by the margin and keeps the centre and angle.
TEST(OrientedBoxTest, FramesRoundTrip) {
    const OrientedBox box{{3, -2}, {2, 1}, 0.7f};
    const Vec2 p{5.5f, 1.25f};
    EXPECT_VEC_NEAR(box.worldPoint(box.localPoint(p)), p, 1e-5f);
    EXPECT_VEC_NEAR(box.localVector(box.worldVector({1, 0})), (Vec2{1, 0}), 1e-6f);
    EXPECT_EQ(box.expanded(0.5f), (OrientedBox{{3, -2}, {2.5f, 1.5f}, 0.7f}));
}

struct PushCase {
    const char* name;
    Vec2 center;
    std::optional<Vec2> expected;
};

// With radius 1, a centre at x = 3 is exactly 1 from the face at x = 2, so no push is needed. At x
// = -1.8 the centre is 0.2 inside the face, so the push is 1 + 0.2 = 1.2 toward -x. At the centre,
// the tie goes to +y with 1 + 1 = 2.
TEST(OrientedBoxTest, PushOut) {
    const PushCase cases[] = {
        {"outside, overlapping", {2.5f, 0}, Vec2{0.5f, 0}},
        {"touching exactly", {3, 0}, std::nullopt},
        {"inside, nearer the y face", {0.5f, 0.2f}, Vec2{0, 1.8f}},
        {"inside below the middle", {0.5f, -0.2f}, Vec2{0, -1.8f}},
        {"at the centre", {0, 0}, Vec2{0, 2}},
        {"inside, nearer the x face", {-1.8f, 0}, Vec2{-(1.0f + (2.0f - 1.8f)), 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(box2x1.pushOut(c.center, 1.0f), c.expected) << c.name;
    }
}

struct CircleCase {
    const char* name;
    Vec2 from;
    Vec2 to;
    std::optional<SegmentHit> expected;
};

// Through the unit circle from -5 to 5, entry at x = -1 comes after 4 of 10, so t = 0.4. A segment
// that starts outside but past the circle returns nullopt.
TEST(SegmentHitCircleTest, UnitCircleAtTheOrigin) {
    const CircleCase cases[] = {
        {"straight through", {-5, 0}, {5, 0}, SegmentHit{0.4f, {-1, 0}, {-1, 0}}},
        {"starts inside", {0.5f, 0}, {3, 0}, SegmentHit{0.0f, {0.5f, 0}, {-1, 0}}},
        {"inside without length", {0.5f, 0}, {0.5f, 0}, SegmentHit{0.0f, {0.5f, 0}, {0, 0}}},
        {"ends before the circle", {-5, 0}, {-1.5f, 0}, std::nullopt},
        {"entry behind the start", {1.5f, 0}, {5, 0}, std::nullopt},
        {"line misses", {-5, 2}, {5, 2}, std::nullopt},
        {"outside without length", {3, 0}, {3, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(segmentHitCircle(c.from, c.to, {0, 0}, 1.0f), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace rf
