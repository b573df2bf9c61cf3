/*
 * Turns held keys into drive and turret intents, and gathers horizontal movement and left-button
 * presses from the one mouse whose handlers it installs. Space bar and Escape changes also arrive
 * through keyDidChange, and poll and consumePause take those presses. Pointer capture is
 * process-wide through captureOwner: capturePointer takes it from any other instance. Mice are
 * claimed by owner ID, so only the claiming instance clears a mouse's handlers. Mouse input counts
 * only while the pointer is captured, unless capture is not required.
 */
#include "TankInput/KeyboardMouseControls.hpp"

#include <cmath>
#include <map>

#include "Logging/Log.hpp"
#include "TankInput/SdlInput.hpp"

namespace rf {
namespace {

// Process-wide, main thread only. Only one instance holds the pointer at a time, and each
// mouse's handlers belong to the one instance that installed them.
KeyboardMouseControls* captureOwner = nullptr;
// Maps a mouse's address to the owner ID of the instance that attached it. attach overwrites the
// entry, and detachMouse erases it only for its own ID.
std::map<const Mouse*, std::uint64_t>& mouseClaims() {
    static std::map<const Mouse*, std::uint64_t> claims;
    return claims;
}

std::uint64_t nextKeyboardOwnerID() {
    static std::uint64_t next = 1;
    return next++;
}

// True only when this exact owner holds the mouse's claim. A missing entry reads as unclaimed.
bool claimedBy(const Mouse* mouse, std::uint64_t owner) {
    const auto& claims = mouseClaims();
    const auto it = claims.find(mouse);
    return it != claims.end() && it->second == owner;
}

}  // namespace

KeyboardMouseControls::KeyboardMouseControls()
    : KeyboardMouseControls(SdlInputPlatform::shared(), true) {}

KeyboardMouseControls::KeyboardMouseControls(KeyboardMouseDevices& devices,
                                             bool requiresPointerCapture)
    : devices_(devices),
      requiresPointerCapture_(requiresPointerCapture),
      ownerID_(nextKeyboardOwnerID()) {
    // A newly current mouse is always offered to attach. A connecting one is offered only when no
    // mouse is attached or it is the current mouse.
    observers_.push_back(devices_.mouseDidConnect.subscribe(
        [this](const auto& mouse) { mouseAppeared(mouse, false); }));
    observers_.push_back(devices_.mouseDidBecomeCurrent.subscribe(
        [this](const auto& mouse) { mouseAppeared(mouse, true); }));
    observers_.push_back(devices_.mouseDidDisconnect.subscribe(
        [this](const auto& mouse) { mouseDisappeared(mouse); }));
    // The fire and pause keys are also followed as they change, so a tap that begins and
    // ends between two polls still counts once, at any frame rate.
    observers_.push_back(devices_.keyDidChange.subscribe([this](KeyCode key, bool down) {
        if (key == KeyCodes::spacebar) keyboardFire_.update(down, isActive_);
        if (key == KeyCodes::escape) escape_.update(down, isActive_);
    }));
    // Losing focus gives the pointer back, but the mouse stays attached.
    observers_.push_back(devices_.appDidResignActive.subscribe([this] { releasePointer(); }));
}

KeyboardMouseControls::~KeyboardMouseControls() {
    // Subscriptions are dropped first, so no notice runs during teardown. The pointer is then
    // released and the mouse handlers cleared if this instance still claims the mouse.
    observers_.clear();
    releasePointer();
    detachMouse();
}

// Falls back to the last tracked state when no mouse with input is attached.
bool KeyboardMouseControls::attachedLeftButtonState() const {
    if (attachedMouse_ && attachedMouse_->hasMouseInput()) {
        return attachedMouse_->isLeftButtonPressed();
    }
    return mouseFire_.isPressed;
}

void KeyboardMouseControls::setActive(bool active) {
    isActive_ = active;
    // Activation attaches the current or first usable mouse with force, reinstalling the handlers
    // even when that mouse is already the attached one.
    if (active) attachPreferredMouse(nullptr, true);
    // Gathered movement is dropped, and all three buttons restart from the levels read now, so a
    // key or button held across the switch starts out as held.
    pendingMouseDelta_ = 0.0f;
    keyboardFire_.reset(devices_.keyIsDown(KeyCodes::spacebar));
    escape_.reset(devices_.keyIsDown(KeyCodes::escape));
    mouseFire_.reset(attachedLeftButtonState());
    if (!active) {
        releasePointer();
        detachMouse();
    }
}

ControlIntent KeyboardMouseControls::poll() {
    const bool space = devices_.keyIsDown(KeyCodes::spacebar);
    // While inactive, the fire state only follows the space bar, so a press made then does not
    // fire after activation.
    if (!isActive_) {
        keyboardFire_.reset(space);
        return {};
    }
    keyboardFire_.update(space, true);

    const auto down = [this](KeyCode key) { return devices_.keyIsDown(key); };
    ControlIntent intent;
    // Each direction counts once, and opposite directions cancel.
    intent.move.y = (down(KeyCodes::keyW) || down(KeyCodes::upArrow)) ? 1.0f : 0.0f;
    if (down(KeyCodes::keyS) || down(KeyCodes::downArrow)) intent.move.y -= 1.0f;
    intent.move.x = (down(KeyCodes::keyD) || down(KeyCodes::rightArrow)) ? 1.0f : 0.0f;
    if (down(KeyCodes::keyA) || down(KeyCodes::leftArrow)) intent.move.x -= 1.0f;
    intent.turretRate = down(KeyCodes::keyE) ? 1.0f : 0.0f;
    if (down(KeyCodes::keyQ)) intent.turretRate -= 1.0f;

    // A tap between two polls fires once through takePress, and a held key keeps firing every
    // poll.
    intent.fire = keyboardFire_.takePress() || keyboardFire_.isHeld();

    // Taken either way, so a click made while the mouse did not count is never kept.
    const bool mousePress = mouseFire_.takePress();
    if (mouseCounts()) {
        // Example: 100 units of gathered movement at a sensitivity of 0.002 give an aim step of
        // 0.2 radians.
        intent.turretDelta = pendingMouseDelta_ * mouseSensitivity;
        intent.fire = intent.fire || mousePress || mouseFire_.isHeld();
    }
    // Movement is dropped on every poll, whether it counted or not, so it never piles up.
    pendingMouseDelta_ = 0.0f;
    return intent.clamped();
}

// Escape's press is also gathered through keyDidChange. It asks for a pause only while active and
// gives the pointer back at once.
bool KeyboardMouseControls::consumePause() {
    const bool escapeDown = devices_.keyIsDown(KeyCodes::escape);
    if (!isActive_) {
        escape_.reset(escapeDown);
        return false;
    }
    escape_.update(escapeDown, true);
    if (!escape_.takePress()) return false;
    releasePointer();
    return true;
}

void KeyboardMouseControls::capturePointer() {
    // Does nothing while inactive or already capturing. Otherwise another instance holding capture
    // is made to release it first, so only one instance captures at a time.
    if (!isActive_ || isCapturingPointer_) return;
    if (captureOwner != nullptr && captureOwner != this) captureOwner->releasePointer();
    captureOwner = this;
    isCapturingPointer_ = true;
    // Reattaches the preferred mouse with force, reinstalling handlers that another instance may
    // have installed over these.
    attachPreferredMouse(nullptr, true);
    pendingMouseDelta_ = 0.0f;
    // The click that captures arrives before the capture; with the button seen as already
    // held, that click does not fire.
    mouseFire_.reset(attachedLeftButtonState());
    Log::input().debug("Pointer captured: mouse attached {}", attachedMouse_ != nullptr);
    devices_.setPointerCaptured(true);
    // While captured, only shortcuts reach the windows and menus; play keys are read from
    // the key state, not from these events.
    keyMonitor_ = devices_.addKeyMonitor([](const KeyEvent& event) -> std::optional<KeyEvent> {
        if (event.command) return event;
        return std::nullopt;
    });
    // Observers hear of the capture only once the device state and the key monitor are in place.
    captureChanged.notify(true);
}

void KeyboardMouseControls::releasePointer() {
    // Movement is dropped and the button re-synced even when not capturing, so callers such as the
    // focus-loss notice always leave a fresh state.
    pendingMouseDelta_ = 0.0f;
    mouseFire_.reset(attachedLeftButtonState());
    if (!isCapturingPointer_) return;
    isCapturingPointer_ = false;
    // Clears captureOwner only when this instance holds it, so another holder is left undisturbed.
    if (captureOwner == this) captureOwner = nullptr;
    Log::input().debug("Pointer released");
    devices_.setPointerCaptured(false);
    keyMonitor_.cancel();
    captureChanged.notify(false);
}

void KeyboardMouseControls::attach(const std::shared_ptr<Mouse>& mouse, bool force) {
    // Refuses while inactive, while another instance holds capture when capture is required, or
    // for a mouse without input. An unforced call for the mouse already attached and still claimed
    // here does nothing.
    if (!isActive_) return;
    if (requiresPointerCapture_ && captureOwner != nullptr && captureOwner != this) return;
    if (!mouse || !mouse->hasMouseInput()) return;
    if (!force && mouse == attachedMouse_ && claimedBy(mouse.get(), ownerID_)) return;

    // Detaching first clears the previous mouse's handlers if this instance claimed them. The new
    // claim then overwrites any other owner's.
    detachMouse();
    attachedMouse_ = mouse;
    mouseClaims()[mouse.get()] = ownerID_;
    mouseFire_.reset(mouse->isLeftButtonPressed());

    // Only x moves the aim. These handlers capture this, and detachMouse clears them while this
    // instance still holds the claim.
    mouse->movedHandler = [this](float deltaX, float) {
        if (!isActive_ || !mouseCounts()) return;
        // A broken report must not turn the aim into NaN or infinity for good.
        const float sum = pendingMouseDelta_ + deltaX;
        // A non-finite sum is dropped: 3 plus infinity keeps the total at 3.
        if (std::isfinite(sum)) pendingMouseDelta_ = sum;
    };
    mouse->leftButtonHandler = [this](bool pressed) {
        mouseFire_.update(pressed, isActive_ && mouseCounts());
    };
}

void KeyboardMouseControls::detachMouse() {
    // Handlers are cleared only while this instance still holds the claim, so a mouse another
    // instance has taken keeps its handlers. The local state is reset either way.
    if (attachedMouse_ && claimedBy(attachedMouse_.get(), ownerID_)) {
        attachedMouse_->movedHandler = nullptr;
        attachedMouse_->leftButtonHandler = nullptr;
        mouseClaims().erase(attachedMouse_.get());
    }
    attachedMouse_.reset();
    pendingMouseDelta_ = 0.0f;
    mouseFire_ = {};
}

// Tries the current mouse first, then the connected mice in order, skipping null, the skipped
// mouse and any without input. It stops at the first candidate even when attach refuses it.
void KeyboardMouseControls::attachPreferredMouse(const Mouse* skipped, bool force) {
    const auto consider = [&](const std::shared_ptr<Mouse>& mouse) {
        if (!mouse || mouse.get() == skipped || !mouse->hasMouseInput()) return false;
        attach(mouse, force);
        return true;
    };
    if (consider(devices_.currentMouse())) return;
    for (const auto& mouse : devices_.connectedMice()) {
        if (consider(mouse)) return;
    }
}

void KeyboardMouseControls::mouseAppeared(const std::shared_ptr<Mouse>& mouse, bool newlyCurrent) {
    if (!mouse) return;
    // Attaches without force, which leaves an already attached and claimed mouse as it is.
    if (newlyCurrent || !attachedMouse_ || mouse == devices_.currentMouse()) attach(mouse, false);
}

void KeyboardMouseControls::mouseDisappeared(const std::shared_ptr<Mouse>& mouse) {
    // Only the loss of the attached mouse matters here.
    if (!mouse || mouse != attachedMouse_) return;
    const Mouse* gone = mouse.get();
    // The lost mouse's handlers are cleared before the pointer is released, and the lost mouse is
    // skipped when a replacement is picked.
    detachMouse();
    releasePointer();
    attachPreferredMouse(gone, false);
}

}  // namespace rf
