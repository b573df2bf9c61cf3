#pragma once

// Turns render frames into GPU work. Owns the pipelines, the meshes of the arena, hull,
// turret and shell, the ring of per-frame buffers and the fences of the frames in flight, the
// per-match environment and the counters of its reports. Main thread only.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "TankSimulation/Arena.hpp"
#include "WireframeRenderer/Assembly/FrameRecords.hpp"
#include "WireframeRenderer/Camera/Camera.hpp"
#include "WireframeRenderer/Effects/RenderEffects.hpp"
#include "WireframeRenderer/Frame/RenderProtocols.hpp"
#include "WireframeRenderer/GPU/FrameBufferPool.hpp"
#include "WireframeRenderer/GPU/FrameFences.hpp"
#include "WireframeRenderer/GPU/GLDevice.hpp"
#include "WireframeRenderer/GPU/GLPipeline.hpp"
#include "WireframeRenderer/GPU/GPUMesh.hpp"
#include "WireframeRenderer/GPU/GPUTimingMailbox.hpp"
#include "WireframeRenderer/GPU/RenderView.hpp"
#include "WireframeRenderer/Style/RenderStyle.hpp"

namespace rf {

// The stretches of one frame's GPU work, in the order they run; `end` follows the
// presentation.
enum class FramePass { clear, faces, sky, edges, display, present, end };

class WireframeRenderer final {
public:
    struct Options {
        // The media clock, seconds (CLOCK_MONOTONIC); tests drive it by hand.
        std::function<double()> clock;
        // Where the shader library's bundle is; the one beside the executable when empty.
        std::optional<std::filesystem::path> bundle;
        // The longest a frame waits for a free slot among the frames in flight before it is
        // dropped.
        std::chrono::nanoseconds fenceTimeout = std::chrono::milliseconds(250);
        // Called as each pass of a drawn frame starts, with the context current, so that a
        // benchmark can time the passes one by one. Unset in the game: no cost per frame.
        std::function<void(FramePass)> passBoundary;
    };

    // Builds every resource or throws: WireframeRendererError, or GLPipelineError when a
    // pipeline does not build. Needs the device's context current.
    WireframeRenderer(GLDevice& device, GLenum colorPixelFormat, GLenum depthPixelFormat,
                      int sampleCount, const RenderStyle& style, Options options);
    ~WireframeRenderer();
    WireframeRenderer(const WireframeRenderer&) = delete;
    WireframeRenderer& operator=(const WireframeRenderer&) = delete;

    const RenderStyle& style() const { return style_; }
    const GunnerCameraRig& cameraRig() const { return cameraRig_; }
    void setCameraRig(const GunnerCameraRig& rig) { cameraRig_ = rig; }
    std::weak_ptr<RenderObserver> observer() const { return observer_; }
    void setObserver(std::weak_ptr<RenderObserver> observer) { observer_ = std::move(observer); }

    // Re-meshes the arena in the current style, clears the effects and the draw clock.
    void updateArena(const Arena& arena);
    // Forgets the previous draw's time, so the next draw advances nothing.
    void clearLastDrawTime() { lastDrawTime_.reset(); }

    // Draws the frame into the view and reports it. Never throws; a frame that cannot be
    // drawn is abandoned without a report.
    void draw(const RenderFrame& frame, RenderView& view);

    // Reports a frame that showed the last drawn picture again without encoding anything (the
    // view kept it): an index of its own, no draw calls, and the GPU times that came in.
    void reportRepeatedFrame();

    std::uint64_t frameCounter() const { return frameCounter_; }
    const GPUMesh* arenaMesh() const { return arenaMesh_.get(); }
    const RenderEffects& effects() const { return effects_; }
    float skyTime() const { return skyTime_; }
    float skySeed() const { return skySeed_; }
    FrameFences& fences() { return fences_; }
    // The instance and segment lists of the last frame that got past its preconditions.
    const FrameRecordBuilder& records() const { return records_; }

private:
    struct FrameOffsets {
        std::array<std::int64_t, FrameRecordBuilder::blockCount> offsets{};
        const GLBuffer* buffer = nullptr;
    };

