// The caret in the one-line fields moves as a GTK 3 entry's does, key for key: the expected
// offsets are what GTK 3.24's entry gave for the same keys on the same texts, the rows of
// gtk_field_reference.tsv whose ids begin with "A." (gtk_field_reference.py's movement suite
// writes them), with Left and Right moving on screen through runs written right to left,
// word moves and Home and End in reading order. The table's texts: a Hebrew word in a Latin
// line ("ab שלום cd"), a Latin word in a Hebrew line ("שלום abc עולם"), Latin then Hebrew
// ("abc שלום"), a number inside a Hebrew run in a Latin line ("x 45 אב 67 y": the number one
// embedding level deeper than the run and standing first in it, so the carets before the
// Hebrew and before the number stand at one spot), a number in a Hebrew line ("אב 123 גד"), a
// Latin word and a number in a Hebrew line ("אבג abc 12 דה") and Arabic after Latin
// ("abc مرحبا").

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "App/Menus/Fields/FieldLayout.hpp"
#include "App/Menus/tests/FieldTestSupport.hpp"
#include "WireframeRenderer/Text/Characters.hpp"

namespace rf::menus {
namespace {

using namespace testing_support;

// The text with a zero-width space: its rows need the space to have no width, as Pango gives
// it and the test harness's estimate does not; the next test walks it with such a measure.
constexpr const char* fieldMovesZeroWidthSpaceText = "A.hebrew_zero_width_space.";

TEST(FieldMoves, AFailureShowsTheCaretAndTheSelectionAsNumbers) {
    EXPECT_EQ(testing::PrintToString(FieldSelection{7, 7}), "caret 7");
    EXPECT_EQ(testing::PrintToString(FieldSelection{7, 4}), "caret 4, selection 4-7");
    EXPECT_EQ(testing::PrintToString(std::optional(FieldSelection{2, 5})),
              "(caret 5, selection 2-5)");
}

TEST(FieldMoves, TheCaretAndSelectionMoveAsAGtkEntrysKeyForKey) {
    for (const auto& row : gtk_reference::gtkFieldReference().keysFrom("A.")) {
        if (!row.id.starts_with(fieldMovesZeroWidthSpaceText)) replayGtkKeys(row);
    }
}

// Every character 1 wide but the zero-width space, which has no width, as Pango gives it.
class FieldMovesZeroWidthSpaceMeasure final : public TextMeasure {
public:
    float width(std::string_view text, float, float, FontFace) const override {
        float n = 0;
        text::forEachGrapheme(text, [&n](std::string_view c) { n += c == "\u200B" ? 0 : 1; });
        return n;
    }
    float lineHeight(float) const override { return 1; }
};

TEST(FieldMoves, TwoCaretPlacesAtOneXInALineReadRightToLeftAreOnePlaceTakenInTextOrder) {
    // "אב\u200Bגד": the carets before and after the zero-width space stand at one x. GTK 3's
    // entry passes over them with one press either way, coming to the later one with Left and
    // to the earlier one with Right: its plain Left and Right walks from either end, as
    // measured, stop where the next press leaves the caret where it stands.
    for (const auto& row :
         gtk_reference::gtkFieldReference().keysFrom(fieldMovesZeroWidthSpaceText)) {
        if (row.id.find(".plain_") == std::string::npos) continue;
        SCOPED_TRACE(row.described());
        const FieldMovesZeroWidthSpaceMeasure measure;
        const FieldPlacement p = placeField(row.text, false, 100, measure);
        ASSERT_TRUE(p.rows.at(0).rightToLeft);
        ASSERT_EQ(p.caretX(byteOfCodePoint(row.text, 2)), p.caretX(byteOfCodePoint(row.text, 3)));
        std::vector<std::size_t> expected;
        for (const auto& step : row.steps) {
            const std::size_t at = byteOfCodePoint(row.text, step.after.caret);
            if (expected.empty() ? at != byteOfCodePoint(row.text, row.start.caret)
                                 : at != expected.back()) {
                expected.push_back(at);
            }
        }
        std::vector<std::size_t> walked;
        std::optional<std::size_t> at = byteOfCodePoint(row.text, row.start.caret);
        const bool right = row.steps.front().key == "Right";
        // A walk that comes back on itself stops at twice the text's length.
        while ((at = p.besideOnScreen(*at, right)) && walked.size() < 2 * row.text.size()) {
            walked.push_back(*at);
        }
        EXPECT_EQ(walked, expected);
    }
}

// Up and Down in the multi-line field keep the column a run of them started at, and past the
// first or the last row, at the text's start or end, take that place's column, as GTK 3's text
// view does (the rows of gtk_field_reference.tsv whose ids begin with "B.lines_column.",
// measured in a text view wrapped as the field wraps).
TEST(FieldMoves, UpAndDownKeepTheirColumnAsAGtkTextViewDoes) {
    for (const auto& row : gtk_reference::gtkFieldReference().keysFrom("B.lines_column.")) {
        replayGtkKeys(row);
    }
}

TEST(FieldMoves, AClickOnEitherHalfOfACharacterPutsTheCaretAtThatEdge) {
    // Where GTK 3's entry puts the caret for a click a quarter or three quarters across a
    // character: the right half of one read right to left is its start in text order, its
    // left half its end.
    struct Click {
        const char* what;
        std::string text;
        std::size_t character;  // in code points
        bool rightHalf;
        std::size_t caret;  // in code points
    };
    const Click clicks[] = {
        {"Latin, left half", "x 45 \u05D0\u05D1 67 y", 0, false, 0},
        {"Latin, right half", "x 45 \u05D0\u05D1 67 y", 0, true, 1},
        {"Hebrew in a Latin line, right half", "x 45 \u05D0\u05D1 67 y", 5, true, 5},
        {"Hebrew in a Latin line, left half", "x 45 \u05D0\u05D1 67 y", 5, false, 6},
        {"a number inside the Hebrew, left half", "x 45 \u05D0\u05D1 67 y", 8, false, 8},
        {"a number inside the Hebrew, right half", "x 45 \u05D0\u05D1 67 y", 8, true, 9},
        {"Hebrew in a Hebrew line, right half", "\u05D0\u05D1 123 \u05D2\u05D3", 1, true, 1},
        {"Hebrew in a Hebrew line, left half", "\u05D0\u05D1 123 \u05D2\u05D3", 1, false, 2},
        {"a number in a Hebrew line, left half", "\u05D0\u05D1 123 \u05D2\u05D3", 4, false, 4},
        {"a number in a Hebrew line, right half", "\u05D0\u05D1 123 \u05D2\u05D3", 4, true, 5},
        {"Arabic, right half", "abc \u0645\u0631\u062D\u0628\u0627", 5, true, 5},
        {"Arabic, left half", "abc \u0645\u0631\u062D\u0628\u0627", 5, false, 6},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.what);
        FieldHarness f;
        f.set("line", c.text + "|");
        const Rect box = f.h.menus->fields().characterFrames("line").at(c.character);
        const float x = box.x + box.width * (c.rightHalf ? 0.75f : 0.25f);
        const float y = box.y + box.height / 2;
        f.h.menus->pointerDown(x, y);
        f.h.menus->pointerUp(x, y);
        const std::size_t at = byteOfCodePoint(c.text, c.caret);
        EXPECT_EQ(f.h.menus->fields().selection("line"), (FieldSelection{at, at}))
            << f.marked("line");
    }
}

}  // namespace
}  // namespace rf::menus
