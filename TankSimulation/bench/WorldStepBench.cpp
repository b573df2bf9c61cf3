// World::step per scenario: median and p99 of single steps (timed one by one, reported as
// the benchmark's manual time and as counters), and heap allocations per steady-state step
// and per copy of a world into an existing one.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "TankSimulation/Angle.hpp"
#include "TankSimulation/World.hpp"
#include "bench/AllocationCounting.hpp"

namespace rf {
namespace {

// An integer generator, so that scenario set-up is the same on every run.
class Generator {
public:
    // A 64-bit linear congruential step that wraps modulo 2^64. Shifting right by 33 returns the
    // high 31 bits, so results lie in [0, 2^31).
    std::uint64_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return state_ >> 33;
    }
    // Taking next() % 2001 gives 0 to 2000, which maps to steps of 0.001. For example, 1500
    // becomes 1.5 - 1 = 0.5.
    float unit() { return static_cast<float>(next() % 2001) / 1000.0f - 1.0f; }  // [-1, 1]

private:
    // The seed is fixed and each record call makes its own Generator, so every scenario is built
    // the same way whatever order the scenarios are created in.
    std::uint64_t state_ = 7;
};

// worlds[i] is paired with commands[i]: the commands that were applied to that state to produce
// the next one. Both vectors have the same length.
struct Scenario {
    std::vector<World> worlds;  // consecutive states the benchmark cycles through
    std::vector<TankCommands> commands;
};

// Adds shells until there are count of them and never removes any. Each new shell has a random
// position at least 2 units inside the arena half-size, a random heading in [-pi, pi] at shell
// speed, and a random owning tank. This needs at least one tank whenever shells are added.
void topUpShells(World& world, Generator& g, std::size_t count) {
    const Vec2 half = world.arena.halfSize();
    while (world.shells.size() < count) {
        const Vec2 position{g.unit() * (half.x - 2.0f), g.unit() * (half.y - 2.0f)};
        const Vec2 velocity = Angle::forward(g.unit() * Angle::pi) * world.tuning.shellSpeed;
        const TankID owner = world.tanks[g.next() % world.tanks.size()].id;
        world.shells.emplace_back(ShellID{world.nextShellID++}, owner, position, velocity, 0.0f);
    }
}

// Runs a world forward with changing commands and keeps `states` consecutive worlds.
Scenario record(World world, std::size_t shells, bool jam, std::size_t states = 64) {
    Generator g;
    Scenario s;
    TankCommands commands;
    // 200 unrecorded steps let the match settle first, then `states` steps are recorded. With the
    // default of 64 that makes 264 steps.
    for (std::size_t i = 0; i < 200 + states; ++i) {
        // Normal runs draw new random commands every 20 ticks. Jam runs rebuild them on every tick
        // because the heading to the corner changes as each tank moves.
        if (i % 20 == 0 || jam) {
            for (const Tank& t : world.tanks) {
                TankCommand c{g.unit(), g.unit(), g.unit(), 0.0f, g.next() % 2 == 0};
                if (jam) {
                    // Everyone drives into the corner at (-x, -y).
                    const float toCorner = Angle::heading(Vec2{-100.0f, -100.0f} - t.position);
                    c = {1.0f, 0.0f, 0.0f, 0.0f, false};
                    // The sign of the short-way angle from the hull heading to the corner picks
                    // the steering direction.
                    c.steer = Angle::delta(t.hullHeading, toCorner) > 0.0f ? 1.0f : -1.0f;
                }
                // Commands are kept by tank id and persist until the next refresh.
                commands[t.id] = c;
            }
        }
        topUpShells(world, g, shells);
        // Each world is recorded before its step, next to the commands about to be applied to it.
        if (i >= 200) {
            s.worlds.push_back(world);
            s.commands.push_back(commands);
        }
        world.step(commands);
    }
    return s;
}

Scenario standardFourTanks() {
    return record(World(Arena::standard(), TankTuning::standard, MatchRules{0, 0}, 4), 0, false);
}

Scenario largeTenTanksFortyShells() {
    World world(Arena(ArenaSize::large), TankTuning::standard, MatchRules{0, 0}, 4);
    // On top of the four starting tanks, ids 4 to 9 make ten.
    for (std::int64_t id = 4; id < 10; ++id) world.addTank(TankID{id}, id);
    return record(world, 40, false);
}

Scenario tenTanksJammedInACorner() {
    World world(Arena::standard(), TankTuning::standard, MatchRules{0, 0}, 0);
    for (std::int64_t id = 0; id < 10; ++id) {
        // Tanks start on a grid 0.3 apart from (-27, -27), with the column from id % 3 and the row
        // from id / 3. For example, id 7 goes to (-26.7, -26.4).
        Tank t(TankID{id}, id,
               {-27.0f + 0.3f * static_cast<float>(id % 3),
                -27.0f + 0.3f * static_cast<float>(id / 3)},
               0.0f, 3);
        world.tanks.push_back(t);
    }
    return record(world, 0, true);
}

void runScenario(benchmark::State& state, const Scenario& scenario) {
    // One world is reused for every iteration. Copy-assigning each recorded state into it measures
    // the allocations of a copy into a world whose buffers are already allocated.
    World work = scenario.worlds.front();
    std::vector<WorldEvent> events;
    events.reserve(64);
    // Warm up: every state once, so that every buffer has reached its steady capacity.
    for (std::size_t i = 0; i < scenario.worlds.size(); ++i) {
        work = scenario.worlds[i];
        work.step(scenario.commands[i], events);
    }
    std::vector<double> samples;
    // 2^22 samples are reserved, so push_back never reallocates while steps are being timed. After
    // that many iterations, further steps are still timed but not sampled.
    samples.reserve(1 << 22);
    std::uint64_t stepAllocations = 0;
    std::uint64_t copyAllocations = 0;
    std::uint64_t steps = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::uint64_t beforeCopy = rf::bench::allocationCount();
        work = scenario.worlds[i];
        const std::uint64_t beforeStep = rf::bench::allocationCount();
        // Only the step itself is timed. The copy is excluded from the manual time.
        const auto start = std::chrono::steady_clock::now();
        work.step(scenario.commands[i], events);
        const auto end = std::chrono::steady_clock::now();
        const std::uint64_t afterStep = rf::bench::allocationCount();
        copyAllocations += beforeStep - beforeCopy;
        stepAllocations += afterStep - beforeStep;
        benchmark::DoNotOptimize(events.data());
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        if (samples.size() < samples.capacity()) samples.push_back(seconds);
        ++steps;
        // Runs cycle through the recorded states, going back to the first after the last.
        i = (i + 1) % scenario.worlds.size();
    }
    std::sort(samples.begin(), samples.end());
    // Takes the lower nearest-rank sample, index floor(p × (n − 1)), in microseconds. For n = 1000
    // the median is index 499 and p99 is index 989.
    const auto percentile = [&](double p) {
        if (samples.empty()) return 0.0;
        const auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
        return samples[index] * 1e6;
    };
    state.counters["median_us"] = percentile(0.5);
    state.counters["p99_us"] = percentile(0.99);
    state.counters["allocs_per_step"] =
        steps ? static_cast<double>(stepAllocations) / static_cast<double>(steps) : 0.0;
    state.counters["allocs_per_copy"] =
        steps ? static_cast<double>(copyAllocations) / static_cast<double>(steps) : 0.0;
}

void BM_StandardArena4Tanks(benchmark::State& state) {
    // The static scenario is recorded once, on the first call, and shared by every later run of
    // this benchmark.
    static const Scenario scenario = standardFourTanks();
    runScenario(state, scenario);
}

void BM_LargeArena10Tanks40Shells(benchmark::State& state) {
    static const Scenario scenario = largeTenTanksFortyShells();
    runScenario(state, scenario);
}

void BM_10TanksJammedInACorner(benchmark::State& state) {
    static const Scenario scenario = tenTanksJammedInACorner();
    runScenario(state, scenario);
}

// With UseManualTime, the reported time is the sum of SetIterationTime values, not wall-clock
// time.
BENCHMARK(BM_StandardArena4Tanks)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LargeArena10Tanks40Shells)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_10TanksJammedInACorner)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rf

BENCHMARK_MAIN();
