// The processor's share of the menus in a frame: building a screen's tree from the app model,
// laying it out and filling the ImGui draw lists (no GL).

#include <benchmark/benchmark.h>

#include "App/Menus/MenuOverlay.hpp"
#include "App/Menus/tests/MenuTestSupport.hpp"

namespace rf::menus {
namespace {

using namespace testing_support;

void buildAndDraw(benchmark::State& state, const std::function<void(MenuHarness&)>& setUp) {
    MenuHarness h;
    setUp(h);
    MenuOverlay overlay(*h.app);
    const ViewSize size{1280, 800};
    double now = h.now;
    ImDrawData* data = nullptr;
    for (auto _ : state) {
        now += 1.0 / 120;
        overlay.update(size, now);
        data = overlay.buildDrawData(size, 1);
        benchmark::DoNotOptimize(data->TotalVtxCount);
    }
    // What a frame drawn afresh hands the GPU; over a kept picture only the moving part goes.
    int commands = 0;
    for (int i = 0; i < data->CmdListsCount; ++i) commands += data->CmdLists[i]->CmdBuffer.Size;
    state.counters["vertices"] = data->TotalVtxCount;
    state.counters["triangles"] = data->TotalIdxCount / 3;
    state.counters["draws"] = commands;
}

void MainMenu(benchmark::State& state) {
    buildAndDraw(state, [](MenuHarness& h) {
        DiscoveredSession a;
        a.id = "a";
        a.name = "Ann's arena";
        a.players = 3;
        a.maxPlayers = 10;
        a.protocolVersion = 2;
        DiscoveredSession b = a;
        b.id = "b";
        b.name = "Björn";
        h.browser->publish({a, b});
    });
}
BENCHMARK(MainMenu)->Unit(benchmark::kMicrosecond);

void PauseScreen(benchmark::State& state) {
    buildAndDraw(state, [](MenuHarness& h) {
        h.app->settings().setShareOnLocalNetwork(false);
        h.app->play();
        h.app->pause();
    });
}
BENCHMARK(PauseScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rf::menus

BENCHMARK_MAIN();
