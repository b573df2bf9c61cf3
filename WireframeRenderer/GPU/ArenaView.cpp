/*
 * Hosts the arena renderer on a GL window. `ArenaGLView` owns the device, an offscreen target, a
 * window target when rendering one sample, and the renderer. `runDisplay` paces frames and returns
 * how long to wait. `drawFrame` asks the weakly held source for a frame. It then either re-shows
 * the kept picture or has the renderer draw, and the renderer calls back `currentRenderPass` and
 * `present`. `ArenaView` holds settings and pushes them into a view through `make` and `update`.
 */
#include "WireframeRenderer/GPU/ArenaView.hpp"

#include <cmath>

#include "Logging/Log.hpp"

namespace rf {

// `restoreArena_` resolves the offscreen picture into the window and is handed to `beforePresent_`
// when a kept frame is re-shown. `paused_` and `displayOnRequest_` come from the mode, as in
// `setRenderMode`.
ArenaGLView::ArenaGLView(GLWindow* window, Arena arena, const RenderStyle& style,
                         ArenaRenderMode renderMode, Options options)
    : arena_(std::move(arena)),
      renderMode_(renderMode),
      window_(window),
      clock_(options.clock ? options.clock : std::function<double()>(&mediaTime)),
      beforePresent_(std::move(options.beforePresent)),
      restoreArena_([this] { target_->resolveToWindow(); }),
      clearColor_{style.background.x, style.background.y, style.background.z, 1.0f},
      paused_(renderMode != ArenaRenderMode::continuous),
      displayOnRequest_(renderMode == ArenaRenderMode::onDemand) {
    // Without a window there is no device or renderer, so `drawFrame` does nothing.
    if (window_ == nullptr) {
        Log::rendering().error("No OpenGL 3.3 device available");
        return;
    }
    // The context is made current before any GL object is created, so they belong to this window.
    window_->makeCurrent();
    device_ = std::make_unique<GLDevice>();
    sampleCount_ = RenderTarget::preferredSampleCount(*device_);
    target_ = std::make_unique<RenderTarget>(*device_, sampleCount_);
    // A window target exists only for one sample, so a multisampled picture always goes through
    // `target_`.
    if (sampleCount_ == 1) windowTarget_ = RenderTarget::window(*device_);
    lastTarget_ = target_.get();
    WireframeRenderer::Options rendererOptions = std::move(options.renderer);
    if (!rendererOptions.clock) rendererOptions.clock = clock_;
    try {
        renderer_ = std::make_unique<WireframeRenderer>(*device_, RenderTarget::colorFormat,
                                                        RenderTarget::depthFormat, sampleCount_,
                                                        style, std::move(rendererOptions));
        renderer_->updateArena(arena_);
    } catch (const std::exception& error) {
        renderer_.reset();
        setupError_ = std::current_exception();
        Log::rendering().error("Renderer setup failed: {}", Log::describe(error));
    }
}

ArenaGLView::~ArenaGLView() {
    // Makes the window's context current so the GL objects released below are deleted in it.
    if (window_ != nullptr) window_->makeCurrent();
    // The renderer and the targets go before the device they were made with.
    renderer_.reset();
    target_.reset();
    windowTarget_.reset();
}

void ArenaGLView::setObserver(std::weak_ptr<RenderObserver> observer) {
    observer_ = observer;
    if (renderer_ != nullptr) renderer_->setObserver(std::move(observer));
}

void ArenaGLView::setReuseAllowed(bool allowed) {
    if (allowed == reuseAllowed_) return;
    reuseAllowed_ = allowed;
    // Drops any kept frame so reuse starts from a frame drawn under the new setting.
    kept_.reset();
}

void ArenaGLView::setRenderMode(ArenaRenderMode mode) {
    if (mode == renderMode_) return;
    renderMode_ = mode;
    kept_.reset();
    // Forgets the previous frame time so the next delta does not span time spent in the old mode.
    frameClock_.previousTime.reset();
    if (renderer_ != nullptr) renderer_->clearLastDrawTime();
    paused_ = mode != ArenaRenderMode::continuous;
    displayOnRequest_ = mode == ArenaRenderMode::onDemand;
    nextTimerFire_.reset();
    // Switching to on-demand draws once.
    if (mode == ArenaRenderMode::onDemand) needsDisplay_ = true;
}

void ArenaGLView::setArena(const Arena& arena) {
    // An equal arena skips the re-upload and any redraw.
    if (arena == arena_) return;
    arena_ = arena;
    kept_.reset();
    if (renderer_ != nullptr) {
        if (window_ != nullptr) window_->makeCurrent();
        renderer_->updateArena(arena_);
    }
    if (renderMode_ == ArenaRenderMode::onDemand) needsDisplay_ = true;
}

void ArenaGLView::requestRedraw() {
    if (renderMode_ == ArenaRenderMode::onDemand) needsDisplay_ = true;
}

// Returns the seconds until it should run again, or infinity when nothing is due. With a period of
// 0.016 and a fire time of 1.000: a call at 1.005 schedules 1.016, while a call at 1.050 schedules
// 1.066.
double ArenaGLView::runDisplay() {
    constexpr double never = std::numeric_limits<double>::infinity();
    if (displayOnRequest_) {
        if (!needsDisplay_) return never;
        // Cleared before drawing, so a request made during the draw is seen and 0 is returned to
        // draw again at once.
        needsDisplay_ = false;
        drawFrame();
        return needsDisplay_ ? 0.0 : never;
    }
    if (paused_) return never;
    constexpr double period = 1.0 / preferredFramesPerSecond;
    const double now = clock_();
    if (nextTimerFire_ && now < *nextTimerFire_) return *nextTimerFire_ - now;
    // Keeps the cadence when on time; after a stall the timer starts over instead of
    // firing a burst of catch-up frames.
    nextTimerFire_ = (nextTimerFire_ && now - *nextTimerFire_ < period) ? *nextTimerFire_ + period
                                                                        : now + period;
    drawFrame();
    // Counted from when the frame is done, not from `now`: a frame that took most of a period
    // leaves only the rest of it to wait, where a whole period more would halve the frame rate
    // of a scene that takes about a period to draw.
    return std::max(0.0, *nextTimerFire_ - clock_());
}

void ArenaGLView::drawFrame() {
    if (renderMode_ == ArenaRenderMode::suspended) return;
    if (renderer_ == nullptr) return;
    const std::shared_ptr<RenderFrameSource> source = frameSource_.lock();
    if (source == nullptr) return;
    const ViewSize drawable = drawableSize();
    if (drawable.width <= 0.0 || drawable.height <= 0.0) return;
    const double now = clock_();
    const double delta = frameClock_.tick(renderMode_ == ArenaRenderMode::continuous, now);
    // The source is asked before the reuse check, so a re-shown frame still counts as one call.
    const RenderFrame& frame = source->frame(delta, bounds());
    window_->makeCurrent();
    if (canReuse(frame)) {
        // Shows what is still in `target_` without drawing. Passing true lets `beforePresent_` get
        // `restoreArena_`.
        show(*target_, true);
        renderer_->reportRepeatedFrame();
        return;
    }
    // `present` sets this during `draw`; only a presented frame is kept, so an abandoned one is
    // drawn anew next time.
    presented_ = false;
    renderer_->draw(frame, *this);
    if (reuseAllowed_ && presented_) {
        kept_ = frame;
    } else {
        kept_.reset();
    }
}

bool ArenaGLView::canReuse(const RenderFrame& frame) const {
    // A resized window makes the kept picture the wrong size.
    if (!reuseAllowed_ || !kept_ || target_->size() != window_->drawableSize()) return false;
    // Effects move by themselves; events start new ones.
    const RenderEffects& effects = renderer_->effects();
    if (!effects.bursts().empty() || !effects.flashes().empty() || !frame.events.empty()) {
        return false;
    }
    // The world, likely the largest value, is compared last.
    return frame.playerID == kept_->playerID && frame.matchID == kept_->matchID &&
           frame.hud == kept_->hud && frame.tankNames == kept_->tankNames &&
           frame.world == kept_->world;
}

void ArenaGLView::show(RenderTarget& target, bool sameArena) {
    // On re-show, the callback gets `restoreArena_` to bring back the arena picture. Otherwise the
    // target is resolved first and the callback gets null.
    if (sameArena && beforePresent_) {
        beforePresent_(window_->drawableSize(), &restoreArena_);
    } else {
        target.resolveToWindow();
        if (beforePresent_) beforePresent_(window_->drawableSize(), nullptr);
    }
    window_->swap();
}

ViewSize ArenaGLView::drawableSize() const {
    if (window_ == nullptr) return {};
    const PixelSize pixels = window_->drawableSize();
    return {static_cast<double>(pixels.width), static_cast<double>(pixels.height)};
}

ViewSize ArenaGLView::bounds() const {
    return window_ != nullptr ? window_->boundsSize() : ViewSize{};
}

std::optional<RenderView::RenderPass> ArenaGLView::currentRenderPass() {
    if (target_ == nullptr || window_ == nullptr) return std::nullopt;
    // A picture that may be shown again is kept in the view's framebuffer; any other frame of
    // one sample goes straight into the window.
    RenderTarget* target =
        windowTarget_ != nullptr && !reuseAllowed_ ? windowTarget_.get() : target_.get();
    // A target that cannot be prepared gives no pass, and nothing is drawn into it.
    if (!target->prepare(window_->drawableSize())) return std::nullopt;
    // Records which of the two targets this frame used.
    lastTarget_ = target;
    return RenderPass{target, clearColor_};
}

void ArenaGLView::present(RenderTarget& target) {
    presented_ = true;
    show(target, false);
}

std::unique_ptr<ArenaGLView> ArenaView::make(GLWindow* window, ArenaGLView::Options options) const {
    // The constructor already has the arena and mode, so `update`'s `setArena` and `setRenderMode`
    // return early here.
    auto view = std::make_unique<ArenaGLView>(window, arena, style, renderMode, std::move(options));
    update(*view);
    return view;
}

void ArenaView::update(ArenaGLView& view) const {
    // An update stands for a change the frame may not show (the redraw identity): draw anew.
    view.discardKeptFrame();
    view.setFrameSource(frameSource);
    view.setObserver(observer);
    view.setArena(arena);
    view.setRenderMode(renderMode);
    // Each update draws once in on-demand mode.
    if (renderMode == ArenaRenderMode::onDemand) view.requestRedraw();
}

}  // namespace rf
