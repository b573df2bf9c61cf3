// Per-call cost of the drive mapper, and of one simulation step's input: polling the
// keyboard-and-mouse and game-controller sources over the real SDL backend (a virtual
// gamepad plugged in, keys held, the mouse moving), asking both for a pause, folding the
// intents and mapping the sum. Repeated runs report the median.

#include <SDL.h>

#include <array>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "TankInput/DriveMapper.hpp"
#include "TankInput/GamepadControls.hpp"
#include "TankInput/KeyboardMouseControls.hpp"
#include "TankInput/SdlInput.hpp"

namespace {

using namespace rf;

// Eight intents in the field order move, turn, turret rate, turret delta and fire, mixing forward,
// diagonal, reverse, turning, firing and rest.
const std::array<ControlIntent, 8> intents{{
    {{0.0f, 1.0f}, 0.0f, 0.0f, 0.0f, false},
    {{0.7f, 0.7f}, 0.0f, 0.3f, 0.01f, true},
    {{-1.0f, 0.0f}, 0.0f, 0.0f, 0.0f, false},
    {{0.0f, -1.0f}, 0.0f, -0.5f, 0.0f, false},
    {{0.1f, 0.05f}, 1.0f, 0.0f, 0.0f, false},
    {{0.3f, 1.0f}, 0.0f, 1.0f, -0.02f, true},
    {{0.5f, -0.6f}, -1.0f, 0.2f, 0.0f, false},
    {{0.0f, 0.0f}, 0.0f, 0.0f, 0.0f, false},
}};

// Cycles through the table while the hull angle climbs by 0.37 and wraps from above 3 back to -3,
// so the mapper never sees the same input twice in a row.
void mapperBench(benchmark::State& state, DrivingMode mode) {
    DriveMapper mapper(mode);
    std::size_t i = 0;
    float hull = 0.0f;
    for (auto _ : state) {
        const TankCommand command = mapper.map(intents[i], hull, 0.4f);
        benchmark::DoNotOptimize(command);
        i = (i + 1) % intents.size();
        hull = hull > 3.0f ? -3.0f : hull + 0.37f;
    }
}

void BM_DriveMapperSimple(benchmark::State& state) { mapperBench(state, DrivingMode::simple); }
void BM_DriveMapperTank(benchmark::State& state) { mapperBench(state, DrivingMode::tank); }
BENCHMARK(BM_DriveMapperSimple)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_DriveMapperTank)->Repetitions(9)->ReportAggregatesOnly(true);

// Drains SDL's queue into the platform; the virtual pad and the W key only reach it this way.
void pump(SdlInputPlatform& platform) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) platform.handleEvent(event);
}

void BM_PollAllSourcesAndMapOneStep(benchmark::State& state) {
    // The dummy video driver lets SDL start without a display. Hints are set before `SDL_Init` so
    // they apply when SDL starts.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        state.SkipWithError("SDL does not start");
        return;
    }
    {
        // Scoped so the platform's destructor quits the controller subsystem before `SDL_Quit`.
        SdlInputPlatform platform;
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        // Buttons run up to D-pad right inclusive. Each mask sets one bit per axis or button so
        // all of them are present.
        desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.button_mask = (1u << (SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1)) - 1;
        // The platform already exists, so the pad arrives as a device-added event on the next
        // `pump`.
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        SDL_Joystick* joystick = SDL_JoystickOpen(index);
        // After the platform negates the axis, the negative left y reads as forward.
        SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -20000);
        SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTX, 12000);

        KeyboardMouseControls keyboardMouse(platform);
        GamepadControls gamepad(platform);
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.scancode = SDL_SCANCODE_W;
        // Pushed rather than handled directly so it goes through `pump` together with the device
        // event.
        SDL_PushEvent(&key);
        pump(platform);
        keyboardMouse.setActive(true);
        gamepad.setActive(true);
        keyboardMouse.capturePointer();

        std::array<ControlSource*, 2> sources{&keyboardMouse, &gamepad};
        std::array<PauseSource*, 2> pauses{&keyboardMouse, &gamepad};
        DriveMapper mapper(DrivingMode::simple);
        const auto mouse = platform.currentMouse();
        float hull = 0.0f;
        for (auto _ : state) {
            // Calls the moved handler directly, as `handleEvent` would for 3 points of rightward
            // motion, without going through SDL's queue.
            mouse->movedHandler(3.0f, 0.0f);
            bool pause = false;
            // `consumePause` is called before `||`, so each source is asked every step even after
            // one has said yes.
            for (PauseSource* p : pauses) pause = p->consumePause() || pause;
            ControlIntent sum = ControlIntent::neutral;
            // `merged` clamps each partial sum, matching what the game does each step.
            for (ControlSource* s : sources) sum = sum.merged(s->poll());
            const TankCommand command = mapper.map(sum, hull, 0.2f);
            benchmark::DoNotOptimize(command);
            benchmark::DoNotOptimize(pause);
            hull = hull > 3.0f ? -3.0f : hull + 0.11f;
        }
        keyboardMouse.setActive(false);
        SDL_JoystickClose(joystick);
        SDL_JoystickDetachVirtual(index);
    }
    SDL_Quit();
}
BENCHMARK(BM_PollAllSourcesAndMapOneStep)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
