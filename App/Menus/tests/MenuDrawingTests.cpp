// What the menus draw of their system-font text, read back from the draw list as glyph quads:
// each text in the face its node asks for, every glyph once, where the set line puts it, on a
// whole-pixel baseline, and in the text's colour and opacity.

#include "App/Menus/Drawing/MenuDrawing.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "App/Menus/Kit/MenuStyle.hpp"
#include "App/Menus/Kit/MenuWidgets.hpp"
#include "App/Menus/Window/MenuOverlay.hpp"
#include "App/Menus/tests/FieldTestSupport.hpp"
#include "App/Menus/tests/FontTestSupport.hpp"
#include "App/Menus/tests/MenuTestSupport.hpp"

namespace rf::menus {
namespace {

using testing_support::byteOfCodePoint;
using testing_support::MenuHarness;
using testing_support::testFonts;

// A textured quad of the draw list: a glyph from the sheet.
struct GlyphQuad {
    ImVec2 min, max;
    ImVec2 uv0, uv1;
    ImU32 colour = 0;
    ImVec2 centre() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
};

// A sheet of system text as the layer above the menus may show it: a section's bold caption,
// and a name with an emoji in a translucent colour, as the account sheet's footnotes are.
class TextSheet final : public MenuSheet {
public:
    static constexpr const char* caption = "Wörterbuch";
    static constexpr const char* faded = "Ann \U0001F600 Lee";
    // Marks standing off the baseline by fractions of a pixel and whole pixels.
    static constexpr const char* marked = "\u1781\u17D2\u1789\u17BB\u17C6 Zo\u00EB";

    std::vector<Layer> layers() override {
        Node bold = menuLabel(caption, 12, menuStyle().hudDim);
        bold.bold = true;
        bold.id = "drawn.caption";
        Node note = menuLabel(faded, 13, withOpacity(menuStyle().hud, 0.5f));
        note.id = "drawn.faded";
        Node marks = menuLabel(marked, 13, menuStyle().hud);
        marks.id = "drawn.marked";
        return {{"sheet",
                 vstack(12, Align::leading, std::move(bold), std::move(note), std::move(marks)),
                 400, 0}};
    }
    bool back() override { return false; }
    bool needsUpdate() const override { return false; }
};

class DrawnText : public ::testing::Test {
protected:
    void SetUp() override {
        RF_NEED_PACKAGED_FONTS(fonts.loaded());
        context_ = ImGui::CreateContext(&fonts.contextAtlas());
        ImGui::GetIO().IniFilename = nullptr;
        // Lines from the white pixel alone: the only other texels drawn are the glyphs'.
        ImGui::GetStyle().AntiAliasedLinesUseTex = false;
    }
    void TearDown() override {
        if (context_ != nullptr) ImGui::DestroyContext(context_);
    }

    // The menus drawn in one frame of a window of `size` points at `ppp` pixels a point, as
    // the overlay draws them: the glyph quads of the list, in the order they were drawn, over
    // the last wash of the whole window (a modal layer's dimming), so of the top layer alone.
    std::vector<GlyphQuad> draw(const MenuController& menus, ViewSize size, float ppp) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = {static_cast<float>(size.width) * ppp,
                          static_cast<float>(size.height) * ppp};
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        fonts.beginFrame();
        ImDrawList& list = *ImGui::GetBackgroundDrawList();
        list._ResetForNewFrame();
        list.PushTextureID(io.Fonts->TexID);
        list.PushClipRectFullScreen();
        drawMenus(list, menus, fonts, size, ppp);
        const ImVec2 white = ImGui::GetFontTexUvWhitePixel();
        std::vector<GlyphQuad> quads;
        for (int i = 0; i + 3 < list.VtxBuffer.Size; ++i) {
            const ImDrawVert& v = list.VtxBuffer[i];
            if (v.uv.x == white.x && v.uv.y == white.y) {
                const ImVec2 corner = list.VtxBuffer[i + 2].pos;
                if (v.pos.x == 0 && v.pos.y == 0 && corner.x == io.DisplaySize.x &&
                    corner.y == io.DisplaySize.y) {
                    quads.clear();
                }
                continue;
            }
            const ImDrawVert& end = list.VtxBuffer[i + 2];
            quads.push_back({v.pos, end.pos, v.uv, end.uv, v.col});
            i += 3;
        }
        ImGui::EndFrame();
        return quads;
    }

