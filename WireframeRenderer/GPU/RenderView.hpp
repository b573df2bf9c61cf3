#pragma once

// What the renderer reads of the view it draws into: the sizes, whether the view is paused,
// the target of the current frame and how to show the finished frame.

#include <optional>

#include "WireframeRenderer/Frame/RenderFrame.hpp"
#include "WireframeRenderer/GPU/RenderTarget.hpp"
#include "WireframeRenderer/Math/VectorMath.hpp"

namespace rf {

class RenderView {
public:
    struct RenderPass {
        RenderTarget* target = nullptr;  // prepared at the drawable size
        Float4 clearColor;
    };

    virtual ~RenderView() = default;
    // The drawable's size in pixels and the view's bounds in points.
    virtual ViewSize drawableSize() const = 0;
    virtual ViewSize bounds() const = 0;
    // Paused views (on-demand drawing) keep the sky still.
    virtual bool isPaused() const = 0;
    // Whether there is something to draw into now.
    virtual bool hasCurrentDrawable() = 0;
    // The frame's target, cleared by the renderer; nothing when it cannot be made.
    virtual std::optional<RenderPass> currentRenderPass() = 0;
    // Shows the drawn target.
    virtual void present(RenderTarget& target) = 0;
};

}  // namespace rf
