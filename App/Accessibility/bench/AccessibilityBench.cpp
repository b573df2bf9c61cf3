// What telling the readers costs the main loop: after each input event that changed the menus
// (here a word move, Ctrl+Right and Ctrl+Left in turn, in the main menu's name field, and Tab
// through the account and support sheet over the main menu) the menus are described and the
// objects brought in line before the next event; an event that changed nothing costs a
// compare. Beside them, what the key costs the menus themselves (a word move lays them out
// again) and what a frame costs the processor (the menus built, laid out and drawn into their
// lists, and the readers' objects brought in line). No bus: what the bridge sends over it is
// not counted.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "App/Accessibility/AccessibilityBridge.hpp"
#include "App/AccountPanel/AccountSupportView.hpp"
#include "App/Menus/Window/MenuOverlay.hpp"
#include "App/Menus/tests/MenuTestSupport.hpp"

namespace rf::access {
namespace {

using menus::testing_support::MenuHarness;

// The main menu with the keyboard in the name field, or the sheet over it, with the bridge on
// no bus.
struct Menus {
    explicit Menus(bool sheet) {
        panel::AccountSupportView::Environment environment;
        environment.accountModel = [](const AppModel&) { return nullptr; };
        environment.defaults = &h.store;
        overlay.controller().setSheetMaker(panel::AccountSupportView::maker(environment));
        h.app->settings().setPlayerName("one two three four five");
        overlay.update(size, h.now);
        click(sheet ? "settings.services" : "network.name");
        if (sheet ? overlay.controller().sheet() == nullptr
                  : overlay.controller().focused() != "network.name") {
            std::abort();
        }
        frame();
    }

    void click(const std::string& id) {
        menus::MenuController& menus = overlay.controller();
        for (const auto& layer : menus.layers()) {
            const menus::Node* node = menus::findNode(layer.root, id);
            if (node == nullptr) continue;
            const float x = layer.geometry.toWindowX(node->frame.x + 2);
            const float y = layer.geometry.toWindowY(node->frame.y + node->frame.height / 2);
            menus.pointerDown(x, y);
            menus.pointerUp(x, y);
            overlay.update(size, h.now);
            return;
        }
        std::abort();
    }

    // The frame's share on the processor, the readers' sync with it.
    void frame() {
        h.now += 1.0 / 120;
        overlay.update(size, h.now);
        benchmark::DoNotOptimize(overlay.buildDrawData(size, 1)->TotalVtxCount);
        bridge.sync();
    }

    // Ctrl+Right, then Ctrl+Left on the next call, and so on.
    void wordMove() {
        right = !right;
        overlay.controller().key(right ? menus::MenuKey::right : menus::MenuKey::left,
                                 {false, true});
    }
    void tab() { overlay.controller().key(menus::MenuKey::next); }

    MenuHarness h;
    menus::MenuOverlay overlay{*h.app};
    const ViewSize size{1280, 800};
    AccessibilityBridge bridge{[this] {
        AccessibilityBridge::Host host;
        host.menus = &overlay.controller();
        host.title = "Rumblefield";
        host.window = [] { return menus::Rect{0, 0, 1280, 800}; };
        host.windowActive = [] { return true; };
        return host;
    }()};
    bool right = false;
};

// A key, and with range(1) the readers told after it: range(0) 0, a word move in the main
// menu's name field; 1, Tab in the sheet.
void Key(benchmark::State& state) {
    const bool sheet = state.range(0) != 0;
    const bool told = state.range(1) != 0;
    Menus m(sheet);
    for (auto _ : state) {
        if (sheet) {
            m.tab();
        } else {
            m.wordMove();
        }
        if (told) m.bridge.inputHandled();
    }
}
BENCHMARK(Key)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"sheet", "told"})
    ->Unit(benchmark::kMicrosecond);

void InputThatChangedNothing(benchmark::State& state) {
    Menus m(state.range(0) != 0);
    for (auto _ : state) m.bridge.inputHandled();
}
BENCHMARK(InputThatChangedNothing)->Arg(0)->Arg(1)->ArgName("sheet");

void Frame(benchmark::State& state) {
    Menus m(state.range(0) != 0);
    for (auto _ : state) m.frame();
}
BENCHMARK(Frame)->Arg(0)->Arg(1)->ArgName("sheet")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rf::access

BENCHMARK_MAIN();
