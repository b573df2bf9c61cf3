/*
 * Builds the player's sources and turns their reports into tank commands. When devices are given,
 * the keyboard-mouse and gamepad controls are still made, over empty device sets, so their
 * accessors keep returning objects, yet only the given devices are polled; without devices those
 * two controls are the sources. command merges the intents of every source, maps them against the
 * tank's hull and turret headings, and idles the result as the rule asks.
 */
#include "App/Session/PlayerInput.hpp"

#include "Bots/BotController.hpp"
#include "TankInput/GamepadControls.hpp"
#include "TankInput/KeyboardMouseControls.hpp"
#include "TankSimulation/World.hpp"

namespace rf {

namespace {

// What the own sources see when the session was given other devices: no keys, no mice, no
// controllers, so nothing reaches SDL.
class NoKeyboardMouse final : public KeyboardMouseDevices {
public:
    // Every query reports nothing: no key down, no mouse, no capture.
    bool keyIsDown(KeyCode) const override { return false; }
    std::shared_ptr<Mouse> currentMouse() const override { return nullptr; }
    std::span<const std::shared_ptr<Mouse>> connectedMice() const override { return {}; }
    void setPointerCaptured(bool) override {}
};

class NoGameControllers final : public GameControllerDevices {
public:
    std::span<const std::shared_ptr<GameController>> controllers() const override { return {}; }
    GameController* currentController() const override { return nullptr; }
};

}  // namespace

PlayerInput::PlayerInput(std::optional<std::vector<std::shared_ptr<InputDevice>>> devices)
    : mapper_(DrivingMode::simple) {
    if (devices) {
        noKeyboardMouse_ = std::make_unique<NoKeyboardMouse>();
        noGameControllers_ = std::make_unique<NoGameControllers>();
        keyboardMouse_ = std::make_unique<KeyboardMouseControls>(*noKeyboardMouse_);
        gamepad_ = std::make_unique<GamepadControls>(*noGameControllers_);
        devices_ = std::move(*devices);
        for (const auto& device : devices_) {
            // Each device is both a control and a pause source; devices_ holds them so these raw
            // pointers stay valid for the object's life.
            controlSources_.push_back(device.get());
            pauseSources_.push_back(device.get());
        }
    } else {
        keyboardMouse_ = std::make_unique<KeyboardMouseControls>();
        gamepad_ = std::make_unique<GamepadControls>();
        controlSources_ = {keyboardMouse_.get(), gamepad_.get()};
        pauseSources_ = {keyboardMouse_.get(), gamepad_.get()};
    }
}

PlayerInput::~PlayerInput() = default;

void PlayerInput::setActive(bool active) {
    for (ControlSource* source : controlSources_) {
        source->setActive(active);
    }
}

bool PlayerInput::consumePause() {
    bool requested = false;
    for (PauseSource* source : pauseSources_) {
        // Every source's request is taken, also after one has answered.
        requested = source->consumePause() || requested;
    }
    return requested;
}

TankCommand PlayerInput::command(const World& world, TankID id, bool paused, PlayerCommandRule rule,
                                 BotController* autopilot) {
    ControlIntent intent = ControlIntent::neutral;
    for (ControlSource* source : controlSources_) {
        intent = intent.merged(source->poll());
    }
    const bool predicts = rule == PlayerCommandRule::predictsForTheHost;
    // With stepsTheWorld a paused player idles at once, unmapped, while between rounds the mapped
    // command is returned; with predictsForTheHost the mapper runs in either case and the command
    // is then replaced by idle.
    const bool idles = paused || (predicts && !world.phase.isPlaying());
    if (idles && !predicts) return TankCommand::idle;

    const auto tank = world.tank(id);
    // A tank missing from the world is mapped as if both headings were 0.
    TankCommand command =
        mapper_.map(intent, tank ? tank->hullHeading : 0.0f, tank ? tank->turretHeading : 0.0f);
    // The autopilot's command replaces the mapped one, but the mapper has already run, so it keeps
    // following the player's input.
    if (autopilot) command = autopilot->command(world);
    return idles ? TankCommand::idle : command;
}

}  // namespace rf
