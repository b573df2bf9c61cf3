#pragma once

// What drives one tank for one tick: from the player, a bot or a remote peer.

#include <unordered_map>

#include "TankSimulation/Tank.hpp"

namespace rf {

struct TankCommand {
    float throttle = 0.0f;     // [-1, 1], positive forward
    float steer = 0.0f;        // [-1, 1], positive toward increasing heading
    float turretRate = 0.0f;   // [-1, 1], fraction of the tuning's turret turn rate
    float turretDelta = 0.0f;  // radians added once in this tick (mouse aim); not bounded
    bool fire = false;

    // The all-zero command.
    static const TankCommand idle;

    // Throttle, steer and turret rate limited to [-1, 1]; NaN passes unchanged.
    TankCommand clamped() const;
    TankCommand withoutTurretDelta() const;
    // This command followed by a newer one in the same tick: the newer controls, the sum
    // of both turret deltas.
    TankCommand merging(const TankCommand& newer) const;

    bool operator==(const TankCommand&) const = default;
};

inline constexpr TankCommand TankCommand::idle{};

// One step's commands. Only looked up by id, never walked, so its order never matters.
using TankCommands = std::unordered_map<TankID, TankCommand>;

}  // namespace rf
