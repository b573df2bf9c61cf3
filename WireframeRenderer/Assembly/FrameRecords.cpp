/*
 * Turns one frame's world, HUD and effects into the flat lists and uniform blocks the GPU side
 * uploads. build() sets the camera first, since the projection, sky and name tags depend on it,
 * then fills the instance and segment lists. blocks() and requiredLength() only read what the last
 * build() left. Lists are cleared rather than recreated, so they keep their reserved storage.
 */
#include "WireframeRenderer/Assembly/FrameRecords.hpp"

#include <algorithm>

#include "TankSimulation/Angle.hpp"

namespace rf {
namespace {

// Room kept from the start for a full match; lists only ever grow past it.
constexpr std::size_t reservedTanks = 256;
constexpr std::size_t reservedShells = 1024;
constexpr std::size_t reservedNameTagSegments = 4096;
constexpr std::size_t reservedDisplaySegments = 2048;

// What effectSegments_ points at before any build, so blocks() counts zero effect segments instead
// of following a null pointer.
const std::vector<EdgeSegment> noSegments;

}  // namespace

// With hash 1234567 the palette index is 1 + round and the sky seed 567; without a match id the
// hash is 0, so the index is just the round and the seed 0.
FrameEnvironment FrameEnvironment::make(const std::optional<UUID>& matchID, std::int64_t round) {
    const std::uint64_t h = matchID ? stableHash(matchID->uuidString()) : 0;
    return {h, static_cast<std::int64_t>(h % 6) + round, static_cast<float>(h % 1000)};
}

FrameRecordBuilder::FrameRecordBuilder() : effectSegments_(&noSegments) {
    hullInstances_.reserve(reservedTanks);
    turretInstances_.reserve(reservedTanks);
    shellInstances_.reserve(reservedShells);
    nameTagSegments_.reserve(reservedNameTagSegments);
    displaySegments_.reserve(reservedDisplaySegments);
}

// Every tank gets a hull but only living ones get a turret: a wreck's hull is darkened by
// wreckFactor at full alpha, so the two lists can differ in length. Ground positions (x, y) become
// 3D points (x, 0, y).
void FrameRecordBuilder::buildInstances(const World& world, const RenderStyle& style,
                                        const RenderEffects& effects) {
    hullInstances_.clear();
    turretInstances_.clear();
    shellInstances_.clear();
    for (const Tank& tank : world.tanks) {
        Float4 color = style.teamColor(tank.team);
        const Float3 at{tank.position.x, 0.0f, tank.position.y};
        if (tank.isAlive()) {
            if (const auto flash = effects.flash(tank.id); flash && *flash > 0.0f) {
                // The blend toward hitFlash is capped at 80%: a flash at half its duration gives t
                // = 0.4.
                const float t = std::min(*flash / RenderEffects::flashDuration, 1.0f) * 0.8f;
                color = color + (style.hitFlash - color) * t;
            }
            hullInstances_.push_back({yawTranslation(tank.hullHeading, at), color});
            turretInstances_.push_back({yawTranslation(tank.turretHeading, at), color});
        } else {
            const float k = style.wreckFactor;
            hullInstances_.push_back(
                {yawTranslation(tank.hullHeading, at), {color.x * k, color.y * k, color.z * k, 1}});
        }
    }
    // Shells fly at barrel height, turned to their velocity's heading.
    const float shellHeight = world.tuning.barrelHeight;
    for (const Shell& shell : world.shells) {
        shellInstances_.push_back(
            {yawTranslation(Angle::heading(shell.velocity),
                            {shell.position.x, shellHeight, shell.position.y}),
             style.shell});
    }
}

void FrameRecordBuilder::build(const RenderFrame& frame, const Tank& player,
                               const RenderStyle& style, const GunnerCameraRig& rig,
                               RenderEffects& effects, const FrameViewport& viewport, float skyTime,
                               float skySeed) {
    const float w = viewport.drawableWidth;
    const float h = viewport.drawableHeight;
    // Drawable pixels per view point: 2000 pixels over 1000 points gives 2, which scales line
    // widths; the floor of 1 point keeps a zero-width view from dividing by zero.
    const float scale = w / std::max(1.0f, static_cast<float>(viewport.bounds.width));
    camera_ = rig.camera(player);
    // A zero height makes this non-finite; projectionMatrix then falls back to an aspect of 1.
    const float aspect = w / h;
    const Float4x4 projection = camera_.projectionMatrix(aspect);

    Camera skyCamera = camera_;
    // Zeroing the position drops translation, so the inverse maps screen points to directions from
    // the eye alone.
    skyCamera.position = {0.0f, 0.0f, 0.0f};
    skyUniforms_.inverseViewProjection = inverse(projection * skyCamera.viewMatrix());
    skyUniforms_.background = style.background;
    skyUniforms_.accent = style.boundaryLine;
    skyUniforms_.time = skyTime;
    skyUniforms_.seed = skySeed;

    sceneUniforms_.view = camera_.viewMatrix();
    sceneUniforms_.projection = projection;
    sceneUniforms_.viewportSize = {w, h};
    sceneUniforms_.lineWidth = scale * style.lineWidthPoints;
    sceneUniforms_.depthPull = style.depthPull;

    // Display points to clip space: the origin at the view's centre, y up.
    displayUniforms_.view = Float4x4::identity();
    // With w = 2000 and scale 2, a point 500 view points right of centre reaches clip x = 1, the
    // right edge.
    displayUniforms_.projection = {
        {{{2.0f * scale / w, 0, 0, 0}, {0, 2.0f * scale / h, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}};
    displayUniforms_.viewportSize = {w, h};
    displayUniforms_.lineWidth = scale * style.lineWidthPoints;
    displayUniforms_.depthPull = 0.0f;

    buildInstances(frame.world, style, effects);
    // Kept by address, not copied, so it is valid only while effects is.
    effectSegments_ = &effects.segments();
    nameTagSegments_.clear();
    nameTags_.append(nameTagSegments_, frame, camera_, style,
                     static_cast<float>(viewport.bounds.height));
    displaySegments_.clear();
    displayFills_.clear();
    displayAreas_.clear();
    HUDGeometry::appendSegments(displaySegments_, frame.hud, style, viewport.bounds, &displayFills_,
                                &displayAreas_);
    displayFillVertices_.clear();
    // Flattened in fill order, so each fill's six vertices stay contiguous in the fill block.
    for (const HUDGeometry::Fill& fill : displayFills_) {
        displayFillVertices_.insert(displayFillVertices_.end(), fill.vertices.begin(),
                                    fill.vertices.end());
    }
}

std::array<FrameBlock, FrameRecordBuilder::blockCount> FrameRecordBuilder::blocks() const {
    const auto count = [](const auto& list) { return static_cast<std::int64_t>(list.size()); };
    constexpr std::int64_t uniforms = sizeof(FrameUniforms);
    constexpr std::int64_t instance = sizeof(ObjectInstance);
    constexpr std::int64_t segment = sizeof(EdgeSegment);
    // Entries follow the Block enum; the two uniform blocks and the identity block hold one record
    // each.
    return {{{1, uniforms},
             {1, uniforms},
             {1, instance},
             {count(hullInstances_), instance},
             {count(turretInstances_), instance},
             {count(shellInstances_), instance},
             {count(*effectSegments_), segment},
             {count(nameTagSegments_), segment},
             {count(displaySegments_), segment},
             {count(displayFillVertices_), static_cast<std::int64_t>(sizeof(FaceVertex))}}};
}

std::optional<std::int64_t> FrameRecordBuilder::requiredLength() const {
    const auto list = blocks();
    return requiredFrameLength(list);
}

}  // namespace rf
