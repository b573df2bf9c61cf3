// What the menus draw of their system-font text, read back from the draw list as glyph quads:
// each text in the face its node asks for, every glyph once, where the set line puts it, on a
// whole-pixel baseline, and in the text's colour and opacity.

#include "App/Menus/Drawing/MenuDrawing.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "App/Menus/Kit/MenuStyle.hpp"
#include "App/Menus/Kit/MenuWidgets.hpp"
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

    std::vector<Layer> layers() override {
        Node bold = menuLabel(caption, 12, menuStyle().hudDim);
        bold.bold = true;
        bold.id = "drawn.caption";
        Node note = menuLabel(faded, 13, withOpacity(menuStyle().hud, 0.5f));
        note.id = "drawn.faded";
        return {{"sheet", vstack(12, Align::leading, std::move(bold), std::move(note)), 400, 0}};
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
        const ShapedGlyph* glyph;
        const AtlasGlyph* placed;
    };
    std::vector<Inked> inked(const ShapedLine& line, int raster) {
        std::vector<Inked> glyphs;
        for (const ShapedGlyph& g : line.glyphs) {
            if (g.glyph == invisibleGlyph) continue;
            if (const AtlasGlyph* a = fonts.place(g, raster)) glyphs.push_back({&g, a});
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
// (to the whole pixel it is stood on), all on one baseline the line's rounded ascent below the
// line's top. Only then does a caret, a selection or the next label stand where the text is.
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
                    const ShapedLine& line =
                        fonts.shape(textFace(n), n.textSize, labelTracking, n.text);
                    const int raster = static_cast<int>(std::lround(n.textSize * s));
                    const float grow = n.textSize * s / static_cast<float>(raster);
                    const std::vector<Inked> glyphs = inked(line, raster);
                    const std::vector<GlyphQuad> drawn = quadsIn(quads, frame, ppp);
                    ASSERT_EQ(drawn.size(), glyphs.size());
                    const float left = frame.x * ppp;
                    const float baseline =
                        std::round(frame.y * ppp) + std::round(line.extents.ascent * s);
                    for (std::size_t i = 0; i < glyphs.size(); ++i) {
                        const AtlasGlyph& a = *glyphs[i].placed;
                        const ShapedGlyph& g = *glyphs[i].glyph;
                        EXPECT_TRUE(sameUV(drawn[i].uv0, a.u0, a.v0)) << "glyph " << i;
                        EXPECT_NEAR(drawn[i].min.x - a.left * grow, left + g.x * s, 0.5f + 1e-3f)
                            << "glyph " << i;
                        if (g.y == 0) {
                            EXPECT_NEAR(drawn[i].min.y + a.top * grow, baseline, 1e-3f)
                                << "glyph " << i;
                        }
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
        EXPECT_TRUE(sameUV(caption[i].uv0, bold[i].placed->u0, bold[i].placed->v0)) << i;
        EXPECT_FALSE(sameUV(caption[i].uv0, regular[i].placed->u0, regular[i].placed->v0)) << i;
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
        if (glyphs[i].placed->color) {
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
                EXPECT_TRUE(sameUV(drawn[i].uv0, glyphs[i].placed->u0, glyphs[i].placed->v0))
                    << "glyph " << i;
                // The character the glyph draws: the code point its cluster starts at.
                std::size_t character = 0;
                while (byteOfCodePoint(text, character) < glyphs[i].glyph->cluster) ++character;
                ASSERT_LT(character, boxes.size());
                const Rect& box = boxes[character];
                EXPECT_GE(drawn[i].centre().x, box.x * ppp) << "glyph " << i;
                EXPECT_LE(drawn[i].centre().x, box.maxX() * ppp) << "glyph " << i;
            }
        }
    }
}

}  // namespace
}  // namespace rf::menus
