#include "TankInput/DriveMapper.hpp"

#include <cmath>

#include "TankSimulation/DeterministicMath.hpp"

namespace rf {
namespace {

float clampedDriveUnit(float value) {
    if (value <= -1.0f) return -1.0f;
    if (value > 1.0f) return 1.0f;
    return value;
}

struct Drive {
    float throttle = 0.0f;
    float steer = 0.0f;
};

// Linear beyond the dead zone, reaching 1 at full deflection.
float throttleResponse(float value, float deadZone) {
    const float size = std::fabs(value);
    if (!(size > deadZone)) return 0.0f;
    float t = (size - deadZone) / (1.0f - deadZone);
    if (t > 1.0f) t = 1.0f;
    return value < 0.0f ? -t : t;
}

// Quadratic beyond the dead zone, so small corrections stay gentle.
float steerResponse(float value, float deadZone) {
    const float size = std::fabs(value);
    if (!(size > deadZone)) return 0.0f;
    const float t = (size - deadZone) / (1.0f - deadZone);
    const float response = t > 1.0f ? 1.0f : t * t;
    return value < 0.0f ? -response : response;
}

}  // namespace

TankCommand DriveMapper::map(const ControlIntent& intent, float hullYaw, float aimYaw) {
    float magnitude = length(intent.move);
    if (magnitude > 1.0f) magnitude = 1.0f;

    Drive drive;
    if (mode == DrivingMode::simple) {
        if (magnitude < deadZone) {
            isReversing = false;
        } else {
            // The stick's angle, 0 straight ahead and positive to the right, seen from the aim.
            const float wanted = Angle::wrap(aimYaw + dmath::atan2(intent.move.x, intent.move.y));
            const float error = Angle::delta(hullYaw, wanted);
            const float size = std::fabs(error);
            // The band around 90 degrees keeps the tank from flipping between driving
            // forward and backing up when the wanted direction lies to its side.
            if (isReversing) {
                if (size < halfPi - reverseHysteresis) isReversing = false;
            } else {
                if (size > halfPi + reverseHysteresis) isReversing = true;
            }
            float steeringError = error;
            if (isReversing) {
                steeringError = Angle::delta(hullYaw + Angle::pi, wanted);
                const float c = dmath::cos(steeringError);
                drive.throttle = c >= 0.0f ? magnitude * -c : -0.0f;
            } else {
                const float c = dmath::cos(error);
                drive.throttle = c >= 0.0f ? magnitude * c : 0.0f;
            }
            if (!(std::fabs(steeringError) < alignedTolerance)) {
                drive.steer = clampedDriveUnit(steeringError / steerGain);
            }
        }
    } else {
        isReversing = false;
        drive.throttle = throttleResponse(intent.move.y, deadZone);
        drive.steer = steerResponse(intent.move.x, tankSteerDeadZone);
    }

    float turretRate = intent.turretRate;
    if (intent.turn != 0.0f) {
        drive.steer = clampedDriveUnit(drive.steer + intent.turn);
        // The first term turns the turret with the hull so the aim turns along; the second
        // draws the aim toward the hull's heading.
        const float withHull = drive.steer * tuning.hullTurnRate;
        const float towardHull = Angle::delta(aimYaw, hullYaw) * aimFollowGain;
        turretRate = turretRate + (withHull + towardHull) / tuning.turretTurnRate;
    }

    return {clampedDriveUnit(drive.throttle), clampedDriveUnit(drive.steer),
            clampedDriveUnit(turretRate), intent.turretDelta, intent.fire};
}

}  // namespace rf
