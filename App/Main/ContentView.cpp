#include "App/Main/ContentView.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>

#include "Logging/Log.hpp"
#include "TankInput/KeyboardMouseControls.hpp"

namespace rf {

namespace {

using Activity = AppModel::SceneActivity;

}  // namespace

// --- Frame source ----------------------------------------------------------------------------

const RenderFrame& OverlaidFrameSource::frame(double deltaTime, ViewSize viewSize) {
    const RenderFrame& source = app_.session().frame(deltaTime, viewSize);
    if (frame_) {
        *frame_ = source;
    } else {
        frame_.emplace(source);
    }
    // The menus lay out what shows now, the click-to-take-control hint among them, and draw it
    // over the arena once it is in the window.
    if (overlay_ != nullptr) overlay_->draw(app_, viewSize, frame_->hud.overlay);
    ++framesDrawn_;
    return *frame_;
}

// --- View ------------------------------------------------------------------------------------

ContentView::ContentView(AppModel& app, GLWindow& window, std::shared_ptr<ScreenOverlay> overlay,
                         std::function<double()> clock)
    : app_(app),
      window_(window),
      overlay_(std::move(overlay)),
      frameSource_(std::make_shared<OverlaidFrameSource>(app, overlay_)) {
    ArenaGLView::Options options;
    options.clock = std::move(clock);
    options.beforePresent = [this](PixelSize pixels, const std::function<void()>* restoreArena) {
        if (overlay_ != nullptr) {
            // Drawn over the frame the renderer built last: the one about to be shown.
            overlay_->displayDrawn(arenaView_->renderer()->records().displayAreas());
            overlay_->renderOverArena(pixels.width, pixels.height, restoreArena);
        } else if (restoreArena != nullptr) {
            (*restoreArena)();
        }
    };
    arenaView_ = describeArena().make(&window_, std::move(options));
    applied_ = describeArena();
    // Every change of what the window shows is drawn: the model's own fields and those of
    // the lobby, the diagnostics actions and the settings, which the menus show too.
    modelChanges_ = app_.observe([this](const AppModel::Change& change) {
        needsRedraw_ = true;
        const auto* field = std::get_if<AppModel::Field>(&change);
        if (field == nullptr) return;
        // Logged once the model's operation is over, with the fields it wrote alongside.
        if (*field == AppModel::Field::screen) screenChanged_ = true;
        if (*field == AppModel::Field::pointerCaptured && app_.pointerCaptured() &&
            overlay_ != nullptr) {
            overlay_->pointerCaptured();
        }
    });

    observer_.onOpen = [this] {
        app_.setIsVisible(true);
        const bool applicationActive =
            (SDL_GetWindowFlags(window_.sdlWindow()) & SDL_WINDOW_INPUT_FOCUS) != 0;
        app_.setSceneActivity(applicationActive ? Activity::active : Activity::inactive);
    };
    observer_.onClose = [this] { app_.windowClosed(); };
    observer_.onMinimize = [this] { app_.setSceneActivity(Activity::background); };
}

ContentView::~ContentView() = default;

Activity ContentView::scenePhase(Uint32 flags) {
    if ((flags & SDL_WINDOW_HIDDEN) != 0 || (flags & SDL_WINDOW_MINIMIZED) != 0 ||
        (flags & SDL_WINDOW_SHOWN) == 0) {
        return Activity::background;
    }
    return (flags & SDL_WINDOW_INPUT_FOCUS) != 0 ? Activity::active : Activity::inactive;
}

ArenaView ContentView::describeArena() const {
    ArenaView view;
    view.arena = app_.session().arena();
    view.frameSource = frameSource_;
    view.observer = std::weak_ptr<RenderObserver>(app_.sessionPointer());
    view.renderMode = app_.arenaRenderMode();
    view.redrawID = app_.renderRevision();
    return view;
}

void ContentView::logScreen() const {
    // What the player now sees, and its message as the menu shows it and a screen reader
    // reads it (a host's reason is cleaned where it is received).
    const std::string_view screen = AppModel::name(app_.screen());
    if (app_.screen() == AppModel::Screen::menu && app_.menuMessage()) {
        Log::app().info("Showing {}: {}", screen, *app_.menuMessage());
    } else {
        Log::app().info("Showing {}", screen);
    }
}

void ContentView::appear() {
    app_.setIsVisible(true);
    phase_ = scenePhase(SDL_GetWindowFlags(window_.sdlWindow()));
    app_.setSceneActivity(*phase_);
    observer_.attach(window_.sdlWindow());
}

void ContentView::followWindowState() {
    const Activity phase = scenePhase(SDL_GetWindowFlags(window_.sdlWindow()));
    if (phase_ == phase) return;
    phase_ = phase;
    app_.setSceneActivity(phase);
    if (phase == Activity::active && app_.account() != nullptr) app_.account()->checkInSoon();
}

void ContentView::takeControl() {
    if (app_.screen() == AppModel::Screen::playing) app_.session().keyboardMouse().capturePointer();
}

bool ContentView::isQuitShortcut(const SDL_Event& event) {
    return event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_q &&
           (event.key.keysym.mod & KMOD_CTRL) != 0 &&
           (event.key.keysym.mod & (KMOD_ALT | KMOD_GUI)) == 0;
}

void ContentView::handleEvent(const SDL_Event& event) {
    // Quitting from inside the game, on any screen and before the menus see the key: without
    // a window manager, or in full screen, there is no other way out.
    if (isQuitShortcut(event)) {
        terminate();
        quitRequested_ = true;
        return;
    }
    switch (event.type) {
    case SDL_WINDOWEVENT:
        if (event.window.windowID != SDL_GetWindowID(window_.sdlWindow())) return;
        observer_.handleEvent(event);
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            quitRequested_ = true;
            return;
        }
        // With no window manager nobody gives the shown window the keyboard, so it asks
        // once itself.
        if (!askedForFocus_ && (event.window.event == SDL_WINDOWEVENT_SHOWN ||
                                event.window.event == SDL_WINDOWEVENT_EXPOSED)) {
            askedForFocus_ = true;
            if ((SDL_GetWindowFlags(window_.sdlWindow()) & SDL_WINDOW_INPUT_FOCUS) == 0) {
                SDL_RaiseWindow(window_.sdlWindow());
                SDL_SetWindowInputFocus(window_.sdlWindow());
            }
        }
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            needsRedraw_ = true;
        }
        followWindowState();
        return;
    case SDL_QUIT:
        terminate();
        quitRequested_ = true;
        return;
    case SDL_MOUSEBUTTONDOWN:
        // While playing, a click takes the pointer, unless it is on a control of the join
        // requests laid over the match, which the menus press; on every other screen it
        // belongs to the menus.
        if (app_.screen() == AppModel::Screen::playing &&
            (overlay_ == nullptr ||
             !overlay_->hasControlOverMatchAt(static_cast<float>(event.button.x),
                                              static_cast<float>(event.button.y)))) {
            if (event.button.button == SDL_BUTTON_LEFT && event.button.clicks == 1) {
                takeControl();
            }
            return;
        }
        [[fallthrough]];
    default:
        if (overlay_ != nullptr && overlay_->handleEvent(app_, event)) needsRedraw_ = true;
        return;
    }
}

