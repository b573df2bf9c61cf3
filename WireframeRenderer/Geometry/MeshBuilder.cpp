/*
 * Builds processor-side meshes as triangle lists plus coloured line segments. Each solid is a
 * small point array, a table of index polygons and a table of index edge pairs; emit moves the
 * points through a transform, splits each polygon into a triangle fan with one colour per polygon,
 * and copies the edges. The public builders only choose points and tables: the tank parts combine
 * boxes and a frustum, and the arena adds a floor, grid, walls with ticks and one solid per
 * obstacle. Every builder appends to the mesh it is given, so several calls can fill one mesh.
 */
#include "WireframeRenderer/Geometry/MeshBuilder.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <utility>

namespace rf {
namespace {

// Up to four point indices.
struct Polygon {
    // How many entries of `index` are used, 3 or 4; the fan in emit reads only those.
    int count = 0;
    std::array<int, 4> index{};

    // A triangle leaves the fourth index at 0, which emit never reads because count is 3.
    constexpr Polygon(int a, int b, int c) : count(3), index{a, b, c, 0} {}
    constexpr Polygon(int a, int b, int c, int d) : count(4), index{a, b, c, d} {}
};
using EdgePair = std::pair<int, int>;

// Faces facing up are brightest, faces facing sideways along x a little brighter, faces along
// z unchanged: a fixed light that keeps the solids readable without any lighting pass.
Float4 shadedColor(Float3 p0, Float3 p1, Float3 p2, Float4 fill) {
    // The normal comes from the first three points, and fabs makes the winding irrelevant. A face
    // with normal (0,1,0) gets shade 1.55, one with (1,0,0) gets 1.15, one along z stays 1.0, so
    // colour channels can exceed the fill's while alpha stays as given.
    const Float3 n = normalize(cross(p1 - p0, p2 - p0));
    const float shade = 1.0f + 0.15f * std::fabs(n.x) + 0.55f * std::fabs(n.y);
    return {fill.x * shade, fill.y * shade, fill.z * shade, fill.w};
}

// `points` is taken by value, so the transform below changes only this copy and the static index
// tables can be shared by every call.
template <std::size_t N>
void emit(Mesh& mesh, std::array<Float3, N> points, std::span<const Polygon> polygons,
          std::span<const EdgePair> edges, const Float4x4& transform, Float4 fill, Float4 edge,
          bool shaded) {
    for (Float3& p : points) {
        p = transformPoint(transform, p);
    }
    for (const Polygon& polygon : polygons) {
        const auto& index = polygon.index;
        // Shading reads only the first three points, so both triangles of a quad get one colour.
        const Float4 color =
            shaded ? shadedColor(points[index[0]], points[index[1]], points[index[2]], fill) : fill;
        // A fan from the polygon's first point: quad {a,b,c,d} gives (a,b,c) and (a,c,d); a
        // triangle gives just (a,b,c).
        for (int j = 0; j + 2 < polygon.count; ++j) {
            mesh.faces.push_back({points[index[0]], color});
            mesh.faces.push_back({points[index[j + 1]], color});
            mesh.faces.push_back({points[index[j + 2]], color});
        }
    }
    for (const auto& [a, b] : edges) {
        mesh.edges.push_back({points[a], points[b], edge});
    }
}

// Indices follow the point order of appendBox and appendFrustum, 0 to 3 at low y and 4 to 7 at
// high y. The top face is first and the bottom face {0,3,2,1} last, so taking the first five
// polygons drops exactly the bottom.
constexpr std::array<Polygon, 6> boxPolygons{
    {{4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}, {0, 3, 2, 1}}};
// Lower ring, upper ring and four verticals; all twelve are kept even when the bottom face is left
// out.
constexpr std::array<EdgePair, 12> boxEdges{{{0, 1},
                                             {1, 2},
                                             {2, 3},
                                             {3, 0},
                                             {4, 5},
                                             {5, 6},
                                             {6, 7},
                                             {7, 4},
                                             {0, 4},
                                             {1, 5},
                                             {2, 6},
                                             {3, 7}}};

// The number of lines at spacing, 2 spacing, ... below `limit`, or nothing when the spacing
// is unusable or the row would be absurdly dense.
std::optional<int> lineCount(float spacing, float limit) {
    // Written with ! so a NaN spacing, which fails every comparison, is rejected along with 0 and
    // negatives.
    if (!(spacing > 0.0f) || !std::isfinite(spacing) || !std::isfinite(limit)) {
        return std::nullopt;
    }
    // A spacing at or beyond the limit yields 0, still a value, so callers run their loops and add
    // nothing; a limit at or below zero also lands here.
    if (!(spacing < limit)) {
        return 0;
    }
    // Spacing 0.001 with limit 10 gives 10000 steps, above maxLinesPerRow, so the row is skipped;
    // callers test only whether a value came back.
    if (limit / spacing > static_cast<float>(MeshBuilder::maxLinesPerRow)) {
        return std::nullopt;
    }
    return static_cast<int>(limit / spacing) + 1;
}

// `h` and `d` are the arena's half-width along x and half-depth along z; all lines lie at y 0.
void appendGrid(Mesh& mesh, float h, float d, const RenderStyle& style) {
    const float g = style.gridSpacing;
    const Float4 color = style.gridLine;
    // The loop adds the spacing step by step, so the last line is decided by the sum, not a
    // product; the count above only rules out rows that would never end.
    if (lineCount(g, h - 0.01f)) {
        // Lines are mirrored about the centre and stop 0.01 short of the border so none lies on a
        // wall base; starting at g keeps the centre out of the loop.
        for (float x = g; x < h - 0.01f; x += g) {
            mesh.edges.push_back({{x, 0, -d}, {x, 0, d}, color});
            mesh.edges.push_back({{-x, 0, -d}, {-x, 0, d}, color});
        }
    }
    if (lineCount(g, d - 0.01f)) {
        for (float z = g; z < d - 0.01f; z += g) {
            mesh.edges.push_back({{-h, 0, z}, {h, 0, z}, color});
            mesh.edges.push_back({{-h, 0, -z}, {h, 0, -z}, color});
        }
    }
    // The centre lines are added once here, since the mirrored loops never reach 0.
    if (h > 0.01f) {
        mesh.edges.push_back({{0, 0, -d}, {0, 0, d}, color});
        mesh.edges.push_back({{-h, 0, 0}, {h, 0, 0}, color});
    }
}

void appendWalls(Mesh& mesh, float h, float d, float wallHeight, const RenderStyle& style) {
    // Corners go around the floor in order, so (i + 1) % 4 walks the four sides, the last joining
    // back to the first.
    const std::array<Float3, 4> corners{{{-h, 0, -d}, {h, 0, -d}, {h, 0, d}, {-h, 0, d}}};
    const Float3 up{0, wallHeight, 0};
    const float spacing = style.wallTickSpacing;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Float3 a = corners[i];
        const Float3 b = corners[(i + 1) % corners.size()];
        const Float3 aTop = a + up;
        const Float3 bTop = b + up;
        mesh.faces.push_back({a, style.wallFill});
        mesh.faces.push_back({b, style.wallFill});
        mesh.faces.push_back({bTop, style.wallFill});
        mesh.faces.push_back({a, style.wallFill});
        mesh.faces.push_back({bTop, style.wallFill});
        mesh.faces.push_back({aTop, style.wallFill});
        mesh.edges.push_back({a, b, style.boundaryLine});
        mesh.edges.push_back({aTop, bTop, style.boundaryLine});
        // Only the vertical at a is added; the one at b comes from the next side, so each corner
        // post appears once.
        mesh.edges.push_back({a, aTop, style.boundaryLine});
        const Float3 side = b - a;
        const float sideLength = length(side);
        // Passing this check means sideLength - 0.01 exceeds a positive spacing, so the division
        // below never sees a zero length.
        if (!lineCount(spacing, sideLength - 0.01f)) {
            continue;
        }
        const Float3 direction{side.x / sideLength, side.y / sideLength, side.z / sideLength};
        // A side of length 10 with spacing 3 gets ticks at 3, 6 and 9, stopping short of the far
        // corner.
        for (float t = spacing; t < sideLength - 0.01f; t += spacing) {
            const Float3 p = a + direction * t;
            mesh.edges.push_back({p, p + up, style.wallTick});
        }
    }
}

}  // namespace

