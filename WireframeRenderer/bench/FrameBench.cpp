// One frame's processor work for the renderer: effects update, camera, instances, effect,
// name-tag and display segments, uniforms and block layout, in a busy match (player plus ten
// named tanks in view, 50 shells, 128 live bursts, a full display). Reports the median and
// 99th percentile frame time and the heap allocations per frame in steady state.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "WireframeRenderer/Assembly/FrameRecords.hpp"
#include "WireframeRenderer/Effects/RenderEffects.hpp"
#include "bench/AllocationCounting.hpp"

namespace rf {
namespace {

// Twelve obstacles on the line y = 40, x from -50 to 49 in steps of 9, with the shape cycling
// through three values. The player at y = 20 and the tanks at y from -22 to -40 all lie on one
// side of them.
Arena busyArena() {
    // Obstacles everywhere except between the player and the tanks ahead, so every sight
    // line is tested against all of them and none is blocked.
    std::vector<Obstacle> obstacles;
    for (int i = 0; i < 12; ++i) {
        Obstacle o;
        o.id = i;
        o.shape = static_cast<Obstacle::Shape>(i % 3);
        o.center = {-50.0f + 9.0f * static_cast<float>(i), 40.0f};
        o.size = {4, 3, 4};
        o.yaw = 0.3f * static_cast<float>(i);
        obstacles.push_back(o);
    }
    return Arena({120, 120}, 4, obstacles, {});
}

RenderFrame busyFrame() {
    RenderFrame frame{World(busyArena(), TankTuning::standard, MatchRules::standard, 0),
                      TankID{0},
                      {},
                      {},
                      UUID{{7, 7, 7}},
                      {}};
    World& world = frame.world;
    world.tanks.push_back(Tank(TankID{0}, 0, {0, 20}, 0.0f, 3));
    // Ten tanks spaced 8 apart from x = -36 to 36, each a little further off (y from -22 to -40)
    // and turned 0.2 more than the last.
    for (int i = 1; i <= 10; ++i) {
        const float x = -36.0f + 8.0f * static_cast<float>(i - 1);
        world.tanks.push_back(Tank(TankID{i}, i, {x, -20.0f - 2.0f * static_cast<float>(i)},
                                   0.2f * static_cast<float>(i), 3));
    }
    // Fifty shells in a row at y = -10, moving at speed 30 in directions 0.125 rad apart. They are
    // owned in turn by tanks 0 to 10.
    for (int i = 0; i < 50; ++i) {
        const float a = 0.125f * static_cast<float>(i);
        world.shells.push_back(Shell(ShellID{i + 1}, TankID{i % 11},
                                     {-40.0f + 1.6f * static_cast<float>(i), -10.0f},
                                     {30.0f * std::sin(a), 30.0f * std::cos(a)}));
    }
    for (int i = 0; i <= 10; ++i) {
        // The names contain non-ASCII bytes, so every name tag takes the break-iterator path of
        // the text walk rather than the byte-wise one.
        frame.tankNames[TankID{i}] = "Pl\xC3\xA4yer N\xC3\xA4me " + std::to_string(i);
    }
    HUDState& hud = frame.hud;
    hud.hullRelativeYaw = 0.4f;
    hud.reloadProgress = 0.6f;
    hud.health = 2;
    hud.maxHealth = 3;
    hud.hitMarker = 0.5f;
    for (int i = 0; i <= 10; ++i) {
        hud.scoreLines.push_back(
            {"PLAYER NAME " + std::to_string(i), std::to_string(10 - i), {0.4f, 0.8f, 1, 1}});
    }
    hud.timerText = "4:59";
    hud.headline = "ROUND 2";
    hud.subline = "FIRST TO 10 KILLS";
    hud.footnote = "RESPAWN IN 3";
    hud.performanceLines = {"FPS 120  CPU 1.2 MS", "GPU 2.3 MS", "TICK 0.4 MS"};
    hud.overlay = {HUDShape::line({-100, -100}, {100, 100}, {1, 1, 1, 1}),
                   HUDShape::circle({0, 0}, 60, {1, 1, 1, 1}),
                   HUDShape::text("JOIN REQUEST: REN\xC3\x89"
                                  "E",
                                  {-200, -250}, 14, {1, 1, 1, 1})};
    return frame;
}

// Enough events every frame to keep all 128 bursts alive, plus a hit flash.
std::vector<WorldEvent> busyEvents() {
    std::vector<WorldEvent> events;
    // Cycling by i % 3 gives 43 impacts, 43 destructions and 42 respawns, with kills and respawns
    // rotating over tanks 1 to 10.
    for (int i = 0; i < 128; ++i) {
        const float x = -30.0f + 0.5f * static_cast<float>(i);
        switch (i % 3) {
        case 0:
            events.push_back(WorldEvent::ShellImpact{ShellID{i}, {x, -30}, {0, 1}});
            break;
        case 1:
            events.push_back(WorldEvent::TankDestroyed{TankID{1 + i % 10}, TankID{0}});
            break;
        default:
            events.push_back(WorldEvent::TankRespawned{TankID{1 + i % 10}});
            break;
        }
    }
    events.push_back(WorldEvent::TankDamaged{TankID{3}, TankID{0}, 1});
    return events;
}

void BM_FrameRecords(benchmark::State& state) {
    RenderFrame frame = busyFrame();
    const std::vector<WorldEvent> events = busyEvents();
    // Derived from a fresh base style, as withEnvironment requires.
    const RenderStyle style = RenderStyle().withEnvironment(2);
    const GunnerCameraRig rig;
    RenderEffects effects(style);
    FrameRecordBuilder builder;
    const FrameViewport viewport{2560, 1600, {1280, 800}};
    const Tank player = frame.world.tanks[0];
    const float dt = 1.0f / 120.0f;

    auto oneFrame = [&] {
        frame.world.tick += 1;
        effects.update(dt, events, frame.world, frame.matchID);
        builder.build(frame, player, style, rig, effects, viewport, 3.0f, 42.0f);
        // Reading the builder's output keeps the build from being optimised away.
        benchmark::DoNotOptimize(builder.requiredLength());
    };
    // 240 frames at 1/120 s cover two simulated seconds before measuring.
    for (int i = 0; i < 240; ++i) {  // reach steady state: full bursts, grown lists
        oneFrame();
    }

    std::vector<double> micros;
    // The buffer is reserved before the allocation baseline is read. Samples stop once its
    // 1,048,576 slots are full, so recording never allocates inside the counted span.
    micros.reserve(1 << 20);
    const std::uint64_t allocationsBefore = rf::bench::allocationCount();
    std::uint64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        oneFrame();
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        // With UseManualTime the reported time is this per-frame span, excluding the sample
        // bookkeeping.
        state.SetIterationTime(seconds);
        if (micros.size() < micros.capacity()) {
            micros.push_back(seconds * 1e6);
        }
        ++frames;
    }
    const std::uint64_t allocated = rf::bench::allocationCount() - allocationsBefore;

