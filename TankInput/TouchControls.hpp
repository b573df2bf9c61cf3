#pragma once

// The input source of a touch screen: a floating drive stick under the left thumb, a
// horizontal aim drag under the right, a quick tap anywhere to fire, and a round pause
// button in the top right corner. A front end reports touches with their identities,
// positions (view points, y down) and times (seconds on one steady clock), and draws the
// stick and the pause button from `layout()`.

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>

#include "TankInput/ControlIntent.hpp"

namespace rf {

class TouchControls final : public ControlSource, public PauseSource {
public:
    struct Point {
        double x = 0.0;
        double y = 0.0;
        bool operator==(const Point&) const = default;
    };
    struct Size {
        double width = 0.0;
        double height = 0.0;
        bool operator==(const Size&) const = default;
    };
    struct TouchID {
        std::int64_t rawValue = 0;
        bool operator==(const TouchID&) const = default;
    };
    struct Stick {
        Point base;  // where the touch began
        Point knob;  // where the knob is drawn
        double radius = 0.0;
        double knobRadius() const { return 0.4 * radius; }
        bool operator==(const Stick&) const = default;
    };
    struct Layout {
        std::optional<Stick> driveStick;  // none while no drive touch is down
        Point pauseButtonCenter;
        double pauseButtonRadius = 0.0;
        bool operator==(const Layout&) const = default;
    };

    static constexpr float defaultAimSensitivity = 0.0075f;
    // A tap ends within this long after it began, and this close to where it began.
    static constexpr double tapMaxDuration = 0.3;
    static constexpr double tapMaxTravel = 10.0;

    TouchControls() = default;
    TouchControls(const TouchControls&) = delete;
    TouchControls& operator=(const TouchControls&) = delete;

    void setViewSize(Size size);
    void touchBegan(TouchID touch, Point at, double time);
    void touchMoved(TouchID touch, Point to);
    void touchEnded(TouchID touch, std::optional<Point> at, double time);
    // Forgets every touch and pending value; the pause button's layout stays.
    void resetTouches();

    void setActive(bool active) override;
    ControlIntent poll() override;
    bool consumePause() override;

    const Layout& layout() const { return layout_; }
    bool isActive() const { return isActive_; }

    double stickRadius = 72.0;
    double pauseButtonRadius = 18.0;
    double pauseButtonInset = 20.0;      // from the right edge, and part of the gap from the top
    double pauseButtonTopOffset = 40.0;  // the rest of the gap from the top
    float aimSensitivity = defaultAimSensitivity;  // radians per point of horizontal drag

private:
    struct Tap {
        Point origin;
        double beganAt = 0.0;
    };
    struct TouchIDHash {
        std::size_t operator()(TouchID id) const noexcept {
            return std::hash<std::int64_t>{}(id.rawValue);
        }
    };
    // How far the knob's centre may travel from the base.
    double stickTravel() const;

    Layout layout_;
    std::unordered_map<TouchID, Tap, TouchIDHash> taps_;
    Size viewSize_;
    std::optional<TouchID> driveTouch_;
    Point driveOrigin_;
    Point driveVector_;
    std::optional<TouchID> aimTouch_;
    Point aimLast_;
    double pendingAimDelta_ = 0.0;
    bool firePending_ = false;
    bool pausePending_ = false;
    bool isActive_ = false;
};

}  // namespace rf
