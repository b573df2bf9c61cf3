#pragma once

// Game controllers next to the keyboard and mouse: follows controllers as they come and
// go, keeps every button press between two polls through the controllers' button handlers,
// and reads the current controller's sticks. The menu button asks for a pause.

#include <cstdint>
#include <memory>
#include <vector>

#include "Logging/ObserverList.hpp"
#include "TankInput/ControlIntent.hpp"
#include "TankInput/InputDevices.hpp"

namespace rf {

class GamepadControls final : public ControlSource, public PauseSource {
public:
    // The app's form: the process's SDL game controllers.
    GamepadControls();
    // `devices` must outlive this source. Controllers already connected are attached now.
    explicit GamepadControls(GameControllerDevices& devices);
    ~GamepadControls() override;
    GamepadControls(const GamepadControls&) = delete;
    GamepadControls& operator=(const GamepadControls&) = delete;

    void setActive(bool active) override;
    ControlIntent poll() override;
    bool consumePause() override;

    float stickSensitivity = 1.0f;  // on the right-stick turret rate and the d-pad turn
    float deadZone = 0.15f;         // of the right stick's x
    float turnDeadZone = 0.25f;     // of the d-pad's x
    // Told whenever isConnected() changes.
    ObserverList<bool> connectionChanged;

    bool isConnected() const { return isConnected_; }
    bool isActive() const { return isActive_; }

    // Beyond the dead zone d, |v| maps linearly from d...1 onto 0...1, sign kept.
    static float deadZoneResponse(float value, float deadZone);

private:
    struct Buttons {
        GameplayButton fire;     // button A
        GameplayButton trigger;  // the right trigger
        GameplayButton menu;     // the menu button
    };
    struct Attached {
        std::shared_ptr<GameController> controller;
        Buttons buttons;
    };

    void refresh();
    void release(GameController& controller);
    void installHandlers(GameController& controller);
    Attached* entry(const GameController* controller);
    static void resetButtons(Attached& attached);
    static GameplayButton& button(Buttons& buttons, GameController::Button which);

    GameControllerDevices& devices_;
    bool isConnected_ = false;
    bool isActive_ = false;
    std::vector<Attached> attached_;  // in the order they were first listed
    std::uint64_t ownerID_;
    // The devices' notices. A controller's handlers are single slots, not subscriptions: the
    // source that claims a controller installs them over another's, and releasing it clears
    // them, so none outlives its source.
    std::vector<Subscription> observers_;
};

}  // namespace rf
