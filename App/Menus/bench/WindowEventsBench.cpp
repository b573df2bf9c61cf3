// Pointer motion over the menus, from the X server to the menus' pointer routing, as the game's
// loop takes its events: another client moves the pointer (XTest, as a mouse does), and the
// game's SDL events are handed to the menus. Argument 0: SDL's window-system events off, as the
// menus keep them; 1: on, as while the game offers a primary selection, which has SDL add an
// event of its own for every X event (two for each motion: the core one and XInput's raw one),
// for the rare SelectionClear among them. Needs an X server (scripts/with-xvfb).

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>

#include "App/Menus/Window/MenuOverlay.hpp"
#include "App/Menus/tests/MenuTestSupport.hpp"

// Last: X's headers define names (None, Status, Bool) the others must not meet.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace rf::menus {
namespace {

using namespace testing_support;

struct Taken {
    std::int64_t events = 0;
    std::int64_t windowSystem = 0;
};

// The game's side: SDL's events handed to the menus until `motions` pointer motions came, waiting
// for the X server without spinning. Its own function, which `valgrind --tool=callgrind
// --toggle-collect='*takeMotions*'` counts alone.
[[gnu::noinline]] void takeMotions(MenuOverlay& overlay, int motions, Taken& taken) {
    for (int seen = 0; seen < motions;) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, 1000) == 0) return;
        seen += event.type == SDL_MOUSEMOTION ? 1 : 0;
        taken.windowSystem += event.type == SDL_SYSWMEVENT ? 1 : 0;
        ++taken.events;
        benchmark::DoNotOptimize(overlay.handleEvent(event));
    }
}

void PointerMotionThroughX(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no X server (run it under scripts/with-xvfb)");
        return;
    }
    SDL_Window* window = SDL_CreateWindow("Menus", 0, 0, 1280, 800, SDL_WINDOW_SHOWN);
    Display* mouse = XOpenDisplay(nullptr);
    if (window == nullptr || mouse == nullptr) {
        state.SkipWithError("no window");
        return;
    }
    {
        MenuHarness h;
        MenuOverlay overlay(*h.app);
        const ViewSize size{1280, 800};
        overlay.update(size, h.now);
        SDL_EventState(SDL_SYSWMEVENT, state.range(0) != 0 ? SDL_ENABLE : SDL_DISABLE);
        // The window shown, and nothing of its showing left in the queue.
        SDL_Delay(200);
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

        constexpr int batch = 64;
        std::int64_t motions = 0;
        Taken taken;
        int step = 0;
        for (auto _ : state) {
            state.PauseTiming();
            // Over the main menu's controls and between them.
            for (int i = 0; i < batch; ++i, ++step) {
                XTestFakeMotionEvent(mouse, -1, 200 + (step * 37) % 800, 150 + (step * 53) % 500,
                                     CurrentTime);
            }
            XSync(mouse, False);
            state.ResumeTiming();
            takeMotions(overlay, batch, taken);
            motions += batch;
        }
        state.SetItemsProcessed(motions);
        state.counters["SDL events a motion"] =
            static_cast<double>(taken.events) / static_cast<double>(motions);
        state.counters["window-system events a motion"] =
            static_cast<double>(taken.windowSystem) / static_cast<double>(motions);
    }
    XCloseDisplay(mouse);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(PointerMotionThroughX)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rf::menus

BENCHMARK_MAIN();
