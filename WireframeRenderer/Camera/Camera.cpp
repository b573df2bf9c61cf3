/*
 * Builds view and projection matrices and places the gunner camera behind a tank's turret. Yaw 0
 * looks along -z, and the matrices stay finite when the view direction is degenerate or the
 * viewport has no usable aspect.
 */
#include "WireframeRenderer/Camera/Camera.hpp"

#include <cmath>

#include "TankSimulation/DeterministicMath.hpp"

namespace rf {
namespace {

bool isFinite(Float3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Below this the cross product of the viewing direction and up no longer says which way is
// right.
constexpr float degenerateLength = 1e-6f;

// When the direction is parallel to up, their cross product vanishes, so the right vector comes
// from fallbackRight with its component along f removed, or from a world axis if that too is
// parallel.
Float4x4 lookAtWithFallback(Float3 eye, Float3 target, Float3 up, Float3 fallbackRight) {
    Float3 f = normalize(target - eye);
    if (!isFinite(f)) {
        f = {0.0f, 0.0f, -1.0f};
    }
    const Float3 side = cross(f, up);
    Float3 s = normalize(side);
    // Written as !(x > d) so a NaN length also takes the fallback.
    if (!(length(side) > degenerateLength) || !isFinite(s)) {
        // Looking along up: any right vector perpendicular to f will do; prefer the given one.
        Float3 right = fallbackRight - f * dot(fallbackRight, f);
        if (!(length(right) > degenerateLength)) {
            right = cross(f, std::fabs(f.x) < 0.9f ? Float3{1, 0, 0} : Float3{0, 0, 1});
        }
        s = normalize(right);
    }
    const Float3 u = cross(s, f);
    return {{{{s.x, u.x, -f.x, 0.0f},
              {s.y, u.y, -f.y, 0.0f},
              {s.z, u.z, -f.z, 0.0f},
              {-dot(s, eye), -dot(u, eye), dot(f, eye), 1.0f}}}};
}

float tanFloat(float x) { return static_cast<float>(std::tan(static_cast<double>(x))); }
float atanFloat(float x) { return static_cast<float>(std::atan(static_cast<double>(x))); }

}  // namespace

// Yaw 0, pitch 0 gives (0, 0, -1); yaw π/2 turns it to (1, 0, 0), and positive pitch raises y.
Float3 Camera::forward() const {
    const dmath::SinCos y = dmath::sincos(yaw);
    const dmath::SinCos p = dmath::sincos(pitch);
    return {y.sin * p.cos, p.sin, -y.cos * p.cos};
}

Float4x4 Camera::viewMatrix() const {
    const dmath::SinCos y = dmath::sincos(yaw);
    // The fallback right is horizontal and perpendicular to the yaw, so looking straight up or
    // down keeps the view's roll tied to yaw.
    return lookAtWithFallback(position, position + forward(), {0.0f, 1.0f, 0.0f},
                              {y.cos, 0.0f, y.sin});
}

Float4x4 Camera::lookAt(Float3 eye, Float3 target, Float3 up) {
    return lookAtWithFallback(eye, target, up, {1.0f, 0.0f, 0.0f});
}

Float4x4 Camera::projectionMatrix(float aspectRatio) const {
    // A zero-sized or broken viewport must not poison the frame with NaN.
    const float a = (aspectRatio > 0.0f && std::isfinite(aspectRatio)) ? aspectRatio : 1.0f;
    float ys = 0.0f;
    // Portrait views fix the horizontal angle and widen the vertical one; landscape views fix the
    // vertical angle.
    if (a < 1.0f) {
        const float halfWidth = tanFloat(portraitHorizontalFieldOfView / 2.0f);
        const float fovY = 2.0f * atanFloat(halfWidth / a);
        ys = 1.0f / tanFloat(fovY / 2.0f);
        if (!(ys > 0.0f) || !std::isfinite(ys)) {
            ys = a / halfWidth;  // so narrow that the angle rounded to 180 degrees
        }
    } else {
        ys = 1.0f / tanFloat(verticalFieldOfView / 2.0f);
    }
    const float xs = ys / a;
    const float n = nearPlane;
    const float f = farPlane;
    // Depth maps view z = -near to 0 and z = -far to 1.
    return {{{{xs, 0.0f, 0.0f, 0.0f},
              {0.0f, ys, 0.0f, 0.0f},
              {0.0f, 0.0f, -f / (f - n), -1.0f},
              {0.0f, 0.0f, -f * n / (f - n), 0.0f}}}};
}

Camera GunnerCameraRig::camera(const Tank& tank) const {
    const bool alive = tank.isAlive();
    const float height = alive ? eyeHeight : wreckEyeHeight;
    const float back = alive ? setback : wreckSetback;
    const float h = tank.turretHeading;
    const dmath::SinCos turn = dmath::sincos(h);
    // The camera sits back along the turret direction: at heading 0 it is back units toward +z,
    // looking along -z at the tank.
    Camera camera({tank.position.x - back * turn.sin, height, tank.position.y + back * turn.cos}, h,
                  alive ? pitch : wreckPitch);
    camera.verticalFieldOfView = verticalFieldOfView;
    return camera;
}

}  // namespace rf
