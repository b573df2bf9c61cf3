#pragma once

// The menus on the accessibility bus (AT-SPI), through ATK and its bridge: screen readers
// such as Orca read every control's label, value and state, follow the focus, and press,
// toggle and type through the same paths as the keyboard. They hear every key the window
// receives before the game acts on it, and may keep it for themselves (Orca's own commands).
// The main thread owns the menus and tells the objects what changed; a thread of the bridge's
// own serves the bus (GLib's default main context) beside it, so that a reader's questions are
// answered while a frame is drawn or the window waits on the X server. One lock keeps the two
// apart over the objects; what a reader asks of the menus themselves (an edit, a caret put, a
// click) is handed to the main thread as what it asked, never as a result worked out from what
// the reader last saw, and made there to the menus as they stand. ATK knows one toolkit per
// process: one bridge is on the bus at a time.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "App/Accessibility/AccessibleMirror.hpp"
#include "App/Accessibility/AccessibleTree.hpp"
#include "App/Menus/Control/MenuController.hpp"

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
        // What the hint over the arena says while it shows, else empty; none: nothing.
        std::function<std::string()> arenaDescription;
    };

    // A key as the window received it, in X11's terms, which screen readers speak.
    struct Key {
        bool pressed = true;
        // The key symbol (XK_Tab, XK_a, ...) and the hardware key code; 0 when unknown.
        std::uint32_t symbol = 0;
        std::uint16_t code = 0;
        // X11's modifier mask held with the key (Shift 1, Lock 2, Control 4, Mod1 8, ...).
        std::uint32_t modifiers = 0;
        // What the key types, or the key symbol's name ("Tab", "Insert") when it types nothing.
        std::string text;
        std::uint32_t milliseconds = 0;
    };

    // How many of a reader's clicks wait for the main loop at most.
    static constexpr std::size_t waitingClicks = 32;

    // Where `start` puts the menus: on the accessibility bus, or nowhere, the bridge being
    // only the process's toolkit for ATK (keys, listeners, the root), as tests use it.
    enum class Bus { required, none };

    // Puts the menus on the accessibility bus. Without a bus, or while another bridge lives,
    // it logs one line and returns null, and the game runs without it.
    static std::unique_ptr<AccessibilityBridge> start(Host host, Bus bus = Bus::required);

    // The objects alone, on no bus (what `start` builds on).
    explicit AccessibilityBridge(Host host);
    ~AccessibilityBridge() override;
    AccessibilityBridge(const AccessibilityBridge&) = delete;
    AccessibilityBridge& operator=(const AccessibilityBridge&) = delete;

    // Brings the objects up to date when the menus were rebuilt or the window changed.
    void sync();
    // After each input event the window handled, before the next reaches the key listeners:
    // what the event did to the menus (a caret moved, a text typed, a selection, the focus) is
    // told at once, so that a reader hears each key's result before the key's release and the
    // keys after it, as a GTK window tells it; so is the window's gaining or losing the
    // keyboard. Menus and a window the event left as they were cost one compare of the menus'
    // revision and one look at the window's activation; the window's place and size wait for
    // the frame's `sync`.
    void inputHandled();
    // When the window is to draw next: the time `iterate` gives the readers until.
    using FrameDue = std::function<std::chrono::steady_clock::time_point()>;
    // Runs the actions that assistive technologies asked for meanwhile (their clicks, edits and
    // carets), and tells the window and the focus again when due. Once a reader's edit or caret
    // was made since the last call, what the readers ask next is made as it comes until the
    // time `frameDue` gives (asked again after each), so that a burst of a reader's edits takes
    // the frame's time rather than a pass of the main loop each: the window then draws them at
    // once. None: only what waits now.
    void iterate(const FrameDue& frameDue = {});
    // Hands a key to the assistive technologies listening for keys; true when one of them
    // consumed it, and the game must not act on it. On the bus, the listeners run on the
    // bus's thread while this one waits and runs what the readers ask of the menus meanwhile.
    // At-spi's listener blocks on no send: it hands the key to the registry and runs a GLib
    // main loop on a context of its own, to which it moves the bus's connection, until the
    // readers' answer comes or half a second has passed. That loop serves the bus, so the
    // readers' questions are answered and their edits handed here during the wait. Past half
    // a second at-spi gives up: the key counts as not consumed and the game acts on it (and
    // at-spi keeps the call whose answer never came).
    bool keyEvent(const Key& key);

    // For tests on no bus, where nothing else reaches the objects.
    const AccessibleMirror& mirror() const { return mirror_; }
    const Element& described() const { return described_; }
    // Whether a reader's call waits for this thread to run what it asked (an edit, a caret
    // put): what the next call of any of the above runs first.
    bool readerWaits();

