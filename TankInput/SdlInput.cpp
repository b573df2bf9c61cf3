/*
 * Turns SDL2 events into the game's key table, one shared mouse and a list of game controllers,
 * and answers the device interfaces from that state. `handleEvent` is the single entry point: it
 * updates `keys_`, calls the mouse's handlers, opens, drops or rebuilds controllers, and picks the
 * current controller from whichever one was last pushed or pressed. Each `SdlGameController` reads
 * live state through a shared SDL handle. After `detach` it reads as a controller at rest, so
 * copies held by observers never reach a closed device. `SdlTouchInput` converts finger events
 * into calls on a `TouchControls`.
 */
#include "TankInput/SdlInput.hpp"

#include <algorithm>
#include <optional>

#include "Logging/Log.hpp"

namespace rf {

// The single mouse of the platform: it always claims input, and its button state is whatever
// `handleEvent` last stored.
class SdlMouse final : public Mouse {
public:
    bool hasMouseInput() const override { return true; }
    bool isLeftButtonPressed() const override { return leftPressed; }

    // Written only by `SdlInputPlatform::handleEvent`, on left-button events that do not come from
    // touch.
    bool leftPressed = false;
};

class SdlGameController final : public GameController {
public:
    using Handle = std::shared_ptr<SDL_GameController>;

    // The profile is fixed once from the handle. `triggerReported_` starts from the trigger's
    // present position, so a trigger already held when the wrapper is made does not report a fresh
    // press on its next axis event.
    SdlGameController(Handle handle, SDL_JoystickID instance)
        : handle_(std::move(handle)), instance_(instance), profile_(profileOf(handle_.get())) {
        triggerReported_ = isPressed(Button::rightTrigger);
    }

    Profile profile() const override { return profile_; }

    // Polls the device on each call. The right trigger is analog and counts from the threshold on,
    // so 16384 is pressed and 16383 is not.
    bool isPressed(Button button) const override {
        switch (button) {
        case Button::a:
            return buttonDown(SDL_CONTROLLER_BUTTON_A);
        case Button::menu:
            return buttonDown(SDL_CONTROLLER_BUTTON_START);
        case Button::rightTrigger:
            return has(SDL_CONTROLLER_AXIS_TRIGGERRIGHT) &&
                   raw(SDL_CONTROLLER_AXIS_TRIGGERRIGHT) >= SdlInputPlatform::triggerPressThreshold;
        }
        return false;
    }

    // SDL's y axis grows downward, so it is negated: pushing the stick up gives positive y.
    Vec2 leftStick() const override {
        return {axis(SDL_CONTROLLER_AXIS_LEFTX), -axis(SDL_CONTROLLER_AXIS_LEFTY)};
    }
    float rightStickX() const override { return axis(SDL_CONTROLLER_AXIS_RIGHTX); }
    // Each axis is +1, -1 or 0. Holding both opposite buttons cancels to 0.
    Vec2 dpad() const override {
        const auto value = [this](SDL_GameControllerButton plus, SDL_GameControllerButton minus) {
            return (buttonDown(plus) ? 1.0f : 0.0f) - (buttonDown(minus) ? 1.0f : 0.0f);
        };
        return {value(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_LEFT),
                value(SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN)};
    }

    SDL_JoystickID instance() const { return instance_; }
    const Handle& handle() const { return handle_; }
    // Pulled out or replaced by a new mapping: reads as a controller at rest from now on.
    void detach() { handle_.reset(); }

