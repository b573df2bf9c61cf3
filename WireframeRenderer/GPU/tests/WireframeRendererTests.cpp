/*
 * End-to-end tests of WireframeRenderer on the fixture's GL device. They check the creation and
 * arena log lines and pixels of drawn frames read back from an OffscreenView. They also check
 * draw-call and GPU-time reports collected by a RecordingObserver, style and sky changes per round
 * or match, and dropped frames when fences never signal. Renderers read the fixture's `now` as
 * their clock, so a test ages effects and the sky by adding to it between draws. Scene points are
 * projected with the renderer's last recorded uniforms, so projections are valid only after a
 * draw.
 */
#include <algorithm>
#include <filesystem>
#include <memory>

#include <unistd.h>

#include <gtest/gtest.h>

#include "Logging/Log.hpp"
#include "RendererSupport.hpp"
#include "Scenes.hpp"
#include "WireframeRenderer/GPU/ShaderLibrary.hpp"
#include "WireframeRenderer/GPU/WireframeRendererError.hpp"
#include "WireframeRenderer/Geometry/MeshBuilder.hpp"

namespace rf {
namespace {

using test::OffscreenView;
using test::RecordingObserver;

class Renderer : public test::GLTest {
protected:
    // Builds a one-sample renderer with the default style. The clock lambda captures `this`, so
    // the renderer must not outlive the fixture.
    std::unique_ptr<WireframeRenderer> makeRenderer(
        std::optional<std::filesystem::path> bundle = std::nullopt) {
        WireframeRenderer::Options options;
        options.clock = [this] { return now; };
        options.bundle = std::move(bundle);
        // A loaded test machine must not turn a slow frame into a dropped one.
        options.fenceTimeout = std::chrono::seconds(10);
        return std::make_unique<WireframeRenderer>(device(), RenderTarget::colorFormat,
                                                   RenderTarget::depthFormat, 1, RenderStyle(),
                                                   std::move(options));
    }