private:
    // A key on its way to the listeners on the bus's thread.
    struct KeyHandover {
        const Key* key = nullptr;
        bool done = false;
        bool consumed = false;
    };
    // What a reader asked of the menus from the bus's thread, run on the main thread.
    struct MenusWork {
        std::function<bool()> run;
        bool done = false;
        bool result = false;
    };

    void syncHolding();
    bool callKeyListeners(const Key& key);
    void serveBus();
    // Runs `work` at once on the main thread; from the bus's thread, hands it over and waits
    // (letting go of the objects meanwhile) until the main thread has run it.
    bool onMainThread(std::function<bool()> work);
    void runMenusWork();
    // Runs the clicks that wait, and tells what they changed.
    void runClicks();
    bool onBusThread() const { return busThread_.get_id() == std::this_thread::get_id(); }

    // Queued for the main loop, at most `waitingClicks` at a time: past that a reader's click
    // is refused (its call answers no), as a desktop refuses what it cannot take.
    bool click(const std::string& control) override;
    int insertText(const std::string& control, int at, std::string text) override;
    bool deleteText(const std::string& control, int from, int to) override;
    void focus(const std::string& control) override;
    void replaceText(const std::string& control, std::string text) override;
    bool select(const std::string& control, int anchor, int caret, Selecting how) override;
    bool deselect(const std::string& control) override;
    // After the main thread ran a reader's edit or caret: the window draws anew and the
    // objects tell what it did.
    void readerChanged();
    // The window's place as the last sync saw it: the bus's thread never asks the window.
    menus::Rect windowOnScreen() const override { return syncedWindow_; }
    void readerLooked() override {
        if (!lookedAt_) lookedAt_ = std::chrono::steady_clock::now();
    }

    struct KeyListener {
        void* function = nullptr;  // an AtkKeySnoopFunc
        void* data = nullptr;
    };
    struct GlobalListener {
        unsigned signal = 0;
        unsigned long hook = 0;
    };
    friend struct Toolkit;

    Host host_;
    AccessibleMirror mirror_;
    std::map<unsigned, KeyListener> keyListeners_;
    std::map<unsigned, GlobalListener> globalListeners_;
    unsigned lastListenerID_ = 0;
    // GLib's default log handler from before the bridge took it over.
    void (*previousLogHandler_)() = nullptr;
    // Whether ATK's bridge is up on this one, the process's toolkit.
    bool adaptorUp_ = false;
    // The bus learns what its readers listen to only after the app is registered there, a
    // while after it starts: the window and the focus are told again once a reader has
    // looked at the app, or after a while when none does.
    int announcesLeft_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lookedAt_;
    std::chrono::steady_clock::time_point startedAt_;
    Element described_;
    std::optional<std::uint64_t> syncedRevision_;
    bool syncedActive_ = false;
    std::string syncedArenaDescription_;
    menus::Rect syncedWindow_;
    // Actions run from the main loop, never inside the bus's call that asked for them: they
    // may take away the very object that was clicked.
    std::deque<std::string> clicks_;
    // A click was refused since the queue last had room: said once in the log.
    bool clicksRefused_ = false;

    // Held by whichever thread reaches the objects (and everything above the bus's thread
    // reaches: the listeners, the clicks, when a reader looked, the window's place).
    std::mutex objects_;
    std::condition_variable_any handedOver_;
    std::deque<MenusWork*> menusWork_;
    // A reader's edit or caret was made since `iterate` last ran.
    bool readerWorked_ = false;
    KeyHandover* keyForBus_ = nullptr;
    bool stopping_ = false;
    bool busStopped_ = false;
    // Serves the bus from start until the bridge goes; none on no bus.
    std::thread busThread_;
};

}  // namespace rf::access
