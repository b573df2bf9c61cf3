// The font atlas: which characters it holds as texts come and go, its bound, and what is
// drawn for characters beyond Dear ImGui's 16-bit glyph index. The atlas tests use the
// packaged fonts as fontconfig finds them.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "App/Menus/Drawing/MenuDrawing.hpp"
#include "App/Menus/Fonts/MenuFonts.hpp"
#include "App/Menus/Kit/MenuLayout.hpp"
#include "App/Menus/Kit/MenuWidgets.hpp"

namespace rf::menus {
namespace {

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Every character from `first` to `last`, without separators.
std::string run(char32_t first, char32_t last) {
    std::string out;
    for (char32_t c = first; c <= last; ++c) out += utf8(c);
    return out;
}

TEST(DrawableText, CharactersBeyondTheGlyphIndexBecomeOneReplacementMarkEach) {
    const std::string mark = "\uFFFD";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Дмитрий 王小明 Ωμέγα", "Дмитрий 王小明 Ωμέγα"},
        {"a\U0001F600b", "a" + mark + "b"},
        // Skin tone, a family joined by zero-width joiners, a flag: one character each.
        {"\U0001F44D\U0001F3FD", mark},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467!", mark + "!"},
        {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", mark + mark},
        // A rare ideograph outside the basic plane.
        {"\U00020BB7\u91CE\u5BB6", mark + "\u91CE\u5BB6"},
        // Variation selectors and joiners are invisible: the heart keeps its own glyph.
        {"\u2764\uFE0F x\u200Dy", "\u2764 xy"},
        // A letter and its marks composed where Unicode has one character for them, else left
        // as they are.
        {"Zoe\u0308", "Zo\u00EB"},
        {"\u0418\u0306 e\u0323\u0302", "\u0419 \u1EC7"},
        {"n\u0308 \U0001F600e\u0301", "n\u0308 " + mark + "\u00E9"},
        {"bad \xFF byte", "bad " + mark + " byte"},
        // Right to left: each run reversed where it stands, a letter's points after it,
        // brackets mirrored, digits and Latin as they are.
        {"\u05E9\u05DC\u05D5\u05DD Zo\u00EB", "\u05DD\u05D5\u05DC\u05E9 Zo\u00EB"},
        {"\u05D8\u05B7\u05E0\u05B0\u05E7", "\u05E7\u05E0\u05B0\u05D8\u05B7"},
        {"Ana (\u05D3\u05DF) 12", "Ana (\u05DF\u05D3) 12"},
        {"\u05D0(\u05D1)\u05D2", "\u05D2(\u05D1)\u05D0"},
        {"\u0633\u0644\u0627\u0645", "\u0645\u0627\u0644\u0633"},
    };
    for (const auto& [text, expected] : cases) {
        std::string scratch;
        EXPECT_EQ(drawableText(text, scratch), expected) << text;
    }
    // Drawable text comes back as it is, without a copy.
    const std::string plain = "Zoë Дмитрий 王";
    std::string scratch;
    EXPECT_EQ(drawableText(plain, scratch).data(), plain.data());
}

GlyphDemand::Key key(char32_t c) { return {FontFace::mono, c}; }

std::vector<GlyphDemand::Key> keys(std::initializer_list<char32_t> characters) {
    std::vector<GlyphDemand::Key> list;
    for (char32_t c : characters) list.push_back(key(c));
    return list;
}

void needAll(GlyphDemand& demand, std::initializer_list<char32_t> characters) {
    for (char32_t c : characters) demand.need(key(c));
}

TEST(GlyphDemand, HoldsWhatTextsNeedWithinItsLimitAndDropsTheLongestUnneeded) {
    GlyphDemand demand(3);
    demand.beginFrame();
    needAll(demand, {1, 2, 1});
    ASSERT_TRUE(demand.wantsBuild());
    demand.admit();
    EXPECT_EQ(demand.held(), keys({1, 2}));

    // The same texts again: nothing to build, frame after frame.
    for (int frame = 0; frame < 3; ++frame) {
        demand.beginFrame();
        demand.need(key(2));
        demand.need(key(1));
        EXPECT_FALSE(demand.wantsBuild());
    }

    // Four on screen at once, limit three: the one needed last waits.
    demand.beginFrame();
    needAll(demand, {1, 2, 3, 4});
    ASSERT_TRUE(demand.wantsBuild());
    demand.admit();
    EXPECT_EQ(demand.held(), keys({1, 2, 3}));
    EXPECT_EQ(demand.waiting(), 1u);
    // ...and asks for no build while all three are still on screen.
    demand.beginFrame();
    needAll(demand, {1, 2, 3, 4});
    EXPECT_FALSE(demand.wantsBuild());

    // Texts change: 1 shows on, 2 and 3 have gone, 5 and 6 are new. The two held the
    // longest without being needed make room.
    demand.beginFrame();
    demand.need(key(3));
    demand.beginFrame();
    needAll(demand, {1, 5, 6});
    ASSERT_TRUE(demand.wantsBuild());
    demand.admit();
    EXPECT_EQ(demand.held(), keys({1, 5, 6}));
    EXPECT_EQ(demand.waiting(), 0u);

    // Shrinking keeps the most recently needed.
    demand.beginFrame();
    demand.need(key(6));
    demand.shrinkTo(1);
    EXPECT_EQ(demand.held(), keys({6}));
}

// Each held character was last needed in a frame of its own: 1 longest ago, 4 last.
GlyphDemand heldByAge() {
    GlyphDemand demand(4);
    for (char32_t k : {1, 2, 3, 4}) {
        demand.beginFrame();
        demand.need(key(k));
        demand.admit();
    }
    return demand;
}

TEST(GlyphDemand, MakesRoomWithTheCharactersUnneededForLongest) {
    // One new character needs room while none of the held ones shows: the one unneeded for
    // longest goes, however the held ones are stored.
    GlyphDemand demand = heldByAge();
    demand.beginFrame();
    demand.need(key(5));
    ASSERT_TRUE(demand.wantsBuild());
    demand.admit();
    EXPECT_EQ(demand.held(), keys({2, 3, 4, 5}));

    // Two more, with 4 still on screen: 2 and 3 go, 4 and the newest stay.
    demand.beginFrame();
    needAll(demand, {4, 6, 7});
    demand.admit();
    EXPECT_EQ(demand.held(), keys({4, 5, 6, 7}));
}

TEST(GlyphDemand, AfterShrinkingTheSameTextsAskForNoBuildAgain) {
    // The atlas overflowed its texture with all four on screen: shrinking keeps two...
    GlyphDemand demand = heldByAge();
    demand.beginFrame();
    needAll(demand, {1, 2, 3, 4});
    demand.shrinkTo(2);
    EXPECT_EQ(demand.size(), 2u);
    // ...and while the same texts stay on screen, the two dropped wait instead of asking for
    // the build that overflowed, frame after frame.
    for (int frame = 0; frame < 3; ++frame) {
        demand.beginFrame();
        needAll(demand, {1, 2, 3, 4});
        EXPECT_FALSE(demand.wantsBuild()) << "frame " << frame;
        EXPECT_EQ(demand.waiting(), 2u);
    }
    // Once a text leaves, the room goes to the one waiting.
    demand.beginFrame();
    needAll(demand, {1, 3});
    EXPECT_TRUE(demand.wantsBuild());
}

// What start-up prepares on its worker thread while the main thread may already use Dear
// ImGui: the prepared fonts are made without a single Dear ImGui allocation, and no context
// is made or switched.
TEST(MenuFontsPrepared, AreMadeWithoutDearImGui) {
    static std::atomic<int> allocations{0};
    ImGuiMemAllocFunc alloc = nullptr;
    ImGuiMemFreeFunc free = nullptr;
    void* data = nullptr;
    ImGui::GetAllocatorFunctions(&alloc, &free, &data);
    struct Original {
        ImGuiMemAllocFunc alloc;
        void* data;
    };
    static Original original;
    original = {alloc, data};
    ImGui::SetAllocatorFunctions(
        [](std::size_t size, void*) {
            ++allocations;
            return original.alloc(size, original.data);
        },
        free, data);
    ImGuiContext* context = ImGui::CreateContext();
    allocations = 0;
    const MenuFonts::Prepared prepared = MenuFonts::prepare(FontconfigCatalog());
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(ImGui::GetCurrentContext(), context);
    ImGui::DestroyContext(context);
    ImGui::SetAllocatorFunctions(alloc, free, data);
    if (prepared.fixed.fonts.empty()) GTEST_SKIP() << "the packaged fonts are not installed";
    EXPECT_GT(prepared.fixed.pixels.size(), 0u);
}

class MenuFontAtlas : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fonts.loaded()) GTEST_SKIP() << "the packaged fonts are not installed";
    }

    // One frame whose texts are `texts` in `face`; true when the atlas was built again.
    bool frame(const std::vector<std::pair<FontFace, std::string>>& texts) {
        fonts.beginFrame();
        for (const auto& [face, text] : texts) fonts.need(face, text);
        return fonts.refresh();
    }

    // The pieces of `text` as it is set, each with whether the fixed atlas draws it and where.
    struct Piece {
        bool fixed;
        std::string text;
        float x;
        bool operator==(const Piece&) const = default;
    };
    std::vector<Piece> pieces(FontFace face, float pixels, std::string_view text,
                              float tracking = 0) {
        std::vector<Piece> found;
        ImFont* fixed = fonts.pick(face, pixels);
        fonts.layOut(face, pixels, tracking, text,
                     [&](ImFont* font, std::string_view piece, float x) {
                         found.push_back({font == fixed, std::string(piece), x});
                     });
        return found;
    }
    float width(FontFace face, float pixels, std::string_view text, float tracking = 0) {
        return fonts.layOut(face, pixels, tracking, text, [](ImFont*, std::string_view, float) {});
    }

    MenuFonts fonts;
    const ImFontAtlas& atlas = fonts.fixedAtlas();
};