    // Opens the sheet of system text over the main menu in a window of `size`.
    static void openTextSheet(MenuController& menus, ViewSize size, double now) {
        menus.setSheetMaker(
            [](AppModel&, std::function<void()>) { return std::make_unique<TextSheet>(); });
        menus.update(size, now);
        ASSERT_TRUE(menus.perform("settings.services"));
        menus.update(size, now);
        ASSERT_NE(menus.sheet(), nullptr);
    }

    // The glyphs of `line` that have ink, as the sheet holds them at the em `raster`.
    struct Inked {
        ShapedGlyph glyph;
        AtlasGlyph placed;
    };
    std::vector<Inked> inked(const std::shared_ptr<const ShapedLine>& line, int raster) {
        std::vector<Inked> glyphs;
        for (const ShapedGlyph& g : line->glyphs) {
            if (g.glyph == invisibleGlyph) continue;
            if (const std::optional<AtlasGlyph> a = fonts.place(g, raster)) {
                glyphs.push_back({g, *a});
            }
        }
        return glyphs;
    }

    MenuFonts fonts{MenuFonts::prepare(testFonts(), "c")};
    FontTextMeasure measure{fonts};

private:
    ImGuiContext* context_ = nullptr;
};

// The quads whose centre lies within `frame` (in window points) at `ppp` pixels a point.
std::vector<GlyphQuad> quadsIn(const std::vector<GlyphQuad>& quads, const Rect& frame, float ppp) {
    std::vector<GlyphQuad> in;
    for (const GlyphQuad& q : quads) {
        const ImVec2 c = q.centre();
        if (c.x >= frame.x * ppp && c.x <= frame.maxX() * ppp && c.y >= frame.y * ppp &&
            c.y <= frame.maxY() * ppp) {
            in.push_back(q);
        }
    }
    return in;
}

bool sameUV(ImVec2 a, float u, float v) { return a.x == u && a.y == v; }

// Every label on the main menu and on a sheet, at whole and fractional pixels a point: its
// glyphs are those of its text set in its node's face, each once and where the set line puts it
// from the line's whole-pixel left end and baseline (the line's rounded ascent below its
// rounded top), to the whole pixel nearest, as the desktop draws a layout. Only then does a
// caret, a selection or the next label stand where the text is, and a mark where Pango puts it
// on its letter.
TEST_F(DrawnText, EveryLabelIsDrawnAsItsLineIsSetOnAWholePixelBaseline) {
    MenuHarness h;
    MenuController menus(*h.app, measure);
    const ViewSize size{1280, 800};
    for (const bool sheet : {false, true}) {
        if (sheet) {
            ASSERT_NO_FATAL_FAILURE(openTextSheet(menus, size, h.now));
        } else {
            menus.update(size, h.now);
        }
        for (const float ppp : {1.0f, 1.25f, 1.5f, 2.0f}) {
            SCOPED_TRACE(::testing::Message() << (sheet ? "sheet" : "main menu") << " at " << ppp);
            const std::vector<GlyphQuad> quads = draw(menus, size, ppp);
            int labels = 0;
            for (const MenuController::Layer& layer : menus.layers()) {
                if (sheet && layer.name != "sheet") continue;
                const ScreenGeometry& geometry = layer.geometry;
                const float s = geometry.scale * ppp;
                forEachNode(layer.root, [&](const Node& n) {
                    if (n.kind != NodeKind::label || n.text.empty()) return;
                    SCOPED_TRACE(n.text);
                    ++labels;
                    const Rect frame = geometry.toWindow(n.frame);
                    // Marks may stand below or above the line's box.
                    const float reach = n.textSize * 0.4f * geometry.scale;
                    const Rect reached{frame.x, frame.y - reach, frame.width,
                                       frame.height + 2 * reach};
                    const std::shared_ptr<const ShapedLine> line =
                        fonts.shape(textFace(n), n.textSize, labelTracking, n.text);
                    const int raster = static_cast<int>(std::lround(n.textSize * s));
                    const float grow = n.textSize * s / static_cast<float>(raster);
                    const std::vector<Inked> glyphs = inked(line, raster);
                    const std::vector<GlyphQuad> drawn = quadsIn(quads, reached, ppp);
                    ASSERT_EQ(drawn.size(), glyphs.size());
                    const float left = std::round(frame.x * ppp);
                    const float baseline =
                        std::round(frame.y * ppp) + std::round(line->extents.ascent * s);
                    for (std::size_t i = 0; i < glyphs.size(); ++i) {
                        const AtlasGlyph& a = glyphs[i].placed;
                        const ShapedGlyph& g = glyphs[i].glyph;
                        EXPECT_TRUE(sameUV(drawn[i].uv0, a.u0, a.v0)) << "glyph " << i;
                        EXPECT_NEAR(drawn[i].min.x - a.left * grow, left + std::round(g.x * s),
                                    1e-3f)
                            << "glyph " << i;
                        EXPECT_NEAR(drawn[i].min.y + a.top * grow, baseline + std::round(g.y * s),
                                    1e-3f)
                            << "glyph " << i;
                    }
                });
            }
            EXPECT_GT(labels, sheet ? 1 : 3);
        }
    }
}

// A caption the layer above sets in bold is drawn from the bold face, as it was measured, and
// an emoji in a translucent text keeps its own colours at the text's opacity, as the letters
// beside it take the text's colour.
TEST_F(DrawnText, ALabelKeepsItsFaceAndAnEmojiTheTextsOpacity) {
    MenuHarness h;
    MenuController menus(*h.app, measure);
    const ViewSize size{1280, 800};
    ASSERT_NO_FATAL_FAILURE(openTextSheet(menus, size, h.now));
    const MenuController::Layer* layer = menus.layer("sheet");
    ASSERT_NE(layer, nullptr);
    const std::vector<GlyphQuad> quads = draw(menus, size, 1);
    const auto drawnOf = [&](std::string_view id) {
        const Node* node = findNode(layer->root, id);
        EXPECT_NE(node, nullptr) << id;
        return node ? quadsIn(quads, layer->geometry.toWindow(node->frame), 1)
                    : std::vector<GlyphQuad>{};
    };
    const int raster12 = static_cast<int>(std::lround(12 * layer->geometry.scale));

    const std::vector<GlyphQuad> caption = drawnOf("drawn.caption");
    const std::vector<Inked> bold =
        inked(fonts.shape(FontFace::bold, 12, labelTracking, TextSheet::caption), raster12);
    const std::vector<Inked> regular =
        inked(fonts.shape(FontFace::sans, 12, labelTracking, TextSheet::caption), raster12);
    ASSERT_EQ(caption.size(), bold.size());
    for (std::size_t i = 0; i < bold.size(); ++i) {
        EXPECT_TRUE(sameUV(caption[i].uv0, bold[i].placed.u0, bold[i].placed.v0)) << i;
        EXPECT_FALSE(sameUV(caption[i].uv0, regular[i].placed.u0, regular[i].placed.v0)) << i;
    }

    const std::vector<GlyphQuad> faded = drawnOf("drawn.faded");
    const ImU32 text = ImGui::ColorConvertFloat4ToU32(
        ImVec4(menuStyle().hud.x, menuStyle().hud.y, menuStyle().hud.z, 0.5f));
    const int raster13 = static_cast<int>(std::lround(13 * layer->geometry.scale));
    const std::vector<Inked> glyphs =
        inked(fonts.shape(FontFace::sans, 13, labelTracking, TextSheet::faded), raster13);
    ASSERT_EQ(faded.size(), glyphs.size());
    int emoji = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (glyphs[i].placed.color) {
            ++emoji;
            EXPECT_EQ(faded[i].colour, (text & IM_COL32_A_MASK) | 0x00FFFFFFu) << i;
        } else {
            EXPECT_EQ(faded[i].colour, text) << i;
        }
    }
    EXPECT_EQ(emoji, 1);
}