    void collectCompletedFrames();
    void makeSkyCells();
    void placeStars(float seed);
    void deliverGPUTimes();
    bool writeFrameBuffer(FrameOffsets& placed);
    void encode(const FrameOffsets& placed, const RenderView::RenderPass& pass);
    // The steps of `encode`, in their order.
    void markPass(FramePass next) const;
    std::size_t uploadSkyUniforms();
    void encodeFaces(const FrameOffsets& placed);
    void encodeSky(std::size_t skySlot);
    void encodeEdges(const FrameOffsets& placed);
    void encodeDisplay(const FrameOffsets& placed);
    // Shared by the steps.
    void bindFrameUniforms(const FrameOffsets& placed, std::size_t block);
    void useEdgePipeline();
    void drawBlockSegments(const FrameOffsets& placed, std::size_t segmentBlock, std::size_t from,
                           std::size_t to);
    void drawDisplayFill(const FrameOffsets& placed, std::size_t fill);
    void bindRecords(const GLPipeline& pipeline, int index, const GLBuffer& buffer,
                     std::int64_t offset);
    void drawMeshFaces(const GPUMesh& mesh, const FrameOffsets& placed, std::size_t block,
                       std::size_t instances);
    void drawSegments(const GLBuffer& buffer, std::int64_t offset, std::int64_t segmentCount,
                      const FrameOffsets& placed, std::size_t block, std::size_t instances);
    void noteDroppedFrame();

    GLDevice& device_;
    RenderStyle style_;
    const RenderStyle baseStyle_;
    GunnerCameraRig cameraRig_;
    std::weak_ptr<RenderObserver> observer_;
    std::function<double()> clock_;
    std::unique_ptr<GLPipeline> facePipeline_;
    std::unique_ptr<GLPipeline> edgePipeline_;
    std::unique_ptr<GLPipeline> skyPipeline_;
    // The sky's stars: a table of the star grid worked out on the GPU once per sky seed, and
    // the stars read back from it, drawn as small patches with the sky.
    std::unique_ptr<GLPipeline> skyCellsPipeline_;
    GLint skyCellsSeedLocation_ = -1;
    GLuint skyCellsTexture_ = 0;
    GLuint skyCellsFramebuffer_ = 0;
    std::unique_ptr<GLBuffer> stars_;
    std::size_t starCount_ = 0;
    const DepthState sceneDepthState_{CompareFunction::lessEqual, true};
    const DepthState hudDepthState_{CompareFunction::always, false};
    // The sky lies on the far plane and fills only what the faces left at the cleared depth.
    const DepthState skyDepthState_{CompareFunction::lessEqual, false};
    std::unique_ptr<GPUMesh> arenaMesh_;
    std::unique_ptr<GPUMesh> hullMesh_;
    std::unique_ptr<GPUMesh> turretMesh_;
    std::unique_ptr<GPUMesh> shellMesh_;
    FrameBufferPool frameBuffers_;
    FrameFences fences_;
    std::chrono::nanoseconds fenceTimeout_;
    std::function<void(FramePass)> passBoundary_;
    // The sky's uniforms, one 256-byte slot per frame in flight.
    GLuint skyUniformBuffer_ = 0;
    RenderEffects effects_;
    FrameRecordBuilder records_;
    std::optional<double> lastDrawTime_;
    std::optional<UUID> environmentMatchID_;
    std::optional<std::int64_t> environmentRound_;
    float skyTime_ = 0.0f;
    float skySeed_ = 0.0f;
    std::uint64_t frameCounter_ = 0;
    std::int64_t drawCallCount_ = 0;
    GPUTimingMailbox gpuTimings_;
    std::vector<GPUReport> gpuReports_;
    std::uint64_t droppedFrames_ = 0;
};

// CLOCK_MONOTONIC in seconds, the game's media clock.
double mediaTime();

}  // namespace rf
