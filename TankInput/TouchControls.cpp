/*
 * Sorts each new touch by where it lands: near the pause button it only raises a pending pause, on
 * the right half it may aim, and on the left half it may start a floating drive stick. Every other
 * touch is also a tap candidate. Moves drive the stick knob, add horizontal aim distance and
 * cancel taps that stray. Ends fire on a short quick tap and free the touch's role. `poll` turns
 * the held stick and accumulated aim into a `ControlIntent` and clears the one-shot values, so
 * each drag and tap is counted once. While inactive, new touches and moves are ignored.
 */
#include "TankInput/TouchControls.hpp"

#include <cmath>

namespace rf {
namespace {

using Point = TouchControls::Point;

double distance(Point a, Point b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// A front end that reports a position it does not have must not move the stick or aim.
bool isFinite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

// With the defaults and a width of 800, the centre lands at (762, 78): 800 - 18 - 20 across and 18
// + 20 + 40 down.
void TouchControls::setViewSize(Size size) {
    viewSize_ = size;
    layout_.pauseButtonCenter = {size.width - pauseButtonRadius - pauseButtonInset,
                                 pauseButtonRadius + pauseButtonInset + pauseButtonTopOffset};
    layout_.pauseButtonRadius = pauseButtonRadius;
}

// The knob's centre stops one knob radius inside the base's edge. With radius 72 the travel is 72
// - 28.8 = 43.2.
double TouchControls::stickTravel() const {
    if (!layout_.driveStick) return 0.0;
    const double radius = layout_.driveStick->radius;
    return radius - 0.4 * radius;
}

void TouchControls::touchBegan(TouchID touch, Point at, double time) {
    if (!isActive_ || !isFinite(at)) return;
    // The touch area is larger than the drawn button, so a thumb finds it without looking.
    if (layout_.pauseButtonRadius > 0.0 &&
        distance(at, layout_.pauseButtonCenter) <= layout_.pauseButtonRadius * 1.6) {
        // A pause touch is not kept as a tap, a drive touch or an aim touch.
        pausePending_ = true;
        return;
    }
    // Drive and aim touches are tap candidates too, so a quick touch on either side fires.
    taps_[touch] = {at, time};
    // While one touch on a side holds that role, a second touch there is only a tap candidate.
    if (at.x >= viewSize_.width / 2.0) {
        if (!aimTouch_) {
            aimTouch_ = touch;
            aimLast_ = at;
        }
    } else if (!driveTouch_) {
        driveTouch_ = touch;
        driveOrigin_ = at;
        driveVector_ = {};
        // The stick floats: its base and knob start wherever the thumb lands.
        layout_.driveStick = Stick{at, at, stickRadius};
    }
}

void TouchControls::touchMoved(TouchID touch, Point to) {
    if (!isActive_ || !isFinite(to)) return;
    // Once more than 10 points from its origin a touch stops being a tap, even if it comes back.
    if (const auto tap = taps_.find(touch);
        tap != taps_.end() && distance(to, tap->second.origin) > tapMaxTravel) {
        taps_.erase(tap);
    }
    if (driveTouch_ == touch && layout_.driveStick) {
        const double travel = stickTravel();
        Point offset{to.x - driveOrigin_.x, to.y - driveOrigin_.y};
        if (travel <= 0.0) {
            offset = {};
        } else {
            const double len = std::sqrt(offset.x * offset.x + offset.y * offset.y);
            // For example, offset (60, 80) has length 100 and is scaled to travel 43.2, giving
            // (25.92, 34.56).
            if (len > travel) offset = {offset.x / len * travel, offset.y / len * travel};
        }
        driveVector_ = offset;
        layout_.driveStick->knob = {driveOrigin_.x + offset.x, driveOrigin_.y + offset.y};
    } else if (aimTouch_ == touch) {
        // Only horizontal drag aims.
        pendingAimDelta_ += to.x - aimLast_.x;
        aimLast_ = to;
    }
}

void TouchControls::touchEnded(TouchID touch, std::optional<Point> at, double time) {
    // The tap is erased even while inactive, but only an active control fires.
    if (const auto tap = taps_.find(touch); tap != taps_.end()) {
        const Tap began = tap->second;
        taps_.erase(tap);
        if (isActive_) {
            const double elapsed = time - began.beganAt;
            // Without an end position, only the duration decides.
            const Point end = at.value_or(began.origin);
            if (elapsed >= 0.0 && elapsed <= tapMaxDuration &&
                distance(end, began.origin) <= tapMaxTravel) {
                firePending_ = true;
            }
        }
    }
    if (driveTouch_ == touch) {
        driveTouch_.reset();
        driveVector_ = {};
        layout_.driveStick.reset();
    } else if (aimTouch_ == touch) {
        aimTouch_.reset();
    }
}

// Stick offset is divided by travel, so (0, -43.2) gives move (0, 1). Aim is sensitivity times
// accumulated points: 100 points give 0.75 radians.
ControlIntent TouchControls::poll() {
    if (!isActive_) return {};
    ControlIntent intent;
    const double travel = stickTravel();
    if (driveTouch_ && layout_.driveStick && travel > 0.0) {
        // Screen y grows downward; pushing the stick up drives forward.
        intent.move = {static_cast<float>(driveVector_.x / travel),
                       static_cast<float>(-driveVector_.y / travel)};
    }
    intent.turretDelta = aimSensitivity * static_cast<float>(pendingAimDelta_);
    intent.fire = firePending_;
    // One-shot values are cleared after reading; the stick is not, since it is held state.
    pendingAimDelta_ = 0.0;
    firePending_ = false;
    return intent.clamped();
}

bool TouchControls::consumePause() {
    const bool pending = pausePending_;
    pausePending_ = false;
    return pending;
}

void TouchControls::resetTouches() {
    driveTouch_.reset();
    aimTouch_.reset();
    driveVector_ = {};
    pendingAimDelta_ = 0.0;
    taps_.clear();
    firePending_ = false;
    pausePending_ = false;
    layout_.driveStick.reset();
}

// Touches are forgotten on both activation and deactivation. A touch held across the switch later
// moves as an unknown touch.
void TouchControls::setActive(bool active) {
    resetTouches();
    isActive_ = active;
}

}  // namespace rf
