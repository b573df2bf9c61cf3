#pragma once

// The seam between the input sources and the platform's devices: key state by USB HID
// usage, mice with movement and button handlers, game controllers with their profile,
// axes and button handlers, pointer capture, and the device notifications. The sources
// hold only these interfaces, so their logic runs in tests without a window; the SDL
// backend (SdlInput.hpp) is the real implementation.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "Logging/ObserverList.hpp"
#include "TankSimulation/Vector.hpp"

namespace rf {

// A keyboard key by its USB HID keyboard usage; SDL's scancodes are the same numbers.
using KeyCode = std::uint16_t;

namespace KeyCodes {
inline constexpr KeyCode keyA = 0x04;
inline constexpr KeyCode keyD = 0x07;
inline constexpr KeyCode keyE = 0x08;
inline constexpr KeyCode keyQ = 0x14;
inline constexpr KeyCode keyS = 0x16;
inline constexpr KeyCode keyW = 0x1A;
inline constexpr KeyCode escape = 0x29;
inline constexpr KeyCode spacebar = 0x2C;
inline constexpr KeyCode rightArrow = 0x4F;
inline constexpr KeyCode leftArrow = 0x50;
inline constexpr KeyCode downArrow = 0x51;
inline constexpr KeyCode upArrow = 0x52;
}  // namespace KeyCodes

// A key event on its way to the windows and menus. `command` is the shortcut modifier:
// Ctrl or Super on this platform.
struct KeyEvent {
    KeyCode key = 0;
    bool isDown = false;
    bool command = false;

    bool operator==(const KeyEvent&) const = default;
};

// Sees key events before the windows and menus do: returns the event to pass on, or none
// to swallow it.
using KeyMonitor = std::function<std::optional<KeyEvent>(const KeyEvent&)>;

// A pointing device. The platform calls the handlers on the main thread as the device
// reports; whoever installs them (see the claim registry of KeyboardMouseControls) also
// clears them.
class Mouse {
public:
    virtual ~Mouse() = default;
    virtual bool hasMouseInput() const = 0;
    virtual bool isLeftButtonPressed() const = 0;

    std::function<void(float deltaX, float deltaY)> movedHandler;  // deltaY positive upward
    std::function<void(bool pressed)> leftButtonHandler;
};

class KeyboardMouseDevices {
public:
    virtual ~KeyboardMouseDevices() = default;

    // Whether the key is down now; a missing keyboard or key reads as up.
    virtual bool keyIsDown(KeyCode key) const = 0;
    virtual std::shared_ptr<Mouse> currentMouse() const = 0;
    virtual std::span<const std::shared_ptr<Mouse>> connectedMice() const = 0;
    // Captured: the cursor is hidden and detached from the mouse, which reports only
    // relative movement. Released: the cursor is back where the player left it.
    virtual void setPointerCaptured(bool captured) = 0;

    // Monitors run in the order added; the first that swallows an event ends its way.
    [[nodiscard]] Subscription addKeyMonitor(KeyMonitor monitor) {
        return keyMonitors_.connect(std::move(monitor));
    }
    bool hasKeyMonitor() const { return keyMonitors_.count() > 0; }
    // What the windows and menus receive of a key event: none when a monitor swallowed it.
    std::optional<KeyEvent> monitoredKeyEvent(const KeyEvent& event) const;

    // A key went down or up; a press and release between two polls still reports both.
    ObserverList<KeyCode, bool> keyDidChange;
    ObserverList<const std::shared_ptr<Mouse>&> mouseDidConnect;
    ObserverList<const std::shared_ptr<Mouse>&> mouseDidBecomeCurrent;
    ObserverList<const std::shared_ptr<Mouse>&> mouseDidDisconnect;
    ObserverList<> appDidResignActive;  // the app's window lost the keyboard focus

private:
    class MonitorList final {
    public:
        Subscription connect(KeyMonitor monitor);
        std::size_t count() const { return state_->monitors.size(); }
        std::optional<KeyEvent> run(KeyEvent event) const;

    private:
        struct State {
            std::uint64_t nextID = 1;
            std::vector<std::pair<std::uint64_t, KeyMonitor>> monitors;
        };
        std::shared_ptr<State> state_ = std::make_shared<State>();
    };
    MonitorList keyMonitors_;
};

class GameController {
public:
    // extended: two sticks, face buttons, triggers; micro: a d-pad and a few buttons;
    // other: followed, but gives no input.
    enum class Profile { extended, micro, other };
    enum class Button { a, menu, rightTrigger };
    static constexpr std::size_t buttonCount = 3;

    virtual ~GameController() = default;
    virtual Profile profile() const = 0;
    // The button's state now; a button this controller lacks reads as up.
    virtual bool isPressed(Button button) const = 0;
    // Axis values in [-1, 1], x to the right and y up; 0 where the controller has none.
    virtual Vec2 leftStick() const = 0;
    virtual float rightStickX() const = 0;
    virtual Vec2 dpad() const = 0;

    // Called with the new state whenever a button's pressed state changes.
    std::array<std::function<void(bool pressed)>, buttonCount> pressedChangedHandlers;

    std::function<void(bool)>& handler(Button button) {
        return pressedChangedHandlers[static_cast<std::size_t>(button)];
    }
};

class GameControllerDevices {
public:
    virtual ~GameControllerDevices() = default;

    virtual std::span<const std::shared_ptr<GameController>> controllers() const = 0;
    // The controller used or connected most recently, when there is one.
    virtual GameController* currentController() const = 0;

    ObserverList<> controllerDidConnect;
    ObserverList<> controllerDidBecomeCurrent;
    ObserverList<> controllerDidDisconnect;
};

}  // namespace rf