void MeshBuilder::appendBox(Mesh& mesh, Float3 min, Float3 max, const Float4x4& transform,
                            Float4 fill, Float4 edge, bool shaded, bool closed) {
    const std::array<Float3, 8> points{{{min.x, min.y, min.z},
                                        {max.x, min.y, min.z},
                                        {max.x, min.y, max.z},
                                        {min.x, min.y, max.z},
                                        {min.x, max.y, min.z},
                                        {max.x, max.y, min.z},
                                        {max.x, max.y, max.z},
                                        {min.x, max.y, max.z}}};
    const std::size_t polygonCount = closed ? 6 : 5;
    emit(mesh, points, std::span(boxPolygons).first(polygonCount), boxEdges, transform, fill, edge,
         shaded);
}

void MeshBuilder::appendRamp(Mesh& mesh, float a, float b, float c, const Float4x4& transform,
                             Float4 fill, Float4 edge) {
    // Points 0 to 3 are the ground rectangle and 4, 5 the top edge at -z; the faces are the
    // vertical back, the slope down to the +z ground edge and two triangular sides, with no
    // bottom.
    static constexpr std::array<Polygon, 4> polygons{
        {{0, 1, 5, 4}, {3, 2, 5, 4}, {0, 4, 3}, {1, 2, 5}}};
    static constexpr std::array<EdgePair, 9> edges{
        {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 5}, {4, 5}, {4, 3}, {5, 2}}};
    const std::array<Float3, 6> points{
        {{-a, 0, -c}, {a, 0, -c}, {a, 0, c}, {-a, 0, c}, {-a, b, -c}, {a, b, -c}}};
    emit(mesh, points, polygons, edges, transform, fill, edge, true);
}