// A name field's row of two directions is drawn once, each glyph within the box its character
// gives the caret, the pointer and a screen reader: read from the left for a row that starts
// in a left-to-right letter, from the right for one that starts in a right-to-left one.
TEST_F(DrawnText, AFieldsGlyphsStandInTheirCharactersBoxesOnceEach) {
    const struct {
        const char* name;
        LineDirection direction;
    } rows[] = {
        {"Ann \u05E9\u05DC\u05D5\u05DD 12", LineDirection::leftToRight},
        {"\u05E9\u05DC\u05D5\u05DD Ann 12", LineDirection::rightToLeft},
        {"\u0633\u0644\u0627\u0645 Ann", LineDirection::rightToLeft},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MenuHarness h;
        h.app->settings().setPlayerName(row.name);
        MenuController menus(*h.app, measure);
        const ViewSize size{1280, 800};
        menus.update(size, h.now);
        const Node* field = menus.control("network.name");
        ASSERT_NE(field, nullptr);
        const MenuController::Layer* layer = nullptr;
        for (const auto& l : menus.layers()) {
            if (findNode(l.root, "network.name")) layer = &l;
        }
        ASSERT_NE(layer, nullptr);
        const std::vector<Rect> boxes = menus.fields().characterFrames("network.name");
        const std::string text = row.name;
        for (const float ppp : {1.0f, 1.5f}) {
            SCOPED_TRACE(ppp);
            const std::vector<GlyphQuad> drawn =
                quadsIn(draw(menus, size, ppp), layer->geometry.toWindow(field->frame), ppp);
            const int raster =
                static_cast<int>(std::lround(fieldFontSize * layer->geometry.scale * ppp));
            const std::vector<Inked> glyphs =
                inked(fonts.shape(FontFace::mono, fieldFontSize, 0, text, row.direction), raster);
            ASSERT_EQ(drawn.size(), glyphs.size());
            for (std::size_t i = 0; i < glyphs.size(); ++i) {
                EXPECT_TRUE(sameUV(drawn[i].uv0, glyphs[i].placed.u0, glyphs[i].placed.v0))
                    << "glyph " << i;
                // The character the glyph draws: the code point its cluster starts at.
                std::size_t character = 0;
                while (byteOfCodePoint(text, character) < glyphs[i].glyph.cluster) ++character;
                ASSERT_LT(character, boxes.size());
                // Within the box, to the whole pixel the line stands on.
                const Rect& box = boxes[character];
                EXPECT_GE(drawn[i].centre().x, box.x * ppp - 0.5f) << "glyph " << i;
                EXPECT_LE(drawn[i].centre().x, box.maxX() * ppp + 0.5f) << "glyph " << i;
            }
        }
    }
}

