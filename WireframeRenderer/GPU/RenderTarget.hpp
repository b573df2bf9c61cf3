#pragma once

// The renderer's own framebuffer: RGBA8 colour and 32-bit float depth, multisampled when the
// view asked for samples, resolved into the window's framebuffer when a frame is presented.
// Or the window's framebuffer itself, for a frame that needs neither samples nor a copy kept:
// a software rasteriser's copy into the window costs about as much as the frame.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <epoxy/gl.h>

#include "WireframeRenderer/GPU/GLDevice.hpp"
#include "WireframeRenderer/GPU/GLWindow.hpp"
#include "WireframeRenderer/Math/VectorMath.hpp"

namespace rf {

class RenderTarget final {
public:
    // The colour format's GL value (RGBA8), as the renderer's creation line reports it.
    static constexpr GLenum colorFormat = GL_RGBA8;
    static constexpr GLenum depthFormat = GL_DEPTH_COMPONENT32F;

    // 4 when the device offers 4 samples for both attachments and draws on a GPU, else 1.
    static int preferredSampleCount(const GLDevice& device);
    // The rule itself: `renderer` is the driver's renderer string, `limit` the most samples
    // both attachments offer. A software rasteriser shades, stores and resolves every sample
    // on the processor: four of them took 57 ms of a 2-core frame where one takes 22 ms, and
    // the only loss is the edges' smoothing, so it draws one.
    static int sampleCountFor(std::string_view renderer, int limit);
    // Mesa's software rasterisers (llvmpipe, softpipe, swrast, OpenSWR), alone or under zink.
    static bool isSoftwareRasteriser(std::string_view renderer);

    RenderTarget(GLDevice& device, int sampleCount);
    // The window's own framebuffer (its colour and 24-bit depth), one sample.
    static std::unique_ptr<RenderTarget> window(GLDevice& device);
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    int sampleCount() const { return sampleCount_; }
    PixelSize size() const { return size_; }
    GLuint framebuffer() const { return framebuffer_; }

    // Makes the attachments the given size; false when the framebuffer is not complete.
    bool prepare(PixelSize size);
    // Binds the target and clears colour and depth (depth to the far plane).
    void begin(const Float4& clearColor);
    // Resolves the samples into the window's framebuffer (framebuffer 0); nothing to do for
    // the window's own.
    void resolveToWindow();
    // The resolved image, RGBA8, rows from the top; the window's: the frame last shown.
    std::vector<std::uint8_t> readPixels();
    bool isWindow() const { return isWindow_; }

private:
    void release();

    GLDevice& device_;
    int sampleCount_ = 1;
    PixelSize size_;
    GLuint framebuffer_ = 0;
    GLuint color_ = 0;
    GLuint depth_ = 0;
    bool complete_ = false;
    bool isWindow_ = false;
};

}  // namespace rf
