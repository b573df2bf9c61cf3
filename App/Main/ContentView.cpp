#include "App/Main/ContentView.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <variant>

#include "App/Main/OverlayShapes.hpp"
#include "App/Menus/Screens/MenuScreens.hpp"
#include "Logging/Log.hpp"
#include "TankInput/KeyboardMouseControls.hpp"
#include "WireframeRenderer/Text/StrokeTypeface.hpp"

namespace rf {

namespace {

using Activity = AppModel::SceneActivity;

constexpr float hintTitleHeight = 15.0f;
constexpr float hintNoteHeight = 9.0f;
constexpr float hintPadding = 20.0f;
constexpr float hintSpacing = 10.0f;
// Between the hint's frame and what stands above it, and the view's edges.
constexpr float hintClearance = 8.0f;
constexpr float hintHeight = hintTitleHeight + hintSpacing + hintNoteHeight + 2.0f * hintPadding;
// The join requests' cards leave the whole hint its room below them.
static_assert(hintHeight + 2.0f * hintClearance <= menus::joinRequestsRoomBelow);
constexpr float hintLayerOpacity = 0.3f;
constexpr float hintPanelOpacity = 0.92f;
constexpr std::string_view hintTitle = "CLICK TO TAKE CONTROL";
// The controls, parted by middle dots.
constexpr std::string_view hintNote =
    "W A S D move where you look \u00b7 mouse aims \u00b7 click or space fires \u00b7 Esc pauses";

}  // namespace

// --- Frame source ----------------------------------------------------------------------------

bool OverlaidFrameSource::showsHint(const AppModel& app) {
    return app.screen() == AppModel::Screen::playing && !app.pointerCaptured() &&
           !app.controllerConnected();
}

const std::string& OverlaidFrameSource::hintDescription() {
    // Made once: the accessibility bridge asks for it with every look at the menus.
    static const std::string description = [] {
        // Commas in place of the dots, which a reader would name.
        std::string note(hintNote);
        for (std::size_t at = 0; (at = note.find(" \u00b7 ", at)) != std::string::npos;) {
            note.replace(at, std::string_view(" \u00b7 ").size(), ", ");
        }
        std::string title(hintTitle);
        std::transform(title.begin() + 1, title.end(), title.begin() + 1,
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return title + ": " + note;
    }();
    return description;
}

void OverlaidFrameSource::drawHint(const RenderStyle& style, ViewSize size,
                                   std::vector<HUDShape>& shapes, float top) {
    // A black layer at 30 % over the whole view first, so the arena and the reticle behind
    // the hint are dimmed and do not run through its text.
    const float halfWidth = static_cast<float>(size.width) / 2.0f;
    const float halfHeight = static_cast<float>(size.height) / 2.0f;
    shapes.push_back(HUDShape::fill({-halfWidth, -halfHeight}, {halfWidth, halfHeight},
                                    {0.0f, 0.0f, 0.0f, hintLayerOpacity}));
    // The whole hint, or where it would not fit its title alone; where not even that fits
    // whole, clear of what stands above, it gives way (a screen reader still reads it as the
    // arena's description).
    // The texts are the game's own, so their widths are measured once, not every frame.
    static const auto titleWidth = static_cast<float>(
        StrokeTypeface::width(StrokeTypeface::sanitize(hintTitle), hintTitleHeight));
    static const auto noteWidth = static_cast<float>(
        StrokeTypeface::width(StrokeTypeface::sanitize(hintNote), hintNoteHeight));
    const float spaceWidth = 2.0f * halfWidth - 2.0f * hintClearance;
    const float spaceHeight = 2.0f * halfHeight - top - 2.0f * hintClearance;
    const float wholeWidth = std::max(titleWidth, noteWidth) + 2.0f * hintPadding;
    const bool withNote = wholeWidth <= spaceWidth && hintHeight <= spaceHeight;
    const float width = withNote ? wholeWidth : titleWidth + 2.0f * hintPadding;
    const float height = withNote ? hintHeight : hintTitleHeight + 2.0f * hintPadding;
    if (width > spaceWidth || height > spaceHeight) return;

    // Centred in the space below `top`, the texts centred together in the panel.
    const float center = -top / 2.0f;
    const Float4 panel{style.background.x, style.background.y, style.background.z,
                       hintPanelOpacity};
    shapes.push_back(HUDShape::fill({-width / 2.0f, center - height / 2.0f},
                                    {width / 2.0f, center + height / 2.0f}, panel));
    OverlayShapes out{shapes, static_cast<float>(size.width)};
    const float textHeight =
        withNote ? hintTitleHeight + hintSpacing + hintNoteHeight : hintTitleHeight;
    const float titleBaseline = center + textHeight / 2.0f - hintTitleHeight;
    out.centeredText(hintTitle, titleBaseline, hintTitleHeight, style.hud);
    if (withNote) {
        out.centeredText(hintNote, titleBaseline - hintSpacing - hintNoteHeight, hintNoteHeight,
                         style.hudDim);
    }
    out.frame({0.0f, center}, {width, height}, style.hud);
}

const RenderFrame& OverlaidFrameSource::frame(double deltaTime, ViewSize viewSize) {
    const RenderFrame& source = app_.session().frame(deltaTime, viewSize);
    if (frame_) {
        *frame_ = source;
    } else {
        frame_.emplace(source);
    }
    std::vector<HUDShape>& shapes = frame_->hud.overlay;
    const auto hintAt = static_cast<std::ptrdiff_t>(shapes.size());
    // The overlay lays out first: the hint keeps below the join requests' cards.
    if (overlay_ != nullptr) overlay_->draw(app_, viewSize, shapes);
    if (showsHint(app_)) {
        const auto overlayEnd = static_cast<std::ptrdiff_t>(shapes.size());
        drawHint(style_, viewSize, shapes, overlay_ != nullptr ? overlay_->overMatchBottom() : 0);
        // Under the overlay's own shapes, as before them.
        std::rotate(shapes.begin() + hintAt, shapes.begin() + overlayEnd, shapes.end());
    }
    ++framesDrawn_;
    return *frame_;
}

// --- View ------------------------------------------------------------------------------------

ContentView::ContentView(AppModel& app, GLWindow& window, std::shared_ptr<ScreenOverlay> overlay)
    : app_(app),
      window_(window),
      overlay_(std::move(overlay)),
      frameSource_(std::make_shared<OverlaidFrameSource>(app, overlay_, RenderStyle{})) {
    ArenaGLView::Options options;
    options.beforePresent = [this](PixelSize pixels, const std::function<void()>* restoreArena) {
        if (overlay_ != nullptr) {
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

double ContentView::runDisplay(double now) {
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
    const double wait = arenaView_->runDisplay(now);
    return overlayChange ? std::min(wait, std::max(*overlayChange, 0.0)) : wait;
}

}  // namespace rf
