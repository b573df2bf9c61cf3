#pragma once

// An off-screen view of chosen size and sample count, an observer that records the reports in
// order, and the projection of scene points to pixels of a drawn frame.

#include <cmath>
#include <string>
#include <vector>

#include "GLTestSupport.hpp"
#include "WireframeRenderer/Frame/RenderProtocols.hpp"
#include "WireframeRenderer/GPU/RenderView.hpp"
#include "WireframeRenderer/GPU/WireframeRenderer.hpp"

namespace rf::test {

class OffscreenView final : public RenderView {
public:
    OffscreenView(GLDevice& device, PixelSize size, int samples = 1)
        : target(device, samples), size(size) {}

    ViewSize drawableSize() const override {
        return {static_cast<double>(size.width), static_cast<double>(size.height)};
    }
    ViewSize bounds() const override { return drawableSize(); }
    bool isPaused() const override { return paused; }
    bool hasCurrentDrawable() override { return true; }
    std::optional<RenderPass> currentRenderPass() override {
        if (!target.prepare(size)) return std::nullopt;
        return RenderPass{&target, Float4{0.0f, 0.0f, 0.0f, 1.0f}};
    }
    void present(RenderTarget&) override { ++presented; }

    std::vector<std::uint8_t> pixels() { return target.readPixels(); }
    RGBA at(const std::vector<std::uint8_t>& image, int x, int y) const {
        return pixelAt(image, size.width, x, y);
    }

    RenderTarget target;
    PixelSize size;
    bool paused = false;
    int presented = 0;
};

class RecordingObserver final : public RenderObserver {
public:
    void didRender(const FrameReport& report) override {
        rendered.push_back(report);
        calls.push_back("render " + std::to_string(report.frameIndex));
    }
    void didMeasureGPU(const GPUReport& report) override {
        measured.push_back(report);
        calls.push_back("gpu " + std::to_string(report.frameIndex));
    }

    std::vector<FrameReport> rendered;
    std::vector<GPUReport> measured;
    std::vector<std::string> calls;
};

struct Pixel {
    int x = 0;
    int y = 0;
};

// Where a scene point lands in the last drawn frame, counted from the top-left.
inline Pixel project(const WireframeRenderer& renderer, PixelSize size, Float3 point) {
    const FrameUniforms& uniforms = renderer.records().sceneUniforms();
    const Float4 clip =
        uniforms.projection * (uniforms.view * Float4{point.x, point.y, point.z, 1.0f});
    const float x = (clip.x / clip.w + 1.0f) * 0.5f * static_cast<float>(size.width);
    const float y = (1.0f - clip.y / clip.w) * 0.5f * static_cast<float>(size.height);
    return {static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))};
}

// Whether some pixel within `radius` of (x, y) is near the colour: lines may land a pixel off
// where their centre projects.
inline ::testing::AssertionResult colourNear(const OffscreenView& view,
                                             const std::vector<std::uint8_t>& image, Pixel at,
                                             const RGBA& expected, int radius = 1,
                                             int tolerance = 3) {
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const int x = at.x + dx;
            const int y = at.y + dy;
            if (x < 0 || y < 0 || x >= view.size.width || y >= view.size.height) continue;
            if (near(view.at(image, x, y), expected, tolerance))
                return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure()
           << "no pixel near " << expected << " around (" << at.x << ", " << at.y
           << "); the centre is " << view.at(image, at.x, at.y);
}

}  // namespace rf::test
