/*
 * Fake devices implement the abstract input interfaces with public state fields that tests set
 * directly. Their helper methods change that state first and then call whatever handler or
 * notifier the code under test has registered, as a platform report would. Plugging in makes every
 * new controller current, but only the first mouse, and tests depend on that difference. bits and
 * bitsOf let tables give exact float inputs and compare exact outputs, including the sign of zero.
 */
#pragma once

// In-memory devices behind the input seam, driven by hand: keys held, mice and
// controllers plugged in and pulled out, button handlers fired as a platform would.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "TankInput/InputDevices.hpp"

namespace rf {

// std::bit_cast reinterprets the 32 bits without conversion, so any pattern, negative zero
// included, comes through unchanged.
inline float bits(std::uint32_t pattern) { return std::bit_cast<float>(pattern); }
inline std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

class FakeMouse final : public Mouse {
public:
    bool hasMouseInput() const override { return input; }
    bool isLeftButtonPressed() const override { return left; }

    // What the platform does when the device reports.
    void move(float dx, float dy = 0.0f) {
        // With no handler registered, the motion report is simply dropped.
        if (movedHandler) movedHandler(dx, dy);
    }
    void press(bool pressed) {
        // The state is set before the handler runs, so a handler that reads isLeftButtonPressed
        // sees the new value.
        left = pressed;
        if (leftButtonHandler) leftButtonHandler(pressed);
    }
    void click() {
        press(true);
        press(false);
    }

    bool input = true;
    bool left = false;
};

class FakeKeyboardMouse final : public KeyboardMouseDevices {
public:
    bool keyIsDown(KeyCode key) const override { return held.count(key) > 0; }
    std::shared_ptr<Mouse> currentMouse() const override { return current; }
    std::span<const std::shared_ptr<Mouse>> connectedMice() const override { return mice; }
    void setPointerCaptured(bool captured) override {
        pointerCaptured = captured;
        // Every call is recorded, repeats included, so a test can prove that no call reached the
        // platform at all.
        captureCalls.push_back(captured);
    }

    // Held and let go as a keyboard reports it.
    void hold(KeyCode key) {
        held.insert(key);
        // The key set changes before the notice goes out, keeping keyIsDown consistent with the
        // event.
        keyDidChange.notify(key, true);
    }
    void lift(KeyCode key) {
        held.erase(key);
        keyDidChange.notify(key, false);
    }

    std::shared_ptr<FakeMouse> plugIn() {
        auto mouse = std::make_shared<FakeMouse>();
        mice.push_back(mouse);
        if (!current) current = mouse;
        mouseDidConnect.notify(mouse);
        return mouse;
    }
    void pullOut(const std::shared_ptr<Mouse>& mouse) {
        std::erase(mice, mouse);
        // When the current mouse leaves, the front of the list or null takes its place before the
        // disconnect notice.
        if (current == mouse) current = mice.empty() ? nullptr : mice.front();
        mouseDidDisconnect.notify(mouse);
    }

    std::set<KeyCode> held;
    std::shared_ptr<Mouse> current;
    std::vector<std::shared_ptr<Mouse>> mice;
    bool pointerCaptured = false;
    std::vector<bool> captureCalls;
};

class FakeController final : public GameController {
public:
    explicit FakeController(Profile p = Profile::extended) : kind(p) {}

    Profile profile() const override { return kind; }
    bool isPressed(Button button) const override { return down.count(button) > 0; }
    Vec2 leftStick() const override { return left; }
    float rightStickX() const override { return rightX; }
    Vec2 dpad() const override { return pad; }

    // The platform's report of a button's change.
    void press(Button button, bool pressed) {
        if (pressed) {
            down.insert(button);
        } else {
            down.erase(button);
        }
        // h is the handler slot for the button; when it is empty the report only changes down.
        if (auto& h = handler(button)) h(pressed);
    }
    void tap(Button button) {
        press(button, true);
        press(button, false);
    }

    Profile kind;
    std::set<Button> down;
    Vec2 left;
    float rightX = 0.0f;
    Vec2 pad;
};

class FakeControllers final : public GameControllerDevices {
public:
    std::span<const std::shared_ptr<GameController>> controllers() const override { return list; }
    GameController* currentController() const override { return current; }

    std::shared_ptr<FakeController> plugIn(
        GameController::Profile profile = GameController::Profile::extended) {
        auto c = std::make_shared<FakeController>(profile);
        list.push_back(c);
        // Unlike mice, each controller plugged in becomes current.
        current = c.get();
        controllerDidConnect.notify();
        return c;
    }
    void pullOut(const std::shared_ptr<FakeController>& c) {
        // The pointer is cast to the list's element type so that std::erase can compare for
        // equality.
        std::erase(list, std::static_pointer_cast<GameController>(c));
        if (current == c.get()) current = list.empty() ? nullptr : list.front().get();
        controllerDidDisconnect.notify();
    }

    std::vector<std::shared_ptr<GameController>> list;
    // A non-owning pointer into list, which tests may also set by hand, null included.
    GameController* current = nullptr;
};

}  // namespace rf
