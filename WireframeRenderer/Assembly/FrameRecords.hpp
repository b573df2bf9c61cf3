#pragma once

// The processor half of drawing a frame: the per-match environment choice, the camera and its
// matrices, the instance lists of hulls, turrets and shells, the effect, name-tag and display
// segment lists, the uniform blocks and the frame buffer's block list. The GPU side uploads
// what this builds and encodes the draws. All lists keep their storage from frame to frame,
// so a steady frame allocates nothing.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "WireframeRenderer/Camera/Camera.hpp"
#include "WireframeRenderer/Effects/RenderEffects.hpp"
#include "WireframeRenderer/Frame/FrameLayout.hpp"
#include "WireframeRenderer/Frame/RenderFrame.hpp"
#include "WireframeRenderer/HUD/HUDGeometry.hpp"
#include "WireframeRenderer/Scene/NameTags.hpp"
#include "WireframeRenderer/Style/GPURecords.hpp"
#include "WireframeRenderer/Style/RenderStyle.hpp"

namespace rf {

// The palette entry and sky of a match's round: a hash of the match identifier's text (0
// without an identifier) picks both, and each round moves one palette entry on.
struct FrameEnvironment {
    std::uint64_t matchHash = 0;
    std::int64_t paletteIndex = 0;
    float skySeed = 0.0f;  // 0 ... 999

    static FrameEnvironment make(const std::optional<UUID>& matchID, std::int64_t round);

    bool operator==(const FrameEnvironment&) const = default;
};

// The sizes a frame is drawn at.
struct FrameViewport {
    float drawableWidth = 0.0f;   // pixels
    float drawableHeight = 0.0f;  // pixels
    ViewSize bounds;              // points
};

class FrameRecordBuilder final {
public:
    // The frame buffer's blocks in upload order.
    enum Block : std::size_t {
        sceneUniformsBlock,
        displayUniformsBlock,
        identityBlock,
        hullBlock,
        turretBlock,
        shellBlock,
        effectBlock,
        nameTagBlock,
        displayBlock,
        displayFillBlock,
        blockCount
    };

    FrameRecordBuilder();

    // Builds everything from the frame, its player tank, the current style and rig, the
    // effects already updated for this frame, the viewport and the sky's clock.
    void build(const RenderFrame& frame, const Tank& player, const RenderStyle& style,
               const GunnerCameraRig& rig, RenderEffects& effects, const FrameViewport& viewport,
               float skyTime, float skySeed);

    const Camera& camera() const { return camera_; }
    const FrameUniforms& sceneUniforms() const { return sceneUniforms_; }
    const FrameUniforms& displayUniforms() const { return displayUniforms_; }
    const SkyUniforms& skyUniforms() const { return skyUniforms_; }
    const std::vector<ObjectInstance>& hullInstances() const { return hullInstances_; }
    const std::vector<ObjectInstance>& turretInstances() const { return turretInstances_; }
    const std::vector<ObjectInstance>& shellInstances() const { return shellInstances_; }
    const std::vector<EdgeSegment>& effectSegments() const { return *effectSegments_; }
    const std::vector<EdgeSegment>& nameTagSegments() const { return nameTagSegments_; }
    const std::vector<EdgeSegment>& displaySegments() const { return displaySegments_; }
    // The display's filled rectangles in drawing order, each placed among its segments.
    const std::vector<HUDGeometry::Fill>& displayFills() const { return displayFills_; }
    // Their vertices, six a fill, as the fill block holds them.
    const std::vector<FaceVertex>& displayFillVertices() const { return displayFillVertices_; }
    // Where each part of the display stands, as its segments were drawn, in view points from
    // the top-left corner (`HUDGeometry::appendSegments`).
    const std::vector<HUDGeometry::PartArea>& displayAreas() const { return displayAreas_; }

    // Count and stride of each block, in upload order.
    std::array<FrameBlock, blockCount> blocks() const;
    // The frame buffer length these blocks need, or nothing when it cannot be laid out.
    std::optional<std::int64_t> requiredLength() const;

private:
    void buildInstances(const World& world, const RenderStyle& style, const RenderEffects& effects);

    Camera camera_;
    FrameUniforms sceneUniforms_;
    FrameUniforms displayUniforms_;
    SkyUniforms skyUniforms_;
    std::vector<ObjectInstance> hullInstances_;
    std::vector<ObjectInstance> turretInstances_;
    std::vector<ObjectInstance> shellInstances_;
    const std::vector<EdgeSegment>* effectSegments_;
    std::vector<EdgeSegment> nameTagSegments_;
    std::vector<EdgeSegment> displaySegments_;
    std::vector<HUDGeometry::Fill> displayFills_;
    std::vector<FaceVertex> displayFillVertices_;
    std::vector<HUDGeometry::PartArea> displayAreas_;
    NameTagBuilder nameTags_;
};

}  // namespace rf
