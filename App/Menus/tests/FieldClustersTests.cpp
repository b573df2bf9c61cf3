// A field's caret stops inside a cluster where GTK 3's entry stops, Backspace and Delete take
// what it takes, and a reader's caret stands where a reader put it: the rows of
// gtk_field_reference.tsv whose ids begin with "K." (gtk_field_reference.py's cluster suite),
// measured in texts of Latin letters with marks, Thai, Devanagari, Bengali, Tamil, Khmer,
// Myanmar, Arabic and Hebrew with points.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "App/Menus/Fonts/FontTextMeasure.hpp"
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

// The stops GTK's Right walks through a text read left to right are the rule's, and the
// texts Backspace leaves, one press after another from the end, are what the rule leaves of
// each cluster.
TEST(FieldClusters, TheRuleStopsAndTakesBackWhereGtksEntryDoes) {
    for (const auto& row : gtk_reference::gtkFieldReference().keysFrom("K.")) {
        SCOPED_TRACE(row.described());
        if (fieldClustersIsWalk(row, "right_from_0") && !readsRightToLeft(row.text)) {
            std::vector<std::size_t> walked{0};
            for (const auto& step : row.steps) {
                const std::size_t at = byteOfCodePoint(row.text, step.after.caret);
                if (at != walked.back()) walked.push_back(at);
            }
            EXPECT_EQ(caretStops(row.text), walked);
        }
        if (fieldClustersIsWalk(row, "backspace_from_" + std::to_string(row.start.caret)) &&
            row.start.caret > 0) {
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
}

// Whether the row is a walk by Left or Right, which goes by where the carets stand on screen.
bool fieldClustersIsArrowWalk(const gtk_reference::GtkKeys& row) {
    return row.id.find(".left_from_") != std::string::npos ||
           row.id.find(".right_from_") != std::string::npos;
}

// Every measured sequence replayed in the one-line field: Backspace and Delete from either
// end, and Shift+Left, Shift+Right, Backspace and Delete from every offset a program or a
// reader may put the caret at (between any two code points).
TEST(FieldClusters, TheCaretAndTheTextChangeAsInAGtkEntryKeyForKey) {
    for (const auto& row : gtk_reference::gtkFieldReference().keysFrom("K.")) {
        if (row.id.ends_with(".clicks") || row.id.ends_with(".reader_caret") ||
            fieldClustersIsArrowWalk(row)) {
            continue;
        }
        replayGtkKeys(row);
    }
}

// The fonts the field draws with, loaded once for the binary.
const MenuFonts& fieldClustersFonts() {
    static const MenuFonts fonts{MenuFonts::prepare(testing_support::fontconfig(), "c")};
    return fonts;
}

// Left and Right walk a text's stops as they stand on screen, as GTK's entry walks them: two
// stops whose carets stand at one x (a consonant stacked under another in Khmer, with a vowel
// over it) are one place, left from the first of them.
TEST(FieldClusters, TheArrowsWalkTheStopsWhereTheFontsDrawThemAsAGtkEntryDoes) {
    if (!fieldClustersFonts().loaded()) GTEST_SKIP() << "the packaged fonts are not installed";
    const FontTextMeasure measure(fieldClustersFonts());
    for (const auto& row : gtk_reference::gtkFieldReference().keysFrom("K.")) {
        if (!fieldClustersIsArrowWalk(row)) continue;
        SCOPED_TRACE(row.described());
        const FieldPlacement p = placeField(row.text, false, 1000, measure);
        std::optional<std::size_t> at = byteOfCodePoint(row.text, row.start.caret);
        const bool right = row.steps.front().key == "Right";
        for (const auto& step : row.steps) {
            if (at) at = p.besideOnScreen(*at, right);
            const std::size_t expected = byteOfCodePoint(row.text, step.after.caret);
            EXPECT_EQ(at.value_or(expected), expected) << step.key;
            at = expected;
        }
    }
}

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

// A click about a quarter, half and three quarters into every code point, where the fonts draw
// it (its cluster shared by its code points in equal parts, in the direction it is read), puts
// the caret where GTK's entry put it for a click at that place of its cluster: a click on the
// right half of a letter whose mark is drawn over it lands before the letter.
TEST(FieldClusters, AClickInsideAClusterPutsTheCaretWhereGtksEntryPutsIt) {
    if (!fieldClustersFonts().loaded()) GTEST_SKIP() << "the packaged fonts are not installed";
    const FontTextMeasure measure(fieldClustersFonts());
    for (const auto& row : gtk_reference::gtkFieldReference().keysFrom("K.")) {
        if (!row.id.ends_with(".clicks")) continue;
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
            const float share = cluster->width / static_cast<float>(cluster->points.size() - 1);
            // A click on the very middle is in the second half, or read right to left in the
            // first, as GTK measured it.
            const float middle = cluster->rightToLeft ? -0.001f : 0.001f;
            const float into = share * (k + fraction + (fraction == 0.5f ? middle : 0));
            const float x =
                cluster->rightToLeft ? cluster->x + cluster->width - into : cluster->x + into;
            EXPECT_EQ(p.hit(x, 1), byteOfCodePoint(row.text, step.after.caret)) << step.key;
        }
    }
}

// A selection is drawn where GTK's entry draws it, set in the same font: the rows of
// gtk_field_reference.tsv whose ids end in ".selections" (the columns GTK's entry drew each
// selection in, from the layout's left edge): a character wholly selected; of a character a
// selection's edge stands inside, the part its glyph cluster gives the code points selected
// (a letter without its mark its whole glyph, the mark alone nothing).
TEST(FieldClusters, ASelectionCoversWhatGtksEntryCovers) {
    if (!fieldClustersFonts().loaded()) GTEST_SKIP() << "the packaged fonts are not installed";
    const FontTextMeasure measure(fieldClustersFonts());
    const auto selections = gtk_reference::gtkFieldReference().selections;
    ASSERT_FALSE(selections.empty());
    for (const auto& row : selections) {
        SCOPED_TRACE(row.id + " in \"" + row.text + "\"");
        const SetLine set = measure.setLine(
            row.text,
            readsRightToLeft(row.text) ? LineDirection::rightToLeft : LineDirection::leftToRight,
            fieldFontSize, FontFace::mono);
        // Just wide enough: a line read right to left stands at the left edge, as GTK's.
        const FieldPlacement p = placeField(row.text, false, set.width + fieldCaretRoom, measure);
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
