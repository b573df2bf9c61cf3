/*
 * Maps each control value to a whole step n / 127 with n clamped to −127...127, and applies that
 * to the three analogue fields of a command.
 */
#include "TankNetworking/Wire/CommandQuantizer.hpp"

#include <cmath>

namespace rf::CommandQuantizer {

namespace {

constexpr float stepsPerUnit = 127.0f;

}  // namespace

std::int8_t step(float value) {
    // −infinity also lands here.
    if (value <= -1.0f) {
        return -127;
    }
    const float clamped = value > 1.0f ? 1.0f : value;
    // A NaN fails both comparisons above, so it reaches this point unchanged.
    if (std::isnan(clamped)) {
        // No caller sends one; step 0 keeps the predicted and the sent command equal.
        return 0;
    }
    // For example, 0.5 × 127 = 63.5 rounds to 64, which quantize turns into 64 / 127.
    return static_cast<std::int8_t>(std::round(clamped * stepsPerUnit));
}

float quantize(float value) { return static_cast<float>(step(value)) / stepsPerUnit; }

TankCommand quantize(const TankCommand& command) {
    TankCommand result = command;
    result.throttle = quantize(command.throttle);
    result.steer = quantize(command.steer);
    result.turretRate = quantize(command.turretRate);
    return result;
}

}  // namespace rf::CommandQuantizer
