// Draws what the renderer's processor side produces into PNG files beside the test binary,
// with a plain line rasteriser, so a person can look at the font, the display and the scene
// before any GPU is involved: render-preview-font.png, render-preview-hud.png and
// render-preview-scene.png.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "WireframeRenderer/Assembly/FrameRecords.hpp"
#include "WireframeRenderer/Geometry/MeshBuilder.hpp"
#include "WireframeRenderer/HUD/HUDGeometry.hpp"
#include "WireframeRenderer/Text/StrokeTypeface.hpp"
#include "WireframeRenderer/tests/TestSupport.hpp"

namespace rf {
namespace {

// Beside the test binary, wherever the test is started from.
std::string previewPath(const std::string& name) {
    // Resolves the running binary through the Linux /proc/self/exe link, so the files land in its
    // directory whatever the working directory is.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// An RGB byte image, three bytes per pixel in row-major order, that lines are drawn onto one pixel
// at a time and that can be written out as a PNG.
class Canvas {
public:
    Canvas(int width, int height, Float4 background)
        : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height * 3)) {
        // Every pixel starts as the background colour; alpha is dropped.
        for (std::size_t i = 0; i < pixels_.size(); i += 3) {
            pixels_[i] = toByte(background.x);
            pixels_[i + 1] = toByte(background.y);
            pixels_[i + 2] = toByte(background.z);
        }
    }

    // A line between two pixel positions (y down).
    void line(double x0, double y0, double x1, double y1, Float4 color) {
        // The longer of the two axis spans gives the number of steps, at least 1, so neighbouring
        // samples are at most a pixel apart. From (0, 0) to (3, 1): steps is 3, and t = 0, 1/3,
        // 2/3, 1 plots four pixels.
        const double steps = std::max({std::fabs(x1 - x0), std::fabs(y1 - y0), 1.0});
        // A segment whose projected ends are infinite, NaN or more than 100000 pixels apart is
        // skipped, so such an input never runs a huge loop.
        if (!std::isfinite(steps) || steps > 1e5) {
            return;
        }
        for (int i = 0; i <= static_cast<int>(steps); ++i) {
            const double t = i / steps;
            plot(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, color);
        }
    }

    // The row stride passed is width_ * 3 because rows are tightly packed; the result is true only
    // when the write succeeded.
    bool writePng(const std::string& path) const {
        return stbi_write_png(path.c_str(), width_, height_, 3, pixels_.data(), width_ * 3) != 0;
    }

    // Counts pixels whose red or green byte differs from the background's, which tells whether
    // anything was drawn.
    std::size_t litPixels(Float4 background) const {
        std::size_t lit = 0;
        for (std::size_t i = 0; i < pixels_.size(); i += 3) {
            if (pixels_[i] != toByte(background.x) || pixels_[i + 1] != toByte(background.y)) {
                ++lit;
            }
        }
        return lit;
    }

private:
    // Clamps to [0, 1] and rounds to nearest: 0.5 becomes 127.5 + 0.5, truncated to 128.
    static std::uint8_t toByte(float v) {
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
    }

