#pragma once

// Angle arithmetic shared by host and clients. The wrap uses pi and 2pi one unit in the
// last place below the nearest floats; both ends of a network match must use exactly these.

#include <bit>
#include <cstdint>

#include "TankSimulation/Vector.hpp"

namespace rf {

struct Angle final {
    Angle() = delete;

    static constexpr float twoPi = std::bit_cast<float>(0x40C90FDAu);  // 6.283185
    static constexpr float pi = std::bit_cast<float>(0x40490FDAu);     // 3.1415925

    // The same direction in [-pi, pi); NaN for a NaN or infinite input.
    static float wrap(float a);
    // The signed shortest turn from `from` to `to`, in [-pi, pi).
    static float delta(float from, float to);
    // A fraction t of the way along the shortest turn, wrapped; t is not clamped.
    static float lerp(float from, float to, float t);
    // (sin h, -cos h): heading 0 faces -y.
    static Vec2 forward(float heading);
    // (cos h, sin h).
    static Vec2 right(float heading);
    // The heading facing along v: atan2(v.x, -v.y), 0 for a zero vector; not wrapped.
    static float heading(Vec2 v);
};

// One step of at most maxStep from value toward target.
float approach(float value, float target, float maxStep);
float length(Vec2 v);
// The unit vector along v, or (0, 0) when v is 1e-6 long or shorter (or NaN).
Vec2 normalized(Vec2 v);

// Turns real frame time into whole fixed steps; what is left over is the blend fraction.
struct FixedStepClock {
    double stepDuration = 1.0 / 60.0;
    std::int64_t maxStepsPerAdvance = 6;
    double accumulator = 0.0;

    FixedStepClock(double stepDuration, std::int64_t maxStepsPerAdvance)
        : stepDuration(stepDuration), maxStepsPerAdvance(maxStepsPerAdvance) {}

    // The number of steps to run now. Time beyond the cap of one advance is dropped.
    std::int64_t advance(double elapsed);
    // How far time has gone past the last whole step, as a fraction of a step.
    float alpha() const;

    bool operator==(const FixedStepClock&) const = default;
};

}  // namespace rf
