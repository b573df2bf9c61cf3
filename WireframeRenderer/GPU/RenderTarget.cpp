/*
 * Owns the framebuffer the scene is drawn into. It is either its own colour and depth
 * renderbuffers, rebuilt by prepare whenever the size changes, or, for the window variant,
 * framebuffer 0 with only the size recorded. A frame calls prepare, then begin to bind and clear,
 * then resolveToWindow to blit into the window; readPixels copies the result back. The sample
 * count comes from the driver's limits and renderer string. Bindings made directly with GL are
 * followed by invalidateFramebuffer, so the device's cached binding stays true.
 */
#include "WireframeRenderer/GPU/RenderTarget.hpp"

#include <algorithm>
#include <cstring>

namespace rf {

namespace {

constexpr int multisampleCount = 4;

// Both attachments must offer the count: colour and depth can differ on some drivers.
int formatSampleLimit(GLenum format) {
    // Without GL 4.2 or the query extension the per-format count cannot be asked, so the
    // device-wide GL_MAX_SAMPLES is returned for every format.
    if (epoxy_gl_version() < 42 && !epoxy_has_gl_extension("GL_ARB_internalformat_query")) {
        GLint samples = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &samples);
        return samples;
    }
    GLint samples = 0;
    // Only the first entry is read, which is the largest sample count the format supports.
    glGetInternalformativ(GL_RENDERBUFFER, format, GL_SAMPLES, 1, &samples);
    return samples;
}

// GL's rows run from the bottom; images are read from the top.
void flipRows(std::vector<std::uint8_t>& pixels, PixelSize size) {
    const std::size_t row = static_cast<std::size_t>(size.width) * 4;
    std::vector<std::uint8_t> swapped(row);
    // Swaps row y with row height-1-y. For a height of 5 that swaps rows 0 and 4, then 1 and 3,
    // and leaves the middle row 2 in place.
    for (int y = 0; y < size.height / 2; ++y) {
        std::uint8_t* top = pixels.data() + static_cast<std::size_t>(y) * row;
        std::uint8_t* bottom = pixels.data() + static_cast<std::size_t>(size.height - 1 - y) * row;
        std::memcpy(swapped.data(), top, row);
        std::memcpy(top, bottom, row);
        std::memcpy(bottom, swapped.data(), row);
    }
}

}  // namespace

bool RenderTarget::isSoftwareRasteriser(std::string_view renderer) {
    for (std::string_view marker : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR "}) {
        if (renderer.find(marker) != std::string_view::npos) return true;
    }
    return false;
}

int RenderTarget::sampleCountFor(std::string_view renderer, int limit) {
    if (isSoftwareRasteriser(renderer)) return 1;
    // A limit of 8 gives 4 and a limit of 2 gives 1; no count other than 1 or 4 is ever chosen.
    return limit >= multisampleCount ? multisampleCount : 1;
}

int RenderTarget::preferredSampleCount(const GLDevice& device) {
    // The smallest of the device's limit and both formats' limits, so the chosen count fits every
    // attachment.
    const int limit = std::min(
        {device.maxSamples(), formatSampleLimit(colorFormat), formatSampleLimit(depthFormat)});
    return sampleCountFor(device.name(), limit);
}

RenderTarget::RenderTarget(GLDevice& device, int sampleCount)
    : device_(device), sampleCount_(std::max(1, sampleCount)) {}

std::unique_ptr<RenderTarget> RenderTarget::window(GLDevice& device) {
    auto target = std::make_unique<RenderTarget>(device, 1);
    // Its GL names stay 0, so begin binds framebuffer 0 and release deletes nothing.
    target->isWindow_ = true;
    return target;
}

RenderTarget::~RenderTarget() { release(); }

void RenderTarget::release() {
    if (framebuffer_ != 0) {
        // Unbinds through the device first, so its cache never holds a deleted name.
        device_.bindFramebuffer(0);
        glDeleteFramebuffers(1, &framebuffer_);
    }
    if (color_ != 0) glDeleteRenderbuffers(1, &color_);
    if (depth_ != 0) glDeleteRenderbuffers(1, &depth_);
    framebuffer_ = color_ = depth_ = 0;
    size_ = {};
    complete_ = false;
}

bool RenderTarget::prepare(PixelSize size) {
    if (size.width <= 0 || size.height <= 0) return false;
    // The window's framebuffer already exists at the drawable size, so only the size is recorded.
    if (isWindow_) {
        size_ = size;
        complete_ = true;
        return true;
    }
    // At the same size the attachments are reused and the earlier completeness is reported without
    // a rebuild.
    if (framebuffer_ != 0 && size == size_) return complete_;
    release();
    glGenFramebuffers(1, &framebuffer_);
    glGenRenderbuffers(1, &color_);
    glGenRenderbuffers(1, &depth_);
    // One sample maps to 0, which gives ordinary single-sample storage rather than multisampled
    // storage with one sample.
    const GLsizei samples = sampleCount_ > 1 ? sampleCount_ : 0;
    glBindRenderbuffer(GL_RENDERBUFFER, color_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, colorFormat, size.width,
                                     size.height);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, depthFormat, size.width,
                                     size.height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    device_.bindFramebuffer(framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    // An incomplete result is kept, so later calls at this size return false until the size
    // changes.
    complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    device_.label(GL_FRAMEBUFFER, framebuffer_, "Scene target");
    size_ = size;
    return complete_;
}

void RenderTarget::begin(const Float4& clearColor) {
    device_.bindFramebuffer(framebuffer_);
    glViewport(0, 0, size_.width, size_.height);
    glClearColor(clearColor.x, clearColor.y, clearColor.z, clearColor.w);
    // Depth writes must be on for the clear to reach the depth buffer.
    device_.setDepthState({CompareFunction::always, true});
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void RenderTarget::resolveToWindow() {
    if (isWindow_) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, size_.width, size_.height, 0, 0, size_.width, size_.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Both binding points were moved behind the cache's back.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    device_.invalidateFramebuffer();
}

std::vector<std::uint8_t> RenderTarget::readPixels() {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size_.width) *
                                     static_cast<std::size_t>(size_.height) * 4);
    // An incomplete target returns zero-filled pixels of the recorded size.
    if (!complete_) return pixels;
    // The window's own (framebuffer 0) is read from its back buffer, after the swap that
    // showed it: a hidden window (the tests') has no front buffer to read, and the software
    // rasterisers that draw into the window keep the back buffer through the swap.
    GLuint resolved = framebuffer_;
    GLuint resolveBuffer = 0;
    GLuint resolveColor = 0;
    // Multisampled storage cannot be read by glReadPixels, so it is first blitted into a temporary
    // single-sample renderbuffer, which is deleted again below.
    if (sampleCount_ > 1) {
        glGenFramebuffers(1, &resolveBuffer);
        glGenRenderbuffers(1, &resolveColor);
        glBindRenderbuffer(GL_RENDERBUFFER, resolveColor);
        glRenderbufferStorage(GL_RENDERBUFFER, colorFormat, size_.width, size_.height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveBuffer);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  resolveColor);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        glBlitFramebuffer(0, 0, size_.width, size_.height, 0, 0, size_.width, size_.height,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        resolved = resolveBuffer;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolved);
    // Rows are packed with no padding, so a vector of width*height*4 bytes holds them exactly.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size_.width, size_.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    device_.invalidateFramebuffer();
    if (resolveBuffer != 0) glDeleteFramebuffers(1, &resolveBuffer);
    if (resolveColor != 0) glDeleteRenderbuffers(1, &resolveColor);
    flipRows(pixels, size_);
    return pixels;
}

}  // namespace rf