    // Seconds on the renderer's clock; tests only ever add to it.
    double now = 100.0;
};

// Keeps the "rendering" log messages that begin with `prefix`; rfind at position 0 matches only at
// the start.
std::vector<std::string> messagesStartingWith(const LogCapture& capture,
                                              const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& message : capture.messages("rendering")) {
        if (message.rfind(prefix, 0) == 0) found.push_back(message);
    }
    return found;
}

// Exactly one creation line must name the device and end with the sample count and numeric colour
// format. No arena mesh exists before an arena is given.
TEST_F(Renderer, CreationLogsTheDeviceSamplesAndColourFormat) {
    LogCapture capture;
    auto renderer = makeRenderer();
    const auto lines = messagesStartingWith(capture, "Renderer created: device ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(device().name()), std::string::npos);
    EXPECT_TRUE(lines[0].ends_with(" samples 1 format 32856")) << lines[0];
    EXPECT_EQ(renderer->arenaMesh(), nullptr) << "no arena until the first one is meshed";
}

TEST_F(Renderer, ALibraryWithoutTheSkyFragmentFailsCreationWithTheFunctionsName) {
    // The shipped bundle is copied to a folder unique to this process, and its sky fragment source
    // is deleted. Creation must throw shaderFunctionMissing, described with the function's name in
    // parentheses.
    const std::filesystem::path bundle = std::filesystem::temp_directory_path() /
                                         ("rf-sky-" + std::to_string(::getpid())) /
                                         std::string(ShaderLibrary::bundleName);
    std::filesystem::remove_all(bundle.parent_path());
    std::filesystem::create_directories(bundle.parent_path());
    std::filesystem::copy(*ShaderLibrary::rendererBundle(), bundle,
                          std::filesystem::copy_options::recursive);
    std::filesystem::remove(bundle / ShaderLibrary::defaultLibraryName / "skyFragment.frag");
    try {
        makeRenderer(bundle);
        FAIL() << "created without a sky fragment function";
    } catch (const WireframeRendererError& error) {
        EXPECT_EQ(error.errorCase(), WireframeRendererError::Case::shaderFunctionMissing);
        EXPECT_EQ(Log::describe(error),
                  "WireframeRendererError.shaderFunctionMissing(skyFragment)");
    }
    std::filesystem::remove_all(bundle.parent_path());
}

TEST_F(Renderer, ArenaLineCountsObstaclesTrianglesAndEdges) {
    auto renderer = makeRenderer();
    // The capture starts after creation, so only the arena line is seen. The expected counts come
    // from meshing the same arena with the renderer's style; faces hold three entries per
    // triangle, hence the division by three.
    LogCapture capture;
    const Arena arena = test::probeArena(true);
    renderer->updateArena(arena);
    const Mesh mesh = MeshBuilder::arena(arena, renderer->style());
    EXPECT_EQ(capture.messages("rendering"),
              (std::vector<std::string>{"Arena loaded: 1 obstacles, " +
                                        std::to_string(mesh.faces.size() / 3) + " triangles, " +
                                        std::to_string(mesh.edges.size()) + " edges"}));
    ASSERT_NE(renderer->arenaMesh(), nullptr);
    EXPECT_EQ(renderer->arenaMesh()->edgeCount(), static_cast<std::int64_t>(mesh.edges.size()));
}

// One frame of the probe scene, one sample per pixel: every kind of thing the renderer draws
// shows its expected colour where the camera puts it.
TEST_F(Renderer, ProbeSceneShowsFloorGridTankShellBurstAndDisplayInTheirColours) {
    auto renderer = makeRenderer();
    OffscreenView view(device(), {160, 100});
    RenderFrame frame = test::probeFrame(false);
    frame.events.push_back(
        WorldEvent::ShellImpact{ShellID{9}, Vec2{3.0f, 12.0f}, Vec2{0.0f, 1.0f}});
    frame.hud.overlay.push_back(
        HUDShape::text("A", Float2{20.0f, -30.0f}, 12.0f, Float4{1.0f, 0.5f, 0.0f, 1.0f}));
    // The first draw carries the impact and so creates the burst. Events are cleared before the
    // second draw so no second burst starts.
    renderer->draw(frame, view);
    frame.events.clear();
    now += 0.2;  // the burst is 0.2 s old in the probed frame
    renderer->draw(frame, view);
    ASSERT_EQ(view.presented, 2);
    const std::vector<std::uint8_t> image = view.pixels();
    test::writeScreenshot("probe-scene", view.size.width, view.size.height, image);
    const RenderStyle& style = renderer->style();
    const auto rgb = [](const Float4& c) { return test::bytes(c.x, c.y, c.z); };
    const auto at = [&](Float3 point) { return test::project(*renderer, view.size, point); };

    // Floor between grid lines, and a grid line pulled in front of the floor it lies on.
    EXPECT_TRUE(test::colourNear(view, image, at({-2.0f, 0.0f, 14.0f}), rgb(style.floorFill), 0));
    // Lines get the default one-pixel search radius; the floor probe above uses none.
    EXPECT_TRUE(test::colourNear(view, image, at({-4.0f, 0.0f, 12.0f}), rgb(style.gridLine)));

    // Tank 1's hull face: its grey fill factor tinted by team 1's green.
    const Float4 green = style.teamColor(1);
    // The expected hull colour is each channel of team 1's colour times the fill factor.
    const float fill = style.tankFillFactor;
    // Off the centre line, where the reticle is drawn over everything.
    EXPECT_TRUE(test::colourNear(view, image, at({0.5f, 0.82f, 9.9f}),
                                 test::bytes(fill * green.x, fill * green.y, fill * green.z), 0));

    // The shell: its face or its outline, both tinted by the shell colour.
    const test::Pixel shell = at({-1.2f, 1.65f, 16.0f});
    const Float4 tint = style.shell;
    // Either pixel kind passes: the full shell tint, or 0.55 of it.
    EXPECT_TRUE(test::colourNear(view, image, shell, rgb(tint)) ||
                test::colourNear(view, image, shell,
                                 test::bytes(0.55f * tint.x, 0.55f * tint.y, 0.55f * tint.z)));

    // The impact burst, faded to 3/7 of its spark colour 0.2 s into its 0.35 s.
    const float fade = 1.0f - 0.2f / 0.35f;
    // At age 0.2 of 0.35 s, 2.4 × 0.571 + 0.4 ≈ 1.77. Times 0.5 × 1.55 that gives ≈ 1.37 units
    // along the normalised ray from the impact point, raised to height 1.65.
    const Float3 ray = normalize(Float3{-0.8f, 0.25f, 0.9f});
    const float middle = 0.5f * (0.55f + 1.0f) * (2.4f * (0.2f / 0.35f) + 0.4f);
    EXPECT_TRUE(test::colourNear(
        view, image, at(Float3{3.0f, 1.65f, 12.0f} + ray * middle),
        test::bytes(style.spark.x * fade, style.spark.y * fade, style.spark.z * fade)));

    // Display: the reticle's right arm and the crossbar of the overlay's letter A.
    EXPECT_TRUE(test::colourNear(view, image, {80 + 18, 49}, rgb(style.hud)));
    EXPECT_TRUE(test::colourNear(view, image, {80 + 24, 50 + 25}, test::bytes(1.0f, 0.5f, 0.0f)));
}

// A translucent black fill in the display dims the scene and the display drawn before it by
// its opacity, and what the display draws after it keeps its full colour.
TEST_F(Renderer, AFillDimsWhatIsDrawnBeforeItAndNothingAfter) {
    auto renderer = makeRenderer();
    OffscreenView view(device(), {160, 100});
    auto observer = std::make_shared<RecordingObserver>();
    renderer->setObserver(observer);
    RenderFrame frame = test::probeFrame(false);
    renderer->draw(frame, view);
    const std::vector<std::uint8_t> plain = view.pixels();
    // The fill is the overlay's first shape, so every display segment drawn in the plain frame
    // must precede it.
    const std::size_t displayBefore = renderer->records().displaySegments().size();
    const test::Pixel hull = test::project(*renderer, view.size, {0.5f, 0.82f, 9.9f});
    const test::Pixel reticle{80 + 18, 49};

    // The fill covers the whole 160×100 display centred on the origin, in black at 0.3 opacity,
    // and the letter follows it.
    frame.hud.overlay = {
        HUDShape::fill({-80.0f, -50.0f}, {80.0f, 50.0f}, {0.0f, 0.0f, 0.0f, 0.3f}),
        HUDShape::text("A", Float2{20.0f, -30.0f}, 12.0f, Float4{1.0f, 0.5f, 0.0f, 1.0f})};
    renderer->draw(frame, view);
    const std::vector<std::uint8_t> dimmed = view.pixels();
    test::writeScreenshot("probe-fill", view.size.width, view.size.height, dimmed);
    ASSERT_EQ(renderer->records().displayFills().size(), 1u);
    EXPECT_EQ(renderer->records().displayFills()[0].segmentsBefore, displayBefore);

    // A 0.3 black fill leaves 0.7 of each channel, rounded; for example 100 becomes 70.
    const auto scaled = [](test::RGBA c) {
        const auto part = [](int v) { return static_cast<int>(v * 0.7f + 0.5f); };
        return test::RGBA{part(c.r), part(c.g), part(c.b), 255};
    };
    for (const test::Pixel at : {hull, reticle}) {
        const test::RGBA before = view.at(plain, at.x, at.y);
        // The channels must sum to more than 60 so that dimming is large enough to measure.
        EXPECT_GT(before.r + before.g + before.b, 60) << "nothing to dim at " << at.x;
        EXPECT_TRUE(test::near(view.at(dimmed, at.x, at.y), scaled(before), 2)) << at.x;
    }
    EXPECT_TRUE(test::colourNear(view, dimmed, {80 + 24, 50 + 25}, test::bytes(1.0f, 0.5f, 0.0f)));
    // The display's one draw becomes three: the segments before the fill, the fill, the rest.
    ASSERT_EQ(observer->rendered.size(), 2u);
    // Splitting the display around the fill adds two draw calls to the first frame's count.
    EXPECT_EQ(observer->rendered[1].drawCalls, observer->rendered[0].drawCalls + 2);
}

TEST_F(Renderer, AnObstacleInFrontHidesTheTankBehindIt) {
    auto renderer = makeRenderer();
    OffscreenView view(device(), {160, 100});
    renderer->draw(test::probeFrame(true), view);
    const std::vector<std::uint8_t> image = view.pixels();
    test::writeScreenshot("probe-obstacle", view.size.width, view.size.height, image);
    const test::Pixel tank = test::project(*renderer, view.size, {0.5f, 0.82f, 9.9f});
    // The wall stands between player and tank, so the tank's projected hull pixel must show the
    // obstacle's fill.
    const Float4& fill = renderer->style().obstacleFill;
    EXPECT_TRUE(test::near(view.at(image, tank.x, tank.y), test::bytes(fill.x, fill.y, fill.z)))
        << "the wall's face, not the tank";
    EXPECT_TRUE(renderer->records().nameTagSegments().empty());
}

// The whole scene at the window's size with four samples, as the game shows it: the shot is
// the reference that changes to the renderer are compared against pixel by pixel. The sky
// fills what no face covers, and never shows through a face.
TEST_F(Renderer, FullSceneAtWindowSizeShowsSkyAboveAndFloorBelow) {
    // Built directly rather than through makeRenderer because its four samples must match the
    // view's four-sample target.
    WireframeRenderer::Options options;
    options.clock = [this] { return now; };
    options.fenceTimeout = std::chrono::seconds(10);
    WireframeRenderer renderer(device(), RenderTarget::colorFormat, RenderTarget::depthFormat, 4,
                               RenderStyle(), std::move(options));
    OffscreenView view(device(), {1280, 800}, 4);
    renderer.draw(test::fullScene(), view);
    const std::vector<std::uint8_t> image = view.pixels();
    test::writeScreenshot("full-scene", view.size.width, view.size.height, image);

    // The top row looks up past the walls into the sky: the background brightened with
    // height, stars aside. The exact shade is the sky's own; it is neither black nor a face.
    const RenderStyle& style = renderer.style();
    // Pixel (3, 2) sits in the top-left corner of the image.
    const test::RGBA sky = view.at(image, 3, 2);
    const test::RGBA background =
        test::bytes(style.background.x, style.background.y, style.background.z);
    // The blue channel must be at least the background's and at most twice it plus 2.
    EXPECT_GE(sky.b, background.b) << sky;
    EXPECT_LE(sky.b, background.b * 2 + 2) << sky;
    // Stars: a few bright points in the sky right of the compass, above the walls.
    int bright = 0;
    // Counts pixels in x 700 to 1149 and y 0 to 199 whose three channels all exceed 120.
    for (int y = 0; y < 200; ++y) {
        for (int x = 700; x < 1150; ++x) {
            const test::RGBA pixel = view.at(image, x, y);
            bright += (pixel.r > 120 && pixel.g > 120 && pixel.b > 120) ? 1 : 0;
        }
    }
    EXPECT_GT(bright, 0) << "no star in the sky";
    // Straight ahead and down, the floor: its fill colour, with no sky mixed in.
    const test::Pixel floor = test::project(renderer, view.size, {-1.3f, 0.0f, 20.7f});
    EXPECT_TRUE(
        test::colourNear(view, image, floor,
                         test::bytes(style.floorFill.x, style.floorFill.y, style.floorFill.z), 2));
}

TEST_F(Renderer, AFullSceneTakesTwelveDrawCallsAndReportsThem) {
    auto renderer = makeRenderer();
    auto observer = std::make_shared<RecordingObserver>();
    renderer->setObserver(observer);
    OffscreenView view(device(), {320, 200});
    renderer->draw(test::fullScene(), view);
    ASSERT_EQ(observer->rendered.size(), 1u);
    // Frame index 1 with twelve draw calls, matching the device's own counter.
    EXPECT_EQ(observer->rendered[0], (FrameReport{1, 12}));
    EXPECT_EQ(device().drawCallCount(), 12u) << "every draw went through the counting wrapper";
    EXPECT_EQ(renderer->records().hullInstances().size(), 10u);
    EXPECT_EQ(renderer->records().turretInstances().size(), 9u) << "the wreck has no turret";
    EXPECT_FALSE(renderer->records().nameTagSegments().empty());
}

TEST_F(Renderer, GPUTimesOfEarlierFramesArriveBeforeTheNextFramesReport) {
    auto renderer = makeRenderer();
    auto observer = std::make_shared<RecordingObserver>();
    renderer->setObserver(observer);
    OffscreenView view(device(), {64, 40});
    const RenderFrame frame = test::probeFrame(false);
    for (int i = 0; i < 3; ++i) {
        // glFinish after each draw lets the fences find the frame done by the next draw, so its
        // GPU time is reported before that draw's render report.
        renderer->draw(frame, view);
        glFinish();
    }
    RenderFrame orphan = frame;
    // Tank 9 is not in the world, so this draw reports no render yet still delivers frame 3's GPU
    // time.
    orphan.playerID = TankID{9};
    renderer->draw(orphan, view);
    EXPECT_EQ(observer->calls, (std::vector<std::string>{"render 1", "gpu 1", "render 2", "gpu 2",
                                                         "render 3", "gpu 3"}))
        << "a frame without the player's tank draws nothing but still delivers GPU times";
    for (const GPUReport& report : observer->measured) EXPECT_GT(report.gpuSeconds, 0.0);
    EXPECT_EQ(renderer->frameCounter(), 3u);

    // A zero-width drawable is abandoned before the frame counter moves and before anything is
    // presented.
    OffscreenView empty(device(), {0, 600});
    renderer->draw(frame, empty);
    EXPECT_EQ(renderer->frameCounter(), 3u) << "an empty drawable abandons before any counter";
    EXPECT_EQ(empty.presented, 0);
}

TEST_F(Renderer, PaletteSkyAndArenaChangeOnlyWithTheRoundOrMatch) {
    auto renderer = makeRenderer();
    OffscreenView view(device(), {64, 40});
    RenderFrame frame = test::probeFrame(false);
    renderer->draw(frame, view);
    // With no match id, the environment is the round: round 1 here, with sky seed 0.
    EXPECT_EQ(renderer->style(), RenderStyle().withEnvironment(1))
        << "no match id: hash 0, round 1";
    EXPECT_EQ(renderer->skySeed(), 0.0f);
    now += 0.05;
    renderer->draw(frame, view);
    EXPECT_EQ(renderer->skyTime(), 0.05f);

    LogCapture capture;
    frame.world.round = 2;
    now += 0.05;
    // Changing the round to 2 switches the environment, resets the sky time and reloads the arena,
    // which is logged once.
    renderer->draw(frame, view);
    EXPECT_EQ(renderer->style(), RenderStyle().withEnvironment(2));
    EXPECT_EQ(renderer->skyTime(), 0.0f) << "a new environment restarts the sky";
    EXPECT_EQ(messagesStartingWith(capture, "Arena loaded: ").size(), 1u);

    frame.matchID = UUID{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    renderer->draw(frame, view);
    // With a match id, the environment is hash mod 6 plus 2 and the sky seed is hash mod 1000. A
    // hash of 13, for example, would give environment 3 and seed 13.
    const std::uint64_t hash = stableHash(frame.matchID->uuidString());
    EXPECT_EQ(renderer->style(),
              RenderStyle().withEnvironment(static_cast<std::int64_t>(hash % 6) + 2));
    EXPECT_EQ(renderer->skySeed(), static_cast<float>(hash % 1000));
}

TEST_F(Renderer, APausedViewKeepsTheSkyStillWhileEffectsStillAge) {
    auto renderer = makeRenderer();
    OffscreenView view(device(), {64, 40});
    // While paused the sky time stays at 0, yet the burst still ages by the 0.1 s the clock moves.
    view.paused = true;
    RenderFrame frame = test::probeFrame(false);
    frame.events.push_back(
        WorldEvent::ShellImpact{ShellID{9}, Vec2{3.0f, 12.0f}, Vec2{0.0f, 1.0f}});
    renderer->draw(frame, view);
    frame.events.clear();
    now += 0.1;
    renderer->draw(frame, view);
    EXPECT_EQ(renderer->skyTime(), 0.0f);
    ASSERT_EQ(renderer->effects().bursts().size(), 1u);
    EXPECT_FLOAT_EQ(renderer->effects().bursts()[0].age, 0.1f);
}

TEST_F(Renderer, AFrameWaitingOnAStuckGPUIsDroppedAndLoggedNeverAwaited) {
    auto renderer = makeRenderer();
    auto observer = std::make_shared<RecordingObserver>();
    renderer->setObserver(observer);
    OffscreenView view(device(), {64, 40});
    const RenderFrame frame = test::probeFrame(false);
    bool stuck = true;
    // The injected wait fails at once while `stuck` is set, so no draw waits the ten-second
    // timeout. The timeout still shows in the drop line as 10000 ms.
    renderer->fences().setFenceWait([&](GLsync fence, std::chrono::nanoseconds timeout) {
        return !stuck && FrameFences::waitOnDriver(fence, timeout);
    });
    LogCapture capture;
    // Three draws fill the fences and are rendered and presented. The next two are dropped, and
    // that run of drops logs one line.
    for (int i = 0; i < 5; ++i) renderer->draw(frame, view);
    EXPECT_EQ(observer->rendered.size(), 3u) << "three frames in flight, then drops";
    EXPECT_EQ(view.presented, 3);
    EXPECT_EQ(
        messagesStartingWith(
            capture, "Frame dropped: an earlier frame did not finish on the GPU within 10000 ms")
            .size(),
        1u)
        << "one line for a run of drops";

    stuck = false;
    glFinish();
    // The dropped draws used indices 4 and 5, so this one is frame 6, and the resume line counts
    // the two drops.
    renderer->draw(frame, view);
    EXPECT_EQ(observer->rendered.back().frameIndex, 6u) << "dropped frames used up their index";
    EXPECT_EQ(messagesStartingWith(capture, "Frames resumed after 2 dropped").size(), 1u);
}

}  // namespace
}  // namespace rf
