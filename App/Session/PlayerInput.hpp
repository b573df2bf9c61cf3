#pragma once

// The player's input as the game session holds it: the keyboard-and-mouse and game-controller
// sources (or the devices a test hands in), their pause requests, and the one step's command
// for the player's tank made from what they report.

#include <memory>
#include <optional>
#include <vector>

#include "App/Session/InputDevice.hpp"
#include "TankInput/DriveMapper.hpp"
#include "TankInput/GamepadControls.hpp"
#include "TankInput/KeyboardMouseControls.hpp"

namespace rf {

struct BotController;
class GameControllerDevices;
class KeyboardMouseDevices;
struct TankID;
struct World;

// How a role turns the player's input into the tank's command; the roles differ on purpose.
enum class PlayerCommandRule {
    // Local and hosted matches step the world themselves. A paused player's tank idles and
    // the mapper is not asked, so driving resumes as it stood; between rounds the world takes
    // no commands, so the mapped one is passed on as it is.
    stepsTheWorld,
    // A client predicts its tank and sends each command to the host: the mapper follows every
    // step, the autopilot (when there is one) drives instead of the player, and the tank idles
    // while paused and between rounds, so nothing stray reaches the host.
    predictsForTheHost,
};

class PlayerInput final {
public:
    // `devices` absent: the SDL keyboard-and-mouse and game-controller sources; given: those
    // devices, in that order, drive and pause, and the two own sources are made over no
    // devices at all.
    explicit PlayerInput(std::optional<std::vector<std::shared_ptr<InputDevice>>> devices);
    ~PlayerInput();
    PlayerInput(const PlayerInput&) = delete;
    PlayerInput& operator=(const PlayerInput&) = delete;

    void setActive(bool active);
    // Whether a source asked for a pause since the last call; every source's request is taken.
    bool consumePause();

    // The command of the player's tank `id` for one step of `world`: every source's intent
    // merged, then mapped by the role's `rule`. Every source is polled in every step.
    TankCommand command(const World& world, TankID id, bool paused, PlayerCommandRule rule,
                        BotController* autopilot = nullptr);

    KeyboardMouseControls& keyboardMouse() { return *keyboardMouse_; }
    GamepadControls& gamepad() { return *gamepad_; }
    DriveMapper& mapper() { return mapper_; }
    const DriveMapper& mapper() const { return mapper_; }

private:
    // The own sources' devices when the session was given devices of its own: none at all.
    std::unique_ptr<KeyboardMouseDevices> noKeyboardMouse_;
    std::unique_ptr<GameControllerDevices> noGameControllers_;
    std::unique_ptr<KeyboardMouseControls> keyboardMouse_;
    std::unique_ptr<GamepadControls> gamepad_;
    std::vector<std::shared_ptr<InputDevice>> devices_;
    std::vector<ControlSource*> controlSources_;
    std::vector<PauseSource*> pauseSources_;
    DriveMapper mapper_;
};

}  // namespace rf
