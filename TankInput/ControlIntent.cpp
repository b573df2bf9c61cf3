/*
 * Limits control intents to their ranges, alone or after summing two, so several sources combine
 * into one valid intent.
 */
#include "TankInput/ControlIntent.hpp"

#include "TankSimulation/Angle.hpp"

namespace rf {
namespace {

// Divides by the length when over 1, so (3, 4) becomes (0.6, 0.8); a NaN length fails the test and
// passes through.
Vec2 limitedToUnitLength(Vec2 move) {
    const float len = length(move);
    if (len > 1.0f) return {move.x / len, move.y / len};
    return move;
}

float clampedUnit(float value) {
    if (value <= -1.0f) return -1.0f;
    if (value > 1.0f) return 1.0f;
    return value;
}

}  // namespace

ControlIntent ControlIntent::clamped() const {
    return {limitedToUnitLength(move), clampedUnit(turn), clampedUnit(turretRate), turretDelta,
            fire};
}

// Sums first, then clamps: turns 0.8 and 0.7 give 1, not 1.5.
ControlIntent ControlIntent::merged(const ControlIntent& other) const {
    return {limitedToUnitLength(move + other.move), clampedUnit(turn + other.turn),
            clampedUnit(turretRate + other.turretRate), turretDelta + other.turretDelta,
            fire || other.fire};
}

}  // namespace rf
