#pragma once

// Records the GPU reads straight out of buffers. The shaders index them by byte, so every
// size, alignment and offset below is part of the contract with them:
//
//   FaceVertex      stride  32   position Float3 @0 (padded to 16), color Float4 @16
//   EdgeSegment     stride  48   start Float3 @0, end Float3 @16, color Float4 @32
//   ObjectInstance  stride  80   model Float4x4 @0 (column-major), color Float4 @64
//   FrameUniforms   stride 144   view @0, projection @64, viewportSize Float2 @128,
//                                lineWidth @136, depthPull @140
//   SkyUniforms        112 bytes inverseViewProjection @0, background @64, accent @80,
//                                time @96, seed @100, 8 bytes of padding @104
//
// Floats are little-endian IEEE single precision; records sit in arrays at their stride.

#include <cstddef>
#include <type_traits>

#include "WireframeRenderer/Math/VectorMath.hpp"

namespace rf {

struct FaceVertex {
    Float3 position;  // model space
    Float4 color;

    bool operator==(const FaceVertex&) const = default;
};

struct EdgeSegment {
    Float3 start;
    Float3 end;
    Float4 color;

    bool operator==(const EdgeSegment&) const = default;
};

struct ObjectInstance {
    Float4x4 model;  // model space to world space
    Float4 color;    // tint

    // The identity placement with a white tint: meshes and segments keep their own colours.
    static const ObjectInstance& identity();

    bool operator==(const ObjectInstance&) const = default;
};

struct FrameUniforms {
    Float4x4 view;           // world to camera space
    Float4x4 projection;     // camera to clip space
    Float2 viewportSize;     // drawable size in pixels
    float lineWidth = 0.0f;  // pixels
    float depthPull = 0.0f;

    bool operator==(const FrameUniforms&) const = default;
};

struct SkyUniforms {
    Float4x4 inverseViewProjection;  // inverse of projection x rotation-only view
    Float4 background;
    Float4 accent;
    float time = 0.0f;  // seconds
    float seed = 0.0f;  // 0 ... 999
    float padding[2] = {0.0f, 0.0f};

    bool operator==(const SkyUniforms&) const = default;
};

static_assert(sizeof(float) == 4);
static_assert(sizeof(Float2) == 8 && alignof(Float2) == 8);
static_assert(sizeof(Float3) == 16 && alignof(Float3) == 16);
static_assert(sizeof(Float4) == 16 && alignof(Float4) == 16);
static_assert(sizeof(Float4x4) == 64 && alignof(Float4x4) == 16);

static_assert(std::is_standard_layout_v<FaceVertex> && std::is_trivially_copyable_v<FaceVertex>);
static_assert(sizeof(FaceVertex) == 32 && alignof(FaceVertex) == 16);
static_assert(offsetof(FaceVertex, position) == 0 && offsetof(FaceVertex, color) == 16);

static_assert(std::is_standard_layout_v<EdgeSegment> && std::is_trivially_copyable_v<EdgeSegment>);
static_assert(sizeof(EdgeSegment) == 48 && alignof(EdgeSegment) == 16);
static_assert(offsetof(EdgeSegment, start) == 0 && offsetof(EdgeSegment, end) == 16 &&
              offsetof(EdgeSegment, color) == 32);

static_assert(std::is_standard_layout_v<ObjectInstance> &&
              std::is_trivially_copyable_v<ObjectInstance>);
static_assert(sizeof(ObjectInstance) == 80 && alignof(ObjectInstance) == 16);
static_assert(offsetof(ObjectInstance, model) == 0 && offsetof(ObjectInstance, color) == 64);

static_assert(std::is_standard_layout_v<FrameUniforms> &&
              std::is_trivially_copyable_v<FrameUniforms>);
static_assert(sizeof(FrameUniforms) == 144 && alignof(FrameUniforms) == 16);
static_assert(offsetof(FrameUniforms, view) == 0 && offsetof(FrameUniforms, projection) == 64 &&
              offsetof(FrameUniforms, viewportSize) == 128 &&
              offsetof(FrameUniforms, lineWidth) == 136 &&
              offsetof(FrameUniforms, depthPull) == 140);

static_assert(std::is_standard_layout_v<SkyUniforms> && std::is_trivially_copyable_v<SkyUniforms>);
static_assert(sizeof(SkyUniforms) == 112 && alignof(SkyUniforms) == 16);
static_assert(offsetof(SkyUniforms, inverseViewProjection) == 0 &&
              offsetof(SkyUniforms, background) == 64 && offsetof(SkyUniforms, accent) == 80 &&
              offsetof(SkyUniforms, time) == 96 && offsetof(SkyUniforms, seed) == 100);

}  // namespace rf