// Bold text takes the room its bold face draws, so what is set after it (a section's rule)
// keeps its distance from the last letter.
TEST_F(MenuFontAtlas, BoldTextIsLaidOutInItsBoldFace) {
    const std::string text = "Diagnostics";
    ASSERT_GT(width(FontFace::bold, 11, text), width(FontFace::sans, 11, text));
    const FontTextMeasure measure(fonts);
    Node regular = menuLabel(text, 11, {1, 1, 1, 1});
    Node bold = regular;
    bold.bold = true;
    layOut(regular, 0, 0, 1000, measure);
    layOut(bold, 0, 0, 1000, measure);
    EXPECT_GT(bold.frame.width, regular.frame.width);
}

TEST_F(MenuFontAtlas, AddsTheCharactersTextsOnScreenNeedFromDejaVuOrTheCjkFont) {
    EXPECT_EQ(atlas.TexWidth, MenuFonts::textureWidth);
    const int fixedHeight = atlas.TexHeight;
    // Latin and the menus' punctuation are there from the start, the mark stands in for
    // anything missing, and nothing else is.
    EXPECT_TRUE(fonts.has(FontFace::sans, U'é'));
    EXPECT_TRUE(fonts.has(FontFace::mono, U'…'));
    EXPECT_FALSE(fonts.has(FontFace::sans, U'Д'));
    EXPECT_EQ(fonts.pick(FontFace::sans, 14)->FallbackChar, 0xFFFD);
    EXPECT_FALSE(frame({{FontFace::sans, "Zoë — Ann"}}));

    ASSERT_TRUE(frame({{FontFace::mono, "Дмитрий 王小明"}, {FontFace::sans, "Ωμέγα שלום"}}));
    for (char32_t c : {U'Д', U'王', U'明'}) {
        EXPECT_TRUE(fonts.has(FontFace::mono, c)) << static_cast<std::uint32_t>(c);
    }
    for (char32_t c : {U'Ω', U'ש'}) {
        EXPECT_TRUE(fonts.has(FontFace::sans, c)) << static_cast<std::uint32_t>(c);
    }
    // Only where they were needed, and the fixed atlas stays as it was.
    EXPECT_FALSE(fonts.has(FontFace::sans, U'王'));
    EXPECT_EQ(fonts.addedCharacters(), 9u + 9u);
    EXPECT_EQ(atlas.TexHeight, fixedHeight);

    // A text is set in pieces, each from the atlas that has its characters.
    std::vector<std::pair<bool, std::string>> runs;
    for (const Piece& piece : pieces(FontFace::mono, 22, "Zoë 王小明 Д\uE000")) {
        runs.emplace_back(piece.fixed, piece.text);
    }
    EXPECT_EQ(runs,
              (std::vector<std::pair<bool, std::string>>{
                  {true, "Zoë "}, {false, "王小明"}, {true, " "}, {false, "Д"}, {true, "\uE000"}}));
    // The CJK glyph is as wide as an em of the face beside it, not squeezed to its height.
    ImFont* fixed = fonts.pick(FontFace::mono, 22);
    ImFont* wide = nullptr;
    fonts.layOut(FontFace::mono, 22, 0, "王",
                 [&](ImFont* font, std::string_view, float) { wide = font; });
    ASSERT_NE(wide, nullptr);
    const float em = fixed->FindGlyph(U'M')->AdvanceX / 0.602f;
    EXPECT_NEAR(wide->FindGlyph(U'王')->AdvanceX, em, em * 0.08f);

    // The same texts next frame build nothing; a character no font has, nothing either.
    const auto builds = fonts.builds();
    EXPECT_FALSE(frame({{FontFace::mono, "Дмитрий 王小明"}, {FontFace::sans, "Ωμέγα \uE000"}}));
    EXPECT_EQ(fonts.builds(), builds);
}

