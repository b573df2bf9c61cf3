// A field's caret stops inside a cluster where GTK 3's entry stops, Backspace and Delete take
// what it takes, a reader's caret stands where a reader put it and is drawn where GTK draws it,
// a click lands and a selection is drawn where GTK's do: the rows of gtk_field_reference.tsv
// whose ids begin with "K." (gtk_field_reference.py's cluster suite), measured in texts of
// Latin letters with marks, Thai, Devanagari, Bengali, Tamil, Khmer, Myanmar, Arabic and
// Hebrew with points, Sinhala with its ligatures, Thai and Lao SARA AM, Indic joiners (before a
// virama too), Arabic-Indic digits between Latin and Arabic, and clusters Backspace takes whole
// (Hangul, kana with its voicing mark, an emoji with its skin tone, precomposed Indic and
// Arabic letters).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "App/Menus/Fields/FieldEditor.hpp"
#include "App/Menus/Fonts/FontTextMeasure.hpp"
#include "App/Menus/Kit/MenuLayout.hpp"
#include "App/Menus/Text/CaretStops.hpp"
#include "App/Menus/tests/FieldTestSupport.hpp"
#include "App/Menus/tests/FontTestSupport.hpp"

namespace rf::menus {
namespace {

using namespace testing_support;

// The rows of a walk from one end ("K.thai.right_from_0").
bool fieldClustersIsWalk(const gtk_reference::GtkKeys& row, const std::string& walk) {
    return row.id.ends_with("." + walk);
}

// The stops are where Pango lets a caret stand (its cursor positions, the "breaks" rows of
// gtk_field_reference.tsv whose ids end in ".stops"), and the texts Backspace leaves, one press
// after another from the end, are what the rule leaves of each cluster.
TEST(FieldClusters, TheRuleStopsAndTakesBackWhereGtksEntryDoes) {
    const gtk_reference::GtkFieldReference table = gtk_reference::gtkFieldReference();
    for (const auto& row : table.breaks) {
        if (!row.id.ends_with(".stops")) continue;
        SCOPED_TRACE(row.id + " in \"" + row.text + "\"");
        std::vector<std::size_t> stops;
        for (const std::size_t offset : row.offsets) {
            stops.push_back(byteOfCodePoint(row.text, offset));
        }
        EXPECT_EQ(caretStops(row.text), stops);
    }
    for (const auto& row : table.keysFrom("K.")) {
        if (!fieldClustersIsWalk(row, "backspace_from_" + std::to_string(row.start.caret)) ||
            row.start.caret == 0) {
            continue;
        }
        SCOPED_TRACE(row.described());
        std::string text = row.text;
        for (const auto& step : row.steps) {
            if (text.empty()) break;
            const std::vector<std::size_t> stops = caretStops(text);
            const std::size_t from = stops[stops.size() - 2];
            text = text.substr(0, from) + afterBackspace(text.substr(from));
            EXPECT_EQ(text, step.text);
        }
    }
}

// Whether every step of the row is an arrow, which goes by where the carets stand on screen.
bool fieldClustersIsArrows(const gtk_reference::GtkKeys& row) {
    return std::all_of(row.steps.begin(), row.steps.end(), [](const auto& step) {
        return step.key == "Left" || step.key == "Right" || step.key == "shift+Left" ||
               step.key == "shift+Right";
    });
}

// Every measured sequence of Backspace and Delete replayed in the one-line field: from either
// end, from every offset a program may put the caret at (between any two code points), and
// Backspace after a reader put the caret inside a cluster ("reader_backspace_at_" rows), in
// every script of the suite.
TEST(FieldClusters, BackspaceAndDeleteTakeWhatAGtkEntryTakesKeyForKey) {
    for (const auto& row : gtk_reference::gtkFieldReference().keysFrom("K.")) {
        if (row.id.ends_with("clicks") || row.id.ends_with(".reader_caret") ||
            fieldClustersIsArrows(row)) {
            continue;
        }
        replayGtkKeys(row);
    }
}

// A reader's caret stands where the reader put it, between any two code points, as GTK's entry
// takes it (the rows whose ids end in ".reader_caret").
TEST(FieldClusters, AReadersCaretStandsWhereTheReaderPutsIt) {
    for (const auto& row : gtk_reference::gtkFieldReference().keysFrom("K.")) {
        if (!row.id.ends_with(".reader_caret")) continue;
        SCOPED_TRACE(row.described());
        FieldHarness f;
        f.set("line", row.text + "|");
        for (const auto& step : row.steps) {
            const std::size_t at = byteOfCodePoint(
                row.text, gtk_reference::detail::number(step.key.substr(step.key.find('@') + 1)));
            f.h.menus->setFieldSelection("line", {at, at});
            const std::size_t expected = byteOfCodePoint(row.text, step.after.caret);
            EXPECT_EQ(f.h.menus->fields().selection("line"), (FieldSelection{expected, expected}))
                << step.key;
        }
    }
}

// The caret and selection GTK's entry measured after step `index` of an arrows' row, but in
// the one case where the field knowingly differs from it. From a caret inside the text's first
// character (a reader put it there), a move back in reading order (Left, or Right where that
// character is read right to left), with Shift or without, goes round to the text's end in
// GTK's entry: "K.devanagari.shift_left_at_1" selects from 1 to 15, what lies after the caret,
// for a key that selects what lies before it, and "K.devanagari.left_at_1" leaves the caret at
// 15. The field goes to the text's start, as from inside any other character it goes to the
// stop before that character. (Forwards from inside the last character GTK's entry stops at the
// text's end, as the field does.)
gtk_reference::GtkCaret fieldClustersExpected(const gtk_reference::GtkKeys& row, std::size_t index,
                                              const FieldPlacement& p) {
    const gtk_reference::GtkStep& step = row.steps[index];
    const std::size_t from = byteOfCodePoint(row.text, row.start.caret);
    const std::vector<std::size_t> stops = caretStops(row.text);
    const bool insideFirst = stops.size() > 1 && from > 0 && from < stops[1];
    const bool back = step.key.ends_with("Left") != p.readsRightToLeftAt(0);
    const bool toTheEnd = byteOfCodePoint(row.text, step.after.caret) == row.text.size();
    if (index > 0 || !insideFirst || !back || !toTheEnd) return step.after;
    return {0, step.key.starts_with("shift+") ? step.after.bound : 0};
}

// The fonts the field draws with, of the tests' own set, loaded once for the binary.
MenuFonts& fieldClustersFonts() {
    static MenuFonts fonts{MenuFonts::prepare(testing_support::testFonts(), "c")};
    return fonts;
}

// Left and Right, with Shift too, move through a text's stops as they stand on screen where
// the fonts draw them, as GTK's entry moves: from either end, and from every offset a program
// or a reader may put the caret at (but for the one case `fieldClustersExpected` names). Two
// stops whose carets stand at one x (a consonant stacked under another in Khmer or Kannada) are
// one place on screen.
TEST(FieldClusters, TheArrowsMoveWhereTheFontsDrawTheStopsAsInAGtkEntry) {
    RF_NEED_PACKAGED_FONTS(fieldClustersFonts().loaded());
    const FontTextMeasure measure(fieldClustersFonts());
    for (const auto& row : gtk_reference::gtkFieldReference().keysFrom("K.")) {
        if (!fieldClustersIsArrows(row)) continue;
        SCOPED_TRACE(row.described());
        FieldEditor editor(row.text, false);
        editor.place(placeField(row.text, false, 1000, measure));
        editor.putSelection({byteOfCodePoint(row.text, row.start.bound),
                             byteOfCodePoint(row.text, row.start.caret)});
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            const std::string& key = row.steps[i].key;
            editor.move(key.ends_with("Right") ? FieldMove::right : FieldMove::left,
                        key.starts_with("shift+"));
            const gtk_reference::GtkCaret expected =
                fieldClustersExpected(row, i, editor.placement());
            EXPECT_EQ(editor.selection(),
                      (FieldSelection{byteOfCodePoint(row.text, expected.bound),
                                      byteOfCodePoint(row.text, expected.caret)}))
                << key;
        }
    }
}

// A click about a quarter, half and three quarters into every code point, where the fonts draw
// it (its cluster shared by its code points in equal parts, in the direction it is read), puts
// the caret where GTK's entry put it for a click at that place of its cluster: a click on the
// right half of a letter whose mark is drawn over it lands before the letter. A click on the
// very middle of a code point or of a cluster (".midpoint_clicks", measured in the field's own
// font, and the clicks GTK's pixels put on a middle) lands where GTK's did: on the middle of a
// code point, in its second half, or read right to left in its first, also where a menu
// screen's scale put the click a hair's breadth off the middle.
TEST(FieldClusters, AClickInsideAClusterPutsTheCaretWhereGtksEntryPutsIt) {
    RF_NEED_PACKAGED_FONTS(fieldClustersFonts().loaded());
    const FontTextMeasure measure(fieldClustersFonts());
    for (const auto& row : gtk_reference::gtkFieldReference().keysFrom("K.")) {
        if (!row.id.ends_with("clicks")) continue;
        SCOPED_TRACE(row.described());
        const FieldPlacement p = placeField(row.text, false, 1000, measure);
        for (const auto& step : row.steps) {
            // click@K+F
            const std::size_t at = step.key.find('@');
            const std::size_t plus = step.key.find('+');
            const std::size_t point = byteOfCodePoint(
                row.text, gtk_reference::detail::number(step.key.substr(at + 1, plus - at - 1)));
            const float fraction = std::stof(step.key.substr(plus + 1));
            const auto cluster = std::find_if(
                p.clusters.begin(), p.clusters.end(),
                [&](const FieldCluster& c) { return c.start <= point && point < c.end; });
            ASSERT_NE(cluster, p.clusters.end()) << step.key;
            const auto k = static_cast<float>(
                std::find(cluster->points.begin(), cluster->points.end(), point) -
                cluster->points.begin());
            const float into =
                cluster->width * (k + fraction) / static_cast<float>(cluster->points.size() - 1);
            const float x =
                cluster->rightToLeft ? cluster->x + cluster->width - into : cluster->x + into;
            const std::size_t expected = byteOfCodePoint(row.text, step.after.caret);
            EXPECT_EQ(p.hit(x, 1), expected) << step.key;
            // The same point clicked where a menu screen draws it at each scale it takes, and
            // handed back to the field as a click is (`MenuFields`), with what rounding the way
            // there and back leaves in it.
            for (int larger = 0; larger <= 12; ++larger) {
                ScreenGeometry screen;
                screen.scale = 1 + 0.05f * static_cast<float>(larger);
                screen.originX = (1280 - 600 * screen.scale) / 2;
                const float box = 157.25f;
                const float back = screen.fromWindowX(screen.toWindowX(box + x)) - box;
                EXPECT_EQ(p.hit(back, 1), expected) << step.key << " at the scale " << screen.scale;
            }
        }
    }
}

// `text` in the one-line field just wide enough for it: a line read right to left stands at
// the left edge, as in GTK's entry.
FieldPlacement fieldClustersAsGtksEntry(const std::string& text, const TextMeasure& measure) {
    const SetLine set = measure.setLine(
        text, readsRightToLeft(text) ? LineDirection::rightToLeft : LineDirection::leftToRight,
        fieldFontSize, FontFace::mono);
    return placeField(text, false, set.width + fieldCaretRoom, measure);
}

// A reader's caret at any offset, a stop or inside a character, is drawn where GTK's entry draws
// it, set in the same font (the rows of gtk_field_reference.tsv whose ids end in ".carets"):
// where Pango's layout puts its strong caret, at the leading edge of the character the caret
// is in, and a second one where Pango's weak caret stands apart, where two runs meet and
// inside or after a character of several code points drawn with others.
TEST(FieldClusters, AReadersCaretIsDrawnWhereGtksEntryDrawsIt) {
    RF_NEED_PACKAGED_FONTS(fieldClustersFonts().loaded());
    const FontTextMeasure measure(fieldClustersFonts());
    const auto carets = gtk_reference::gtkFieldReference().carets;
    ASSERT_FALSE(carets.empty());
    for (const auto& row : carets) {
        SCOPED_TRACE(row.id + " in \"" + row.text + "\"");
        const FieldPlacement p = fieldClustersAsGtksEntry(row.text, measure);
        for (const auto& caret : row.carets) {
            const auto [strong, weak] = p.carets(byteOfCodePoint(row.text, caret.offset));
            EXPECT_NEAR(strong, caret.strong, 0.5) << "the caret at " << caret.offset;
            EXPECT_NEAR(weak, caret.weak, 0.5) << "the second caret at " << caret.offset;
        }
    }
}

// A selection is drawn where GTK's entry draws it, set in the same font: the rows of
// gtk_field_reference.tsv whose ids end in ".selections" (the columns GTK's entry drew each
// selection in, from the layout's left edge): a character wholly selected; of a character a
// selection's edge stands inside, the part its glyph cluster gives the code points selected
// (a letter without its mark its whole glyph, the mark alone nothing).
TEST(FieldClusters, ASelectionCoversWhatGtksEntryCovers) {
    RF_NEED_PACKAGED_FONTS(fieldClustersFonts().loaded());
    const FontTextMeasure measure(fieldClustersFonts());
    const auto selections = gtk_reference::gtkFieldReference().selections;
    ASSERT_FALSE(selections.empty());
    for (const auto& row : selections) {
        SCOPED_TRACE(row.id + " in \"" + row.text + "\"");
        const FieldPlacement p = fieldClustersAsGtksEntry(row.text, measure);
        for (const auto& selected : row.selections) {
            std::vector<std::pair<int, int>> drawn;
            for (const FieldPlacement::Box& box :
                 p.selectionBoxes(byteOfCodePoint(row.text, selected.start),
                                  byteOfCodePoint(row.text, selected.end))) {
                const int left = static_cast<int>(std::lround(box.x));
                const int right = static_cast<int>(std::lround(box.x + box.width));
                if (left == right) continue;
                if (!drawn.empty() && drawn.back().second == left) {
                    drawn.back().second = right;
                } else {
                    drawn.emplace_back(left, right);
                }
            }
            std::sort(drawn.begin(), drawn.end());
            EXPECT_EQ(drawn, selected.columns)
                << "selected " << selected.start << "-" << selected.end;
        }
    }
}

}  // namespace
}  // namespace rf::menus
