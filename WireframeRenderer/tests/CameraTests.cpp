/*
 * Tests the camera's defaults, view and projection matrices, and its behaviour on degenerate
 * input. Projection checks expect depth mapped from near 0 to far 1, and a horizontal angle that
 * stays fixed when the viewport turns portrait. The gunner rig checks pin exact positions, angles
 * and field of view for a live tank and a wreck. They also show that the camera follows the turret
 * rather than the hull.
 */
#include <cmath>
#include <limits>

#include "TankSimulation/Angle.hpp"
#include "WireframeRenderer/Camera/Camera.hpp"
#include "WireframeRenderer/tests/TestSupport.hpp"

namespace rf {
namespace {

bool allFinite(const Float4x4& m) {
    for (const Float4& c : m.columns) {
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z) ||
            !std::isfinite(c.w)) {
            return false;
        }
    }
    return true;
}

// Builds a tank with the given hull and turret headings. When alive is false, its life is replaced
// with a destroyed state.
Tank tankAt(Vec2 position, float hull, float turret, bool alive) {
    Tank tank(TankID{1}, 1, position, hull, 3);
    tank.turretHeading = turret;
    if (!alive) tank.life = LifeState::destroyed(2.0f);
    return tank;
}

TEST(Camera, InitializerDefaults) {
    const Camera camera({1, 2, 3}, 0.5f, -0.1f);
    EXPECT_EQ((Float3{1, 2, 3}), camera.position);
    EXPECT_BITS_EQ(1.1344639f, camera.verticalFieldOfView);
    EXPECT_BITS_EQ(0.1f, camera.nearPlane);
    EXPECT_BITS_EQ(300.0f, camera.farPlane);
    EXPECT_BITS_EQ(1.3962632f, camera.portraitHorizontalFieldOfView);
}

TEST(Camera, LevelCameraLooksDownMinusZAndOnlyTranslates) {
    const Camera camera({3, 2, 5}, 0, 0);
    EXPECT_EQ((Float3{0, 0, -1}), camera.forward());
    Float4x4 expected = Float4x4::identity();
    // A level, unrotated camera's view matrix is a pure translation by minus its position.
    expected.columns[3] = {-3, -2, -5, 1};
    EXPECT_EQ(expected, camera.viewMatrix());
}

TEST(Camera, ForwardFollowsYawAndPitch) {
    // Yaw pi/2 turns the view from -z to +x, and positive pitch raises it.
    const Camera right({0, 0, 0}, Angle::pi / 2, 0);
    EXPECT_FLOAT3_NEAR((Float3{1, 0, 0}), right.forward(), 1e-6);
    const Camera up({0, 0, 0}, 0, 0.5f);
    EXPECT_FLOAT3_NEAR((Float3{0, std::sin(0.5f), -std::cos(0.5f)}), up.forward(), 1e-6);
    // The view matrix takes a point ahead of the eye onto the -z axis.
    const Camera c({4, 1, -2}, 0.7f, -0.2f);
    const Float3 ahead = c.position + c.forward() * 10.0f;
    EXPECT_FLOAT3_NEAR((Float3{0, 0, -10}), transformPoint(c.viewMatrix(), ahead), 1e-4);
}

TEST(Camera, LandscapeProjectionUsesVerticalFieldOfView) {
    const Camera camera({0, 0, 0}, 0, 0);
    // The expected scale is the tangent taken in double precision and rounded to float. The x
    // scale divides it by the aspect, so aspect 2 halves it.
    const float ys = 1.0f / static_cast<float>(std::tan(static_cast<double>(1.1344639f / 2.0f)));
    for (const float aspect : {1.0f, 2.0f}) {
        const Float4x4 p = camera.projectionMatrix(aspect);
        EXPECT_BITS_EQ(ys, p.columns[1].y);
        EXPECT_BITS_EQ(ys / aspect, p.columns[0].x);
        EXPECT_BITS_EQ(-300.0f / (300.0f - 0.1f), p.columns[2].z);
        // The -1 in column 2, row w copies -z into w for the perspective divide.
        EXPECT_EQ(-1.0f, p.columns[2].w);
        EXPECT_BITS_EQ(-300.0f * 0.1f / (300.0f - 0.1f), p.columns[3].z);
        EXPECT_EQ(0.0f, p.columns[3].w);
    }
}

TEST(Camera, PortraitProjectionKeepsHorizontalAngle) {
    const Camera camera({0, 0, 0}, 0, 0);
    const Float4x4 p = camera.projectionMatrix(0.5f);
    const double fovY = 2.0 * std::atan(1.0 / p.columns[1].y);
    // At aspect 0.5, the 80-degree horizontal angle has tan 40° ≈ 0.839. Divided by 0.5 that is
    // 1.678, whose arctangent of 59.2° doubles to 118.4 degrees vertically.
    EXPECT_NEAR(118.4, fovY * 180.0 / M_PI, 0.05);
    // Horizontally it still opens 80 degrees.
    EXPECT_NEAR(80.0, 2.0 * std::atan(1.0 / p.columns[0].x) * 180.0 / M_PI, 1e-3);
}

