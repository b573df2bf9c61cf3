/*
 * Tests how ArenaGLView paces, reuses and skips frames, and how RenderClock turns ticks into
 * deltas. The fixture opens a 320 x 200 window and builds views whose clock returns the fixture's
 * now. A test therefore moves time by changing now before it calls runDisplay or drawFrame. Source
 * records every delta and view size it is asked for, so counting its deltas counts the frames
 * requested. Reports counts the frames that were really encoded, and beforePresent hooks read back
 * what the window holds. ReferenceScenes draws larger scenes and saves them as screenshots.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Logging/Log.hpp"
#include "RendererSupport.hpp"
#include "Scenes.hpp"
#include "WireframeRenderer/GPU/ArenaView.hpp"

namespace rf {
namespace {

TEST(RenderClock, DeltasAreTheGapsBetweenActiveTicksUnclamped) {
    struct Tick {
        bool active;
        double now;
        double delta;
    };
    // Each row gives the delta expected from one tick. The first active tick returns 0, and so
    // does the tick after an inactive one: 10.048 after the inactive 10.032 gives 0, not 0.016.
    // The 5 s gap after it is returned whole.
    const std::vector<Tick> ticks{
        {true, 10.0, 0.0},  // first tick
        {true, 10.016, 10.016 - 10.0},
        {false, 10.032, 0.0},  // inactive: forgets the previous time
        {true, 10.048, 0.0},
        {true, 15.048, 15.048 - 10.048},  // a 5 s stall is returned as it is
    };
    RenderClock clock;
    for (const Tick& tick : ticks) {
        EXPECT_EQ(clock.tick(tick.active, tick.now), tick.delta) << "at " << tick.now;
    }
}

// Hands back the same stored frame on every call and logs the delta and size it was given. takes
// runs after the logging, so a test can move the clock on as if drawing had taken that long.
class Source final : public RenderFrameSource {
public:
    explicit Source(RenderFrame frame) : frame_(std::move(frame)) {}
    const RenderFrame& frame(double deltaTime, ViewSize viewSize) override {
        deltas.push_back(deltaTime);
        sizes.push_back(viewSize);
        if (takes) takes();
        return frame_;
    }
    RenderFrame frame_;
    std::vector<double> deltas;
    std::vector<ViewSize> sizes;
    // What making a frame does besides: a test's clock may move on, as while a frame is drawn.
    std::function<void()> takes;
};

class ArenaViewTest : public test::GLTest {
protected:
    void SetUp() override { openWindow(320, 200); }

    // The clock lambda captures this, so the view reads the current now on every call. The view
    // shares source with the fixture, so tests can edit source->frame_ between draws.
    std::unique_ptr<ArenaGLView> makeView(ArenaRenderMode mode, bool wall = false) {
        ArenaGLView::Options options;
        options.clock = [this] { return now; };
        options.renderer.fenceTimeout = std::chrono::seconds(10);
        auto view = std::make_unique<ArenaGLView>(&window(), test::probeArena(wall), RenderStyle(),
                                                  mode, std::move(options));
        view->setFrameSource(source);
        return view;
    }

    double now = 50.0;
    std::shared_ptr<Source> source = std::make_shared<Source>(test::probeFrame(false));
};

TEST_F(ArenaViewTest, ContinuousModeDrawsAtMostOneHundredTwentyTimesASecond) {
    auto view = makeView(ArenaRenderMode::continuous);
    EXPECT_EQ(view->sampleCount(), 1) << "a software rasteriser draws one sample";
    ASSERT_NE(view->renderer(), nullptr);
    const double period = 1.0 / 120.0;
    // Times are seconds after 50. Frames are expected at 0, 1/120, 2/120 + 0.0005 and 3. The calls
    // at 0.002, 0.004 and period + 0.001 fall inside a period already drawn, so they only return a
    // wait between 0 and one period.
    for (double t : {0.0, 0.002, 0.004, period, period + 0.001, 2 * period + 0.0005, 3.0}) {
        now = 50.0 + t;
        const double wait = view->runDisplay();
        EXPECT_GE(wait, 0.0);
        EXPECT_LE(wait, period);
    }
    ASSERT_EQ(source->deltas.size(), 4u) << "at 0, 1/120, 2/120 and after the stall";
    EXPECT_EQ(source->deltas[0], 0.0);
    EXPECT_NEAR(source->deltas[1], period, 1e-9);
    // The delta after the stall is the whole gap, 3 - (2/120 + 0.0005) ≈ 2.9828 s, left unclamped
    // just as RenderClock leaves it.
    EXPECT_NEAR(source->deltas[3], 3.0 - (2 * period + 0.0005), 1e-9);
    EXPECT_EQ(source->sizes[0], (ViewSize{320.0, 200.0}));
}

TEST_F(ArenaViewTest, AfterAStallThePacingResumesAtItsFrameRateWithoutABurst) {
    auto view = makeView(ArenaRenderMode::continuous);
    const double period = 1.0 / 120.0;
    view->runDisplay();
    now += period;
    view->runDisplay();
    now += 2.0;  // the main thread stalled
    const std::size_t before = source->deltas.size();
    // After a 2 s stall the view draws at once and asks for the next call a whole period later. It
    // does not draw several quick frames to catch up.
    EXPECT_NEAR(view->runDisplay(), period, 1e-9) << "the next frame a period after this one";
    // The main loop wakes every millisecond (input, network) for a tenth of a second.
    std::vector<double> drawnAt;
    // Steps now by 1 ms for 0.1 s and notes each time a frame was drawn. About 0.1 × 120 = 12
    // frames are expected. Successive frames must be at least a period apart, less 1.1 ms to allow
    // for the 1 ms step.
    for (const double end = now + 0.1; now < end; now += 0.001) {
        const std::size_t drawn = source->deltas.size();
        view->runDisplay();
        if (source->deltas.size() > drawn) drawnAt.push_back(now);
    }
    // Counts the frame drawn at the stall plus each frame drawn in the loop; no other call asked
    // for a frame.
    EXPECT_EQ(source->deltas.size() - before, 1 + drawnAt.size());
    EXPECT_NEAR(static_cast<double>(drawnAt.size()), 0.1 / period, 1.0);
    for (std::size_t i = 1; i < drawnAt.size(); ++i) {
        EXPECT_GE(drawnAt[i] - drawnAt[i - 1], period - 0.0011) << "frame " << i;
    }
}

// A scene that takes about a period to draw, or a little more, is drawn as often as it can be:
// each frame, however long it took, is followed by the rest of its period at most, never by a
// whole period more, which would halve the frame rate.
TEST_F(ArenaViewTest, AFrameThatTakesItsPeriodOrMoreIsFollowedByTheRestOfItsPeriodAtMost) {
    const double period = 1.0 / 120.0;
    // Besides the frame, each turn of the main loop takes half a millisecond.
    const double loop = 0.0005;
    for (const double drawing : {0.5 * period, 0.9 * period, 1.1 * period, 1.5 * period}) {
        SCOPED_TRACE(drawing);
        auto view = makeView(ArenaRenderMode::continuous);
        // source is shared by the views of every case, so its deltas are cleared for each new
        // view.
        source->deltas.clear();
        source->takes = [&] { now += drawing; };
        const double start = now;
        while (now < start + 1.0) {
            const double wait = view->runDisplay();
            EXPECT_LE(wait, period);
            // Stands in for the main loop: it waits as long as it was told, then spends loop more.
            now += wait + loop;
        }
        // The frame rate is capped by the period when drawing plus loop fits inside it, and by the
        // frame's own cost otherwise. For example, 1.5 × 1/120 = 0.0125 s plus 0.0005 s gives 1 /
        // 0.013 ≈ 76.9 frames a second, and the count must be within 2 % of that.
        const double possible = 1.0 / std::max(period, drawing + loop);
        EXPECT_NEAR(static_cast<double>(source->deltas.size()), possible, 0.02 * possible);
        source->takes = nullptr;
    }
}

TEST_F(ArenaViewTest, OnDemandDrawsOncePerRequestWithNoTimeAdvance) {
    auto view = makeView(ArenaRenderMode::continuous);
    view->runDisplay();
    now += 0.01;
    view->runDisplay();
    // Switching to on demand asks for one frame for the change, drawn at the next runDisplay with
    // a zero delta. After that frame, runDisplay returns an infinite wait because no frame is due.
    view->setRenderMode(ArenaRenderMode::onDemand);
    EXPECT_TRUE(view->isPaused());
    EXPECT_TRUE(view->needsDisplay());
    now += 0.01;
    EXPECT_TRUE(std::isinf(view->runDisplay()));
    now += 0.01;
    view->runDisplay();
    EXPECT_EQ(source->deltas.size(), 3u) << "one frame for the change, then nothing";
    EXPECT_EQ(source->deltas.back(), 0.0);

    view->requestRedraw();
    now += 0.5;
    view->runDisplay();
    // The requested redraw also gets a zero delta even though 0.5 s passed, because time does not
    // advance on demand.
    EXPECT_EQ(source->deltas, (std::vector<double>{0.0, source->deltas[1], 0.0, 0.0}));

    view->setRenderMode(ArenaRenderMode::onDemand);
    EXPECT_FALSE(view->needsDisplay()) << "the same mode requests nothing";
    view->setRenderMode(ArenaRenderMode::continuous);
    now += 0.5;
    view->runDisplay();
    EXPECT_EQ(source->deltas.back(), 0.0) << "the first continuous frame after a change";
}

TEST_F(ArenaViewTest, OverlayDrawsOverEveryPresentedFrameAtTheFramebufferSize) {
    std::vector<PixelSize> overlays;
    ArenaGLView::Options options;
    options.clock = [this] { return now; };
    options.renderer.fenceTimeout = std::chrono::seconds(10);
    // The hook gets the drawable size in pixels and a restore callback, which is ignored here. It
    // runs only for presented frames, so the unrequested second runDisplay adds no entry.
    options.beforePresent = [&](PixelSize size, const std::function<void()>*) {
        overlays.push_back(size);
    };
    ArenaGLView view(&window(), test::probeArena(false), RenderStyle(), ArenaRenderMode::onDemand,
                     std::move(options));
    view.setFrameSource(source);
    view.requestRedraw();
    view.runDisplay();
    now += 0.5;
    view.runDisplay();
    ASSERT_EQ(source->deltas.size(), 1u);
    EXPECT_EQ(overlays, (std::vector<PixelSize>{window().drawableSize()}));
}

class Reports final : public RenderObserver {
public:
    void didRender(const FrameReport& report) override { frames.push_back(report); }
    void didMeasureGPU(const GPUReport&) override {}
    // Frames the renderer encoded; a frame shown again issues no draw call.
    int encoded() const {
        return static_cast<int>(std::count_if(
            frames.begin(), frames.end(), [](const FrameReport& r) { return r.drawCalls > 0; }));
    }
    std::vector<FrameReport> frames;
};

TEST_F(ArenaViewTest, AStillFrameIsShownAgainWithoutEncodingWhileReuseIsAllowed) {
    // What the window holds when the overlay is drawn, frame by frame.
    std::vector<std::vector<std::uint8_t>> shown;
    std::vector<bool> sameArenas;
    ArenaGLView::Options options;
    options.clock = [this] { return now; };
    options.renderer.fenceTimeout = std::chrono::seconds(10);
    // restoreArena is non-null only when a kept picture is shown again. Calling it puts that
    // picture back in the window before the pixels are read back as RGBA.
    options.beforePresent = [&](PixelSize size, const std::function<void()>* restoreArena) {
        sameArenas.push_back(restoreArena != nullptr);
        if (restoreArena != nullptr) (*restoreArena)();
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size.width * size.height) * 4);
        glReadPixels(0, 0, size.width, size.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        shown.push_back(std::move(pixels));
    };
    ArenaGLView view(&window(), test::probeArena(false), RenderStyle(), ArenaRenderMode::continuous,
                     std::move(options));
    view.setFrameSource(source);
    const auto reports = std::make_shared<Reports>();
    view.setObserver(reports);
    // Each call moves time on 1/60 s and calls drawFrame directly, without runDisplay's pacing.
    const auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            now += 1.0 / 60;
            view.drawFrame();
        }
    };

    frames(2);
    EXPECT_EQ(reports->encoded(), 2) << "not allowed: every frame is encoded";
    EXPECT_TRUE(view.target()->isWindow()) << "one sample and no copy kept: into the window";
    // From here on, an unchanged frame is encoded once into the view's own target and then shown
    // again with no draw calls.
    view.setReuseAllowed(true);
    frames(3);
    EXPECT_EQ(reports->encoded(), 3) << "encoded once, then shown twice more";
    EXPECT_FALSE(view.target()->isWindow()) << "a picture to keep is drawn into the view's own";
    ASSERT_EQ(reports->frames.size(), 5u) << "every frame is reported";
    for (std::size_t i = 1; i < reports->frames.size(); ++i) {
        EXPECT_GT(reports->frames[i].frameIndex, reports->frames[i - 1].frameIndex);
    }
    ASSERT_EQ(shown.size(), 5u);
    // Straight into the window or kept and resolved, the same picture; only the stars'
    // twinkle moves on between the two frames.
    const auto differing = [](const std::vector<std::uint8_t>& a,
                              const std::vector<std::uint8_t>& b) {
        std::size_t count = 0;
        // Compares only the three colour bytes of each pixel, skipping alpha, and counts the
        // pixels that differ.
        for (std::size_t i = 0; i + 3 < a.size(); i += 4) {
            if (!std::equal(a.begin() + i, a.begin() + i + 3, b.begin() + i)) ++count;
        }
        return count;
    };
    EXPECT_LT(differing(shown[1], shown[2]), shown[1].size() / 4 / 100);
    EXPECT_GT(differing(shown[1], std::vector<std::uint8_t>(shown[1].size(), 0)),
              shown[1].size() / 4 / 2)
        << "the window holds the arena";
    EXPECT_EQ(shown[3], shown[2]);
    EXPECT_EQ(shown[4], shown[2]);
    // The first three frames were encoded: two before reuse was allowed, then the first one after.
    // So only the two frames shown again get restoreArena.
    EXPECT_EQ(sameArenas, (std::vector<bool>{false, false, false, true, true}))
        << "the overlay knows when the arena beneath it is the same again";

    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    // Each change is applied on top of this still frame and undone afterwards, so no change leaks
    // into the next case.
    const RenderFrame still = source->frame_;
    const std::vector<Change> changes{
        {"the display", [&] { source->frame_.hud.performanceLines = {"FPS 60"}; }},
        {"the world", [&] { source->frame_.world.tanks[1].position.x += 1.0f; }},
        {"the names", [&] { source->frame_.tankNames[TankID{1}] = "ANN"; }},
        {"a new match", [&] { source->frame_.matchID = UUID{{7}}; }},
        {"the arena", [&] { view.setArena(test::probeArena(true)); }},
        {"the render mode", [&] { view.setRenderMode(ArenaRenderMode::onDemand); }},
        {"an update of the view", [&] { view.discardKeptFrame(); }},
    };
    for (const Change& change : changes) {
        // The restore at the end of the previous case may cause one more encode. This frame
        // absorbs it before before is read, so the count covers only the change.
        frames(1);
        const int before = reports->encoded();
        change.apply();
        frames(1);
        EXPECT_EQ(reports->encoded(), before + 1) << change.name << " is drawn";
        frames(2);
        EXPECT_EQ(reports->encoded(), before + 1) << "then shown again after " << change.name;
        source->frame_ = still;
        view.setArena(test::probeArena(false));
        view.setRenderMode(ArenaRenderMode::continuous);
    }

    // Events start effects, which move by themselves until they are over.
    frames(1);
    int before = reports->encoded();
    // Destroying a tank starts effects, so the event frame and the two after it are all encoded,
    // even though the event list is cleared straight away. The following 600 frames at 1/60 s, ten
    // seconds in all, let the effects finish.
    source->frame_.events.push_back(WorldEvent::TankDestroyed{TankID{1}, TankID{0}});
    frames(1);
    source->frame_.events.clear();
    frames(2);
    EXPECT_EQ(reports->encoded(), before + 3);
    frames(600);
    before = reports->encoded();
    frames(2);
    EXPECT_EQ(reports->encoded(), before) << "still again once the effects are over";

    // With reuse turned off again, every frame is encoded and drawn straight into the window.
    view.setReuseAllowed(false);
    frames(2);
    EXPECT_EQ(reports->encoded(), before + 2);
    EXPECT_TRUE(view.target()->isWindow());
}

TEST_F(ArenaViewTest, SuspendedOrSourcelessViewsDrawNothing) {
    // In suspended mode, neither drawFrame, runDisplay nor requestRedraw asks the source for a
    // frame, and no display is pending.
    auto view = makeView(ArenaRenderMode::suspended);
    view->drawFrame();
    view->runDisplay();
    view->requestRedraw();
    EXPECT_FALSE(view->needsDisplay());
    EXPECT_TRUE(source->deltas.empty());
    view->setRenderMode(ArenaRenderMode::continuous);
    source.reset();
    view->runDisplay();  // the frame source is gone: skipped
}

TEST_F(ArenaViewTest, AnEqualArenaIsNotMeshedAgain) {
    auto view = makeView(ArenaRenderMode::onDemand);
    view->runDisplay();
    LogCapture capture;
    // An arena equal to the current one logs nothing and requests no display. The arena with the
    // wall differs, so it logs one rendering message and marks the view as needing display.
    view->setArena(test::probeArena(false));
    EXPECT_TRUE(capture.messages("rendering").empty());
    EXPECT_FALSE(view->needsDisplay());
    view->setArena(test::probeArena(true));
    EXPECT_EQ(capture.messages("rendering").size(), 1u);
    EXPECT_TRUE(view->needsDisplay());
}

TEST(ArenaViewWithoutDevice, LogsOnceAndNeverAsksForAFrame) {
    LogCapture capture;
    auto source = std::make_shared<Source>(test::probeFrame(false));
    // With no window, the view gets no device. It logs exactly one message, never creates a
    // renderer and never asks the source for a frame.
    ArenaView description{
        test::probeArena(false), RenderStyle(), source, {}, ArenaRenderMode::onDemand, 0};
    std::unique_ptr<ArenaGLView> view = description.make(nullptr);
    view->runDisplay();
    view->drawFrame();
    EXPECT_EQ(capture.messages("rendering"),
              (std::vector<std::string>{"No OpenGL 3.3 device available"}));
    EXPECT_TRUE(source->deltas.empty());
    EXPECT_EQ(view->renderer(), nullptr);
}

TEST_F(ArenaViewTest, ASetupFailureIsKeptAndLogged) {
    LogCapture capture;
    ArenaGLView::Options options;
    // A bundle path that does not exist makes loading the shader library fail. The error is kept,
    // logged once with the error's description, and no frame is requested.
    options.renderer.bundle = std::filesystem::temp_directory_path() / "no-such-bundle";
    ArenaGLView view(&window(), test::probeArena(false), RenderStyle(), ArenaRenderMode::onDemand,
                     std::move(options));
    view.setFrameSource(source);
    view.runDisplay();
    EXPECT_EQ(view.renderer(), nullptr);
    EXPECT_TRUE(view.setupError());
    EXPECT_EQ(capture.messages("rendering"),
              (std::vector<std::string>{
                  "Renderer setup failed: WireframeRendererError.shaderLibraryUnavailable"}));
    EXPECT_TRUE(source->deltas.empty());
}

// Reference scenes drawn through the view into the window, with the samples it picks, saved as
// PNG files in the build folder for a person to look at.
class ReferenceScenes : public test::GLTest {
protected:
    void SetUp() override { openWindow(1280, 800); }

    // Each frame moves the clock on 0.12 s. The events are cleared after every draw, so they start
    // their effects only once. The saved picture is read back from the view's target, not from the
    // window.
    void drawAndSave(const RenderFrame& frame, const std::string& name, int frames = 1) {
        double now = 10.0;
        ArenaGLView::Options options;
        options.clock = [&now] { return now; };
        auto source = std::make_shared<Source>(frame);
        ArenaView description{
            frame.world.arena, RenderStyle(), source, {}, ArenaRenderMode::continuous, 0};
        std::unique_ptr<ArenaGLView> view = description.make(&window(), std::move(options));
        for (int i = 0; i < frames; ++i) {
            view->runDisplay();
            source->frame_.events.clear();
            now += 0.12;
        }
        ASSERT_EQ(source->deltas.size(), static_cast<std::size_t>(frames));
        const PixelSize size = view->target()->size();
        const std::filesystem::path path =
            test::writeScreenshot(name, size.width, size.height, view->target()->readPixels());
        std::cout << "screenshot: " << path.string() << "\n";
    }
};

TEST_F(ReferenceScenes, FullMatch) { drawAndSave(test::fullScene(), "arena-full-scene", 2); }

TEST_F(ReferenceScenes, WreckCameraOverTheStandardArena) {
    RenderFrame frame = test::fullScene();
    frame.world.tanks[0].life = LifeState::destroyed(3.0f);
    frame.world.tanks[0].turretHeading = 2.4f;
    frame.hud = HUDState();
    frame.hud.headline = "DESTROYED";
    frame.hud.subline = "RESPAWN IN 3";
    frame.hud.showReticle = false;
    drawAndSave(frame, "arena-wreck-camera");
}

TEST_F(ReferenceScenes, ProbeSceneWithWall) { drawAndSave(test::probeFrame(true), "arena-wall"); }

}  // namespace
}  // namespace rf
