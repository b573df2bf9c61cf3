#pragma once

// Processor-side models of faces and edges, built once and uploaded: the tank hull and
// turret and the shell in model space (origin on the ground at the object's centre, y up,
// front toward -z, colours as grey factors the instance tints), and the whole arena in scene
// space in the style's colours.

#include <vector>

#include "TankSimulation/Arena.hpp"
#include "WireframeRenderer/Style/GPURecords.hpp"
#include "WireframeRenderer/Style/RenderStyle.hpp"

namespace rf {

struct Mesh {
    std::vector<FaceVertex> faces;   // a triangle list: three vertices per triangle
    std::vector<EdgeSegment> edges;  // one record per line segment

    bool operator==(const Mesh&) const = default;
};

struct MeshBuilder final {
    MeshBuilder() = delete;

    // A floor grid or wall tick row never gets more lines than this per side: more would be
    // finer than any screen shows, and a spacing that small (or 0, negative, not finite) is a
    // broken style, which skips that grid instead of looping without end.
    static constexpr int maxLinesPerRow = 4096;

    static Mesh hull(const RenderStyle& style);
    static Mesh turret(const RenderStyle& style, float barrelLength, float barrelHeight);
    static Mesh shell();
    static Mesh arena(const Arena& arena, const RenderStyle& style);

    // An axis-aligned box; the bottom face only when `closed`.
    static void appendBox(Mesh& mesh, Float3 min, Float3 max, const Float4x4& transform,
                          Float4 fill, Float4 edge, bool shaded, bool closed);
    // A wedge whose high side stands at -z and whose slope runs down to the ground at +z.
    static void appendRamp(Mesh& mesh, float halfWidth, float height, float halfDepth,
                           const Float4x4& transform, Float4 fill, Float4 edge);
    // A four-sided pyramid without a base face.
    static void appendPyramid(Mesh& mesh, float halfWidth, float height, float halfDepth,
                              const Float4x4& transform, Float4 fill, Float4 edge);
    // A square frustum around the z axis at `centerZ`, without a bottom face, untransformed.
    static void appendFrustum(Mesh& mesh, float bottomHalfWidth, float topHalfWidth, float bottomY,
                              float topY, float centerZ, Float4 fill, Float4 edge);
};

}  // namespace rf