TEST_F(MenuFontAtlas, StaysWithinItsBoundWhenManyScriptsAppear) {
    // Every face at once: Greek, Cyrillic, Armenian, Hebrew, Arabic, Georgian, kana, hangul
    // and thousands of ideographs, far more than the atlas may hold.
    const std::string scripts = run(0x0370, 0x03FF) + run(0x0400, 0x04FF) + run(0x0531, 0x0587) +
                                run(0x05D0, 0x05EA) + run(0x0620, 0x064A) + run(0x10D0, 0x10FA) +
                                run(0x3041, 0x3096) + run(0x30A1, 0x30FA) + run(0xAC00, 0xAD00);
    const std::string ideographs = run(0x4E00, 0x5A00);
    const std::vector<std::pair<FontFace, std::string>> texts{
        {FontFace::sans, scripts + ideographs},
        {FontFace::mono, ideographs + scripts},
        {FontFace::bold, scripts}};
    ASSERT_TRUE(frame(texts));
    const ImFontAtlas& added = fonts.addedAtlas();
    EXPECT_EQ(fonts.addedCharacters(), MenuFonts::addedCharacterLimit);
    EXPECT_EQ(added.TexWidth, MenuFonts::textureWidth);
    EXPECT_LE(added.TexHeight, MenuFonts::addedTextureHeightLimit);
    // The characters needed first made it; the rest draw as the replacement mark, and
    // showing the same texts again builds nothing.
    EXPECT_TRUE(fonts.has(FontFace::sans, U'Ω'));
    EXPECT_FALSE(fonts.has(FontFace::mono, 0x59FF));
    EXPECT_FALSE(frame(texts));

    // Those texts leave the screen and new ones come: the new ones get the room.
    ASSERT_TRUE(frame({{FontFace::sans, "Дмитрий 王小明 \u8A9E"}}));
    EXPECT_TRUE(fonts.has(FontFace::sans, 0x8A9E));
    EXPECT_LE(fonts.addedCharacters(), MenuFonts::addedCharacterLimit);
    EXPECT_LE(added.TexHeight, MenuFonts::addedTextureHeightLimit);
}