    // Rounds to the nearest pixel and silently drops points outside the canvas, so lines may run
    // off the edges.
    void plot(double x, double y, Float4 color) {
        const int px = static_cast<int>(std::lround(x));
        const int py = static_cast<int>(std::lround(y));
        if (px < 0 || py < 0 || px >= width_ || py >= height_) {
            return;
        }
        const std::size_t i = static_cast<std::size_t>((py * width_ + px) * 3);
        pixels_[i] = toByte(color.x);
        pixels_[i + 1] = toByte(color.y);
        pixels_[i + 2] = toByte(color.z);
    }

    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
};

// Draws each font row 68 pixels below the last at a height of 40, offset 20 pixels from the left.
// Stroke points are already y-down here, so they are added to the row origin unchanged.
TEST(PreviewImage, FontSheet) {
    const RenderStyle style;
    Canvas canvas(1200, 300, style.background);
    const std::vector<std::string> rows{"0123456789 :-.!/+',?()&", "ABCDEFGHIJKLM", "NOPQRSTUVWXYZ",
                                        "qu\xC3\xA9 Ren\xC3\xA9"
                                        "e_1 -> "};
    double y = 20;
    for (const std::string& row : rows) {
        // The last row is drawn raw and then followed by its sanitized form, so accented and
        // unsupported characters can be compared with what they fold into.
        const std::string text = row == rows.back() ? row + StrokeTypeface::sanitize(row) : row;
        for (const auto& polyline : StrokeTypeface::strokes(text, 40)) {
            for (std::size_t i = 0; i + 1 < polyline.size(); ++i) {
                canvas.line(20 + polyline[i].x, y + polyline[i].y, 20 + polyline[i + 1].x,
                            y + polyline[i + 1].y, style.hud);
            }
        }
        y += 68;
    }
    EXPECT_GT(canvas.litPixels(style.background), 1000u);
    EXPECT_TRUE(canvas.writePng(previewPath("render-preview-font.png")));
}

// Fills every HUD field, including overlay shapes and performance lines, so one picture shows
// every element at once.
HUDState fullHUD(const RenderStyle& style) {
    HUDState hud;
    hud.hullRelativeYaw = 0.5f;
    hud.reloadProgress = 0.6f;
    hud.health = 2;
    hud.maxHealth = 3;
    hud.hitMarker = 0.7f;
    hud.scoreLines = {{"ADA LOVELACE THE SECOND", "10", style.teamColor(0)},
                      {"BOT 1", "4", style.teamColor(1)},
                      {"BOT 2", "0", style.teamColor(2)}};
    hud.timerText = "4:59";
    hud.headline = "ROUND 2";
    hud.subline = "FIRST TO 10 KILLS";
    hud.footnote = "RELOADING";
    hud.performanceLines = {"FPS 120  FRAME 8.3 MS", "GPU 1.1 MS"};
    hud.overlay = {HUDShape::circle({300, -200}, 40, style.hudAlert),
                   HUDShape::text("overlay text", {200, -300}, 14, style.hudGood)};
    return hud;
}

// Renders the same HUD at a wide size and a tall narrow size, and names each file by whether its
// width exceeds 1000.
TEST(PreviewImage, HeadsUpDisplay) {
    const RenderStyle style;
    for (const ViewSize size : {ViewSize{1280, 800}, ViewSize{420, 640}}) {
        Canvas canvas(static_cast<int>(size.width), static_cast<int>(size.height),
                      style.background);
        for (const EdgeSegment& s : HUDGeometry::segments(fullHUD(style), style, size)) {
            // HUD segments are centred on the view with y up; adding half the size and negating y
            // turns them into y-down pixels.
            canvas.line(size.width / 2 + s.start.x, size.height / 2 - s.start.y,
                        size.width / 2 + s.end.x, size.height / 2 - s.end.y, s.color);
        }
        EXPECT_GT(canvas.litPixels(style.background), 1000u);
        const std::string name = size.width > 1000 ? "large" : "compact";
        EXPECT_TRUE(canvas.writePng(previewPath("render-preview-hud-" + name + ".png")));
    }
}

// Projects a scene-space segment through the frame's matrices and draws it, clipped at the
// near plane.
void drawSceneSegment(Canvas& canvas, const Float4x4& viewProjection, const Float4x4& model,
                      const EdgeSegment& s, Float4 tint, float width, float height) {
    // The model matrix is applied first, then the combined view-projection, giving clip-space
    // points.
    Float4 a = viewProjection * (model * Float4{s.start.x, s.start.y, s.start.z, 1});
    Float4 b = viewProjection * (model * Float4{s.end.x, s.end.y, s.end.z, 1});
    // Clip-space z below zero is in front of the near plane; a segment entirely there is skipped.
    if (a.z < 0 && b.z < 0) {
        return;
    }
    if (a.z < 0 || b.z < 0) {
        // Interpolates to where z crosses zero. With a.z = -1 and b.z = 3, t = 1 / 4, and the
        // endpoint with negative z is replaced by the cut point.
        const float t = a.z / (a.z - b.z);
        const Float4 cut = a + (b - a) * t;
        (a.z < 0 ? a : b) = cut;
    }
    // Perspective divide, then maps normalised device x and y from [-1, 1] to pixels, flipping y
    // so +1 is the top row.
    const auto screen = [&](Float4 p, double& x, double& y) {
        x = (p.x / p.w * 0.5 + 0.5) * width;
        y = (0.5 - p.y / p.w * 0.5) * height;
    };
    double x0, y0, x1, y1;
    screen(a, x0, y0);
    screen(b, x1, y1);
    // The segment's colour is multiplied by the instance tint, and alpha is forced to 1.
    const Float4 c{s.color.x * tint.x, s.color.y * tint.y, s.color.z * tint.z, 1};
    canvas.line(x0, y0, x1, y1, c);
}

TEST(PreviewImage, SceneFromTheGunnerSeat) {
    // Uses environment 1 so the arena colours differ from the base style.
    const RenderStyle style = RenderStyle().withEnvironment(1);
    RenderFrame frame{World(Arena::standard(), TankTuning::standard, MatchRules::standard, 4),
                      TankID{0},
                      fullHUD(style),
                      {},
                      std::nullopt,
                      {}};
    World& world = frame.world;
    // Look from tank 0 toward the middle of the arena, the others ahead on clear sight lines.
    Tank& player = world.tanks[0];
    player.position = {0, 22};
    player.turretHeading = 0;
    // Places the other three tanks by index i - 1 on these spots, ahead of the player, who faces
    // turret heading 0.
    const std::vector<Vec2> ahead{{-3, 12}, {-7, 2}, {0, 4}};
    for (std::size_t i = 1; i < world.tanks.size(); ++i) {
        world.tanks[i].position = ahead[i - 1];
        world.tanks[i].hullHeading = 0.6f * static_cast<float>(i);
        world.tanks[i].turretHeading = -0.4f * static_cast<float>(i);
        // Names are given only to the other tanks, so only they can carry tags.
        frame.tankNames[world.tanks[i].id] = "Tank " + std::to_string(i);
    }
    // One tank is destroyed.
    world.tanks[3].life = LifeState::destroyed(2);
    // A shell 8 units along the turret's forward direction, moving at 40 units a second along it.
    world.shells = {Shell(ShellID{1}, TankID{0},
                          player.position + Angle::forward(player.turretHeading) * 8.0f,
                          Angle::forward(player.turretHeading) * 40.0f)};
    RenderEffects effects(style);
    const Vec2 spark = player.position + Angle::forward(player.turretHeading) * 14.0f;
    const std::vector<WorldEvent> events{WorldEvent::ShellImpact{ShellID{2}, spark, {0, 1}},
                                         WorldEvent::TankRespawned{TankID{2}}};
    // The first update creates an impact burst and a respawn burst. The second advances them by
    // 0.15 seconds so the picture shows them part way through.
    effects.update(0, events, world, frame.matchID);
    effects.update(0.15f, {}, world, frame.matchID);

    const float width = 1280;
    const float height = 800;
    FrameRecordBuilder builder;
    builder.build(frame, world.tanks[0], style, GunnerCameraRig{}, effects,
                  {width, height, {width, height}}, 0, 0);
    // Projection times view, in that order, so view is applied to points first.
    const Float4x4 viewProjection =
        builder.sceneUniforms().projection * builder.sceneUniforms().view;

    Canvas canvas(static_cast<int>(width), static_cast<int>(height), style.background);
    const Float4x4 identity = Float4x4::identity();
    const Float4 white{1, 1, 1, 1};
    // Arena edges are already in world space: identity model, white tint.
    for (const EdgeSegment& s : MeshBuilder::arena(world.arena, style).edges) {
        drawSceneSegment(canvas, viewProjection, identity, s, white, width, height);
    }
    const Mesh hull = MeshBuilder::hull(style);
    const Mesh turret = MeshBuilder::turret(style, 3.4f, 1.65f);
    const Mesh shell = MeshBuilder::shell();
    // Draws every edge of a shared mesh once per instance, with that instance's model matrix and
    // colour as tint.
    const auto drawInstances = [&](const Mesh& mesh, const std::vector<ObjectInstance>& list) {
        for (const ObjectInstance& instance : list) {
            for (const EdgeSegment& s : mesh.edges) {
                drawSceneSegment(canvas, viewProjection, instance.model, s, instance.color, width,
                                 height);
            }
        }
    };
    drawInstances(hull, builder.hullInstances());
    drawInstances(turret, builder.turretInstances());
    drawInstances(shell, builder.shellInstances());
    // Effect and name-tag segments are built in world space, so they take the identity model and
    // are drawn untinted.
    for (const auto* list : {&builder.effectSegments(), &builder.nameTagSegments()}) {
        for (const EdgeSegment& s : *list) {
            drawSceneSegment(canvas, viewProjection, identity, s, white, width, height);
        }
    }
    // Display segments are screen-space, centred and y-up like the HUD test, so they bypass
    // projection.
    for (const EdgeSegment& s : builder.displaySegments()) {
        canvas.line(width / 2 + s.start.x, height / 2 - s.start.y, width / 2 + s.end.x,
                    height / 2 - s.end.y, s.color);
    }
    EXPECT_FALSE(builder.nameTagSegments().empty());
    EXPECT_FALSE(builder.effectSegments().empty());
    EXPECT_GT(canvas.litPixels(style.background), 5000u);
    EXPECT_TRUE(canvas.writePng(previewPath("render-preview-scene.png")));
}

}  // namespace
}  // namespace rf