// What the glyph quads of a frame show, pixel by pixel, read from the sheet's texture as the
// sheet's updates made it: by where each pixel is drawn, the texel it shows. Quads of shapes
// (the white pixel and the rows of lines in the sheet's reserved corner) are left out.
class DrawnGlyphs {
public:
    explicit DrawnGlyphs(int side)
        : side_(side), texture_(static_cast<std::size_t>(side) * static_cast<std::size_t>(side)) {}

    void copy(const std::vector<SheetUpdate>& updates) {
        for (const SheetUpdate& u : updates) {
            for (int y = 0; y < u.height; ++y) {
                std::copy_n(u.pixels.begin() + static_cast<std::ptrdiff_t>(y) * u.width, u.width,
                            texture_.begin() + static_cast<std::ptrdiff_t>(u.y + y) * side_ + u.x);
            }
        }
    }

    std::map<std::pair<int, int>, std::uint32_t> read(const std::vector<const ImDrawList*>& lists,
                                                      int cornerWidth, int cornerHeight) const {
        std::map<std::pair<int, int>, std::uint32_t> shown;
        const auto texel = [&](float uv) {
            return static_cast<int>(std::lround(uv * static_cast<float>(side_)));
        };
        for (const ImDrawList* list : lists) {
            for (int i = 0; i + 3 < list->VtxBuffer.Size; ++i) {
                const ImDrawVert& v = list->VtxBuffer[i];
                if (texel(v.uv.x) < cornerWidth && texel(v.uv.y) < cornerHeight) continue;
                const ImDrawVert& end = list->VtxBuffer[i + 2];
                const int x0 = static_cast<int>(std::lround(v.pos.x));
                const int y0 = static_cast<int>(std::lround(v.pos.y));
                for (int y = y0; y < static_cast<int>(std::lround(end.pos.y)); ++y) {
                    for (int x = x0; x < static_cast<int>(std::lround(end.pos.x)); ++x) {
                        const int tx = texel(v.uv.x) + x - x0;
                        const int ty = texel(v.uv.y) + y - y0;
                        shown[{x, y}] = texture_[static_cast<std::size_t>(ty * side_ + tx)];
                    }
                }
                i += 3;
            }
        }
        return shown;
    }

private:
    int side_;
    std::vector<std::uint32_t> texture_;
};

