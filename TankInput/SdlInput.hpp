#pragma once

// The real devices, through SDL2. The app's event loop hands every event to
// SdlInputPlatform::handleEvent; the platform keeps the key state, forwards mouse motion
// and the left button to the mouse's handlers, follows game controllers as they are
// added, removed and remapped, and asks the key monitors whether a key event may go on to
// the windows and menus. Main thread only.

#include <SDL.h>

#include <array>
#include <memory>
#include <vector>

#include "TankInput/InputDevices.hpp"
#include "TankInput/TouchControls.hpp"

namespace rf {

class SdlMouse;
class SdlGameController;

class SdlInputPlatform final : public KeyboardMouseDevices, public GameControllerDevices {
public:
    // A right trigger counts as pressed from half its travel.
    static constexpr Sint16 triggerPressThreshold = 16384;

    // Starts SDL's game controller subsystem (and so its events) and opens every game
    // controller already plugged in.
    SdlInputPlatform();
    ~SdlInputPlatform() override;
    SdlInputPlatform(const SdlInputPlatform&) = delete;
    SdlInputPlatform& operator=(const SdlInputPlatform&) = delete;

    // The process's platform, made on first use and kept to the end of the process.
    static SdlInputPlatform& shared();

    // Takes one event. False when the windows and menus must not see it: a key event (or
    // the text it types) swallowed by a key monitor while the pointer is captured.
    bool handleEvent(const SDL_Event& event);

    bool keyIsDown(KeyCode key) const override;
    std::shared_ptr<Mouse> currentMouse() const override;
    std::span<const std::shared_ptr<Mouse>> connectedMice() const override;
    void setPointerCaptured(bool captured) override;

    std::span<const std::shared_ptr<GameController>> controllers() const override;
    GameController* currentController() const override;

private:
    void controllerAdded(int deviceIndex);
    void controllerRemoved(SDL_JoystickID instance);
    void controllerRemapped(SDL_JoystickID instance);
    SdlGameController* controller(SDL_JoystickID instance) const;
    void makeCurrent(GameController* controller);

    std::array<bool, SDL_NUM_SCANCODES> keys_{};
    std::shared_ptr<SdlMouse> mouse_;
    std::vector<std::shared_ptr<Mouse>> mice_;
    std::vector<std::shared_ptr<GameController>> controllers_;
    GameController* current_ = nullptr;
    bool subsystemStarted_ = false;
};

// Feeds a TouchControls from SDL's finger events, for a machine with a touch screen.
class SdlTouchInput final {
public:
    explicit SdlTouchInput(TouchControls& touch) : touch_(touch) {}

    // Whether SDL knows any touch device; without one there is nothing to feed.
    static bool touchDeviceAvailable();

    // Takes one finger event of a view of this size (SDL gives positions as fractions of
    // the window). False for every other event, and for the touches SDL makes up from
    // the mouse.
    bool handleEvent(const SDL_Event& event, TouchControls::Size viewSize);

private:
    TouchControls& touch_;
};

}  // namespace rf
