#pragma once

// The arena view: the window's drawing surface, its renderer and the pacing of frames. There
// is no game thread and no game timer: the main loop runs the view's display timer, and each
// drawn frame asks the frame source (the game session) for the frame, which steps the game.

#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "TankSimulation/Arena.hpp"
#include "WireframeRenderer/Frame/ArenaRenderMode.hpp"
#include "WireframeRenderer/Frame/RenderProtocols.hpp"
#include "WireframeRenderer/GPU/GLDevice.hpp"
#include "WireframeRenderer/GPU/GLWindow.hpp"
#include "WireframeRenderer/GPU/RenderTarget.hpp"
#include "WireframeRenderer/GPU/RenderView.hpp"
#include "WireframeRenderer/GPU/WireframeRenderer.hpp"
#include "WireframeRenderer/Style/RenderStyle.hpp"

namespace rf {

// Turns draw times into the delta handed to the frame source. Never clamps.
struct RenderClock {
    std::optional<double> previousTime;

    double tick(bool active, double now) {
        if (!active) {
            previousTime.reset();
            return 0.0;
        }
        if (!previousTime) {
            previousTime = now;
            return 0.0;
        }
        const double delta = now - *previousTime;
        previousTime = now;
        return delta;
    }

    bool operator==(const RenderClock&) const = default;
};

// The view the arena is drawn in: the OpenGL 3.3 stand-in of the platform's drawing view.
class ArenaGLView final : public RenderView {
public:
    static constexpr double preferredFramesPerSecond = 120.0;

    struct Options {
        // The media clock, the view's one source of time: the display timer, the frames'
        // deltas and the wait after a frame all read it; the renderer's too unless it has its
        // own. CLOCK_MONOTONIC (`mediaTime`) when none is given; tests drive it by hand.
        std::function<double()> clock;
        WireframeRenderer::Options renderer;
        // Draws over the finished frame in the window's framebuffer, just before it is shown
        // (the menus); gets the framebuffer's size in pixels. When the arena's picture is the
        // previous frame's again, it is not in the window yet: the second argument then puts
        // it there, for an overlay that does not cover the whole window with its own copy.
        std::function<void(PixelSize, const std::function<void()>* restoreArena)> beforePresent;
    };

    // Sets up the device, the formats, the sample count and the renderer, and meshes the
    // arena. The window must outlive the view. Without a window (no OpenGL 3.3), or when the
    // renderer cannot be made, the view logs why and never draws.
    ArenaGLView(GLWindow* window, Arena arena, const RenderStyle& style, ArenaRenderMode renderMode,
                Options options = {});
    ~ArenaGLView() override;
    ArenaGLView(const ArenaGLView&) = delete;
    ArenaGLView& operator=(const ArenaGLView&) = delete;

    void setFrameSource(std::weak_ptr<RenderFrameSource> source) {
        frameSource_ = std::move(source);
    }
    // Also the renderer's observer.
    void setObserver(std::weak_ptr<RenderObserver> observer);
    ArenaRenderMode renderMode() const { return renderMode_; }
    // A different mode restarts the clocks, pauses or resumes the timer and, on demand,
    // requests a display.
    void setRenderMode(ArenaRenderMode mode);
    // A different arena is re-meshed (and displayed, on demand); an equal one changes nothing.
    void setArena(const Arena& arena);
    // Requests a display, on demand only.
    void requestRedraw();
    // While allowed, a frame equal to the last one drawn, with no effect still moving, is not
    // encoded again: the picture kept in the target is shown under a fresh overlay. The owner
    // allows it while a screen covers the arena, whose sky then stands still as it does on
    // demand. Allowing it again, or not, drops the kept picture.
    void setReuseAllowed(bool allowed);
    bool reuseAllowed() const { return reuseAllowed_; }
    // Forgets the kept picture: the next frame is encoded.
    void discardKeptFrame() { kept_.reset(); }

    // The main loop's call: runs the frame step when the display timer is due (continuous) or a
    // display was requested (on demand), both by the view's clock. Returns the seconds from its
    // return until the view next wants to run, infinity when only a request or mode change can
    // wake it.
    double runDisplay();
    // The frame step: draws one frame if the view can.
    void drawFrame();

    WireframeRenderer* renderer() { return renderer_.get(); }
    const std::exception_ptr& setupError() const { return setupError_; }
    const Arena& arena() const { return arena_; }
    const RenderClock& frameClock() const { return frameClock_; }
    bool needsDisplay() const { return needsDisplay_; }
    int sampleCount() const { return sampleCount_; }
    // The target of the last frame drawn: the window's own when the frame had one sample and
    // no copy of it was to be kept, else the view's framebuffer.
    RenderTarget* target() { return lastTarget_; }

    // RenderView
    ViewSize drawableSize() const override;
    ViewSize bounds() const override;
    bool isPaused() const override { return paused_; }
    bool hasCurrentDrawable() override { return window_ != nullptr; }
    std::optional<RenderPass> currentRenderPass() override;
    void present(RenderTarget& target) override;

private:
    bool canReuse(const RenderFrame& frame) const;
    void show(RenderTarget& target, bool sameArena);

    std::weak_ptr<RenderFrameSource> frameSource_;
    std::weak_ptr<RenderObserver> observer_;
    std::unique_ptr<GLDevice> device_;
    std::unique_ptr<RenderTarget> target_;
    std::unique_ptr<RenderTarget> windowTarget_;
    RenderTarget* lastTarget_ = nullptr;
    std::unique_ptr<WireframeRenderer> renderer_;
    std::exception_ptr setupError_;
    Arena arena_;
    RenderClock frameClock_;
    ArenaRenderMode renderMode_ = ArenaRenderMode::continuous;

    GLWindow* window_ = nullptr;
    std::function<double()> clock_;
    std::function<void(PixelSize, const std::function<void()>*)> beforePresent_;
    std::function<void()> restoreArena_;
    Float4 clearColor_;
    int sampleCount_ = 1;
    bool paused_ = false;
    bool displayOnRequest_ = false;
    bool needsDisplay_ = false;
    std::optional<double> nextTimerFire_;
    bool reuseAllowed_ = false;
    bool presented_ = false;
    // The frame whose picture the target holds, while it may be shown again.
    std::optional<RenderFrame> kept_;
};

// The value the app describes its arena view with; `make` creates the view and `update`
// brings an existing one up to date (the style only counts when the view is made).
struct ArenaView {
    Arena arena;
    RenderStyle style;
    std::weak_ptr<RenderFrameSource> frameSource;
    std::weak_ptr<RenderObserver> observer;
    ArenaRenderMode renderMode = ArenaRenderMode::continuous;
    // Any change makes the app update the view, which redraws it on demand.
    std::uint64_t redrawID = 0;

    std::unique_ptr<ArenaGLView> make(GLWindow* window, ArenaGLView::Options options = {}) const;
    void update(ArenaGLView& view) const;
};

}  // namespace rf
