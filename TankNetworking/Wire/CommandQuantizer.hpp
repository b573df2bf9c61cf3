#pragma once

// The wire carries each command control as a whole step n / 127, n in -127...127. A
// client rounds its commands this way before it predicts with them, so the host steps
// bit for bit the command the client predicted with.

#include <cstdint>

#include "TankSimulation/TankCommand.hpp"

namespace rf::CommandQuantizer {

// The step of a control value: -127 at or below -1, 127 above 1, otherwise value × 127
// rounded half away from zero. A NaN is step 0.
std::int8_t step(float value);

// The value the wire carries for a control: step(value) / 127.
float quantize(float value);

// Throttle, steer and turret rate quantised; turret delta and fire unchanged.
TankCommand quantize(const TankCommand& command);

}  // namespace rf::CommandQuantizer