TEST_F(MenuFontAtlas, EveryFaceFallsBackOnDejaVuSansBeforeTheMark) {
    // DejaVu Sans Mono has no Hebrew; DejaVu Sans does, for every face.
    ASSERT_TRUE(frame({{FontFace::mono, "שָׁלוֹם Zoë"}, {FontFace::bold, "שלום"}}));
    for (char32_t c : {U'ש', U'ל', U'ו', U'ם', U'\u05B8'}) {
        EXPECT_TRUE(fonts.has(FontFace::mono, c)) << static_cast<std::uint32_t>(c);
    }
    EXPECT_TRUE(fonts.has(FontFace::bold, U'ש'));
    // Set at the monospaced face's em: a Hebrew letter is about as wide as a cell.
    const float cell = width(FontFace::mono, 22, "M");
    EXPECT_NEAR(width(FontFace::mono, 22, "ש"), cell, cell * 0.25f);
}

TEST_F(MenuFontAtlas, ACombiningMarkStandsOverItsLetterAndTakesNoRoom) {
    // No composed form for n with a diaeresis, nor for q with a tilde: the mark stands over
    // the middle of its letter, in the monospaced face (whose marks are a cell wide) as in
    // the proportional one (whose marks are set before the pen).
    for (const FontFace face : {FontFace::mono, FontFace::sans}) {
        ASSERT_TRUE(frame({{face, "n\u0308q\u0303"}}));
        const float n = width(face, 22, "n");
        const float q = width(face, 22, "q");
        EXPECT_FLOAT_EQ(width(face, 22, "n\u0308q\u0303"), n + q);
        const std::vector<Piece> set = pieces(face, 22, "n\u0308q\u0303");
        ASSERT_EQ(set.size(), 4u);
        EXPECT_EQ(set[0], (Piece{true, "n", 0}));
        EXPECT_EQ(set[1], (Piece{false, "\u0308", n / 2}));
        EXPECT_EQ(set[2], (Piece{true, "q", n}));
        EXPECT_EQ(set[3], (Piece{false, "\u0303", n + q / 2}));
        // Each mark's ink is centred on its pen.
        ImFont* added = nullptr;
        fonts.layOut(face, 22, 0, "\u0308",
                     [&](ImFont* font, std::string_view, float) { added = font; });
        ASSERT_NE(added, nullptr);
        const ImFontGlyph* mark = added->FindGlyphNoFallback(0x0308);
        ASSERT_NE(mark, nullptr);
        EXPECT_NEAR((mark->X0 + mark->X1) / 2, 0, 0.5f);
        EXPECT_EQ(mark->AdvanceX, 0);
    }
    // Tracking goes between letters, not between a letter and its mark.
    EXPECT_FLOAT_EQ(width(FontFace::sans, 14, "n\u0308a", 2),
                    width(FontFace::sans, 14, "n") + width(FontFace::sans, 14, "a") + 2);
}

