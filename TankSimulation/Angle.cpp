/*
 * Keeps headings in [-pi, pi) by taking fmod and shifting once by twoPi, derives turns and blends
 * from that wrapped difference, and converts between headings and direction vectors through dmath
 * sincos and atan2 rather than the C library. FixedStepClock gathers frame time into an
 * accumulator, hands out whole steps from advance, and leaves the remainder for alpha, so alpha
 * reflects the latest advance.
 */
#include "TankSimulation/Angle.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "TankSimulation/DeterministicMath.hpp"

namespace rf {

float Angle::wrap(float a) {
    // fmod keeps the sign of a, so r lies in (-twoPi, twoPi) and one shift is enough; a = 4 gives
    // r = 4, which is at least pi, so about -2.283 is returned.
    const float r = std::fmod(a, twoPi);
    if (r >= pi) return r - twoPi;
    if (r < -pi) return r + twoPi;
    return r;
}

float Angle::delta(float from, float to) { return wrap(to - from); }

float Angle::lerp(float from, float to, float t) {
    // t scales the wrapped shortest turn: from 3 to -3 the delta is about 0.283, so t = 0.5 lands
    // just past pi and the wrap returns about -3.142.
    const float turn = t * delta(from, to);
    return wrap(from + turn);
}

Vec2 Angle::forward(float heading) {
    const dmath::SinCos sc = dmath::sincos(heading);
    return {sc.sin, -sc.cos};
}

Vec2 Angle::right(float heading) {
    const dmath::SinCos sc = dmath::sincos(heading);
    return {sc.cos, sc.sin};
}

float Angle::heading(Vec2 v) {
    if (v.x == 0.0f && v.y == 0.0f) return 0.0f;
    // Inverts forward, (sin h, -cos h), so forward(heading(v)) points along v; (1, 0) gives pi/2.
    return dmath::atan2(v.x, -v.y);
}

float approach(float value, float target, float maxStep) {
    const float d = target - value;
    // Snapping to the target once within reach lets repeated calls end exactly on it instead of
    // oscillating around it.
    if (std::fabs(d) <= maxStep) return target;
    return d > 0.0f ? value + maxStep : value - maxStep;
}

float length(Vec2 v) {
    const float xx = v.x * v.x;
    const float yy = v.y * v.y;
    return std::sqrt(xx + yy);
}

Vec2 normalized(Vec2 v) {
    const float l = length(v);
    if (l > std::bit_cast<float>(0x358637BDu)) return {v.x / l, v.y / l};
    return {0.0f, 0.0f};
}

std::int64_t FixedStepClock::advance(double elapsed) {
    const double e = elapsed > 0.0 ? elapsed : 0.0;
    const double cap = stepDuration * static_cast<double>(maxStepsPerAdvance);
    // With the defaults (1/60 s, 6 steps) an elapsed 0.5 s adds only 0.1 s.
    accumulator += std::min(cap, e);
    // The tiny nudge lets a total meant to be whole steps but rounded just below them still count
    // the last step.
    const double n = std::floor(accumulator / stepDuration + 1e-9);
    if (std::isnan(n)) {  // a step that is NaN or 0/0: run nothing, keep nothing
        accumulator = 0.0;
        return 0;
    }
    // A NaN or non-positive step, or a huge count, must not reach an out-of-range
    // conversion: the count is taken as an integer only when it is below the cap.
    std::int64_t steps = maxStepsPerAdvance;
    const bool belowCap = n < static_cast<double>(maxStepsPerAdvance);
    if (belowCap) steps = n > 0.0 ? static_cast<std::int64_t>(n) : 0;
    double rem = accumulator - static_cast<double>(steps) * stepDuration;
    if (rem <= 0.0) rem = 0.0;
    // At the cap the leftover is kept to at most one step, so a stalled frame cannot build a
    // growing backlog; rounding below zero was cleared just above.
    accumulator = belowCap ? rem : std::min(stepDuration, rem);
    return steps;
}

float FixedStepClock::alpha() const { return static_cast<float>(accumulator / stepDuration); }

}  // namespace rf
