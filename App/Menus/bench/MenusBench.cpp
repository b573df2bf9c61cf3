// The processor's share of the menus in a frame: building a screen's tree from the app model,
// laying it out and filling the ImGui draw lists (no GL), a sheet's long description standing
// still among them, and a letter typed into a description that holds the worst text its limit
// admits; setting a line for the first time and placing a glyph new to the sheet, which a frame
// pays when a text first shows; and the start-up's two shares of the fonts, the worker's and
// the main thread's.

#include <benchmark/benchmark.h>
#include <unicode/utf8.h>

#include "App/Menus/Screens/TakeControlHint.hpp"
#include "App/Menus/Window/MenuOverlay.hpp"
#include "App/Menus/tests/MenuTestSupport.hpp"
#include "TankSimulation/Text/UnicodeText.hpp"

namespace rf::menus {
namespace {

using namespace testing_support;

// `setUp` prepares the app, `showing` the overlay's menus.
void buildAndDraw(benchmark::State& state, const std::function<void(MenuHarness&)>& setUp,
                  const std::function<void(MenuController&)>& showing = {}) {
    MenuHarness h;
    setUp(h);
    MenuOverlay overlay(*h.app);
    const ViewSize size{1280, 800};
    double now = h.now;
    if (showing) {
        overlay.update(size, now);
        showing(overlay.controller());
    }
    ImDrawData* data = nullptr;
    for (auto _ : state) {
        now += 1.0 / 120;
        overlay.update(size, now);
        data = overlay.buildDrawData(size, 1);
        benchmark::DoNotOptimize(data->TotalVtxCount);
    }
    // What a frame drawn afresh hands the GPU; over a kept picture only the moving part goes.
    const ImDrawList& beneath = overlay.beneath();
    int commands = beneath.CmdBuffer.Size;
    for (int i = 0; i < data->CmdListsCount; ++i) commands += data->CmdLists[i]->CmdBuffer.Size;
    state.counters["vertices"] = data->TotalVtxCount + beneath.VtxBuffer.Size;
    state.counters["triangles"] = (data->TotalIdxCount + beneath.IdxBuffer.Size) / 3;
    state.counters["draws"] = commands;
    state.counters["lines"] = static_cast<double>(overlay.fonts().keptLines());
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

// Five join requests' cards over a hosted match: what a frame of the running match pays for
// them on the processor, though their picture is kept.
void FiveJoinRequests(benchmark::State& state) {
    buildAndDraw(state, [](MenuHarness& h) {
        h.app->settings().setBotCount(1);
        h.app->play();
        for (const char* name : {"Ann", "Bo", "Cy", "Di", "Ed"}) h.addPeer(name);
        if (!h.runUntil([&] { return h.app->lobby().joinRequests().size() == 5; })) {
            std::abort();
        }
    });
}
BENCHMARK(FiveJoinRequests)->Unit(benchmark::kMicrosecond);

// The click-to-take-control hint alone over a match whose player has not taken the pointer:
// what a frame of the running match pays for it on the processor, though its picture is kept.
void TakeControlHint(benchmark::State& state) {
    buildAndDraw(state, [](MenuHarness& h) {
        h.app->settings().setShareOnLocalNetwork(false);
        h.app->play();
        if (!showsTakeControlHint(*h.app)) std::abort();
    });
}
BENCHMARK(TakeControlHint)->Unit(benchmark::kMicrosecond);

// The menus laid out again over a hosted match, as every drawn frame and every input event the
// menus take do, without drawing them, after the frame under them said where its display's
// parts stand: with no card (`range(0)` 0), the layout of the screen alone; with five join
// requests' cards, which keep clear of those parts.
void UpdateOverAMatch(benchmark::State& state) {
    MenuHarness h;
    h.app->settings().setBotCount(1);
    h.app->play();
    const auto cards = static_cast<std::size_t>(state.range(0));
    const std::string names[] = {"Ann", "Bo", "Cy", "Di", "Ed"};
    for (std::size_t i = 0; i < cards; ++i) h.addPeer(names[i]);
    if (!h.runUntil([&] { return h.app->lobby().joinRequests().size() == cards; })) std::abort();
    // A second of the match: its display shows the scores, the timer and the compass ring.
    h.runFrames(60);
    const ViewSize size{1280, 800};
    std::vector<EdgeSegment> drawn;
    std::vector<HUDGeometry::PartArea> display;
    HUDGeometry::appendSegments(drawn, h.app->session().frame(1.0 / 60, size).hud, RenderStyle(),
                                size, nullptr, &display);
    double now = h.now;
    for (auto _ : state) {
        now += 1.0 / 120;
        h.menus->displayDrawn(display);
        h.menus->update(size, now);
        benchmark::DoNotOptimize(h.menus->layers().data());
    }
}
BENCHMARK(UpdateOverAMatch)->Arg(0)->Arg(5)->Unit(benchmark::kMicrosecond);

std::string ideographs(char32_t first, std::size_t count) {
    std::string text;
    for (char32_t c = first; c < first + count; ++c) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    return text;
}

std::shared_ptr<const FontCatalog> catalog() {
    static const auto shared = std::make_shared<FontconfigCatalog>();
    return shared;
}

// A line set for the first time (a text that was not on screen before): fallback, shaping
// and the characters' boxes, by script.
void ShapeNewLine(benchmark::State& state, const std::string& text) {
    MenuFonts::Prepared prepared = MenuFonts::prepare(catalog(), "c");
    if (!prepared.loaded) {
        state.SkipWithError("the packaged fonts are not installed");
        return;
    }
    for (auto _ : state) {
        const ShapedLine line =
            prepared.shaper->shape(text, LineDirection::leftToRight, FontFace::mono, 14);
        benchmark::DoNotOptimize(line.glyphs.data());
    }
}
BENCHMARK_CAPTURE(ShapeNewLine, Latin, std::string("Ann Lee-Wright, team 3"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ShapeNewLine, Thai,
                  std::string("\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\u0E07\u0E48\u0E32\u0E22"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ShapeNewLine, Arabic,
                  std::string("\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(
    ShapeNewLine, Mixed,
    std::string(
        "Zo\u00EB \u0928\u092E\u0938\u094D\u0924\u0947 \u05E9\u05DC\u05D5\u05DD \U0001F600 \u738B"))
    ->Unit(benchmark::kMicrosecond);

// One new ideograph per frame beside `range(0)` already shown: what a frame pays when a text
// brings a glyph the sheet lacks (rasterised and placed; once the sheet is full, the glyphs
// shown least recently make room).
void NewGlyphPerFrame(benchmark::State& state) {
    MenuFonts fonts(MenuFonts::prepare(catalog(), "c"));
    if (!fonts.loaded()) {
        state.SkipWithError("the packaged fonts are not installed");
        return;
    }
    const std::string held = ideographs(0x4E00, static_cast<std::size_t>(state.range(0)));
    std::size_t next = 0;
    for (auto _ : state) {
        fonts.beginFrame();
        for (const std::string& text : {held, ideographs(0x6000 + next++ % 8000, 1)}) {
            for (const ShapedGlyph& g : fonts.shape(FontFace::sans, 13, 0, text)->glyphs) {
                benchmark::DoNotOptimize(fonts.place(g, 13));
            }
        }
        benchmark::DoNotOptimize(fonts.takeSheetUpdates());
    }
    state.counters["glyphs"] = static_cast<double>(fonts.sheet().glyphs());
    state.counters["moves"] = static_cast<double>(fonts.sheet().moves());
}
BENCHMARK(NewGlyphPerFrame)->Arg(0)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

// A description of 3000 characters: distinct ideographs, each a place its lines may break, or
// Latin letters in words of three to nine.
std::string descriptionOf3000(bool ideographic) {
    if (ideographic) return ideographs(0x4E00, 3000);
    std::string text;
    for (std::size_t letters = 0, word = 0; letters < 3000; ++word) {
        if (!text.empty()) text += ' ';
        const std::size_t length = std::min<std::size_t>(3 + word * 5 % 7, 3000 - letters);
        for (std::size_t i = 0; i < length; ++i) {
            text += static_cast<char>('a' + (word * 5 + i * 3) % 26);
        }
        letters += length;
    }
    return text;
}

// A sheet with a description of 3000 distinct ideographs (`range(0)` 1) or Latin letters (0)
// standing still, frame after frame: what its text costs the processor once it is on screen.
void StillDescription(benchmark::State& state) {
    const bool ideographic = state.range(0) != 0;
    buildAndDraw(
        state, [](MenuHarness&) {},
        [ideographic](MenuController& menus) {
            menus.setSheetMaker([ideographic](AppModel&, std::function<void()>) {
                return std::make_unique<DescriptionSheet>(descriptionOf3000(ideographic));
            });
            if (!menus.perform("settings.services")) std::abort();
        });
}
BENCHMARK(StillDescription)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A sheet whose description is made as the account and support sheet makes it: at most 4000
// UTF-16 units, cut to them by its owner after every edit too, each character bounded.
class LimitedDescriptionSheet final : public MenuSheet {
public:
    explicit LimitedDescriptionSheet(std::string text) : text_(std::move(text)) {}
    std::vector<Layer> layers() override {
        Node field =
            wireTextField("sheet.description", "What happened?", text_, [this](std::string text) {
                text_ = text::prefixWholeCharactersFittingUtf16(text, 4000);
            });
        field.multiline = true;
        field.fillWidth = true;
        field.limit = {4000, FieldLimit::Unit::utf16};
        return {{"sheet", vstack(12, Align::leading, std::move(field)), 480, 0}};
    }
    bool back() override { return false; }
    bool needsUpdate() const override { return false; }

private:
    std::string text_;
};

std::string repeatedUpTo(std::size_t units, const std::function<std::string(std::size_t)>& piece) {
    std::string text;
    for (std::size_t i = 0;; ++i) {
        const std::string next = text + piece(i);
        if (text::utf16Length(next) > units) return text;
        text = next;
    }
}

std::string codePoint(char32_t c) {
    std::string utf8(4, '\0');
    std::size_t length = 0;
    U8_APPEND_UNSAFE(utf8.data(), length, static_cast<UChar32>(c));
    utf8.resize(length);
    return utf8;
}

// The worst texts the description's limit admits once each character is bounded, with room
// for one letter more: 3999 UTF-16 units of
// 0 - letters with 30 combining marks each, the marks of every kind in turn;
// 1 - chains of 16 emoji joined by zero width joiners (31 code points each);
// 2 - Devanagari consonants each joined to the next by a virama;
// 3 - distinct ideographs;
// 4 - distinct characters no font has, each drawn as its hex box;
// 5 - a thousand distinct emoji in turn.
std::string worstDescription(std::int64_t kind) {
    switch (kind) {
    case 0:
        return repeatedUpTo(3999, [](std::size_t i) {
            std::string cluster = "a";
            for (std::size_t m = 0; m < 30; ++m) cluster += codePoint(0x300 + (i * 30 + m) % 0x70);
            return cluster;
        });
    case 1:
        return repeatedUpTo(3999, [](std::size_t) {
            std::string chain = "\U0001F468";
            for (int m = 0; m < 15; ++m) chain += "\u200D\U0001F468";
            return chain;
        });
    case 2:
        return repeatedUpTo(3999, [](std::size_t) { return std::string("\u0915\u094D"); });
    case 3:
        return ideographs(0x4E00, 3999);
    case 4:
        return repeatedUpTo(3999, [](std::size_t i) { return codePoint(0xE000 + i); });
    default:
        return repeatedUpTo(3999, [](std::size_t i) {
            const std::size_t n = i % 1104;
            return codePoint(static_cast<char32_t>(n < 848 ? 0x1F300 + n : 0x1F900 + n - 848));
        });
    }
}

// One letter typed at the start of a description that holds the worst text of its kind, and
// the frame that shows it: the edit, the description placed again and drawn. Each letter is
// another, so no line the frame sets was set before; the letter goes again untimed.
void TypeIntoWorstDescription(benchmark::State& state) {
    const std::string text = worstDescription(state.range(0));
    MenuHarness h;
    MenuOverlay overlay(*h.app);
    const ViewSize size{1280, 800};
    double now = h.now;
    overlay.update(size, now);
    MenuController& menus = overlay.controller();
    menus.setSheetMaker([&text](AppModel&, std::function<void()>) {
        return std::make_unique<LimitedDescriptionSheet>(text);
    });
    if (!menus.perform("settings.services")) std::abort();
    overlay.update(size, now += 1.0 / 120);
    if (!menus.focus("sheet.description")) std::abort();
    menus.key(MenuKey::home, {false, true});
    overlay.update(size, now += 1.0 / 120);
    std::size_t typed = 0;
    for (auto _ : state) {
        const std::string letter(1, static_cast<char>("bcdfghjklmnpqrstvwxyz"[typed++ % 21]));
        if (!menus.text(letter)) std::abort();
        overlay.update(size, now += 1.0 / 120);
        benchmark::DoNotOptimize(overlay.buildDrawData(size, 1)->TotalVtxCount);
        state.PauseTiming();
        menus.key(MenuKey::deleteBackward);
        overlay.update(size, now += 1.0 / 120);
        benchmark::DoNotOptimize(overlay.buildDrawData(size, 1)->TotalVtxCount);
        state.ResumeTiming();
    }
    state.counters["units"] = static_cast<double>(text::utf16Length(text));
}
BENCHMARK(TypeIntoWorstDescription)
    ->DenseRange(0, 5)
    ->ArgName("kind")
    ->Unit(benchmark::kMillisecond);

// Start-up: the fonts found and the first glyphs rasterised on the worker thread beside the
// window's opening, then the overlay made from them on the main thread.
void PrepareFonts(benchmark::State& state) {
    for (auto _ : state) {
        MenuFonts::Prepared prepared = MenuFonts::prepare(catalog());
        benchmark::DoNotOptimize(prepared.atlas.get());
    }
}
BENCHMARK(PrepareFonts)->Unit(benchmark::kMillisecond);

void OverlayFromPreparedFonts(benchmark::State& state) {
    MenuHarness h;
    for (auto _ : state) {
        state.PauseTiming();
        MenuFonts::Prepared prepared = MenuFonts::prepare(catalog());
        state.ResumeTiming();
        MenuOverlay overlay(*h.app, std::move(prepared));
        benchmark::DoNotOptimize(&overlay);
    }
}
BENCHMARK(OverlayFromPreparedFonts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rf::menus

BENCHMARK_MAIN();