// A glyph sheet too small for name after name of ideographs: when a name shows whose glyphs
// find no room, the sheet makes room in the middle of the frame and the glyphs already drawn in
// it move; the frame is drawn again, so every glyph on screen is read from where it stands now,
// pixel for pixel as a sheet with room to spare shows it.
TEST(SmallSheetFrame, EveryGlyphIsDrawnFromWhereItStandsAfterRoomWasMadeMidFrame) {
    // Names of 24 ideographs each, none in two.
    const auto name = [](std::size_t n) {
        std::string text;
        for (char32_t c = 0x5700 + 0x40 * static_cast<char32_t>(n); text.size() < 24 * 3; ++c) {
            char bytes[U8_MAX_LENGTH];
            std::int32_t length = 0;
            U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(c));
            text.append(bytes, static_cast<std::size_t>(length));
        }
        return text;
    };
    const ViewSize size{1280, 800};
    // Shows the names one frame each until a frame makes room (or `frames` of them); what the
    // last frame draws, and whether it made room.
    const auto run = [&](int side, std::size_t& frames, bool& madeRoom) {
        MenuHarness h;
        MenuOverlay overlay(*h.app, MenuFonts::prepare(testFonts(), "c", side));
        DrawnGlyphs texture(side);
        std::map<std::pair<int, int>, std::uint32_t> shown;
        if (!overlay.fonts().loaded()) return shown;
        for (std::size_t n = 0; n < frames; ++n) {
            h.app->settings().setPlayerName(name(n));
            overlay.update(size, h.now);
            const std::uint64_t before = overlay.fonts().sheet().moves();
            const ImDrawData& data = *overlay.buildDrawData(size, 1);
            texture.copy(overlay.fonts().takeSheetUpdates());
            std::vector<const ImDrawList*> lists{&overlay.beneath()};
            for (int i = 0; i < data.CmdListsCount; ++i) lists.push_back(data.CmdLists[i]);
            // The sheet's corner of shapes, as the fonts reserve it.
            shown = texture.read(lists, IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 4,
                                 IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 6);
            madeRoom = overlay.fonts().sheet().moves() != before;
            if (n > 0 && madeRoom) {
                frames = n + 1;
                break;
            }
        }
        return shown;
    };
    std::size_t frames = 8;
    bool smallMadeRoom = false;
    const auto small = run(256, frames, smallMadeRoom);
    RF_NEED_PACKAGED_FONTS(!small.empty());
    ASSERT_TRUE(smallMadeRoom) << "the small sheet never filled";
    bool largeMadeRoom = false;
    const auto large = run(GlyphAtlas::defaultSize, frames, largeMadeRoom);
    EXPECT_FALSE(largeMadeRoom);
    ASSERT_EQ(small.size(), large.size());
    std::size_t differing = 0;
    for (const auto& [at, texel] : large) differing += small.at(at) != texel;
    EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace rf::menus
