#pragma once

// The two interfaces between the renderer and the game session. Both are called on the main
// thread only. The view and the renderer hold their source and observer weakly
// (std::weak_ptr), so a released session simply stops getting calls.

#include "WireframeRenderer/Frame/RenderFrame.hpp"

namespace rf {

class RenderFrameSource {
public:
    virtual ~RenderFrameSource() = default;

    // The frame to draw now. Called exactly once per drawn frame; `deltaTime` is the seconds
    // since the previous drawn frame (0 on the first and whenever rendering is not
    // continuous), `viewSize` the view's bounds in points. The source keeps the frame and
    // refills it on the next call, so no frame is rebuilt from scratch: the reference is
    // valid until then.
    virtual const RenderFrame& frame(double deltaTime, ViewSize viewSize) = 0;
};

class RenderObserver {
public:
    virtual ~RenderObserver() = default;

    // Once per frame, after it was presented and committed; abandoned frames are not reported.
    virtual void didRender(const FrameReport& report) = 0;
    // At the start of a later draw, once per GPU time collected since the previous draw, in
    // completion order, before that draw's own didRender.
    virtual void didMeasureGPU(const GPUReport& report) = 0;
};

}  // namespace rf
