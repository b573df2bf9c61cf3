// The font atlas: which characters it holds as texts come and go, its bound, and what is
// drawn for characters beyond Dear ImGui's 16-bit glyph index. The atlas tests use the
// packaged fonts as fontconfig finds them.

#include <gtest/gtest.h>

#include "App/Menus/MenuFonts.hpp"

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
        // A decomposed accent stays with its letter.
        {"e\u0301", "e\u0301"},
        {"bad \xFF byte", "bad " + mark + " byte"},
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

TEST(GlyphDemand, HoldsWhatTextsNeedWithinItsLimitAndDropsTheLongestUnneeded) {
    GlyphDemand demand(3);
    demand.beginFrame();
    for (GlyphDemand::Key k : {1u, 2u, 1u}) demand.need(k);
    ASSERT_TRUE(demand.wantsBuild());
    demand.admit();
    EXPECT_EQ(demand.held(), (std::vector<GlyphDemand::Key>{1, 2}));

    // The same texts again: nothing to build, frame after frame.
    for (int frame = 0; frame < 3; ++frame) {
        demand.beginFrame();
        demand.need(2);
        demand.need(1);
        EXPECT_FALSE(demand.wantsBuild());
    }

    // Four on screen at once, limit three: the one needed last waits.
    demand.beginFrame();
    for (GlyphDemand::Key k : {1u, 2u, 3u, 4u}) demand.need(k);
    ASSERT_TRUE(demand.wantsBuild());
    demand.admit();
    EXPECT_EQ(demand.held(), (std::vector<GlyphDemand::Key>{1, 2, 3}));
    EXPECT_EQ(demand.waiting(), 1u);
    // ...and asks for no build while all three are still on screen.
    demand.beginFrame();
    for (GlyphDemand::Key k : {1u, 2u, 3u, 4u}) demand.need(k);
    EXPECT_FALSE(demand.wantsBuild());

    // Texts change: 1 shows on, 2 and 3 have gone, 5 and 6 are new. The two held the
    // longest without being needed make room.
    demand.beginFrame();
    demand.need(3);
    demand.beginFrame();
    for (GlyphDemand::Key k : {1u, 5u, 6u}) demand.need(k);
    ASSERT_TRUE(demand.wantsBuild());
    demand.admit();
    EXPECT_EQ(demand.held(), (std::vector<GlyphDemand::Key>{1, 5, 6}));
    EXPECT_EQ(demand.waiting(), 0u);

    // Shrinking keeps the most recently needed.
    demand.beginFrame();
    demand.need(6);
    demand.shrinkTo(1);
    EXPECT_EQ(demand.held(), (std::vector<GlyphDemand::Key>{6}));
}

// Each held character was last needed in a frame of its own: 1 longest ago, 4 last.
GlyphDemand heldByAge() {
    GlyphDemand demand(4);
    for (GlyphDemand::Key k : {1u, 2u, 3u, 4u}) {
        demand.beginFrame();
        demand.need(k);
        demand.admit();
    }
    return demand;
}

TEST(GlyphDemand, MakesRoomWithTheCharactersUnneededForLongest) {
    // One new character needs room while none of the held ones shows: the one unneeded for
    // longest goes, however the held ones are stored.
    GlyphDemand demand = heldByAge();
    demand.beginFrame();
    demand.need(5);
    ASSERT_TRUE(demand.wantsBuild());
    demand.admit();
    EXPECT_EQ(demand.held(), (std::vector<GlyphDemand::Key>{2, 3, 4, 5}));

    // Two more, with 4 still on screen: 2 and 3 go, 4 and the newest stay.
    demand.beginFrame();
    for (GlyphDemand::Key k : {4u, 6u, 7u}) demand.need(k);
    demand.admit();
    EXPECT_EQ(demand.held(), (std::vector<GlyphDemand::Key>{4, 5, 6, 7}));
}

TEST(GlyphDemand, AfterShrinkingTheSameTextsAskForNoBuildAgain) {
    // The atlas overflowed its texture with all four on screen: shrinking keeps two...
    GlyphDemand demand = heldByAge();
    demand.beginFrame();
    for (GlyphDemand::Key k : {1u, 2u, 3u, 4u}) demand.need(k);
    demand.shrinkTo(2);
    EXPECT_EQ(demand.size(), 2u);
    // ...and while the same texts stay on screen, the two dropped wait instead of asking for
    // the build that overflowed, frame after frame.
    for (int frame = 0; frame < 3; ++frame) {
        demand.beginFrame();
        for (GlyphDemand::Key k : {1u, 2u, 3u, 4u}) demand.need(k);
        EXPECT_FALSE(demand.wantsBuild()) << "frame " << frame;
        EXPECT_EQ(demand.waiting(), 2u);
    }
    // Once a text leaves, the room goes to the one waiting.
    demand.beginFrame();
    for (GlyphDemand::Key k : {1u, 3u}) demand.need(k);
    EXPECT_TRUE(demand.wantsBuild());
}

class MenuFontAtlas : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fonts.load(atlas)) GTEST_SKIP() << "the packaged fonts are not installed";
    }

    // One frame whose texts are `texts` in `face`; true when the atlas was built again.
    bool frame(const std::vector<std::pair<FontFace, std::string>>& texts) {
        fonts.beginFrame();
        for (const auto& [face, text] : texts) fonts.need(face, text);
        return fonts.refresh();
    }

    ImFontAtlas atlas;
    MenuFonts fonts;
};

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

    // A text is drawn in runs, each from the atlas that has its characters.
    ImFont* fixed = fonts.pick(FontFace::mono, 22);
    std::vector<std::pair<bool, std::string>> runs;
    fonts.forEachRun(FontFace::mono, 22, "Zoë 王小明 Д\uE000",
                     [&](ImFont* font, std::string_view run) {
                         runs.emplace_back(font == fixed, std::string(run));
                     });
    EXPECT_EQ(runs,
              (std::vector<std::pair<bool, std::string>>{
                  {true, "Zoë "}, {false, "王小明"}, {true, " "}, {false, "Д"}, {true, "\uE000"}}));
    // The CJK glyph is as wide as an em of the face beside it, not squeezed to its height.
    ImFont* wide = nullptr;
    fonts.forEachRun(FontFace::mono, 22, "王",
                     [&](ImFont* font, std::string_view) { wide = font; });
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

}  // namespace
}  // namespace rf::menus