void MeshBuilder::appendPyramid(Mesh& mesh, float a, float h, float c, const Float4x4& transform,
                                Float4 fill, Float4 edge) {
    // Four triangles from the base corners to apex 4; the base ring exists only as edges.
    static constexpr std::array<Polygon, 4> polygons{{{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}}};
    static constexpr std::array<EdgePair, 8> edges{
        {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 4}, {2, 4}, {3, 4}}};
    const std::array<Float3, 5> points{{{-a, 0, -c}, {a, 0, -c}, {a, 0, c}, {-a, 0, c}, {0, h, 0}}};
    emit(mesh, points, polygons, edges, transform, fill, edge, true);
}

void MeshBuilder::appendFrustum(Mesh& mesh, float a, float b, float c, float d, float e,
                                Float4 fill, Float4 edge) {
    // A square of half-width a at height c and one of half-width b at height d, both centred on z
    // = e, in box point order so the box tables serve.
    const std::array<Float3, 8> points{{{-a, c, e - a},
                                        {a, c, e - a},
                                        {a, c, e + a},
                                        {-a, c, e + a},
                                        {-b, d, e - b},
                                        {b, d, e - b},
                                        {b, d, e + b},
                                        {-b, d, e + b}}};
    // Points are already in model space, hence the identity; first(5) drops the face at height c.
    emit(mesh, points, std::span(boxPolygons).first(5), boxEdges, Float4x4::identity(), fill, edge,
         true);
}

