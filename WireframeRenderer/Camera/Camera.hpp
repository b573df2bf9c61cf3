#pragma once

// The eye the arena is seen through: always the gunner's seat of the player's tank.
//
// Scene space is right-handed, in world units: the ground point (x, y) lies at (x, 0, y),
// y points up, and a heading h faces (sin h, 0, -cos h), so heading 0 looks along -z.

#include "TankSimulation/Tank.hpp"
#include "WireframeRenderer/Math/VectorMath.hpp"

namespace rf {

struct Camera {
    Float3 position;
    float yaw = 0.0f;                        // around the up axis, in the sense of a heading
    float pitch = 0.0f;                      // positive looks up
    float verticalFieldOfView = 1.1344639f;  // 65 degrees, used for landscape viewports
    float nearPlane = 0.1f;
    float farPlane = 300.0f;
    float portraitHorizontalFieldOfView = 1.3962632f;  // 80 degrees, kept in portrait

    Camera() = default;
    Camera(Float3 position, float yaw, float pitch) : position(position), yaw(yaw), pitch(pitch) {}

    // The unit viewing direction (sin yaw cos pitch, sin pitch, -cos yaw cos pitch).
    Float3 forward() const;
    // World to view. Looking straight up or down keeps the turret's right as the view's right.
    Float4x4 viewMatrix() const;
    // Camera to clip space, mapping view depth -near to 0 and -far to 1. An aspect ratio
    // (width / height) that is zero, negative or not finite is taken as 1.
    Float4x4 projectionMatrix(float aspectRatio) const;

    // The classic right-handed look-at. A target on the eye, or straight along `up`, still
    // gives a valid rotation instead of NaN.
    static Float4x4 lookAt(Float3 eye, Float3 target, Float3 up);

    bool operator==(const Camera&) const = default;
};

// Where the camera sits on a tank: on the turret, behind its pivot, while alive; higher and
// further back, looking down on the wreck, while destroyed. Keeps no state between frames.
struct GunnerCameraRig {
    float eyeHeight = 2.6f;
    float setback = 0.4f;
    float pitch = -0.034906585f;            // -2 degrees
    float verticalFieldOfView = 1.012291f;  // 58 degrees
    float wreckEyeHeight = 3.4f;
    float wreckSetback = 3.0f;
    float wreckPitch = -0.24434608f;  // -14 degrees

    Camera camera(const Tank& tank) const;

    bool operator==(const GunnerCameraRig&) const = default;
};

}  // namespace rf
