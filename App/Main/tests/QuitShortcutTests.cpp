// Ctrl+Q through SDL's event queue into the game's real window: it quits from the menu, from a
// match with the pointer free and from one with the pointer captured, the way the app ends when
// it terminates.

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "App/Main/RumblefieldApp.hpp"
#include "App/Main/tests/WindowedApp.hpp"
#include "TankInput/KeyboardMouseControls.hpp"
#include "TankInput/SdlInput.hpp"

namespace rf {
namespace {

using namespace testing_support;
using Screen = AppModel::Screen;

class StopCountingAccount final : public AccountService {
public:
    void start() override {}
    void stop() override { ++stops; }
    void checkInSoon() override {}
    bool isOnline() const override { return false; }
    void uploadDiagnostics(const std::filesystem::path&, const std::string&, const std::string&,
                           UploadCompletion) override {}
    int stops = 0;
};

SDL_Event keyDown(SDL_Keycode key, SDL_Scancode code, Uint16 modifiers, Uint32 windowID) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = windowID;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = code;
    event.key.keysym.mod = modifiers;
    return event;
}

// The app model with a session on the real keyboard and mouse, and its content in a window.
class QuitShortcut : public WindowedApp {
protected:
    void SetUp() override {
        open(640, 400, [this] { return account; });
        if (IsSkipped()) return;
        app->launchTask();
        // The window's own events (shown, exposed, focus) first.
        ASSERT_TRUE(RumblefieldApp::takeEvents(SdlInputPlatform::shared(), *content));
        app->setSceneActivity(AppModel::SceneActivity::active);
    }

    void push(const SDL_Event& event) {
        SDL_Event copy = event;
        ASSERT_EQ(SDL_PushEvent(&copy), 1) << SDL_GetError();
    }
    Uint32 windowID() const { return SDL_GetWindowID(window->sdlWindow()); }

    std::shared_ptr<StopCountingAccount> account = std::make_shared<StopCountingAccount>();
};

TEST_F(QuitShortcut, QuitsFromEveryScreenCapturedOrNot) {
    enum class Where { menu, playing, captured };
    for (const Where where : {Where::menu, Where::playing, Where::captured}) {
        SCOPED_TRACE(static_cast<int>(where));
        if (where != Where::menu) app->startMatch(botMatch(1));
        if (where == Where::captured) {
            session->keyboardMouse().capturePointer();
            ASSERT_TRUE(app->pointerCaptured());
            // While captured, a plain key goes no further than the game's key state.
            push(keyDown(SDLK_q, SDL_SCANCODE_Q, KMOD_NONE, windowID()));
            EXPECT_TRUE(RumblefieldApp::takeEvents(SdlInputPlatform::shared(), *content));
        }
        ASSERT_EQ(app->screen(), where == Where::menu ? Screen::menu : Screen::playing);
        const int stopsBefore = account->stops;

        push(keyDown(SDLK_q, SDL_SCANCODE_Q, KMOD_LCTRL, windowID()));
        EXPECT_FALSE(RumblefieldApp::takeEvents(SdlInputPlatform::shared(), *content));
        EXPECT_TRUE(content->quitRequested());
        EXPECT_EQ(account->stops, stopsBefore + 1);
        EXPECT_EQ(app->screen(), Screen::menu);
        EXPECT_FALSE(session->hasMatch());
        EXPECT_FALSE(app->pointerCaptured());
        EXPECT_FALSE(app->isVisible());

        // The next round starts from a window that is open again.
        content = std::make_unique<ContentView>(*app, *window, nullptr, [this] { return now; });
        content->appear();
        app->setSceneActivity(AppModel::SceneActivity::active);
    }
}

TEST(QuitShortcutKeys, OnlyCtrlQ) {
    struct Row {
        const char* why;
        Uint32 type;
        SDL_Keycode key;
        Uint16 modifiers;
        bool quits;
    };
    const Row rows[] = {
        {"left Ctrl+Q", SDL_KEYDOWN, SDLK_q, KMOD_LCTRL, true},
        {"right Ctrl+Shift+Q", SDL_KEYDOWN, SDLK_q, KMOD_RCTRL | KMOD_LSHIFT, true},
        {"Q alone", SDL_KEYDOWN, SDLK_q, KMOD_NONE, false},
        {"Ctrl+Alt+Q, the desktop's", SDL_KEYDOWN, SDLK_q, KMOD_LCTRL | KMOD_LALT, false},
        {"Ctrl+W", SDL_KEYDOWN, SDLK_w, KMOD_LCTRL, false},
        {"Ctrl+Q let go", SDL_KEYUP, SDLK_q, KMOD_LCTRL, false},
    };
    for (const Row& row : rows) {
        SDL_Event event = keyDown(row.key, SDL_SCANCODE_Q, row.modifiers, 1);
        event.type = row.type;
        EXPECT_EQ(ContentView::isQuitShortcut(event), row.quits) << row.why;
    }
}

}  // namespace
}  // namespace rf
