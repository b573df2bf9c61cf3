/*
 * Keeps this instance's list of attached game controllers in step with the devices' list. refresh
 * runs on every connect, current-change and disconnect notice, and at the start of setActive, poll
 * and consumePause. Each attached controller carries its own fire, trigger and menu states, which
 * the controller's button handlers feed between polls. A process-wide claim map makes sure a
 * controller's handlers are cleared only by the instance that last claimed it. poll reads the
 * sticks or the d-pad of one controller, and takes button presses from every attached one.
 * consumePause reports a menu press from any controller while active.
 */
#include "TankInput/GamepadControls.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>

#include "Logging/Log.hpp"
#include "TankInput/SdlInput.hpp"

namespace rf {
namespace {

using Button = GameController::Button;
using Profile = GameController::Profile;

// Process-wide, main thread only: which instance installed each controller's handlers.
std::map<const GameController*, std::uint64_t>& controllerClaims() {
    // Maps a controller's address to the owner ID of the instance that last attached it. refresh
    // overwrites the entry, and release erases it only for the owner recorded there.
    static std::map<const GameController*, std::uint64_t> claims;
    return claims;
}

// Each call gives the next ID counting up from 1, which tells instances apart in the claim map.
std::uint64_t nextOwnerID() {
    static std::uint64_t next = 1;
    return next++;
}

std::string_view profileName(Profile profile) {
    switch (profile) {
    case Profile::extended:
        return "extended";
    case Profile::micro:
        return "micro";
    case Profile::other:
        return "other";
    }
    return "other";
}

// A driver may report NaN or a value past full deflection; neither may reach a command.
float saneAxis(float value) {
    // std::clamp passes NaN through, so NaN is zeroed first. Otherwise, for example, 1.7 becomes 1
    // and -3 becomes -1.
    if (std::isnan(value)) return 0.0f;
    return std::clamp(value, -1.0f, 1.0f);
}

Vec2 saneAxes(Vec2 v) { return {saneAxis(v.x), saneAxis(v.y)}; }

}  // namespace

GamepadControls::GamepadControls() : GamepadControls(SdlInputPlatform::shared()) {}

GamepadControls::GamepadControls(GameControllerDevices& devices)
    : devices_(devices), ownerID_(nextOwnerID()) {
    // Every device notice reruns refresh, which compares the listed controllers with attached_.
    // The call at the end attaches the controllers that are already present.
    const auto refresher = [this] { refresh(); };
    observers_.push_back(devices_.controllerDidConnect.subscribe(refresher));
    observers_.push_back(devices_.controllerDidBecomeCurrent.subscribe(refresher));
    observers_.push_back(devices_.controllerDidDisconnect.subscribe(refresher));
    refresh();
}

GamepadControls::~GamepadControls() {
    // Subscriptions go first, so no notice reaches refresh during teardown. Each controller is
    // then released, which clears its handlers only where this instance still holds the claim.
    observers_.clear();
    for (auto& attached : attached_) release(*attached.controller);
    attached_.clear();
}

// With a dead zone of 0.15: 0.1 gives 0, 0.575 gives (0.575 - 0.15) / 0.85 = 0.5, and -1 gives -1.
float GamepadControls::deadZoneResponse(float value, float deadZone) {
    const float size = std::fabs(value);
    // Written as a negated test so that NaN also yields 0.
    if (!(size > deadZone)) return 0.0f;
    float t = (size - deadZone) / (1.0f - deadZone);
    // Caps the result for inputs that reach past full deflection.
    if (t > 1.0f) t = 1.0f;
    return value < 0.0f ? -t : t;
}

GameplayButton& GamepadControls::button(Buttons& buttons, Button which) {
    switch (which) {
    case Button::a:
        return buttons.fire;
    case Button::rightTrigger:
        return buttons.trigger;
    case Button::menu:
        return buttons.menu;
    }
    // Fallback for a value outside the enumerators.
    return buttons.fire;
}

// Linear search by address. Null means the controller is not attached to this instance.
GamepadControls::Attached* GamepadControls::entry(const GameController* controller) {
    for (auto& attached : attached_) {
        if (attached.controller.get() == controller) return &attached;
    }
    return nullptr;
}

// Sets each state to the button's current level, so a button already held when attached or
// re-seeded starts out as held.
void GamepadControls::resetButtons(Attached& attached) {
    const GameController& c = *attached.controller;
    attached.buttons.fire.reset(c.isPressed(Button::a));
    attached.buttons.trigger.reset(c.isPressed(Button::rightTrigger));
    attached.buttons.menu.reset(c.isPressed(Button::menu));
}

// The handler captures the controller's address rather than the entry, because attached_ can
// reallocate or drop entries. Each report therefore looks the entry up again.
void GamepadControls::installHandlers(GameController& controller) {
    const GameController* identity = &controller;
    const auto install = [&](Button which) {
        controller.handler(which) = [this, identity, which](bool pressed) {
            // A late report for a controller already let go changes nothing.
            if (Attached* attached = entry(identity)) {
                button(attached->buttons, which).update(pressed, isActive_);
            }
        };
    };
    // Only the buttons a profile has get handlers. An other-profile controller gets none, so its
    // states change only through the reads in poll and consumePause.
    switch (controller.profile()) {
    case Profile::extended:
        install(Button::menu);
        install(Button::rightTrigger);
        install(Button::a);
        break;
    case Profile::micro:
        install(Button::menu);
        install(Button::a);
        break;
    case Profile::other:
        break;
    }
}

// Clears all three handler slots only when this instance holds the claim. A controller that
// another instance has claimed since keeps that instance's handlers.
void GamepadControls::release(GameController& controller) {
    auto& claims = controllerClaims();
    const auto it = claims.find(&controller);
    if (it == claims.end() || it->second != ownerID_) return;
    for (auto& handler : controller.pressedChangedHandlers) handler = nullptr;
    claims.erase(it);
}

void GamepadControls::refresh() {
    // Controllers no longer listed are released and dropped first, and new ones are added next.
    // The connection flag is compared last, so connectionChanged fires once per change, for
    // example false to true when the first controller appears.
    const auto listed = devices_.controllers();
    const auto isListed = [&](const GameController* controller) {
        return std::any_of(listed.begin(), listed.end(),
                           [&](const auto& c) { return c.get() == controller; });
    };
    std::erase_if(attached_, [&](Attached& attached) {
        if (isListed(attached.controller.get())) return false;
        release(*attached.controller);
        return true;
    });
    for (const auto& controller : listed) {
        // Skips null slots and controllers already attached, so a repeated refresh leaves existing
        // button states alone.
        if (!controller || entry(controller.get()) != nullptr) continue;
        attached_.push_back({controller, {}});
        // The claim is written before the handlers are installed, and it overwrites another
        // instance's claim. A later release by that instance then leaves these handlers in place.
        controllerClaims()[controller.get()] = ownerID_;
        resetButtons(attached_.back());
        Log::input().info("Game controller connected: {}", profileName(controller->profile()));
        installHandlers(*controller);
    }
    // Counts every listed entry, including null slots and other-profile controllers.
    const bool connected = !listed.empty();
    if (connected != isConnected_) {
        isConnected_ = connected;
        connectionChanged.notify(connected);
    }
}

// Refreshes before re-seeding, so controllers listed since the last notice are attached too, and
// every state restarts from the levels read now.
void GamepadControls::setActive(bool active) {
    isActive_ = active;
    refresh();
    for (auto& attached : attached_) resetButtons(attached);
}

ControlIntent GamepadControls::poll() {
    refresh();

    // Falls back to the first listed controller when there is no current one or it is not attached
    // here. That first slot may be null, so read can stay null.
    const GameController* read = devices_.currentController();
    if (read == nullptr || entry(read) == nullptr) {
        const auto listed = devices_.controllers();
        read = listed.empty() ? nullptr : listed.front().get();
    }

    ControlIntent intent;
    if (isActive_ && read != nullptr) {
        switch (read->profile()) {
        case Profile::extended:
            // The left stick goes on raw: the drive mapper applies its dead zones.
            intent.move = saneAxes(read->leftStick());
            intent.turretRate =
                deadZoneResponse(saneAxis(read->rightStickX()), deadZone) * stickSensitivity;
            break;
        case Profile::micro: {
            const Vec2 dpad = saneAxes(read->dpad());
            // Example: a d-pad x of 0.6 with turnDeadZone 0.25 gives (0.6 - 0.25) / 0.75 ≈ 0.467,
            // times stickSensitivity.
            intent.turn = deadZoneResponse(dpad.x, turnDeadZone) * stickSensitivity;
            intent.move = {0.0f, dpad.y};
            break;
        }
        case Profile::other:
            break;
        }
    }

    // Every attached controller's buttons are updated and their presses taken, even while
    // inactive, so presses from any controller count and none is left over.
    bool fire = false;
    for (auto& attached : attached_) {
        Buttons& b = attached.buttons;
        const GameController& c = *attached.controller;
        b.fire.update(c.isPressed(Button::a), isActive_);
        b.trigger.update(c.isPressed(Button::rightTrigger), isActive_);
        // Both presses are taken, so neither waits to fire a second time.
        const bool firePress = b.fire.takePress();
        const bool triggerPress = b.trigger.takePress();
        fire = fire || firePress || triggerPress;
        // Holding fires every step only on the controller being read.
        if (&c == read) fire = fire || b.fire.isHeld() || b.trigger.isHeld();
    }

    // Returns empty only after the loop has taken every press, so nothing taken while inactive
    // fires later.
    if (!isActive_) return {};
    intent.fire = fire;
    return intent.clamped();
}

bool GamepadControls::consumePause() {
    refresh();
    bool pressed = false;
    for (auto& attached : attached_) {
        attached.buttons.menu.update(attached.controller->isPressed(Button::menu), isActive_);
        // takePress comes first in the expression, so it runs on every controller even once
        // pressed is already true.
        pressed = attached.buttons.menu.takePress() || pressed;
    }
    return pressed && isActive_;
}

}  // namespace rf
