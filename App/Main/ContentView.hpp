#pragma once

// The content of the game's window: the arena the renderer draws every frame, the hint that
// asks for a click before the game takes the pointer, the overlay of the current screen and
// the join requests. It holds no state of the game: what it shows comes from the app model.
// It is also where the window's life reaches the model: appearing, the scene activity
// following the window's state, the window becoming key, closing, being minimised, and the
// app terminating. Main thread only.

#include <SDL.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "App/Main/WindowLifetimeObserver.hpp"
#include "App/Menus/Window/ScreenOverlay.hpp"
#include "App/Model/AppModel.hpp"
#include "WireframeRenderer/GPU/ArenaView.hpp"
#include "WireframeRenderer/GPU/GLWindow.hpp"

namespace rf {

// The session's frame, with the menus brought up to date for it: they draw over it once it is
// in the window, the click-to-take-control hint among them.
class OverlaidFrameSource final : public RenderFrameSource {
public:
    OverlaidFrameSource(AppModel& app, std::shared_ptr<ScreenOverlay> overlay)
        : app_(app), overlay_(std::move(overlay)) {}

    const RenderFrame& frame(double deltaTime, ViewSize viewSize) override;

    std::uint64_t framesDrawn() const { return framesDrawn_; }

private:
    AppModel& app_;
    std::shared_ptr<ScreenOverlay> overlay_;
    // Empty until the first frame; its storage is reused afterwards.
    std::optional<RenderFrame> frame_;
    std::uint64_t framesDrawn_ = 0;
};

class ContentView final {
public:
    // `window` and `app` must outlive the view. `clock` is the main loop's, in seconds: the
    // arena view paces its display and times its frames by it alone.
    ContentView(AppModel& app, GLWindow& window, std::shared_ptr<ScreenOverlay> overlay,
                std::function<double()> clock);
    ~ContentView();
    ContentView(const ContentView&) = delete;
    ContentView& operator=(const ContentView&) = delete;

    // The window is shown: the view appears.
    void appear();
    // One event of the main loop, after the input platform has seen it.
    void handleEvent(const SDL_Event& event);
    // The application terminates.
    void terminate();
    // The player asked to quit (Ctrl+Q, or the desktop's quit), or the window closed: the main
    // loop ends.
    bool quitRequested() const { return quitRequested_; }
    // Ctrl+Q, the desktop's quit command. It passes the captured pointer's key monitor, as
    // every Ctrl shortcut does.
    static bool isQuitShortcut(const SDL_Event& event);
    // Brings the arena view up to date with the model and runs its display; returns the
    // seconds until it next wants to run.
    double runDisplay();
    // What shows changed outside the window's own events: draw anew.
    void requestRedraw() { needsRedraw_ = true; }

    // The window's state as a scene activity: hidden or minimised is background, with the
    // keyboard focus active, else inactive.
    static AppModel::SceneActivity scenePhase(Uint32 windowFlags);

    OverlaidFrameSource& frameSource() { return *frameSource_; }
    ArenaGLView* arenaView() { return arenaView_.get(); }

private:
    ArenaView describeArena() const;
    void takeControl();
    void followWindowState();
    void logScreen() const;

    AppModel& app_;
    GLWindow& window_;
    std::shared_ptr<ScreenOverlay> overlay_;
    std::shared_ptr<OverlaidFrameSource> frameSource_;
    std::unique_ptr<ArenaGLView> arenaView_;
    std::optional<ArenaView> applied_;
    WindowLifetimeObserver observer_;
    std::optional<AppModel::SceneActivity> phase_;
    bool needsRedraw_ = false;
    bool askedForFocus_ = false;
    bool screenChanged_ = false;
    bool quitRequested_ = false;
    // Last: it ends before anything it writes goes.
    Subscription modelChanges_;
};

}  // namespace rf
