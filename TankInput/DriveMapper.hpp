#pragma once

// Turns a step's summed intent into the player's tank command, in one of the two driving
// modes. Every operation is single precision in the order written, with the simulation's
// own angle functions, so a given intent and pair of headings always give the same bits.

#include <bit>

#include "TankInput/ControlIntent.hpp"
#include "TankInput/DrivingMode.hpp"
#include "TankSimulation/Angle.hpp"
#include "TankSimulation/TankCommand.hpp"
#include "TankSimulation/TankTuning.hpp"

namespace rf {

struct DriveMapper {
    // Degrees converted with the simulation's pi, degrees * pi / 180 in single precision;
    // each lands one step below the float nearest to the true angle, and these bits bind.
    static constexpr float defaultSteerGain = std::bit_cast<float>(0x3F1C61A9u);  // 35 degrees
    static constexpr float defaultReverseHysteresis =
        std::bit_cast<float>(0x3E32B8C1u);  // 10 degrees
    static constexpr float defaultAlignedTolerance =
        std::bit_cast<float>(0x3BE4C387u);                              // 0.4 degrees
    static constexpr float halfPi = std::bit_cast<float>(0x3FC90FDAu);  // 1.5707963

    static_assert(defaultSteerGain == 35.0f * Angle::pi / 180.0f);
    static_assert(defaultReverseHysteresis == 10.0f * Angle::pi / 180.0f);
    static_assert(defaultAlignedTolerance == 0.4f * Angle::pi / 180.0f);
    static_assert(halfPi == Angle::pi / 2.0f);

    DrivingMode mode;
    TankTuning tuning = TankTuning::standard;  // only the hull and turret turn rates are read
    float deadZone = std::bit_cast<float>(0x3E19999Au);           // 0.15
    float tankSteerDeadZone = std::bit_cast<float>(0x3E800000u);  // 0.25
    float steerGain = defaultSteerGain;                           // heading error for full steering
    float reverseHysteresis = defaultReverseHysteresis;  // half-width of the band around 90 degrees
    float alignedTolerance = defaultAlignedTolerance;    // error below which no steering is given
    float aimFollowGain = std::bit_cast<float>(0x41000000u);  // 8 per second
    bool isReversing = false;

    explicit DriveMapper(DrivingMode mode) : mode(mode) {}

    // The command for one step, given the tank's hull heading and the aim (its turret
    // heading). Remembers whether the tank is backing up, for the next call.
    TankCommand map(const ControlIntent& intent, float hullYaw, float aimYaw);

    bool operator==(const DriveMapper&) const = default;
};

}  // namespace rf
