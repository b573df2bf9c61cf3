// What a screen reader hears of a batch of input, through SDL's event queue into the game's
// real window with the real menus, with the bridge as the process's ATK toolkit: a listener on
// the keys (ATK's key snooper) and on the objects' signals (ATK's global listeners, as the bus
// bridge listens) hears each event's result before the next key, as from a GTK entry. A reader
// takes a caret's move for what the last key it heard does.

#include <SDL.h>
#include <atk/atk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "App/Main/AccessibleKeys.hpp"
#include "App/Main/RumblefieldApp.hpp"
#include "App/Main/tests/WindowedApp.hpp"
#include "App/Menus/Window/MenuScreenOverlay.hpp"
#include "TankInput/SdlInput.hpp"

namespace rf {
namespace {

using namespace testing_support;

constexpr const char* field = "network.name";
constexpr const char* words = "one two three four five";

// What a listener heard, in order: "press Right", "caret 3", "insert 23 x", "selection",
// "focus Share on local network".
using Heard = std::vector<std::string>;

gint keyHeard(AtkKeyEventStruct* event, gpointer data) {
    static_cast<Heard*>(data)->push_back(
        std::string(event->type == ATK_KEY_EVENT_PRESS ? "press " : "release ") + event->string);
    return FALSE;
}

// Where the signals' listener writes: ATK hands a global listener no data of its own.
Heard* signalsHeard = nullptr;

// One of the signals the bus bridge listens to, heard as it is emitted: the object first, then
// the signal's own values.
gboolean signalHeard(GSignalInvocationHint* hint, guint count, const GValue* values, gpointer) {
    Heard* heard = signalsHeard;
    if (heard == nullptr) return TRUE;
    const std::string signal = g_signal_name(hint->signal_id);
    auto* object = ATK_OBJECT(g_value_get_object(&values[0]));
    if (signal == "text-caret-moved" && count >= 2) {
        heard->push_back("caret " + std::to_string(g_value_get_int(&values[1])));
    } else if (signal == "text-insert" && count >= 4) {
        heard->push_back("insert " + std::to_string(g_value_get_int(&values[1])) + " " +
                         g_value_get_string(&values[3]));
    } else if (signal == "text-selection-changed") {
        heard->push_back("selection");
    } else if (signal == "state-change" && count >= 3 && g_value_get_boolean(&values[2])) {
        const char* name = atk_object_get_name(object);
        heard->push_back(std::string("focus ") + (name != nullptr ? name : ""));
    }
    return TRUE;
}

SDL_Event batchKey(Uint32 type, SDL_Keycode key, Uint16 modifiers) {
    SDL_Event event{};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    event.key.keysym.mod = modifiers;
    return event;
}

SDL_Event batchButton(Uint32 type, int x, int y) {
    SDL_Event event{};
    event.type = type;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    return event;
}

SDL_Event batchMotion(int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

SDL_Event batchButton(Uint8 button) {
    SDL_Event event{};
    event.type = SDL_CONTROLLERBUTTONDOWN;
    event.cbutton.button = button;
    event.cbutton.state = SDL_PRESSED;
    return event;
}

SDL_Event batchText(const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    SDL_strlcpy(event.text.text, text, sizeof(event.text.text));
    return event;
}

// A key pressed and let go, with `modifier` held around it.
std::vector<SDL_Event> batchStroke(SDL_Keycode key, SDL_Keycode modifier = SDLK_UNKNOWN,
                                   Uint16 held = KMOD_NONE) {
    std::vector<SDL_Event> events;
    if (modifier != SDLK_UNKNOWN) events.push_back(batchKey(SDL_KEYDOWN, modifier, held));
    events.push_back(batchKey(SDL_KEYDOWN, key, held));
    events.push_back(batchKey(SDL_KEYUP, key, held));
    if (modifier != SDLK_UNKNOWN) events.push_back(batchKey(SDL_KEYUP, modifier, KMOD_NONE));
    return events;
}

class HeardInKeyOrder : public WindowedApp {
protected:
    void SetUp() override {
        store.set("playerName", std::string(words));
        open(1280, 800, {}, [this](AppModel& model) {
            auto made = std::make_shared<menus::MenuScreenOverlay>(model, [this] { return now; });
            overlay = made.get();
            return made;
        });
        if (IsSkipped()) return;
        // The window's own events (shown, exposed, focus) first, and the menus on screen.
        ASSERT_TRUE(RumblefieldApp::takeEvents(SdlInputPlatform::shared(), *content));
        app->setSceneActivity(AppModel::SceneActivity::active);
        draw();
        access::AccessibilityBridge::Host host;
        host.menus = &overlay->menus().controller();
        host.title = RumblefieldApp::windowTitle;
        bridge = access::AccessibilityBridge::start(host, access::AccessibilityBridge::Bus::none);
        ASSERT_NE(bridge, nullptr);
        keys = std::make_unique<AccessibleKeys>(window->sdlWindow());
        keyListener = atk_add_key_event_listener(keyHeard, &heard);
        signalsHeard = &heard;
        for (const char* signal :
             {"ATK:AtkText:text-caret-moved", "ATK:AtkText:text-insert",
              "ATK:AtkText:text-selection-changed", "ATK:AtkObject:state-change:focused"}) {
            const guint id = atk_add_global_event_listener(signalHeard, signal);
            ASSERT_NE(id, 0u) << signal;
            signalListeners.push_back(id);
        }
        // The field has the keyboard: a click puts the caret in it.
        const menus::Rect box = caretBox(0);
        take({batchButton(SDL_MOUSEBUTTONDOWN, pointX(0), static_cast<int>(box.y + 2)),
              batchButton(SDL_MOUSEBUTTONUP, pointX(0), static_cast<int>(box.y + 2))});
        ASSERT_EQ(controller().focused(), std::optional<std::string>(field));
    }
    void TearDown() override {
        if (keyListener != 0) atk_remove_key_event_listener(keyListener);
        for (const guint id : signalListeners) atk_remove_global_event_listener(id);
        signalsHeard = nullptr;
        bridge.reset();
        WindowedApp::TearDown();
    }

    // One pass of the main loop's display: the menus laid out for what the model holds now.
    void draw() {
        now += 0.05;
        content->requestRedraw();
        content->runDisplay();
    }
    menus::MenuController& controller() { return overlay->menus().controller(); }
    menus::Rect caretBox(std::size_t character) {
        const std::vector<menus::Rect> frames = controller().fields().characterFrames(field);
        EXPECT_LT(character, frames.size());
        return character < frames.size() ? frames[character] : menus::Rect{};
    }
    // A window x just inside the character's left edge: a click there puts the caret before it.
    int pointX(std::size_t character) { return static_cast<int>(caretBox(character).x + 2); }

    // The events in one batch, read by SDL at once after the main loop's wait, as the main loop
    // takes them, and then the frame's own sync: what the readers heard of them, in order. A
    // key's text comes as SDL makes it from the window system's key as it reads it: only while
    // text input is on.
    Heard take(const std::vector<SDL_Event>& events) {
        heard.clear();
        SDL_WaitEventTimeout(nullptr, 1);
        const Uint32 windowID = SDL_GetWindowID(window->sdlWindow());
        for (SDL_Event event : events) {
            event.key.windowID = windowID;
            if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
                event.button.windowID = windowID;
            }
            if (event.type == SDL_TEXTINPUT && SDL_IsTextInputActive() == SDL_FALSE) continue;
            EXPECT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        }
        EXPECT_TRUE(RumblefieldApp::takeEvents(SdlInputPlatform::shared(), *content, bridge.get(),
                                               keys.get()));
        bridge->sync();
        return heard;
    }

    menus::MenuScreenOverlay* overlay = nullptr;
    std::unique_ptr<access::AccessibilityBridge> bridge;
    std::unique_ptr<AccessibleKeys> keys;
    Heard heard;
    guint keyListener = 0;
    std::vector<guint> signalListeners;
};

TEST_F(HeardInKeyOrder, EachEventsResultBeforeTheNextKey) {
    const int y = static_cast<int>(caretBox(0).y + 2);
    struct Row {
        const char* what;
        std::size_t caret;
        std::vector<SDL_Event> events;
        Heard heard;
        // Tab takes the focus out of the field first, its caret staying where it stands.
        bool tabbedAway = false;
    };
    // A click at the window point, then Shift pressed and let go; the button's release not
    // yet come where it is only pressed, so the press alone has to be told before the key.
    const auto clickThenShift = [](int x, int y, bool released = true) {
        std::vector<SDL_Event> events{batchButton(SDL_MOUSEBUTTONDOWN, x, y)};
        if (released) events.push_back(batchButton(SDL_MOUSEBUTTONUP, x, y));
        for (const SDL_Event& key : batchStroke(SDLK_LSHIFT)) events.push_back(key);
        return events;
    };
    const menus::Node* share = controller().control("network.share");
    ASSERT_NE(share, nullptr);
    const menus::MenuController::Layer* screen = controller().screenLayer();
    ASSERT_NE(screen, nullptr);
    const menus::Rect switchBox = screen->geometry.toWindow(share->frame);
    const int switchX = static_cast<int>(switchBox.x + switchBox.width / 2);
    const int switchY = static_cast<int>(switchBox.y + switchBox.height / 2);
    const Row rows[] = {
        {"a word move",
         0,
         batchStroke(SDLK_RIGHT, SDLK_LCTRL, KMOD_LCTRL),
         {"press Control_L", "press Right", "caret 3", "release Right", "release Control_L"}},
        {"a word move back",
         23,
         batchStroke(SDLK_LEFT, SDLK_LCTRL, KMOD_LCTRL),
         {"press Control_L", "press Left", "caret 19", "release Left", "release Control_L"}},
        {"Home", 10, batchStroke(SDLK_HOME), {"press Home", "caret 0", "release Home"}},
        {"a selection to the end",
         14,
         batchStroke(SDLK_END, SDLK_LSHIFT, KMOD_LSHIFT),
         {"press Shift_L", "press End", "selection", "caret 23", "release End", "release Shift_L"}},
        {"a letter typed",
         23,
         {batchKey(SDL_KEYDOWN, SDLK_x, KMOD_NONE), batchText("x"),
          batchKey(SDL_KEYUP, SDLK_x, KMOD_NONE)},
         {"press x", "insert 23 x", "caret 24", "release x"}},
        {"a click, then a key",
         0,
         clickThenShift(pointX(8), y),
         {"caret 8", "press Shift_L", "release Shift_L"}},
        {"a click into the field from elsewhere, where its caret stands, then a key",
         8,
         clickThenShift(pointX(8), y),
         {"focus Name", "press Shift_L", "release Shift_L"},
         true},
        {"a press in the field, its release yet to come, then a key",
         0,
         clickThenShift(pointX(8), y, false),
         {"caret 8", "press Shift_L", "release Shift_L"}},
        {"a press into the field from elsewhere, its release yet to come, then a key",
         8,
         clickThenShift(pointX(8), y, false),
         {"focus Name", "press Shift_L", "release Shift_L"},
         true},
        {"a click into the field from elsewhere, where its caret stands, then a letter read with "
         "it",
         8,
         {batchMotion(pointX(8), y), batchButton(SDL_MOUSEBUTTONDOWN, pointX(8), y),
          batchButton(SDL_MOUSEBUTTONUP, pointX(8), y), batchKey(SDL_KEYDOWN, SDLK_x, KMOD_NONE),
          batchText("x"), batchKey(SDL_KEYUP, SDLK_x, KMOD_NONE)},
         {"focus Name", "press x", "insert 8 x", "caret 9", "release x"},
         true},
        {"Tab to the next control",
         0,
         batchStroke(SDLK_TAB),
         {"press Tab", "focus Share on local network", "release Tab"}},
        {"a click on a switch from the field, then a key",
         0,
         clickThenShift(switchX, switchY),
         {"focus Share on local network", "press Shift_L", "release Shift_L"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts in the field, its text as it was, the caret where the row puts it.
        app->settings().setPlayerName(words);
        draw();
        if (controller().focused() != std::optional<std::string>(field)) {
            take({batchButton(SDL_MOUSEBUTTONDOWN, pointX(0), y),
                  batchButton(SDL_MOUSEBUTTONUP, pointX(0), y)});
            ASSERT_EQ(controller().focused(), std::optional<std::string>(field));
        }
        ASSERT_TRUE(controller().setFieldSelection(field, {row.caret, row.caret}));
        bridge->sync();
        if (row.tabbedAway) {
            take(batchStroke(SDLK_TAB));
            ASSERT_NE(controller().focused(), std::optional<std::string>(field));
        }
        EXPECT_EQ(take(row.events), row.heard);
    }
}

// SDL reads every key the window has at once and makes a key's text only while text input is on
// as it reads the key: a letter read in one batch with the key that moves the focus into or out
// of the field goes where that key left the focus, once, as in a GTK window.
TEST_F(HeardInKeyOrder, ALetterReadWithTheKeyThatMovesTheFocusGoesWhereThatKeyLeftIt) {
    const auto then = [](std::vector<SDL_Event> first, const std::vector<SDL_Event>& next) {
        first.insert(first.end(), next.begin(), next.end());
        return first;
    };
    const std::vector<SDL_Event> letter{batchKey(SDL_KEYDOWN, SDLK_x, KMOD_NONE), batchText("x"),
                                        batchKey(SDL_KEYUP, SDLK_x, KMOD_NONE)};
    const std::vector<SDL_Event> tab = batchStroke(SDLK_TAB);
    const std::vector<SDL_Event> shiftTab = batchStroke(SDLK_TAB, SDLK_LSHIFT, KMOD_LSHIFT);
    // The letter typed over the name, which the keyboard's coming selected.
    const Heard typed{"press x", "selection", "insert 0 x", "caret 1", "release x"};
    // The stop before PLAY, two before the field.
    ASSERT_TRUE(controller().focus("play.play"));
    ASSERT_TRUE(controller().key(menus::MenuKey::previous));
    const std::string twoBefore = controller().focused().value_or("");
    struct Row {
        const char* what;
        // Where the focus stands before the batch.
        std::string focus;
        std::vector<SDL_Event> events;
        // Where it stands after, and the name then.
        const char* focused;
        std::string name;
        // What a reader hears of the letter.
        Heard heard;
    };
    const Row rows[] = {
        {"Tab into the field from PLAY", "play.play", then(tab, letter), field, "x", typed},
        {"Shift+Tab into the field from the switch after it", "network.share",
         then(shiftTab, letter), field, "x", typed},
        {"Down into the field from PLAY", "play.play", then(batchStroke(SDLK_DOWN), letter), field,
         "x", typed},
        {"Right into the field from PLAY, as Tab", "play.play",
         then(batchStroke(SDLK_RIGHT), letter), field, "x", typed},
        {"Tab to PLAY and on into the field", twoBefore, then(then(tab, tab), letter), field, "x",
         typed},
        {"the d-pad's down into the field from PLAY", "play.play",
         then({batchButton(SDL_CONTROLLER_BUTTON_DPAD_DOWN)}, letter), field, "x", typed},
        {"Tab out of the field",
         field,
         then(tab, letter),
         "network.share",
         words,
         {"press x", "release x"}},
        {"Up out of the field",
         field,
         then(batchStroke(SDLK_UP), letter),
         "play.play",
         words,
         {"press x", "release x"}},
        {"Tab into the field and on out of it",
         "play.play",
         then(then(tab, tab), letter),
         "network.share",
         words,
         {"press x", "release x"}},
        {"Tab out of the field and Shift+Tab back", field, then(then(tab, shiftTab), letter), field,
         "x", typed},
        {"a letter typed, then Tab out of the field",
         field,
         then(letter, tab),
         "network.share",
         words + std::string("x"),
         {"press x", "insert 23 x", "caret 24", "release x"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        app->settings().setPlayerName(words);
        draw();
        ASSERT_TRUE(controller().focus(row.focus));
        ASSERT_TRUE(controller().setFieldSelection(field, {23, 23}));
        draw();
        bridge->sync();
        const Heard heard = take(row.events);
        // On while the field has the keyboard, off once the menus took every key read with it.
        EXPECT_EQ(SDL_IsTextInputActive() == SDL_TRUE, row.focused == std::string(field));
        EXPECT_EQ(controller().focused(), std::optional<std::string>(row.focused));
        EXPECT_EQ(app->settings().playerName(), row.name);
        // What the reader heard while the letter was pressed.
        const auto press = std::find(heard.begin(), heard.end(), "press x");
        const auto release = std::find(press, heard.end(), "release x");
        EXPECT_EQ(Heard(press, release == heard.end() ? release : release + 1), row.heard);
    }
}

// Text input is on while a field has the keyboard, and from when a press into a field is read
// until the menus take that press: no longer. A press the menus never get (the match it was read
// with takes the pointer) keeps it on no longer than the frame drawn after it; in the match it
// is off, and the arena's keys never start a composition.
TEST_F(HeardInKeyOrder, TextInputFollowsTheFocusOnceAPressReadAheadIsTaken) {
    const int y = static_cast<int>(caretBox(0).y + 2);
    const std::vector<SDL_Event> pressIntoField{batchMotion(pointX(8), y),
                                                batchButton(SDL_MOUSEBUTTONDOWN, pointX(8), y),
                                                batchButton(SDL_MOUSEBUTTONUP, pointX(8), y)};
    struct Row {
        const char* what;
        // Where the focus stands before the batch.
        const char* focus;
        std::vector<SDL_Event> events;
        bool playing;
    };
    const auto joined = [](std::vector<SDL_Event> first, const std::vector<SDL_Event>& then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    const Row rows[] = {
        {"a press into the field, then Tab to the next control", "play.play",
         joined(pressIntoField, batchStroke(SDLK_TAB)), false},
        {"Enter on PLAY, then a press where the field stood", "play.play",
         joined(batchStroke(SDLK_RETURN), pressIntoField), true},
    };
    app->settings().setBotCount(0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        draw();
        while (controller().focused() != std::optional<std::string>(row.focus)) {
            ASSERT_TRUE(controller().key(menus::MenuKey::previous));
        }
        take(row.events);
        ASSERT_EQ(app->screen() == AppModel::Screen::playing, row.playing);
        // The menus took every event read; a match draws its frame first.
        if (row.playing) draw();
        EXPECT_EQ(SDL_IsTextInputActive(), SDL_FALSE);
    }
}

}  // namespace
}  // namespace rf
