#pragma once

// The desktop player's main input source: the keyboard drives (W A S D or the arrows) and
// turns the turret (Q and E), the captured mouse aims, the left button or the space bar
// fires, and Escape asks for a pause and gives the pointer back.

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Logging/ObserverList.hpp"
#include "TankInput/ControlIntent.hpp"
#include "TankInput/InputDevices.hpp"

namespace rf {

class KeyboardMouseControls final : public ControlSource, public PauseSource {
public:
    static constexpr float defaultMouseSensitivity = std::bit_cast<float>(0x3B102DE0u);  // 0.0022

    // The app's form: the process's SDL devices, with mouse aiming only while captured.
    KeyboardMouseControls();
    // `devices` must outlive this source.
    explicit KeyboardMouseControls(KeyboardMouseDevices& devices,
                                   bool requiresPointerCapture = true);
    ~KeyboardMouseControls() override;
    KeyboardMouseControls(const KeyboardMouseControls&) = delete;
    KeyboardMouseControls& operator=(const KeyboardMouseControls&) = delete;

    void setActive(bool active) override;
    ControlIntent poll() override;
    bool consumePause() override;

    // Takes the pointer, from another instance if it holds it. Only while active.
    void capturePointer();
    // Gives the pointer back; also drops gathered movement and re-syncs the mouse button.
    void releasePointer();

    // Radians of turret rotation per unit of horizontal mouse movement.
    float mouseSensitivity = defaultMouseSensitivity;
    // Told true after a capture and false after a release.
    ObserverList<bool> captureChanged;

    bool isCapturingPointer() const { return isCapturingPointer_; }
    bool isActive() const { return isActive_; }
    bool requiresPointerCapture() const { return requiresPointerCapture_; }
    const std::shared_ptr<Mouse>& attachedMouse() const { return attachedMouse_; }

private:
    bool mouseCounts() const { return !requiresPointerCapture_ || isCapturingPointer_; }
    bool attachedLeftButtonState() const;
    void attach(const std::shared_ptr<Mouse>& mouse, bool force);
    void detachMouse();
    void attachPreferredMouse(const Mouse* skipped, bool force);
    void mouseAppeared(const std::shared_ptr<Mouse>& mouse, bool newlyCurrent);
    void mouseDisappeared(const std::shared_ptr<Mouse>& mouse);

    KeyboardMouseDevices& devices_;
    bool requiresPointerCapture_;
    bool isCapturingPointer_ = false;
    bool isActive_ = false;
    float pendingMouseDelta_ = 0.0f;
    GameplayButton mouseFire_;
    GameplayButton keyboardFire_;
    GameplayButton escape_;
    std::shared_ptr<Mouse> attachedMouse_;
    std::uint64_t ownerID_;
    // The devices' notices. A mouse's handlers are single slots, not subscriptions: the source
    // that claims a mouse installs them over another's, and letting it go clears them, so none
    // outlives its source.
    std::vector<Subscription> observers_;
    Subscription keyMonitor_;
};

}  // namespace rf
