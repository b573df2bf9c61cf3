#pragma once

// Copies the part of a world that changes from tick to tick, into a snapshot or into
// another world of the same match, reusing the target's storage. The arena, tuning and
// rules stay as they are: they are fixed for a match, and copying the arena every tick
// would cost time and, for a fresh target, allocations.

#include "TankSimulation/World.hpp"

namespace rf {

// `Target` is a WorldSnapshot or a World; both name these fields alike.
template <typename Target>
void copyChangingState(const World& from, Target& into) {
    into.tick = from.tick;
    into.elapsed = from.elapsed;
    into.phase = from.phase;
    into.round = from.round;
    into.nextShellID = from.nextShellID;
    into.tanks = from.tanks;
    into.shells = from.shells;
}

}  // namespace rf
