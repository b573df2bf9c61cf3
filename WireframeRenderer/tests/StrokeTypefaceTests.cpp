#include <bit>
#include <thread>

#include "WireframeRenderer/Text/Characters.hpp"
#include "WireframeRenderer/Text/StrokeTypeface.hpp"
#include "WireframeRenderer/tests/TestSupport.hpp"

namespace rf {
namespace {

using Polyline = std::vector<ViewPoint>;

TEST(StrokeTypeface, WidthCountsCharactersInSinglePrecision) {
    EXPECT_EQ(4.0, StrokeTypeface::width("A", 6));
    EXPECT_EQ(0.0, StrokeTypeface::width("", 6));
    EXPECT_EQ(static_cast<double>(bits(0x4119999Au)), StrokeTypeface::width("AB", 6));  // 9.6000004
    EXPECT_EQ(static_cast<double>(9.6000004f), StrokeTypeface::width("AB", 6));
    // Every character counts, drawable or not; a character is a grapheme cluster.
    EXPECT_EQ(StrokeTypeface::width("AB", 6), StrokeTypeface::width("_\xC3\xA9", 6));
    EXPECT_EQ(StrokeTypeface::width("AB", 6), StrokeTypeface::width("e\xCC\x81x", 6));
}

TEST(StrokeTypeface, LetterIFlipsIntoViewSpace) {
    const auto strokes = StrokeTypeface::strokes("I", 6);
    const std::vector<Polyline> expected{{{1, 0}, {3, 0}}, {{2, 0}, {2, 6}}, {{1, 6}, {3, 6}}};
    EXPECT_EQ(expected, strokes);
}

TEST(StrokeTypeface, SpaceAdvancesWithoutDrawing) {
    const auto strokes = StrokeTypeface::strokes("A B", 6);
    ASSERT_EQ(4u, strokes.size());  // two for A, none for the space, two for B
    EXPECT_EQ(2.0 * static_cast<double>(5.6f), strokes[2][0].x);
    EXPECT_NEAR(11.2, strokes[2][0].x, 1e-6);
    EXPECT_TRUE(StrokeTypeface::strokes("", 6).empty());
    EXPECT_TRUE(StrokeTypeface::strokes("   ", 6).empty());
}

TEST(StrokeTypeface, LowerCaseDrawsAsCapitalsIncludingTheTail) {
    const double c = 12.0 / 6.0;
    const auto strokes = StrokeTypeface::strokes("q", 12);
    EXPECT_EQ(StrokeTypeface::strokes("Q", 12), strokes);
    ASSERT_EQ(2u, strokes.size());
    EXPECT_EQ(6.5 * c, strokes[1][1].y);
    EXPECT_EQ(4.5 * c, strokes[1][1].x);
}

TEST(StrokeTypeface, GlyphLookup) {
    EXPECT_EQ(StrokeTypeface::glyph("A"), StrokeTypeface::glyph("a"));
    EXPECT_NE(nullptr, StrokeTypeface::glyph(" "));
    EXPECT_TRUE(StrokeTypeface::glyph(" ")->strokes.empty());
    EXPECT_EQ(nullptr, StrokeTypeface::glyph("_"));
    EXPECT_EQ(nullptr, StrokeTypeface::glyph(""));
    // The first character of the upper-case form: sharp s becomes "SS".
    EXPECT_EQ(StrokeTypeface::glyph("S"), StrokeTypeface::glyph("\xC3\x9F"));
    // A letter with a combining accent is one character whose upper case is not a plain E.
    EXPECT_EQ(nullptr, StrokeTypeface::glyph("e\xCC\x81"));
    EXPECT_EQ(nullptr, StrokeTypeface::glyph("\xC3\xA9"));
}

TEST(StrokeTypeface, TableHasFortyNineGlyphs) {
    int found = 0;
    for (int c = 0; c < 128; ++c) {
        const char ch = static_cast<char>(c);
        if (StrokeTypeface::glyph(std::string_view(&ch, 1)) != nullptr && !(c >= 'a' && c <= 'z')) {
            ++found;
        }
    }
    EXPECT_EQ(StrokeTypeface::glyphCount, found);
}

TEST(StrokeTypeface, Sanitize) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"Ren\xC3\xA9"
         "e_1",
         "RENEE-1"},  // folded accent, underscore has no glyph
        {"hello!", "HELLO!"},
        {"\xC3\x85sa", "ASA"},          // ring above folds away
        {"e\xCC\x81t\xC3\xA9", "ETE"},  // decomposed accents too
        {"stra\xC3\x9F"
         "e",
         "STRASSE"},
        {"\xE6\x9D\xB1 x", "- X"},                  // a character of another script is one hyphen
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "-"},  // one emoji with a skin tone
        {"", ""},
        {"a\xFF"
         "b",
         "A-B"},  // an invalid byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, StrokeTypeface::sanitize(c.input)) << c.input;
    }
}

TEST(StrokeTypeface, FitShortensWithFullStops) {
    struct Case {
        const char* text;
        float maxWidth;
        const char* expected;
    };
    const Case cases[] = {
        {"ABCDEF", 32.0f, "ABCDEF"},  // exactly fits
        {"ABCDEF", 21.0f, "A..."},    // A... is 20.8 wide
        {"ABCDEF", 20.0f, "..."},     // the suffix alone is 15.2
        {"ABCDEF", 10.0f, ".."},
        {"ABCDEF", 3.9f, ""},  // not even one full stop fits
        {"", 0.0f, ""},
        {"", -1.0f, ""},
        {"ABC", 0.0f, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, StrokeTypeface::fit(c.text, 6, c.maxWidth))
            << c.text << " in " << c.maxWidth;
    }
    EXPECT_FLOAT_EQ(20.8f, static_cast<float>(StrokeTypeface::width("A...", 6)));
    EXPECT_FLOAT_EQ(15.2f, static_cast<float>(StrokeTypeface::width("...", 6)));
    // Shortening removes whole characters.
    EXPECT_EQ("\xC3\xA9...",
              StrokeTypeface::fit("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 6, 21));
}

TEST(StrokeTypeface, OperationsAreSafeFromManyThreads) {
    std::vector<std::thread> threads;
    std::vector<std::string> results(4);
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&results, i] {
            for (int k = 0; k < 50; ++k) {
                results[i] = StrokeTypeface::sanitize(
                    "Ren\xC3\xA9"
                    "e");
                (void)StrokeTypeface::width("\xC3\xA9t\xC3\xA9", 6);
            }
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ("RENEE", r);
}

TEST(Characters, CountsGraphemeClusters) {
    EXPECT_EQ(0u, text::graphemeCount(""));
    EXPECT_EQ(3u, text::graphemeCount("abc"));
    EXPECT_EQ(2u, text::graphemeCount("a\r\n"));
    EXPECT_EQ(2u, text::graphemeCount("e\xCC\x81x"));
    EXPECT_EQ(1u, text::graphemeCount("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"));
}

}  // namespace
}  // namespace rf