    // Calls the handler registered for this button on the `GameController` base, and only if one
    // is set.
    void reportButton(Button button, bool pressed) {
        if (auto& handler = this->handler(button)) handler(pressed);
    }
    // Reports only when the threshold is crossed. For example, 20000 after rest reports a press,
    // 25000 after that reports nothing, and 1000 then reports the release.
    void reportTrigger(Sint16 value) {
        const bool pressed = value >= SdlInputPlatform::triggerPressThreshold;
        if (pressed == triggerReported_) return;
        triggerReported_ = pressed;
        reportButton(Button::rightTrigger, pressed);
    }

private:
    // The order of the checks decides the profile: both left stick axes give `extended` even
    // without an A button. Only when the axes are missing do A or D-pad up give `micro`.
    static Profile profileOf(SDL_GameController* c) {
        if (SDL_GameControllerHasAxis(c, SDL_CONTROLLER_AXIS_LEFTX) &&
            SDL_GameControllerHasAxis(c, SDL_CONTROLLER_AXIS_LEFTY)) {
            return Profile::extended;
        }
        if (SDL_GameControllerHasButton(c, SDL_CONTROLLER_BUTTON_A) ||
            SDL_GameControllerHasButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP)) {
            return Profile::micro;
        }
        return Profile::other;
    }

    bool has(SDL_GameControllerAxis a) const {
        return handle_ && SDL_GameControllerHasAxis(handle_.get(), a);
    }
    // Returns 0 once detached, so sticks and triggers read centred.
    Sint16 raw(SDL_GameControllerAxis a) const {
        return handle_ ? SDL_GameControllerGetAxis(handle_.get(), a) : Sint16{0};
    }
    // SDL's range runs down to -32768, which divides to just below -1, hence the clamp.
    float axis(SDL_GameControllerAxis a) const {
        return std::clamp(static_cast<float>(raw(a)) / 32767.0f, -1.0f, 1.0f);
    }
    bool buttonDown(SDL_GameControllerButton b) const {
        return handle_ && SDL_GameControllerHasButton(handle_.get(), b) &&
               SDL_GameControllerGetButton(handle_.get(), b) != 0;
    }

    // May be shared with a wrapper made on remap. `SDL_GameControllerClose` runs when the last
    // owner lets go.
    Handle handle_;
    SDL_JoystickID instance_;
    Profile profile_;
    bool triggerReported_ = false;
};

namespace {

// A stick or trigger pushed past half way marks its controller as the one in use.
constexpr int inUseAxisThreshold = 16384;

// Only A and Start have game meanings. Any other button still makes its controller current in
// `handleEvent`, but reports nothing.
std::optional<GameController::Button> buttonOf(Uint8 sdlButton) {
    switch (sdlButton) {
    case SDL_CONTROLLER_BUTTON_A:
        return GameController::Button::a;
    case SDL_CONTROLLER_BUTTON_START:
        return GameController::Button::menu;
    default:
        return std::nullopt;
    }
}

}  // namespace

// `mice_` holds the one mouse from the start, so `connectedMice` is never empty. If the subsystem
// fails, no controller is ever opened.
SdlInputPlatform::SdlInputPlatform() : mouse_(std::make_shared<SdlMouse>()), mice_{mouse_} {
    subsystemStarted_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!subsystemStarted_) {
        Log::input().error("Game controllers are unavailable");
        return;
    }
    // SDL reports these again as added once events flow; the second report is ignored.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        // `controllerAdded` drops a device whose instance is already listed, so these entries are
        // not duplicated.
        if (SDL_IsGameController(i)) controllerAdded(i);
    }
}

SdlInputPlatform::~SdlInputPlatform() {
    // Detaching first makes any controller still held outside the list read at rest, instead of
    // calling SDL after the subsystem quits.
    for (const auto& c : controllers_) static_cast<SdlGameController&>(*c).detach();
    controllers_.clear();
    current_ = nullptr;
    // Quits only what the constructor started.
    if (subsystemStarted_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

SdlInputPlatform& SdlInputPlatform::shared() {
    // Never destroyed: SDL may be shut down before static destructors run.
    static SdlInputPlatform* const platform = new SdlInputPlatform();
    return *platform;
}

// Codes outside the table read as up.
bool SdlInputPlatform::keyIsDown(KeyCode key) const { return key < keys_.size() && keys_[key]; }

std::shared_ptr<Mouse> SdlInputPlatform::currentMouse() const { return mouse_; }

std::span<const std::shared_ptr<Mouse>> SdlInputPlatform::connectedMice() const { return mice_; }

void SdlInputPlatform::setPointerCaptured(bool captured) {
    // Without the video subsystem there is no cursor to change, so nothing is done.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    if (captured) {
        // Relative mode hides the cursor and reports raw movement; where a video driver
        // has no such mode, the cursor is at least hidden.
        if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) SDL_ShowCursor(SDL_DISABLE);
    } else {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_ShowCursor(SDL_ENABLE);
    }
}

