#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "App/Main/ContentView.hpp"
#include "App/Main/WindowLifetimeObserver.hpp"

namespace rf {
namespace {

using Activity = AppModel::SceneActivity;

TEST(ScenePhase, FollowsTheWindowState) {
    struct Row {
        const char* name;
        Uint32 flags;
        Activity phase;
    };
    const Row rows[] = {
        {"shown with the keyboard", SDL_WINDOW_SHOWN | SDL_WINDOW_INPUT_FOCUS, Activity::active},
        {"shown without the keyboard", SDL_WINDOW_SHOWN, Activity::inactive},
        {"minimised", SDL_WINDOW_SHOWN | SDL_WINDOW_MINIMIZED, Activity::background},
        {"hidden", SDL_WINDOW_HIDDEN | SDL_WINDOW_INPUT_FOCUS, Activity::background},
        {"never shown", 0, Activity::background},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ContentView::scenePhase(row.flags), row.phase) << row.name;
    }
}

// Real SDL windows on SDL's display-less video driver.
class WindowObserver : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("Rumblefield", 0, 0, 64, 64, SDL_WINDOW_SHOWN);
        other = SDL_CreateWindow("Other", 0, 0, 64, 64, SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr);
        ASSERT_NE(other, nullptr);
        observer.onOpen = [this] { heard += "open "; };
        observer.onClose = [this] { heard += "close "; };
        observer.onMinimize = [this] { heard += "minimize "; };
    }
    void TearDown() override {
        SDL_DestroyWindow(other);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    static SDL_Event windowEvent(SDL_Window* target, SDL_WindowEventID id) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(target);
        event.window.event = static_cast<Uint8>(id);
        return event;
    }

    SDL_Window* window = nullptr;
    SDL_Window* other = nullptr;
    WindowLifetimeObserver observer;
    std::string heard;
};

TEST_F(WindowObserver, ReportsItsOwnWindowOnly) {
    observer.attach(window);
    EXPECT_EQ(heard, "open ");  // already visible when joined

    for (const auto id :
         {SDL_WINDOWEVENT_FOCUS_GAINED, SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_FOCUS_LOST,
          SDL_WINDOWEVENT_RESIZED, SDL_WINDOWEVENT_CLOSE}) {
        observer.handleEvent(windowEvent(window, id));
        observer.handleEvent(windowEvent(other, id));
    }
    EXPECT_EQ(heard, "open open minimize close ");

    heard.clear();
    observer.attach(nullptr);
    observer.handleEvent(windowEvent(window, SDL_WINDOWEVENT_CLOSE));
    EXPECT_EQ(heard, "");
}

TEST_F(WindowObserver, AHiddenWindowOpensOnlyWhenItGetsTheKeyboard) {
    SDL_HideWindow(window);
    observer.attach(window);
    EXPECT_EQ(heard, "");
    observer.handleEvent(windowEvent(window, SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_EQ(heard, "open ");
}

}  // namespace
}  // namespace rf
