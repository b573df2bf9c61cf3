// Lines of text as they are seen and broken: the runs of one direction, where lines break,
// and where a field's characters and caret stand.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "App/Menus/Fields/FieldLayout.hpp"
#include "App/Menus/Kit/MenuLayout.hpp"
#include "App/Menus/Text/BidiText.hpp"
#include "App/Menus/Text/CharacterScript.hpp"
#include "App/Menus/Text/TextMeasure.hpp"
#include "App/Menus/Text/TextWrap.hpp"
#include "App/Menus/tests/GtkFieldReference.hpp"
#include "WireframeRenderer/Text/Characters.hpp"

namespace rf::menus {
namespace {

// "ab שלום cd": the Hebrew word's letters take two bytes each.
const std::string mixedLine = "ab \u05E9\u05DC\u05D5\u05DD cd";

TEST(BidiText, RunsStandLeftToRightAndEachLineReadsInItsDirection) {
    struct Case {
        const char* what;
        std::string line;
        LineDirection direction;
        std::vector<VisualRun> runs;
    };
    const Case cases[] = {
        {"latin alone is one run", "abc", LineDirection::leftToRight, {{0, 3, 0}}},
        {"a hebrew word inside a latin line",
         mixedLine,
         LineDirection::leftToRight,
         {{0, 3, 0}, {3, 11, 1}, {11, 14, 0}}},
        // Read right to left, the last word stands leftmost and the latin word between, one
        // level deeper.
        {"a latin word inside a hebrew line",
         "\u05E9\u05DC\u05D5\u05DD abc \u05E2\u05D5\u05DC\u05DD",
         LineDirection::rightToLeft,
         {{12, 21, 1}, {9, 12, 2}, {0, 9, 1}}},
        // "x 45 אב 67 y": the number after the Hebrew belongs to its run, one level deeper, and
        // stands leftmost in it; the space between them is the run's.
        {"a number inside a hebrew run in a latin line",
         "x 45 \u05D0\u05D1 67 y",
         LineDirection::leftToRight,
         {{0, 5, 0}, {10, 12, 2}, {5, 10, 1}, {12, 14, 0}}},
        {"an empty line has no run", "", LineDirection::rightToLeft, {}},
    };
    for (const Case& c : cases) {
        const VisualLine line = visualLine(c.line, c.direction);
        EXPECT_EQ(line.runs, c.runs) << c.what;
        EXPECT_EQ(line.rightToLeft, c.direction == LineDirection::rightToLeft) << c.what;
    }
}

TEST(BidiText, AParagraphReadsInTheDirectionOfItsFirstLetterThatHasOne) {
    EXPECT_FALSE(readsRightToLeft("abc \u05E9"));
    EXPECT_TRUE(readsRightToLeft("12 \u05E9 abc"));
    EXPECT_TRUE(readsRightToLeft("\u0627\u0644"));  // Arabic
    EXPECT_FALSE(readsRightToLeft("123 ..."));      // none: left to right
    EXPECT_FALSE(readsRightToLeft(""));
    EXPECT_TRUE(hasRightToLeft(mixedLine));
    EXPECT_FALSE(hasRightToLeft("caf\u00E9"));
}

TEST(BidiText, ARunReadRightToLeftIsReversedByCharacterWithItsMarksAndMirroredBrackets) {
    // "אָ(ב)ג" after a latin letter: its brackets point the other way, the mark stays on its
    // letter.
    const std::string line = "x \u05D0\u05B8(\u05D1)\u05D2";
    const VisualLine visual = visualLine(line, LineDirection::leftToRight);
    ASSERT_EQ(visual.runs.size(), 2u);
    EXPECT_EQ(runInVisualOrder(line, visual.runs[1]), "\u05D2(\u05D1)\u05D0\u05B8");
    EXPECT_EQ(inVisualOrder(mixedLine, LineDirection::leftToRight),
              "ab \u05DD\u05D5\u05DC\u05E9 cd");
}

// Every character (and space) 1 wide.
float unitAdvance(std::string_view piece) {
    float n = 0;
    text::forEachGrapheme(piece, [&](std::string_view) { n += 1; });
    return n;
}

// The same, but a letter after a space stands a quarter closer to it, as a font's kerning
// or its rounding may set it: the pieces of a line measured apart add up to more than it.
float kernedAdvance(std::string_view piece) {
    float width = unitAdvance(piece);
    for (std::size_t i = 1; i < piece.size(); ++i) {
        if (piece[i - 1] == ' ' && piece[i] != ' ') width -= 0.25f;
    }
    return width;
}

// Every character 1 wide but a tab, which advances to the next multiple of 4 from the piece's
// start at least 2 on: a tab's room depends on where its line starts.
float tabbedAdvance(std::string_view piece) {
    float x = 0;
    text::forEachGrapheme(
        piece, [&](std::string_view c) { x = c == "\t" ? std::ceil((x + 2) / 4) * 4 : x + 1; });
    return x;
}

std::vector<std::string> wrapped(std::string_view text, float width,
                                 float (*advance)(std::string_view) = unitAdvance) {
    std::vector<std::string> lines;
    for (const WrappedLine& l : wrapParagraph(text, width, 0, advance)) {
        lines.emplace_back(text.substr(l.start, l.shownEnd - l.start));
    }
    return lines;
}

TEST(CharacterScript, AValueThatIsNoCodePointHasTheCommonScript) {
    const std::pair<UChar32, UScriptCode> cases[] = {
        {'a', USCRIPT_LATIN},        {0x0E01, USCRIPT_THAI}, {'1', USCRIPT_COMMON},
        {0x0301, USCRIPT_INHERITED}, {-1, USCRIPT_COMMON},   {0x110000, USCRIPT_COMMON},
    };
    for (const auto& [c, script] : cases) EXPECT_EQ(scriptOf(c), script) << c;
}

TEST(TextWrap, LinesBreakWhereLineBreakingAllows) {
    struct Case {
        const char* what;
        std::string text;
        float width;
        std::vector<std::string> lines;
        float (*advance)(std::string_view) = unitAdvance;
    };
    const Case cases[] = {
        {"after words, the spaces hanging", "aaa bbb ccc", 7, {"aaa bbb", "ccc"}},
        // As the desktop's text layout breaks it: only the last space hangs, the ones that do
        // not fit start the next line.
        {"a run of spaces that does not fit breaks between them",
         "aaa    bbb",
         5,
         {"aaa  ", " bbb"}},
        {"between CJK characters", "日本語のテキスト", 3, {"日本語", "のテキ", "スト"}},
        {"never before closing punctuation", "日本語。です", 3, {"日本", "語。で", "す"}},
        {"after a hyphen", "auto-accept", 6, {"auto-", "accept"}},
        {"a word wider than a line breaks between its characters",
         "aaaaaaaaaa bb",
         4,
         {"aaaa", "aaaa", "aa", "bb"}},
        {"a first word wider than its line starts no empty line",
         "wwwwwwww short",
         5,
         {"wwwww", "www", "short"}},
        {"one character wider than the line still has its line", "日本", 0.5f, {"日", "本"}},
        {"empty text is one empty line", "", 5, {""}},
        {"a line that fits measured whole stays one line, whatever its pieces add up to",
         "wants to join",
         12.5f,
         {"wants to join"},
         kernedAdvance},
        // A tab's room measured where it stands on its line, not where it would stand alone.
        {"a line with a tab measured whole, which its pieces measured apart fit",
         "abc\tde",
         9,
         {"abc", "de"},
         tabbedAdvance},
        {"a word with a tab broken between its characters where the tab's room says",
         "abc\t)de",
         10,
         {"abc\t)d", "e"},
         tabbedAdvance},
        {"white space before a break between characters hangs after its line",
         "abc\u00A0de",
         4,
         {"abc", "de"}},
        {"of tabs where a line breaks, the last alone hangs",
         "a\t\t\tb",
         8,
         {"a\t\t", "b"},
         tabbedAdvance},
    };
    for (const Case& c : cases) EXPECT_EQ(wrapped(c.text, c.width, c.advance), c.lines) << c.what;
}

// Where a GTK text view lets a line break, as gtk_field_reference.py measured it (the "breaks"
// rows of gtk_field_reference.tsv): in Thai between the words libthai's dictionary finds, and
// by Unicode's rules where the Thai meets spaces, digits and Latin, and in the other texts
// measured. All but Lao, whose run a GTK text view keeps on one line where ICU's dictionary
// breaks it between words.
TEST(TextWrap, ALineOfThaiBreaksWhereAGtkTextViewBreaksIt) {
    for (const gtk_reference::GtkBreaks& row : gtk_reference::gtkFieldReference().breaks) {
        if (!row.id.ends_with(".line_breaks") || row.id.starts_with("W.lao.")) continue;
        std::vector<std::size_t> breaks;
        for (const std::size_t b : lineBreakOpportunities(row.text)) {
            breaks.push_back(static_cast<std::size_t>(
                std::count_if(row.text.begin(), row.text.begin() + static_cast<std::ptrdiff_t>(b),
                              [](char c) { return (c & 0xC0) != 0x80; })));
        }
        EXPECT_EQ(breaks, row.offsets) << row.id;
    }
}

// Where a word wider than the line breaks between its characters, the line shows a hyphen
// after it, and the hyphen fits on the line, as Pango's layout under GTK's text view wraps by
// word and character: the lines below are Pango's (DejaVu Sans Mono at 14 pixels: 8 pixels a
// character and a hyphen, 14 an ideograph), measured with the hyphen. No hyphen after a digit
// or in Chinese, none where a line breaks after a hyphen of the text; the hyphen is no part of
// the line's text.
TEST(TextWrap, AWordBrokenBetweenItsCharactersShowsAHyphenThatFitsTheLine) {
    const auto advance = [](std::string_view piece) {
        float w = 0;
        text::forEachGrapheme(piece, [&](std::string_view c) { w += c.size() == 3 ? 14 : 8; });
        return w;
    };
    const auto hyphenated = [&](std::string_view piece) { return advance(piece) + 8; };
    const struct {
        std::string text;
        float width;
        std::vector<std::pair<std::string, bool>> lines;
    } rows[] = {
        {"Supercalifragilisticexpialidocious and more",
         164,
         {{"Supercalifragilisti", true}, {"cexpialidocious and", false}, {"more", false}}},
        {"Supercalifragilisticexpialidocious and more",
         100,
         {{"Supercalifr", true},
          {"agilisticex", true},
          {"pialidocious", false},
          {"and more", false}}},
        {"abc-defghijklmnopqrstuvwxyz",
         100,
         {{"abc-", false}, {"defghijklmn", true}, {"opqrstuvwxyz", false}}},
        {"1234567890123456789", 100, {{"123456789012", false}, {"3456789", false}}},
        {"\u03A9\u03BC\u03AD\u03B3\u03B1\u03BB\u03AD\u03BE\u03B7\u03C7\u03C9\u03C1\u03AF",
         100,
         {{"\u03A9\u03BC\u03AD\u03B3\u03B1\u03BB\u03AD\u03BE\u03B7\u03C7\u03C9", true},
          {"\u03C1\u03AF", false}}},
        {"\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57",
         100,
         {{"\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57\u6F22", false}, {"\u5B57\u6F22\u5B57", false}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text + " in " + std::to_string(row.width));
        std::vector<std::pair<std::string, bool>> lines;
        for (const WrappedLine& l : wrapParagraph(row.text, row.width, 0, advance, hyphenated)) {
            lines.emplace_back(row.text.substr(l.start, l.shownEnd - l.start), l.hyphen);
        }
        EXPECT_EQ(lines, row.lines);
    }
}

TEST(TextWrap, ANoteWrapsItsLinesWithinItsWidth) {
    const EstimatedTextMeasure measure;
    const std::string text = "Wwwwwwwwwwwwwwwwwwwwwwwwwwww and some more words after it";
    const float width = 100;
    const auto lines = wrapLines(text, width, 12, noteTracking, FontFace::sans, measure);
    ASSERT_GT(lines.size(), 2u);
    for (const std::string& line : lines) {
        EXPECT_FALSE(line.empty());
        EXPECT_LE(measure.width(line, 12, noteTracking, FontFace::sans), width) << line;
    }
}

// Without the fonts a line is set from what each character measures alone, its runs side by
// side as they are seen: a run read right to left from its last character on the left.
TEST(TextMeasure, ALineIsSetRunByRunAsItIsSeen) {
    const EstimatedTextMeasure measure;
    const float w = measure.width("a", 10, 0, FontFace::mono);
    // "ab אב" is seen as "ab בא".
    const SetLine set =
        measure.setLine("ab \u05D0\u05D1", LineDirection::leftToRight, 10, FontFace::mono);
    struct Seen {
        std::size_t start;
        float places;
        std::uint8_t level;
    };
    const Seen seen[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 4, 1}, {5, 3, 1}};
    ASSERT_EQ(set.characters.size(), std::size(seen));
    for (std::size_t i = 0; i < std::size(seen); ++i) {
        EXPECT_EQ(set.characters[i].start, seen[i].start) << i;
        EXPECT_NEAR(set.characters[i].x, seen[i].places * w, 1e-4f) << i;
        EXPECT_FLOAT_EQ(set.characters[i].width, w) << i;
        EXPECT_EQ(set.characters[i].level, seen[i].level) << i;
    }
    EXPECT_NEAR(set.width, 5 * w, 1e-4f);
}

// The field's characters as the estimate sets them: 8.4 points each.
constexpr float unit = fieldFontSize * 0.6f;

TEST(FieldLayout, TheCaretStandsWhereADesktopDrawsItAtEveryBoundaryOfMixedText) {
    const EstimatedTextMeasure measure;
    // "ab שלום cd": the Hebrew word stands reversed in places 3 to 6: ם at 3 ... ש at 6.
    const FieldPlacement p = placeField(mixedLine, false, 400, measure);
    // Boundary by boundary (in characters): where the caret stands, in places.
    const std::pair<std::size_t, float> cases[] = {
        {0, 0},  {1, 1},   {2, 2},  {3, 3},  // after the space, beside the text read left to right
        {5, 6},                              // inside the word: at the right of the letter after it
        {7, 5},  {9, 4},   {11, 7},          // after the word: before the space after it
        {12, 8}, {14, 10},
    };
    for (const auto& [offset, place] : cases) {
        EXPECT_FLOAT_EQ(p.caretX(offset), place * unit) << "at byte " << offset;
    }
    // Where the runs meet, the second caret stands where text read the other way would go.
    const std::tuple<std::size_t, float, float> split[] = {{3, 3, 7}, {11, 7, 3}, {5, 6, 6}};
    for (const auto& [offset, strong, weak] : split) {
        EXPECT_FLOAT_EQ(p.carets(offset).first, strong * unit) << "at byte " << offset;
        EXPECT_FLOAT_EQ(p.carets(offset).second, weak * unit) << "at byte " << offset;
    }
}

TEST(FieldLayout, BothCaretsStandAsGtksBesideANumberInsideARunReadRightToLeft) {
    const EstimatedTextMeasure measure;
    // "x 45 אב 67 y" stands as "x 45 67 בא y": the number, one level deeper than the Hebrew
    // around it, in places 5 and 6, the Hebrew run's space in 7, ב in 8 and א in 9.
    const std::string line = "x 45 \u05D0\u05D1 67 y";
    const FieldPlacement p = placeField(line, false, 400, measure);
    // Boundary by boundary (in bytes): both carets, in places, where GTK 3's entry draws them
    // (gtk_field_reference.py, "A.number_in_hebrew_run.geometry"). After the number the caret
    // stands before the space after it, not after the number, as it reads left to right too.
    const std::tuple<std::size_t, float, float> cases[] = {
        {0, 0, 0},  {4, 4, 4},  {5, 5, 10},  {7, 9, 9},    {9, 8, 8},
        {10, 5, 7}, {11, 6, 6}, {12, 10, 7}, {13, 11, 11}, {14, 12, 12},
    };
    for (const auto& [offset, strong, weak] : cases) {
        EXPECT_FLOAT_EQ(p.carets(offset).first, strong * unit) << "at byte " << offset;
        EXPECT_FLOAT_EQ(p.carets(offset).second, weak * unit) << "at byte " << offset;
    }
}

TEST(FieldLayout, ALineReadRightToLeftStandsAtTheFieldsRightEdge) {
    const EstimatedTextMeasure measure;
    const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD";
    const FieldPlacement p = placeField(hebrew, false, 100, measure);
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_TRUE(p.rows[0].rightToLeft);
    // Its first letter at the right, the caret at its start standing at the right too.
    EXPECT_FLOAT_EQ(p.glyphs[0].x + p.glyphs[0].width, 100 - fieldCaretRoom);
    EXPECT_FLOAT_EQ(p.caretX(0), 100 - fieldCaretRoom);
    EXPECT_FLOAT_EQ(p.caretX(hebrew.size()), 100 - fieldCaretRoom - 4 * unit);
    // The drawing sets its one run from its left end.
    ASSERT_EQ(p.runs.size(), 1u);
    EXPECT_FLOAT_EQ(p.runs[0].x, 100 - fieldCaretRoom - 4 * unit);
}

TEST(FieldLayout, RowsOfAMultiLineFieldWrapAndEachParagraphReadsInItsOwnDirection) {
    const EstimatedTextMeasure measure;
    const std::string text = "aaaa bbbb\n\u05E9\u05DC\u05D5\u05DD";
    const FieldPlacement p = placeField(text, true, 6 * unit, measure);
    ASSERT_EQ(p.rows.size(), 3u);
    EXPECT_EQ(p.rows[0], (FieldRow{0, 4, 5, false}));
    EXPECT_EQ(p.rows[1], (FieldRow{5, 9, 10, false}));
    EXPECT_EQ(p.rows[2], (FieldRow{10, text.size(), text.size(), true}));
    EXPECT_EQ(p.rowOf(5), 1u);
    // The line break hangs after its row; Right at its row's end goes on to the next row.
    EXPECT_EQ(p.besideOnScreen(9, true), 10u);
    EXPECT_EQ(p.besideOnScreen(4, true), 5u);
    EXPECT_EQ(p.besideOnScreen(0, false), std::nullopt);
}

}  // namespace
}  // namespace rf::menus