    std::sort(micros.begin(), micros.end());
    // Nearest rank by truncation: with 1,000 samples the 99th percentile is element floor(0.99 *
    // 999) = 989 of the sorted list.
    const auto percentile = [&](double p) {
        return micros.empty()
                   ? 0.0
                   : micros[static_cast<std::size_t>(p * static_cast<double>(micros.size() - 1))];
    };
    state.counters["median_us"] = percentile(0.5);
    state.counters["p99_us"] = percentile(0.99);
    state.counters["allocs_per_frame"] =
        frames == 0 ? 0.0 : static_cast<double>(allocated) / static_cast<double>(frames);
    // These sizes show the workload, so a run where bursts died out or segments vanished stands
    // out.
    state.counters["bursts"] = static_cast<double>(effects.bursts().size());
    state.counters["effect_segments"] = static_cast<double>(builder.effectSegments().size());
    state.counters["name_tag_segments"] = static_cast<double>(builder.nameTagSegments().size());
    state.counters["display_segments"] = static_cast<double>(builder.displaySegments().size());
    // Any allocation at all in steady state fails the run, not just an average above some
    // threshold.
    if (allocated != 0) {
        state.SkipWithError("a steady frame allocated on the heap");
    }
}
BENCHMARK(BM_FrameRecords)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rf

BENCHMARK_MAIN();