std::span<const std::shared_ptr<GameController>> SdlInputPlatform::controllers() const {
    return controllers_;
}

GameController* SdlInputPlatform::currentController() const { return current_; }

// Linear search. The casts hold because entries are made only by `controllerAdded` and
// `controllerRemapped`, and both make `SdlGameController`.
SdlGameController* SdlInputPlatform::controller(SDL_JoystickID instance) const {
    for (const auto& c : controllers_) {
        auto& sdl = static_cast<SdlGameController&>(*c);
        if (sdl.instance() == instance) return &sdl;
    }
    return nullptr;
}

// Observers hear of a change only, not of repeated input from the same controller.
void SdlInputPlatform::makeCurrent(GameController* controller) {
    if (controller == current_) return;
    current_ = controller;
    controllerDidBecomeCurrent.notify();
}

// A negative instance means SDL could not resolve the index. A newly added controller becomes
// current and announces itself through `controllerDidConnect` only.
void SdlInputPlatform::controllerAdded(int deviceIndex) {
    const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    if (instance < 0 || controller(instance) != nullptr) return;
    SDL_GameController* opened = SDL_GameControllerOpen(deviceIndex);
    // A device that fails to open is skipped without a log entry.
    if (opened == nullptr) return;
    auto added = std::make_shared<SdlGameController>(
        SdlGameController::Handle(opened, SDL_GameControllerClose), instance);
    controllers_.push_back(added);
    current_ = added.get();
    controllerDidConnect.notify();
}

void SdlInputPlatform::controllerRemoved(SDL_JoystickID instance) {
    SdlGameController* gone = controller(instance);
    if (gone == nullptr) return;
    // Detached before it leaves the list, so observers still holding it see a controller at rest.
    gone->detach();
    std::erase_if(controllers_, [gone](const auto& c) { return c.get() == gone; });
    // When the current controller goes, the last entry in the list takes over, or none is current
    // if the list is empty.
    if (current_ == gone) current_ = controllers_.empty() ? nullptr : controllers_.back().get();
    controllerDidDisconnect.notify();
}

// A new mapping can change what the controller is and which of its buttons are down, so
// the game sees it as a new controller on the same handle.
void SdlInputPlatform::controllerRemapped(SDL_JoystickID instance) {
    // An iterator rather than `controller()` is used so the entry can be replaced in place and
    // keep its position.
    const auto it =
        std::find_if(controllers_.begin(), controllers_.end(), [instance](const auto& c) {
            return static_cast<const SdlGameController&>(*c).instance() == instance;
        });
    if (it == controllers_.end()) return;
    const std::shared_ptr<GameController> old = *it;
    auto& oldController = static_cast<SdlGameController&>(*old);
    // The new wrapper shares the open handle but recomputes its profile and re-reads the trigger.
    auto remapped = std::make_shared<SdlGameController>(oldController.handle(), instance);
    // This must come after the handle is copied; detaching first would hand a null handle to the
    // replacement.
    oldController.detach();
    *it = remapped;
    if (current_ == old.get()) current_ = remapped.get();
    // Announced as a connection only; observers get no disconnect for the old wrapper.
    controllerDidConnect.notify();
}

