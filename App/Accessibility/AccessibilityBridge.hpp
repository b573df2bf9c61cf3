#pragma once

// The menus on the accessibility bus (AT-SPI), through ATK and its bridge: screen readers
// such as Orca read every control's label, value and state, follow the focus, and press,
// toggle and type through the same paths as the keyboard. It runs on the main thread and
// serves the bus from GLib's default main context, which the main loop iterates.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "App/Accessibility/AccessibleMirror.hpp"
#include "App/Accessibility/AccessibleTree.hpp"
#include "App/Menus/MenuController.hpp"

namespace rf::access {

class AccessibilityBridge final : private AccessibleActions {
public:
    struct Host {
        // Must outlive the bridge.
        menus::MenuController* menus = nullptr;
        std::string title;
        // Where the window stands on the screen and its size, in points.
        std::function<menus::Rect()> window;
        // Whether the window has the keyboard.
        std::function<bool()> windowActive;
        // The menus changed through an assistive technology: the window draws anew.
        std::function<void()> changed;
    };

    // Puts the menus on the accessibility bus. Without a bus it logs one line and returns
    // null, and the game runs without it.
    static std::unique_ptr<AccessibilityBridge> start(Host host);

    // The objects alone, on no bus (what `start` builds on).
    explicit AccessibilityBridge(Host host);
    ~AccessibilityBridge() override;
    AccessibilityBridge(const AccessibilityBridge&) = delete;
    AccessibilityBridge& operator=(const AccessibilityBridge&) = delete;

    // Brings the objects up to date when the menus were rebuilt or the window changed.
    void sync();
    // Serves the bus (what is due on GLib's default main context), then runs the actions
    // that assistive technologies asked for meanwhile.
    void iterate();

    const AccessibleMirror& mirror() const { return mirror_; }
    const Element& described() const { return described_; }

private:
    void click(const std::string& control) override;
    void replaceText(const std::string& control, std::string text) override;
    menus::Rect windowOnScreen() const override;

    Host host_;
    AccessibleMirror mirror_;
    Element described_;
    std::optional<std::uint64_t> syncedRevision_;
    bool syncedActive_ = false;
    menus::Rect syncedWindow_;
    // Actions run from the main loop, never inside the bus's call that asked for them: they
    // may take away the very object that was clicked.
    std::deque<std::string> clicks_;
    bool onBus_ = false;
};

}  // namespace rf::access
