#pragma once

// The device-neutral vocabulary of the input sources: what a source wishes for one step,
// how the wishes of several sources add up, the press bookkeeping of buttons and keys, and
// the two faces a source shows the game session.

#include "TankSimulation/Vector.hpp"

namespace rf {

struct ControlIntent {
    Vec2 move;                 // x to the right, y forward; at most 1 long once clamped
    float turn = 0.0f;         // [-1, 1], positive toward increasing heading
    float turretRate = 0.0f;   // [-1, 1], fraction of the turret turn rate
    float turretDelta = 0.0f;  // radians gathered from a pointing device; never clamped
    bool fire = false;

    static const ControlIntent neutral;

    // Move scaled down to length 1 when longer; turn and turret rate limited to [-1, 1]
    // (NaN passes unchanged); turret delta and fire kept.
    ControlIntent clamped() const;
    // The sum of two intents, clamped the same way; the turret delta is the plain sum.
    ControlIntent merged(const ControlIntent& other) const;

    bool operator==(const ControlIntent&) const = default;
};

inline constexpr ControlIntent ControlIntent::neutral{};

// Edge-triggered press bookkeeping of one button or key. A press between two polls waits
// until taken; a button already held when a source starts listening counts for nothing
// until it has been released once.
struct GameplayButton {
    bool isPressed = false;
    bool blockedUntilRelease = false;
    bool pending = false;

    void reset(bool pressed) {
        isPressed = pressed;
        blockedUntilRelease = pressed;
        pending = false;
    }

    void update(bool pressed, bool accepting) {
        if (!accepting) {
            reset(pressed);
            return;
        }
        if (pressed) {
            if (!isPressed && !blockedUntilRelease) pending = true;
        } else {
            blockedUntilRelease = false;
        }
        isPressed = pressed;
    }

    bool takePress() {
        const bool taken = pending;
        pending = false;
        return taken;
    }

    bool isHeld() const { return isPressed && !blockedUntilRelease; }

    bool operator==(const GameplayButton&) const = default;
};

// A device the game session switches on for play and polls once per simulation step.
class ControlSource {
public:
    virtual ~ControlSource() = default;
    // Switching either way re-synchronises the buttons, so a press held across it counts
    // for nothing.
    virtual void setActive(bool active) = 0;
    // The intent since the last poll, already clamped; all zeros while inactive. Takes the
    // pending presses and the gathered pointer movement.
    virtual ControlIntent poll() = 0;
};

// A device that can ask for a pause; asked once per drawn frame.
class PauseSource {
public:
    virtual ~PauseSource() = default;
    // True once for each pause press since the last call.
    virtual bool consumePause() = 0;
};

}  // namespace rf
