#include "WireframeRenderer/GPU/WireframeRenderer.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <span>
#include <vector>

#include "Logging/Log.hpp"
#include "TankSimulation/TankTuning.hpp"
#include "WireframeRenderer/GPU/ShaderLibrary.hpp"
#include "WireframeRenderer/GPU/WireframeRendererError.hpp"
#include "WireframeRenderer/Geometry/MeshBuilder.hpp"

namespace rf {

namespace {

// Bytes per RGBA32F texel, the unit in which the shaders address record buffers.
constexpr std::int64_t recordTexelBytes = 16;
// One slot of the sky's uniform ring; also the alignment every uniform range keeps.
constexpr std::size_t uniformSlotBytes = 256;
// The sky's star grid (the shaders' Records.glsl holds the same figures): cells of 1/40 radian
// of azimuth from -pi to pi and of the elevation's arcsine from 0 to pi/2, and the threshold
// of the chance above which a cell holds a star.
constexpr GLsizei skyCellColumns = 256;
constexpr GLsizei skyCellRows = 64;
constexpr int skyCellColumnOffset = 128;
constexpr int firstStarColumn = -126;  // floor(-pi * 40)
constexpr int lastStarColumn = 125;    // floor(pi * 40)
constexpr int lastStarRow = 62;        // floor(pi / 2 * 40)
constexpr float starChance = 0.975f;

ShaderFunction requireFunction(const ShaderLibrary& library, std::string_view name) {
    std::optional<ShaderFunction> function = library.function(name);
    if (!function) throw WireframeRendererError::shaderFunctionMissing(std::string(name));
    return std::move(*function);
}

std::unique_ptr<GPUMesh> uploadMesh(GLDevice& device, const Mesh& mesh, const std::string& label) {
    return std::make_unique<GPUMesh>(device, mesh.faces, mesh.edges, label);
}

}  // namespace

double mediaTime() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

WireframeRenderer::WireframeRenderer(GLDevice& device, GLenum colorPixelFormat,
                                     GLenum depthPixelFormat, int sampleCount,
                                     const RenderStyle& style, Options options)
    : device_(device),
      style_(style),
      baseStyle_(style),
      clock_(options.clock ? std::move(options.clock) : std::function<double()>(&mediaTime)),
      frameBuffers_([&device](std::int64_t length) -> std::unique_ptr<GPUBuffer> {
          if (length < 0 || static_cast<std::uint64_t>(length) > device.maxBufferLength()) {
              return nullptr;
          }
          return GLBuffer::make(device, static_cast<std::size_t>(length));
      }),
      fences_(device, options.fenceTimeout),
      fenceTimeout_(options.fenceTimeout),
      passBoundary_(std::move(options.passBoundary)),
      effects_(style) {
    (void)depthPixelFormat;  // the render target owns the depth format; nothing here varies
    gpuReports_.reserve(GPUTimingMailbox::capacity);

    // The context stands for the command queue: without a current one nothing can be sent.
    if (SDL_GL_GetCurrentContext() == nullptr)
        throw WireframeRendererError::commandQueueUnavailable();
    // Every uniform range starts on a 256-byte boundary; a driver wanting coarser ranges
    // cannot take the frame layout.
    if (uniformSlotBytes % device.uniformOffsetAlignment() != 0) {
        throw WireframeRendererError::bufferUnavailable();
    }

    const std::optional<std::filesystem::path> bundle =
        options.bundle ? options.bundle : ShaderLibrary::rendererBundle();
    if (!bundle) throw WireframeRendererError::shaderLibraryUnavailable();
    const ShaderLibrary library = ShaderLibrary::loadDefault(*bundle);

    const ShaderFunction flatFragment = requireFunction(library, "flatFragment");
    facePipeline_ = std::make_unique<GLPipeline>(device, requireFunction(library, "faceVertex"),
                                                 flatFragment, "Faces");
    edgePipeline_ = std::make_unique<GLPipeline>(device, requireFunction(library, "edgeVertex"),
                                                 flatFragment, "Edges");
    const ShaderFunction skyVertex = requireFunction(library, "skyVertex");
    skyPipeline_ = std::make_unique<GLPipeline>(device, skyVertex,
                                                requireFunction(library, "skyFragment"), "Sky");
    skyCellsPipeline_ =
        std::make_unique<GLPipeline>(device, requireFunction(library, "skyCellsVertex"),
                                     requireFunction(library, "skyCellsFragment"), "Sky cells");
    makeSkyCells();

    glGenBuffers(1, &skyUniformBuffer_);
    glBindBuffer(GL_UNIFORM_BUFFER, skyUniformBuffer_);
    glBufferData(GL_UNIFORM_BUFFER,
                 static_cast<GLsizeiptr>(uniformSlotBytes * FrameBufferPool::slotCount), nullptr,
                 GL_STREAM_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    device.label(GL_BUFFER, skyUniformBuffer_, "Sky uniforms");
    device.invalidateCache();

    const TankTuning& tuning = TankTuning::standard;
    hullMesh_ = uploadMesh(device, MeshBuilder::hull(style), "Tank hull");
    turretMesh_ =
        uploadMesh(device, MeshBuilder::turret(style, tuning.barrelLength, tuning.barrelHeight),
                   "Tank turret");
    shellMesh_ = uploadMesh(device, MeshBuilder::shell(), "Shell");

    Log::rendering().info("Renderer created: device {} samples {} format {}", device.name(),
                          static_cast<long>(sampleCount),
                          static_cast<unsigned long>(colorPixelFormat));
}

WireframeRenderer::~WireframeRenderer() {
    if (skyUniformBuffer_ != 0) glDeleteBuffers(1, &skyUniformBuffer_);
    if (skyCellsFramebuffer_ != 0) {
        device_.bindFramebuffer(0);
        glDeleteFramebuffers(1, &skyCellsFramebuffer_);
    }
    if (skyCellsTexture_ != 0) glDeleteTextures(1, &skyCellsTexture_);
}

void WireframeRenderer::makeSkyCells() {
    glGenTextures(1, &skyCellsTexture_);
    glBindTexture(GL_TEXTURE_2D, skyCellsTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, skyCellColumns, skyCellRows, 0, GL_RGBA, GL_FLOAT,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    device_.label(GL_TEXTURE, skyCellsTexture_, "Sky cells");
    glGenFramebuffers(1, &skyCellsFramebuffer_);
    device_.bindFramebuffer(skyCellsFramebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, skyCellsTexture_,
                           0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    device_.bindFramebuffer(0);
    if (!complete) throw WireframeRendererError::bufferUnavailable();
    skyCellsSeedLocation_ = glGetUniformLocation(skyCellsPipeline_->program(), "cellSeed");
}

void WireframeRenderer::placeStars(float seed) {
    // Once per environment, like the arena's upload, and not one of the frame's draws: it
    // goes past the device's draw counter. Reading the table back waits for the GPU once.
    device_.bindFramebuffer(skyCellsFramebuffer_);
    glViewport(0, 0, skyCellColumns, skyCellRows);
    device_.setDepthState(hudDepthState_);
    device_.useProgram(skyCellsPipeline_->program());
    device_.bindVertexArray(skyCellsPipeline_->vertexArray());
    glUniform1f(skyCellsSeedLocation_, seed);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    std::vector<Float4> cells(static_cast<std::size_t>(skyCellColumns * skyCellRows));
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, skyCellColumns, skyCellRows, GL_RGBA, GL_FLOAT, cells.data());
    device_.bindFramebuffer(0);

    // A star lies 0.2 to 0.8 into its cell and reaches 0.12 from its centre, so it never
    // crosses into a neighbour: each is drawn on its own.
    std::vector<Float4> stars;
    for (int row = 0; row <= lastStarRow; ++row) {
        for (int column = firstStarColumn; column <= lastStarColumn; ++column) {
            const Float4& cell = cells[static_cast<std::size_t>(row * skyCellColumns + column +
                                                                skyCellColumnOffset)];
            if (!(cell.x > starChance)) continue;
            stars.push_back(Float4{static_cast<float>(column) + cell.y * 0.6f + 0.2f,
                                   static_cast<float>(row) + cell.z * 0.6f + 0.2f, cell.x, 0.0f});
        }
    }
    starCount_ = stars.size();
    stars_.reset();
    if (stars.empty()) return;
    stars_ = GLBuffer::make(device_, std::as_bytes(std::span<const Float4>(stars)));
    if (stars_ == nullptr) {
        starCount_ = 0;
        return;
    }
    stars_->setLabel("Stars");
}

void WireframeRenderer::updateArena(const Arena& arena) {
    effects_.reset();
    lastDrawTime_.reset();
    const Mesh mesh = MeshBuilder::arena(arena, style_);
    try {
        arenaMesh_ = uploadMesh(device_, mesh, "Arena");
    } catch (const std::exception& error) {
        arenaMesh_.reset();
        Log::rendering().error("Arena upload failed: {}", Log::describe(error));
        return;
    }
    Log::rendering().info("Arena loaded: {} obstacles, {} triangles, {} edges",
                          static_cast<long>(arena.obstacles.size()),
                          static_cast<long>(mesh.faces.size() / 3),
                          static_cast<long>(mesh.edges.size()));
}

void WireframeRenderer::collectCompletedFrames() {
    // What a completion handler does elsewhere: the slot is freed first (inside the fences),
    // then the frame's GPU time goes to the mailbox.
    fences_.collect([this](std::uint64_t frameIndex, std::optional<double> seconds) {
        if (seconds) gpuTimings_.post(frameIndex, *seconds);
    });
}

void WireframeRenderer::noteDroppedFrame() {
    // A GPU that stays stuck would drop every frame; one line per run of drops, not per frame.
    if (droppedFrames_ == 0) {
        Log::rendering().error(
            "Frame dropped: an earlier frame did not finish on the GPU within {} ms",
            std::chrono::duration_cast<std::chrono::milliseconds>(fenceTimeout_).count());
    }
    ++droppedFrames_;
}

void WireframeRenderer::deliverGPUTimes() {
    gpuReports_.clear();
    collectCompletedFrames();
    gpuTimings_.drain(gpuReports_);
    if (const std::shared_ptr<RenderObserver> observer = observer_.lock()) {
        for (const GPUReport& report : gpuReports_) observer->didMeasureGPU(report);
    }
}

void WireframeRenderer::reportRepeatedFrame() {
    deliverGPUTimes();
    ++frameCounter_;
    if (const std::shared_ptr<RenderObserver> observer = observer_.lock()) {
        observer->didRender({frameCounter_, 0});
    }
}

void WireframeRenderer::draw(const RenderFrame& frame, RenderView& view) {
    // GPU times of earlier frames go out first, also when this frame is abandoned.
    deliverGPUTimes();

    const ViewSize drawable = view.drawableSize();
    if (!std::isfinite(drawable.width) || !std::isfinite(drawable.height) ||
        drawable.width <= 0.0 || drawable.height <= 0.0) {
        return;
    }
    if (!view.hasCurrentDrawable()) return;
    const std::optional<RenderView::RenderPass> pass = view.currentRenderPass();
    if (!pass || pass->target == nullptr) return;
    const World& world = frame.world;
    const std::optional<Tank> player = world.tank(frame.playerID);
    if (!player) return;

    if (environmentRound_ != world.round || environmentMatchID_ != frame.matchID) {
        const FrameEnvironment environment = FrameEnvironment::make(frame.matchID, world.round);
        style_ = baseStyle_.withEnvironment(environment.paletteIndex);
        skySeed_ = environment.skySeed;
        placeStars(skySeed_);
        skyTime_ = 0.0f;
        environmentMatchID_ = frame.matchID;
        environmentRound_ = world.round;
        updateArena(world.arena);
    }

    ++frameCounter_;
    const std::uint64_t frameIndex = frameCounter_;
    drawCallCount_ = 0;
    device_.resetDrawCallCount();
    const double now = clock_();
    const float dt = lastDrawTime_ ? static_cast<float>(now - *lastDrawTime_) : 0.0f;
    lastDrawTime_ = now;
    if (!view.isPaused()) skyTime_ += std::clamp(dt, 0.0f, 0.1f);

    effects_.update(dt, frame.events, world, frame.matchID);

    const FrameViewport viewport{static_cast<float>(drawable.width),
                                 static_cast<float>(drawable.height), view.bounds()};
    records_.build(frame, *player, style_, cameraRig_, effects_, viewport, skyTime_, skySeed_);

    // The slot is taken only after all processor-side work, so that work overlaps the GPU's.
    FrameOffsets placed;
    if (!records_.requiredLength()) return;
    if (!fences_.acquire([this](std::uint64_t index, std::optional<double> seconds) {
            if (seconds) gpuTimings_.post(index, *seconds);
        })) {
        noteDroppedFrame();
        return;
    }
    if (droppedFrames_ > 0) {
        Log::rendering().notice("Frames resumed after {} dropped", droppedFrames_);
        droppedFrames_ = 0;
    }
    if (!writeFrameBuffer(placed)) {
        fences_.release();
        return;
    }

    encode(placed, *pass);
    markPass(FramePass::present);
    view.present(*pass->target);
    markPass(FramePass::end);
    fences_.commit(frameIndex);
    frameBuffers_.advance();
    if (const std::shared_ptr<RenderObserver> observer = observer_.lock()) {
        observer->didRender({frameIndex, drawCallCount_});
    }
}

bool WireframeRenderer::writeFrameBuffer(FrameOffsets& placed) {
    const std::optional<std::int64_t> length = records_.requiredLength();
    GPUBuffer* buffer = frameBuffers_.buffer(*length);
    if (buffer == nullptr) return false;
    FrameBufferWriter writer(*buffer);
    const auto one = [](const auto& record) { return std::span(&record, 1); };
    const std::array<std::optional<FrameBufferWriter::Placement>, FrameRecordBuilder::blockCount>
        blocks{
            writer.append(one(records_.sceneUniforms())),
            writer.append(one(records_.displayUniforms())),
            writer.append(one(ObjectInstance::identity())),
            writer.append(std::span<const ObjectInstance>(records_.hullInstances())),
            writer.append(std::span<const ObjectInstance>(records_.turretInstances())),
            writer.append(std::span<const ObjectInstance>(records_.shellInstances())),
            writer.append(std::span<const EdgeSegment>(records_.effectSegments())),
            writer.append(std::span<const EdgeSegment>(records_.nameTagSegments())),
            writer.append(std::span<const EdgeSegment>(records_.displaySegments())),
            writer.append(std::span<const FaceVertex>(records_.displayFillVertices())),
        };
    for (std::size_t block = 0; block < blocks.size(); ++block) {
        if (!blocks[block]) return false;
        placed.offsets[block] = blocks[block]->offset;
    }
    buffer->upload(static_cast<std::size_t>(writer.cursor));
    // The pool only ever holds buffers this renderer made.
    placed.buffer = static_cast<const GLBuffer*>(buffer);
    return true;
}

void WireframeRenderer::bindRecords(const GLPipeline& pipeline, int index, const GLBuffer& buffer,
                                    std::int64_t offset) {
    device_.bindBufferTexture(static_cast<std::size_t>(index), buffer.texture());
    glUniform1i(pipeline.recordBaseLocation(index), static_cast<GLint>(offset / recordTexelBytes));
}

void WireframeRenderer::drawMeshFaces(const GPUMesh& mesh, const FrameOffsets& placed,
                                      std::size_t block, std::size_t instances) {
    if (instances == 0 || mesh.faces() == nullptr) return;
    bindRecords(*facePipeline_, 0, *mesh.faces(), 0);
    bindRecords(*facePipeline_, 1, *placed.buffer, placed.offsets[block]);
    device_.drawInstanced(PrimitiveType::triangle, static_cast<GLsizei>(mesh.faceCount()),
                          static_cast<GLsizei>(instances));
    ++drawCallCount_;
}

void WireframeRenderer::drawSegments(const GLBuffer& buffer, std::int64_t offset,
                                     std::int64_t segmentCount, const FrameOffsets& placed,
                                     std::size_t block, std::size_t instances) {
    if (segmentCount <= 0 || instances == 0) return;
    const std::int64_t total = segmentCount * static_cast<std::int64_t>(instances);
    if (total > std::numeric_limits<GLsizei>::max() / 6) return;
    bindRecords(*edgePipeline_, 0, buffer, offset);
    bindRecords(*edgePipeline_, 1, *placed.buffer, placed.offsets[block]);
    glUniform1ui(edgePipeline_->segmentCountLocation(), static_cast<GLuint>(segmentCount));
    device_.drawInstanced(PrimitiveType::triangle, static_cast<GLsizei>(total * 6), 1);
    ++drawCallCount_;
}

// One frame's passes, in drawing order, into the pass's target: the view's own framebuffer or
// straight into the window.
void WireframeRenderer::encode(const FrameOffsets& placed, const RenderView::RenderPass& pass) {
    const std::size_t skySlot = uploadSkyUniforms();
    fences_.beginTimer();
    markPass(FramePass::clear);
    pass.target->begin(pass.clearColor);
    encodeFaces(placed);
    encodeSky(skySlot);
    encodeEdges(placed);
    encodeDisplay(placed);
}

void WireframeRenderer::markPass(FramePass next) const {
    if (passBoundary_) passBoundary_(next);
}

std::size_t WireframeRenderer::uploadSkyUniforms() {
    const std::size_t skySlot = frameBuffers_.nextIndex() * uniformSlotBytes;
    glBindBuffer(GL_UNIFORM_BUFFER, skyUniformBuffer_);
    glBufferSubData(GL_UNIFORM_BUFFER, static_cast<GLintptr>(skySlot), sizeof(SkyUniforms),
                    &records_.skyUniforms());
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    return skySlot;
}

void WireframeRenderer::bindFrameUniforms(const FrameOffsets& placed, std::size_t block) {
    device_.bindUniformBuffer(GLPipeline::frameUniformsBinding, placed.buffer->id(),
                              static_cast<std::size_t>(placed.offsets[block]),
                              sizeof(FrameUniforms));
}

// Faces of the arena and of every instanced mesh.
void WireframeRenderer::encodeFaces(const FrameOffsets& placed) {
    using Block = FrameRecordBuilder::Block;
    markPass(FramePass::faces);
    device_.setDepthState(sceneDepthState_);
    bindFrameUniforms(placed, Block::sceneUniformsBlock);
    device_.useProgram(facePipeline_->program());
    device_.bindVertexArray(facePipeline_->vertexArray());
    if (arenaMesh_ != nullptr) drawMeshFaces(*arenaMesh_, placed, Block::identityBlock, 1);
    drawMeshFaces(*hullMesh_, placed, Block::hullBlock, records_.hullInstances().size());
    drawMeshFaces(*turretMesh_, placed, Block::turretBlock, records_.turretInstances().size());
    drawMeshFaces(*shellMesh_, placed, Block::shellBlock, records_.shellInstances().size());
}

// Sky: one screen-covering triangle made from the vertex index alone, then its stars, on the
// far plane. Drawn after the faces and tested against their depth, it fills only what no face
// covers, and a GPU that tests depth early shades only those pixels; no face or edge blends,
// so the picture is the one a sky drawn first would give. (A software rasteriser shades the
// whole triangle all the same: what keeps it cheap there is a fragment function without the
// stars' trigonometry.)
void WireframeRenderer::encodeSky(std::size_t skySlot) {
    markPass(FramePass::sky);
    device_.setDepthState(skyDepthState_);
    device_.useProgram(skyPipeline_->program());
    device_.bindVertexArray(skyPipeline_->vertexArray());
    device_.bindUniformBuffer(GLPipeline::skyUniformsBinding, skyUniformBuffer_, skySlot,
                              sizeof(SkyUniforms));
    // The screen-covering triangle, then six vertices for each star's patch.
    if (stars_ != nullptr) {
        device_.bindBufferTexture(0, stars_->texture());
        glUniform1i(skyPipeline_->recordBaseLocation(0), 0);
    }
    device_.drawInstanced(PrimitiveType::triangle, static_cast<GLsizei>(3 + 6 * starCount_), 1);
    ++drawCallCount_;
}

// Wide edges: one instanced quad per segment and object.
void WireframeRenderer::encodeEdges(const FrameOffsets& placed) {
    using Block = FrameRecordBuilder::Block;
    markPass(FramePass::edges);
    device_.setDepthState(sceneDepthState_);
    useEdgePipeline();
    const auto drawMeshEdges = [&](const GPUMesh* mesh, std::size_t block, std::size_t instances) {
        if (mesh == nullptr || mesh->edges() == nullptr) return;
        drawSegments(*mesh->edges(), 0, mesh->edgeCount(), placed, block, instances);
    };
    drawMeshEdges(arenaMesh_.get(), Block::identityBlock, 1);
    drawMeshEdges(hullMesh_.get(), Block::hullBlock, records_.hullInstances().size());
    drawMeshEdges(turretMesh_.get(), Block::turretBlock, records_.turretInstances().size());
    drawMeshEdges(shellMesh_.get(), Block::shellBlock, records_.shellInstances().size());
    drawBlockSegments(placed, Block::effectBlock, 0, records_.effectSegments().size());
    drawBlockSegments(placed, Block::nameTagBlock, 0, records_.nameTagSegments().size());
}

// The display, in points over the whole view, in front of everything. Each fill covers the
// display drawn so far and lies under the rest.
void WireframeRenderer::encodeDisplay(const FrameOffsets& placed) {
    using Block = FrameRecordBuilder::Block;
    markPass(FramePass::display);
    device_.setDepthState(hudDepthState_);
    bindFrameUniforms(placed, Block::displayUniformsBlock);
    std::size_t drawn = 0;
    const auto& fills = records_.displayFills();
    for (std::size_t i = 0; i < fills.size(); ++i) {
        if (fills[i].segmentsBefore > drawn) {
            useEdgePipeline();
            drawBlockSegments(placed, Block::displayBlock, drawn, fills[i].segmentsBefore);
            drawn = fills[i].segmentsBefore;
        }
        drawDisplayFill(placed, i);
    }
    if (records_.displaySegments().size() > drawn) {
        useEdgePipeline();
        drawBlockSegments(placed, Block::displayBlock, drawn, records_.displaySegments().size());
    }
}

void WireframeRenderer::useEdgePipeline() {
    device_.useProgram(edgePipeline_->program());
    device_.bindVertexArray(edgePipeline_->vertexArray());
}

// Segments `from` to `to` of a block of the frame's own segments, as one object (the identity).
void WireframeRenderer::drawBlockSegments(const FrameOffsets& placed, std::size_t segmentBlock,
                                          std::size_t from, std::size_t to) {
    if (to <= from) return;
    const std::int64_t segmentBytes = sizeof(EdgeSegment);
    drawSegments(*placed.buffer,
                 placed.offsets[segmentBlock] + static_cast<std::int64_t>(from) * segmentBytes,
                 static_cast<std::int64_t>(to - from), placed,
                 FrameRecordBuilder::Block::identityBlock, 1);
}

// One of the display's fills, blended by its alpha, so a translucent black dims what is
// behind it.
void WireframeRenderer::drawDisplayFill(const FrameOffsets& placed, std::size_t fill) {
    using Block = FrameRecordBuilder::Block;
    const std::int64_t vertexBytes = sizeof(FaceVertex);
    const std::int64_t verticesPerFill =
        std::tuple_size_v<decltype(records_.displayFills()[fill].vertices)>;
    device_.useProgram(facePipeline_->program());
    device_.bindVertexArray(facePipeline_->vertexArray());
    bindRecords(*facePipeline_, 0, *placed.buffer,
                placed.offsets[Block::displayFillBlock] +
                    static_cast<std::int64_t>(fill) * verticesPerFill * vertexBytes);
    bindRecords(*facePipeline_, 1, *placed.buffer, placed.offsets[Block::identityBlock]);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    device_.drawInstanced(PrimitiveType::triangle, static_cast<GLsizei>(verticesPerFill), 1);
    glDisable(GL_BLEND);
    ++drawCallCount_;
}

}  // namespace rf