TEST(Camera, ProjectionMapsNearToZeroAndFarToOne) {
    const Camera camera({0, 0, 0}, 0, 0);
    const Float4x4 p = camera.projectionMatrix(1.5f);
    const Float4 nearPoint = p * Float4{0, 0, -0.1f, 1};
    const Float4 farPoint = p * Float4{0, 0, -300, 1};
    EXPECT_NEAR(0.0, nearPoint.z / nearPoint.w, 1e-6);
    EXPECT_NEAR(1.0, farPoint.z / farPoint.w, 1e-6);
}

TEST(Camera, DegenerateInputsStillGiveFiniteMatrices) {
    const Camera level({0, 0, 0}, 0, 0);
    for (const float aspect : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(), 1e-30f}) {
        const Float4x4 p = level.projectionMatrix(aspect);
        EXPECT_TRUE(allFinite(p)) << aspect;
        EXPECT_GT(p.columns[0].x, 0.0f) << aspect;
        EXPECT_GT(p.columns[1].y, 0.0f) << aspect;
    }
    // Aspect 0 yields exactly the matrix of aspect 1.
    EXPECT_EQ(level.projectionMatrix(1.0f), level.projectionMatrix(0.0f));
    for (const float pitch : {Angle::pi / 2, -Angle::pi / 2, 1.5707963267948966f}) {
        const Camera straight({1, 2, 3}, 0.3f, pitch);
        EXPECT_TRUE(allFinite(straight.viewMatrix())) << pitch;
    }
    // Straight along up, and eye on target: the basis falls back instead of dividing by zero.
    const Float4x4 up = Camera::lookAt({0, 0, 0}, {0, 5, 0}, {0, 1, 0});
    EXPECT_TRUE(allFinite(up));
    EXPECT_FLOAT3_NEAR((Float3{0, 0, -5}), transformPoint(up, {0, 5, 0}), 1e-5);
    EXPECT_TRUE(allFinite(Camera::lookAt({1, 1, 1}, {1, 1, 1}, {0, 1, 0})));
}

TEST(GunnerCameraRig, AliveTankCameraSitsBehindTheTurretPivot) {
    const GunnerCameraRig rig;
    const Camera camera = rig.camera(tankAt({10, 20}, 0.0f, Angle::pi / 2, true));
    // Turret heading pi/2 faces +x, so sitting behind the pivot moves the camera 0.4 toward -x,
    // from 10 to 9.6, at height 2.6. z stays 20.
    EXPECT_BITS_EQ(9.6f, camera.position.x);
    EXPECT_BITS_EQ(2.6f, camera.position.y);
    EXPECT_BITS_EQ(20.0f, camera.position.z);
    EXPECT_BITS_EQ(Angle::pi / 2, camera.yaw);
    EXPECT_BITS_EQ(-0.034906585f, camera.pitch);
    EXPECT_BITS_EQ(1.012291f, camera.verticalFieldOfView);
    EXPECT_BITS_EQ(0.1f, camera.nearPlane);
    EXPECT_BITS_EQ(300.0f, camera.farPlane);
    EXPECT_BITS_EQ(1.3962632f, camera.portraitHorizontalFieldOfView);
}

TEST(GunnerCameraRig, WreckCameraRisesAndPullsBack) {
    const GunnerCameraRig rig;
    const Camera camera = rig.camera(tankAt({0, 0}, 1.0f, 0.0f, false));
    // Turret heading 0 faces -z, so the wreck camera pulls back 3 along +z and rises to 3.4. The
    // hull heading of 1 does not move it.
    EXPECT_EQ((Float3{0, 3.4f, 3.0f}), camera.position);
    EXPECT_BITS_EQ(-0.24434608f, camera.pitch);
    EXPECT_BITS_EQ(1.012291f, camera.verticalFieldOfView);
}

TEST(GunnerCameraRig, FollowsTurretNotHull) {
    const GunnerCameraRig rig;
    // Changing only the hull leaves the camera equal, while turning only the turret by 0.1 changes
    // it.
    EXPECT_EQ(rig.camera(tankAt({5, 6}, 0.0f, 1.0f, true)),
              rig.camera(tankAt({5, 6}, 2.5f, 1.0f, true)));
    EXPECT_NE(rig.camera(tankAt({5, 6}, 0.0f, 1.0f, true)),
              rig.camera(tankAt({5, 6}, 0.0f, 1.1f, true)));
}

}  // namespace
}  // namespace rf
