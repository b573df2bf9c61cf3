// Bot costs: one controller command, one route plan, one waypoint graph, and a whole
// bots-only match measured against real time.

#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "Bots/ArenaNavigation.hpp"
#include "Bots/BotController.hpp"
#include "Bots/SplitMix64.hpp"
#include "Bots/tests/BotMatch.hpp"

namespace rf {
namespace {

using testing::BotMatch;

const float botRadius = TankTuning::standard.collisionRadius * 1.1f;

Arena arenaFor(std::int64_t which) {
    return which == 0 ? Arena::standard() : Arena(ArenaSize::large);
}

// Worlds of a match in progress, so commands see targets, routes and reversing as in play.
std::vector<World> recordedWorlds(BotMatch& match, int count) {
    std::vector<World> worlds;
    for (int i = 0; i < count && match.world.phase.isPlaying(); ++i) {
        worlds.push_back(match.world);
        match.step();
    }
    return worlds;
}

// Argument: 0 standard arena (4 bots), 1 large generated arena (10 bots).
void BM_BotCommand(benchmark::State& state) {
    const std::int64_t which = state.range(0);
    const std::size_t botCount = which == 0 ? 4 : 10;
    BotMatch match(arenaFor(which), MatchRules{0, 0.0f},
                   std::vector<BotDifficulty>(botCount, BotDifficulty::hard()), 42,
                   std::make_shared<ArenaNavigationCache>());
    const std::vector<World> worlds = recordedWorlds(match, 60 * 20);
    std::vector<BotController> bots = match.bots;
    // One command per iteration: every bot in turn, then the next recorded world.
    std::size_t bot = 0;
    std::size_t index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bots[bot].command(worlds[index]));
        if (++bot == bots.size()) {
            bot = 0;
            index = (index + 1) % worlds.size();
        }
    }
}
BENCHMARK(BM_BotCommand)->ArgName("large")->Arg(0)->Arg(1);

void BM_RoutePlan(benchmark::State& state) {
    const Arena arena = arenaFor(state.range(0));
    const ArenaNavigation graph(arena, botRadius);
    // Pairs of open grid points, drawn once.
    std::vector<Vec2> open;
    for (std::size_t k = 0; k < graph.points().size(); ++k) {
        if (!graph.links()[k].empty()) {
            open.push_back(graph.points()[k]);
        }
    }
    SplitMix64 rng{7};
    std::vector<std::pair<Vec2, Vec2>> pairs;
    for (int i = 0; i < 256; ++i) {
        const auto a = static_cast<std::size_t>(rng.next() % open.size());
        const auto b = static_cast<std::size_t>(rng.next() % open.size());
        pairs.emplace_back(open[a] + Vec2{0.3f, 0.2f}, open[b] + Vec2{-0.2f, 0.3f});
    }
    std::size_t index = 0;
    for (auto _ : state) {
        const auto& [from, to] = pairs[index];
        index = (index + 1) % pairs.size();
        benchmark::DoNotOptimize(graph.route(from, to));
    }
}
BENCHMARK(BM_RoutePlan)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_BuildGraph(benchmark::State& state) {
    const Arena arena = arenaFor(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ArenaNavigation(arena, botRadius));
    }
}
BENCHMARK(BM_BuildGraph)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A whole match of 10 Hard bots on the large generated arena with the standard rules, to its
// end. realtime_factor is simulated seconds per wall-clock second on one core.
void BM_HardBotsMatch(benchmark::State& state) {
    const Arena arena(ArenaSize::large);
    double simulated = 0.0;
    std::uint64_t seed = 1;
    for (auto _ : state) {
        BotMatch match(arena, MatchRules::standard,
                       std::vector<BotDifficulty>(10, BotDifficulty::hard()), seed++,
                       std::make_shared<ArenaNavigationCache>());
        while (match.world.phase.isPlaying()) {
            match.step();
        }
        simulated += static_cast<double>(match.world.tick) / static_cast<double>(World::tickRate);
    }
    state.counters["realtime_factor"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
    state.counters["simulated_s_per_match"] =
        benchmark::Counter(simulated / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_HardBotsMatch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace rf

BENCHMARK_MAIN();