Mesh MeshBuilder::hull(const RenderStyle& style) {
    const float f = style.tankFillFactor;
    const Float4 fill{f, f, f, f};
    const Float4 edge{1, 1, 1, 1};
    const Float4x4 identity = Float4x4::identity();
    Mesh mesh;
    // Two open boxes for the tracks at |x| 0.95 to 1.6 and one raised body between them.
    appendBox(mesh, {-1.6f, 0, -2}, {-0.95f, 0.8f, 2}, identity, fill, edge, true, false);
    appendBox(mesh, {0.95f, 0, -2}, {1.6f, 0.8f, 2}, identity, fill, edge, true, false);
    appendBox(mesh, {-1, 0.35f, -1.9f}, {1, 1.3f, 1.9f}, identity, fill, edge, true, false);
    return mesh;
}

Mesh MeshBuilder::turret(const RenderStyle& style, float barrelLength, float barrelHeight) {
    const float f = style.tankFillFactor;
    const Float4 fill{f, f, f, f};
    const Float4 edge{1, 1, 1, 1};
    Mesh mesh;
    appendFrustum(mesh, 0.85f, 0.55f, 1.3f, 1.95f, 0.1f, fill, edge);
    // The barrel runs along -z from -barrelLength to -0.75, 0.2 thick around barrelHeight, closed
    // so its underside shows.
    appendBox(mesh, {-0.1f, barrelHeight - 0.1f, -barrelLength},
              {0.1f, barrelHeight + 0.1f, -0.75f}, Float4x4::identity(), fill, edge, true, true);
    return mesh;
}

Mesh MeshBuilder::shell() {
    Mesh mesh;
    appendBox(mesh, {-0.13f, -0.13f, -0.4f}, {0.13f, 0.13f, 0.4f}, Float4x4::identity(),
              {0.55f, 0.55f, 0.55f, 1}, {1, 1, 1, 1}, false, true);
    return mesh;
}

Mesh MeshBuilder::arena(const Arena& arena, const RenderStyle& style) {
    // size.x spans x and size.y spans z, halved to give distances from the centre.
    const float h = arena.size.x / 2.0f;
    const float d = arena.size.y / 2.0f;
    Mesh mesh;
    // Floor, walls and obstacles: 6 + 24 + up to 30 face vertices each; the grid and the
    // walls' edges are counted as they come.
    mesh.faces.reserve(6 + 24 + arena.obstacles.size() * 30);
    const Float3 c0{-h, 0, -d}, c1{h, 0, -d}, c2{h, 0, d}, c3{-h, 0, d};
    // The floor quad as triangles (c0, c1, c2) and (c0, c2, c3).
    for (const Float3 p : {c0, c1, c2, c0, c2, c3}) {
        mesh.faces.push_back({p, style.floorFill});
    }
    appendGrid(mesh, h, d, style);
    appendWalls(mesh, h, d, arena.wallHeight, style);
    for (const Obstacle& obstacle : arena.obstacles) {
        // The obstacle's centre.y becomes scene z, and each solid is turned by its yaw about its
        // own ground origin.
        const Float4x4 transform =
            yawTranslation(obstacle.yaw, {obstacle.center.x, 0, obstacle.center.y});
        const float hx = obstacle.size.x / 2.0f;
        const float hz = obstacle.size.z / 2.0f;
        const float sy = obstacle.size.y;
        switch (obstacle.shape) {
        case Obstacle::Shape::box:
            appendBox(mesh, {-hx, 0, -hz}, {hx, sy, hz}, transform, style.obstacleFill,
                      style.obstacleLine, true, false);
            break;
        case Obstacle::Shape::ramp:
            appendRamp(mesh, hx, sy, hz, transform, style.obstacleFill, style.obstacleLine);
            break;
        case Obstacle::Shape::pyramid:
            appendPyramid(mesh, hx, sy, hz, transform, style.obstacleFill, style.obstacleLine);
            break;
        }
    }
    return mesh;
}

}  // namespace rf
