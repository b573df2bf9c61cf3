#pragma once

// The world to draw between two stepped worlds, written into a world the caller keeps, so
// drawing a frame reuses the storage of the last one instead of building a new world.

#include "TankSimulation/World.hpp"

namespace rf {

// The same world as World::interpolated(before, after, alpha).
void interpolateInto(World& into, const World& before, const World& after, float alpha);

}  // namespace rf
