/*
 * Defines the non-inline helpers of the simulation records: id text, life and phase queries, tank
 * and shell motion, and clamping and merging of tank commands.
 */
#include <string>

#include "TankSimulation/Angle.hpp"
#include "TankSimulation/MatchRules.hpp"
#include "TankSimulation/Tank.hpp"
#include "TankSimulation/TankCommand.hpp"

namespace rf {

std::string TankID::description() const { return "tank#" + std::to_string(rawValue); }

std::string ShellID::description() const { return "shell#" + std::to_string(rawValue); }

std::optional<float> LifeState::respawnIn() const {
    if (const auto* destroyed = std::get_if<Destroyed>(&value)) return destroyed->respawnIn;
    return std::nullopt;
}

Vec2 Tank::hullForward() const { return Angle::forward(hullHeading); }

Vec2 Tank::turretForward() const { return Angle::forward(turretHeading); }

// Negative speed points the vector backward along the hull.
Vec2 Tank::velocity() const { return hullForward() * speed; }

float Tank::turretOffset() const { return Angle::delta(hullHeading, turretHeading); }

float Shell::heading() const { return Angle::heading(velocity); }

namespace {

// Clamps to [-1, 1], e.g. 1.7 gives 1 and -3 gives -1; a NaN fails both comparisons and is
// returned unchanged.
float clampControl(float x) {
    if (x <= -1.0f) x = -1.0f;
    if (x > 1.0f) x = 1.0f;
    return x;
}

}  // namespace

// turretDelta is passed through unclamped.
TankCommand TankCommand::clamped() const {
    return {clampControl(throttle), clampControl(steer), clampControl(turretRate), turretDelta,
            fire};
}

TankCommand TankCommand::withoutTurretDelta() const {
    return {throttle, steer, turretRate, 0.0f, fire};
}

// The newer command wins every field except turretDelta, which accumulates: 0.01 then 0.02 merge
// to 0.03.
TankCommand TankCommand::merging(const TankCommand& newer) const {
    return {newer.throttle, newer.steer, newer.turretRate, turretDelta + newer.turretDelta,
            newer.fire};
}

std::optional<TankID> MatchPhase::winner() const {
    if (const auto* over = std::get_if<Over>(&value)) return over->winner;
    return std::nullopt;
}

}  // namespace rf