TEST_F(MenuFontAtlas, DrawsShapesFromItsOwnTextureAsDearImGuisOwnAtlasWould) {
    // Dear ImGui's own atlas, built as it builds one.
    ImFontAtlas own;
    own.Flags = ImFontAtlasFlags_NoMouseCursors;
    own.AddFontDefault();
    unsigned char* ownPixels = nullptr;
    int ownWidth = 0, ownHeight = 0;
    own.GetTexDataAsAlpha8(&ownPixels, &ownWidth, &ownHeight);
    ASSERT_NE(atlas.TexPixelsRGBA32, nullptr);
    const auto alpha = [](const ImFontAtlas& a, int x, int y) -> int {
        if (a.TexPixelsAlpha8 != nullptr) return a.TexPixelsAlpha8[y * a.TexWidth + x];
        return static_cast<int>(a.TexPixelsRGBA32[y * a.TexWidth + x] >> 24);
    };
    // The white pixel is white in both.
    for (const ImFontAtlas* a : std::array<const ImFontAtlas*, 2>{&own, &atlas}) {
        EXPECT_EQ(alpha(*a, static_cast<int>(a->TexUvWhitePixel.x * a->TexWidth),
                        static_cast<int>(a->TexUvWhitePixel.y * a->TexHeight)),
                  255);
    }
    // Each width of line samples the same row of pixels, between the same texels.
    const auto row = [&](const ImFontAtlas& a, int n) {
        const ImVec4 uv = a.TexUvLines[n];
        const float y = uv.y * static_cast<float>(a.TexHeight);
        const int x0 = static_cast<int>(std::lround(uv.x * static_cast<float>(a.TexWidth)));
        const int x1 = static_cast<int>(std::lround(uv.z * static_cast<float>(a.TexWidth)));
        std::vector<int> pixels;
        for (int x = x0; x < x1; ++x) pixels.push_back(alpha(a, x, static_cast<int>(y)));
        // Sampled in the middle of the row.
        return std::pair{std::lround((y - std::floor(y)) * 100), pixels};
    };
    for (int n = 0; n <= IM_DRAWLIST_TEX_LINES_WIDTH_MAX; ++n) {
        EXPECT_EQ(row(atlas, n), row(own, n)) << "line " << n;
    }
}

}  // namespace
}  // namespace rf::menus
