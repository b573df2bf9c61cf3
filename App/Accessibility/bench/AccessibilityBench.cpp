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
// Then, on an accessibility bus of the bench's own with a reader on a thread of its own, as
// the bus tests have them, while this thread runs the main loop's part beside its frames: how
// long a reader's burst of edits takes to be made, and how long a reader's question takes to
// be answered.

#include <benchmark/benchmark.h>

#include <atk/atk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "App/Accessibility/AccessibilityBridge.hpp"
#include "App/Accessibility/tests/AccessibilityBusSupport.hpp"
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

// A reader's edit pair as the main thread makes it, a character put in at the main menu's name
// field's start and taken out again, each told to the readers (the bus's part is not counted).
void ReaderEditPair(benchmark::State& state) {
    Menus m(false);
    auto* field = ATK_EDITABLE_TEXT(m.bridge.mirror().object("network.name"));
    for (auto _ : state) {
        gint at = 0;
        atk_editable_text_insert_text(field, "r", 1, &at);
        atk_editable_text_delete_text(field, 0, 1);
    }
}
BENCHMARK(ReaderEditPair)->Unit(benchmark::kMicrosecond);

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

using Clock = std::chrono::steady_clock;

// The main menu with its bridge on a bus of the bench's own, the keyboard in the name field, and
// a reader's path to the field; this thread plays the game's main thread.
struct MenusOnTheBus {
    MenusOnTheBus() {
        if (!bus.ready()) {
            std::fprintf(stderr, "%s\n", bus.problem().c_str());
            std::abort();
        }
        bridge = AccessibilityBridge::start([this] {
            AccessibilityBridge::Host host;
            host.menus = &m.overlay.controller();
            host.title = "Rumblefield";
            host.window = [] { return menus::Rect{0, 0, 1280, 800}; };
            host.windowActive = [] { return true; };
            host.changed = [this] { ++changes; };
            return host;
        }());
        if (bridge == nullptr) std::abort();
        path = whileServing([this] { return reader.findApplication() ? reader.find(field) : ""; });
        if (path.empty()) std::abort();
    }

    // Runs `call` on the reader's thread while this one runs the main loop's part as the game
    // does: a frame's share on the processor (the menus laid out and drawn into their lists),
    // then the readers' clicks and edits, as they come until the next frame is due, a 60th of a
    // second after the last began, else a wait until then. What `call` returned.
    template <typename Call>
    std::invoke_result_t<Call> whileServing(Call call) {
        auto answer = std::async(std::launch::async, std::move(call));
        const auto done = [&] {
            return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        };
        constexpr auto period = std::chrono::microseconds(16667);
        while (!done()) {
            const Clock::time_point frameAt = Clock::now() + period;
            m.h.now += 1.0 / 60;
            m.overlay.update(m.size, m.h.now);
            benchmark::DoNotOptimize(m.overlay.buildDrawData(m.size, 1)->TotalVtxCount);
            ++frames;
            bridge->sync();
            bridge->iterate([&] { return done() ? Clock::time_point{} : frameAt; });
            while (!done() && !bridge->readerWaits() && Clock::now() < frameAt) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        return answer.get();
    }

    testing_support::PrivateAccessibilityBus bus;
    Menus m{false};
    const std::string field = "network.name";
    std::unique_ptr<AccessibilityBridge> bridge;
    testing_support::BusReader reader{bus.address()};
    std::string path;
    int changes = 0;
    int frames = 0;
};

// A reader's burst of range(0) pairs of edits into the name field, one character put in at its
// start and one taken out there, each call sent once the last was answered (the answer comes
// once the game's main thread has made the edit): the time from the first call to the last
// answer, the frames drawn meanwhile, and the edits made a second.
void ReaderBurst(benchmark::State& state) {
    const auto pairs = static_cast<int>(state.range(0));
    for (auto _ : state) {
        MenusOnTheBus b;
        const int framesBefore = b.frames;
        const auto [seconds, answered] = b.whileServing([&] {
            const Clock::time_point start = Clock::now();
            int yes = 0;
            for (int i = 0; i < pairs; ++i) {
                if (b.reader.insertText(b.path, 0, "r") == true) ++yes;
                if (b.reader.deleteText(b.path, 0, 1) == true) ++yes;
            }
            return std::pair{std::chrono::duration<double>(Clock::now() - start).count(), yes};
        });
        if (answered != 2 * pairs) state.SkipWithError("a reader's edit was not answered yes");
        state.SetIterationTime(seconds);
        state.counters["frames"] = b.frames - framesBefore;
        state.counters["edits_per_second"] = 2 * pairs / seconds;
    }
}
BENCHMARK(ReaderBurst)
    ->Arg(20000)
    ->ArgName("pairs")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// A reader's question about the name field (its text), answered on the bridge's own thread
// while this one runs the main loop: the time from the call to its answer.
void ReaderQuestion(benchmark::State& state) {
    MenusOnTheBus b;
    for (auto _ : state) {
        const double seconds = b.whileServing([&] {
            const Clock::time_point start = Clock::now();
            if (b.reader.textOf(b.path) != "one two three four five") std::abort();
            return std::chrono::duration<double>(Clock::now() - start).count();
        });
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(ReaderQuestion)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rf::access

BENCHMARK_MAIN();