void ContentView::terminate() {
    if (app_.account() != nullptr) app_.account()->stop();
    app_.windowClosed();
}

double ContentView::runDisplay() {
    if (screenChanged_) {
        screenChanged_ = false;
        logScreen();
    }
    // Compared in place: describing the view copies the arena, which a frame should not do.
    if (!applied_ || applied_->arena != app_.session().arena() ||
        applied_->renderMode != app_.arenaRenderMode() ||
        applied_->redrawID != app_.renderRevision()) {
        const ArenaView wanted = describeArena();
        wanted.update(*arenaView_);
        applied_ = wanted;
    }
    // Behind a screen the arena mostly stands still (no match, a paused or finished one): the
    // picture drawn once is shown again under the menus until the frame changes.
    arenaView_->setReuseAllowed(app_.screen() != AppModel::Screen::playing);
    // The menus animate (panels drawing in, the scanning pulse) while the arena is drawn
    // only on demand.
    const std::optional<double> overlayChange =
        overlay_ != nullptr ? overlay_->nextChange() : std::nullopt;
    if (needsRedraw_ || (overlayChange && *overlayChange <= 0.0)) {
        needsRedraw_ = false;
        arenaView_->requestRedraw();
    }
    const double wait = arenaView_->runDisplay();
    return overlayChange ? std::min(wait, std::max(*overlayChange, 0.0)) : wait;
}

}  // namespace rf
