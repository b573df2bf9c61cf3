#pragma once

// Checks of values received from a peer, run before anything received reaches the
// simulation or the sessions. The readers already refuse bytes that cannot be a value at
// all; these refuse well-formed values that are out of bounds or inconsistent. Each check
// returns, or throws WireError::malformed with a fixed reason at its first failure; it
// never fixes a value up. A NaN fails every bound.

#include <cstdint>

#include "TankSimulation/Vector.hpp"

namespace rf {

struct Arena;
struct Shell;
struct Tank;
struct TankID;
struct TankTuning;
struct WorldSnapshot;

namespace WireCodec {

// Both components within ±8192 ("position").
void validatePosition(Vec2 position);
// Within ±10000 radians; need not be wrapped ("angle").
void validateAngle(float angle);
// Size, wall height, obstacles and spawn points.
void validate(const Arena& arena);
void validate(const TankTuning& tuning);
void validate(const Tank& tank);
// A shell's position, velocity and age.
void validate(const Shell& shell);
// Elapsed time, round, unique tank and shell ids, shell ids below the next one.
void validate(const WorldSnapshot& snapshot);
// A snapshot as the client that holds `localTankID` of `team` may accept it: its own tank
// is there, and no tank exceeds what the tuning allows.
void validate(const WorldSnapshot& snapshot, const TankTuning& tuning, TankID localTankID,
              std::int64_t team);

}  // namespace WireCodec
}  // namespace rf