bool SdlInputPlatform::handleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const SDL_Scancode code = event.key.keysym.scancode;
        const bool down = event.type == SDL_KEYDOWN;
        // SDL repeats key-down while a key is held. Since `keys_` is already true then, a repeat
        // does not notify again.
        if (code >= 0 && code < SDL_NUM_SCANCODES && keys_[code] != down) {
            keys_[code] = down;
            keyDidChange.notify(static_cast<KeyCode>(code), down);
        }
        // With no monitor every key event goes on to the windows.
        if (!hasKeyMonitor()) return true;
        // Either side's Ctrl or GUI key counts as the command modifier.
        const bool command = (event.key.keysym.mod & (KMOD_CTRL | KMOD_GUI)) != 0;
        // The event goes on only when `monitoredKeyEvent` yields a value.
        return monitoredKeyEvent({static_cast<KeyCode>(code), down, command}).has_value();
    }
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
        // Shortcuts type no text, so while keys are monitored no text goes on either.
        return !hasKeyMonitor();
    case SDL_MOUSEMOTION:
        // Mouse events made up from touches are ignored. The y delta is negated so upward motion
        // is positive.
        if (event.motion.which != SDL_TOUCH_MOUSEID && mouse_->movedHandler) {
            mouse_->movedHandler(static_cast<float>(event.motion.xrel),
                                 -static_cast<float>(event.motion.yrel));
        }
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // Only the left button is tracked; other buttons still pass on.
        if (event.button.which != SDL_TOUCH_MOUSEID && event.button.button == SDL_BUTTON_LEFT) {
            mouse_->leftPressed = event.type == SDL_MOUSEBUTTONDOWN;
            if (mouse_->leftButtonHandler) mouse_->leftButtonHandler(mouse_->leftPressed);
        }
        return true;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            // Keys let go elsewhere never report their release here.
            keys_.fill(false);
            appDidResignActive.notify();
        }
        return true;
    case SDL_CONTROLLERDEVICEADDED:
        controllerAdded(event.cdevice.which);
        return true;
    case SDL_CONTROLLERDEVICEREMOVED:
        controllerRemoved(event.cdevice.which);
        return true;
    case SDL_CONTROLLERDEVICEREMAPPED:
        controllerRemapped(event.cdevice.which);
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (SdlGameController* c = controller(event.cbutton.which)) {
            const bool pressed = event.type == SDL_CONTROLLERBUTTONDOWN;
            // Only a press makes a controller current; a release never changes it.
            if (pressed) makeCurrent(c);
            if (const auto button = buttonOf(event.cbutton.button))
                c->reportButton(*button, pressed);
        }
        return true;
    case SDL_CONTROLLERAXISMOTION:
        if (SdlGameController* c = controller(event.caxis.which)) {
            // Any axis counts, triggers included. For example, 16384 and -16384 make it current,
            // while 16383 does not.
            if (event.caxis.value >= inUseAxisThreshold ||
                event.caxis.value <= -inUseAxisThreshold) {
                makeCurrent(c);
            }
            if (event.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT)
                c->reportTrigger(event.caxis.value);
        }
        return true;
    default:
        return true;
    }
}

// Asks SDL each time; nothing is cached.
bool SdlTouchInput::touchDeviceAvailable() { return SDL_GetNumTouchDevices() > 0; }

bool SdlTouchInput::handleEvent(const SDL_Event& event, TouchControls::Size viewSize) {
    if (event.type != SDL_FINGERDOWN && event.type != SDL_FINGERMOTION &&
        event.type != SDL_FINGERUP) {
        return false;
    }
    const SDL_TouchFingerEvent& finger = event.tfinger;
    // Touches SDL makes up from the mouse are left for the mouse path.
    if (finger.touchId == SDL_MOUSE_TOUCHID) return false;
    const TouchControls::TouchID id{static_cast<std::int64_t>(finger.fingerId)};
    // SDL gives fractions of the window. With a view 800 wide, x 0.25 becomes 200 points.
    const TouchControls::Point at{static_cast<double>(finger.x) * viewSize.width,
                                  static_cast<double>(finger.y) * viewSize.height};
    // Milliseconds to seconds, so 1500 becomes 1.5.
    const double time = static_cast<double>(finger.timestamp) / 1000.0;
    switch (event.type) {
    case SDL_FINGERDOWN:
        touch_.touchBegan(id, at, time);
        break;
    case SDL_FINGERMOTION:
        touch_.touchMoved(id, at);
        break;
    // Only `SDL_FINGERUP` reaches here, and it always passes a position.
    default:
        touch_.touchEnded(id, at, time);
        break;
    }
    return true;
}

}  // namespace rf
