// What telling the readers costs the main loop: after each input event that changed the menus
// (here a word move, Ctrl+Right and Ctrl+Left in turn, in the main menu's name field, and Tab
// through the account and support sheet over the main menu) the menus are described and the
// objects brought in line before the next event; an event that changed nothing costs a
// compare. Beside them, what the key costs the menus themselves (a word move lays them out
// again) and what a frame costs the processor (the menus built, laid out and drawn into their
// lists, and the readers' objects brought in line). And what a reader's whole new text of any
// size costs the main thread, beside the same text pasted with Ctrl+V: the field's limit cuts
// it before anything else looks at it. No bus: what the bridge sends over it is not counted
// (a reader's call is made on this thread, as the main thread makes what the bus hands it).

#include <benchmark/benchmark.h>

#include <atk/atk.h>

#include <cstdlib>
#include <string>

#include "App/Accessibility/AccessibilityBridge.hpp"
#include "App/AccountPanel/AccountSupportView.hpp"
#include "App/Menus/Kit/MenuWidgets.hpp"
#include "App/Menus/Window/MenuOverlay.hpp"
#include "App/Menus/tests/MenuTestSupport.hpp"
#include "RavoRovurar/Core/BackendToken.hpp"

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

// A sheet with a field made as the account and support sheet makes its description: many
// lines, at most 4000 UTF-16 units, cut by the description's own rule after every edit too.
class DescriptionSheet final : public menus::MenuSheet {
public:
    std::vector<Layer> layers() override {
        menus::Node field = menus::wireTextField(
            "support.description", "What happened?", text_,
            [this](std::string text) { text_ = DiagnosticDescription::truncated(text); });
        field.multiline = true;
        field.fillWidth = true;
        field.limit = {DiagnosticDescription::limit, menus::FieldLimit::Unit::utf16};
        return {{"sheet", menus::vstack(12, menus::Align::leading, {field}), 560, 0}};
    }
    bool back() override { return false; }
    bool needsUpdate() const override { return false; }

private:
    std::string text_;
};

// The main menu's name field, or the description on a sheet over it, with the keyboard in it
// and a clipboard of the bench's own.
struct TextInto {
    explicit TextInto(bool description)
        : field(description ? "support.description" : "network.name") {
        h.menus->fields().setSharedTexts(
            {[this] { return clipboard; }, [this](const std::string& t) { clipboard = t; }}, {});
        if (description) {
            h.menus->setSheetMaker([](AppModel&, std::function<void()>) {
                return std::make_unique<DescriptionSheet>();
            });
            h.menus->state().showsServices = true;
            h.refresh();
        }
        if (!h.click(field) || h.menus->focused() != field) std::abort();
        bridge.sync();
    }

    MenuHarness h;
    std::string field;
    std::string clipboard;
    AccessibilityBridge bridge{[this] {
        AccessibilityBridge::Host host;
        host.menus = h.menus.get();
        host.title = "Rumblefield";
        host.window = [] { return menus::Rect{0, 0, 1280, 800}; };
        host.windowActive = [] { return true; };
        return host;
    }()};
};

// A megabyte of ASCII (range(1) 0), of emoji (1) or of one character, a letter with half a
// million combining marks (2), for the name field (range(0) 0) or the description (1).
std::string megabyteOf(benchmark::State& state) {
    std::string text;
    switch (state.range(1)) {
    case 0:
        return std::string(1 << 20, 'x');
    case 1:
        for (int i = 0; i < (1 << 18); ++i) text += "\U0001F600";
        return text;
    default:
        text = "a";
        for (int i = 0; i < (1 << 19) - 1; ++i) text += "\u0301";
        return text;
    }
}

// A reader's set_text_contents of the megabyte: the field keeps what its limit holds.
void ReaderSetsText(benchmark::State& state) {
    TextInto t(state.range(0) != 0);
    const std::string text = megabyteOf(state);
    auto* field = ATK_EDITABLE_TEXT(t.bridge.mirror().object(t.field));
    for (auto _ : state) {
        atk_editable_text_set_text_contents(field, text.c_str());
        state.PauseTiming();
        atk_editable_text_set_text_contents(field, "");
        state.ResumeTiming();
    }
}
BENCHMARK(ReaderSetsText)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"description", "kind"})
    ->Unit(benchmark::kMillisecond);

// The same megabyte pasted with Ctrl+V, and told to the readers.
void Paste(benchmark::State& state) {
    TextInto t(state.range(0) != 0);
    t.clipboard = megabyteOf(state);
    for (auto _ : state) {
        t.h.menus->key(menus::MenuKey::paste, {false, true});
        t.bridge.inputHandled();
        state.PauseTiming();
        t.h.menus->key(menus::MenuKey::selectAll, {false, true});
        t.h.menus->key(menus::MenuKey::deleteBackward);
        t.bridge.inputHandled();
        state.ResumeTiming();
    }
}
BENCHMARK(Paste)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"description", "kind"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rf::access

BENCHMARK_MAIN();
