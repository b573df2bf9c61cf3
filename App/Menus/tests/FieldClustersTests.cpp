// A field's caret stops inside a cluster where GTK 3's entry stops, Backspace and Delete take
// what it takes, and a reader's caret stands where a reader put it: the rows of
// gtk_field_reference.tsv whose ids begin with "K." (gtk_field_reference.py's cluster suite),
// measured in texts of Latin letters with marks, Thai, Devanagari, Bengali, Tamil, Khmer,
// Myanmar, Arabic and Hebrew with points.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "App/Menus/Drawing/MenuDrawing.hpp"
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

// Every measured sequence replayed in the one-line field: the walks, Shift+Left and
// Shift+Right, Backspace and Delete from every offset a program or a reader may put the caret
// at (between any two code points), and a reader's caret at each of them.
TEST(FieldClusters, TheCaretAndTheTextChangeAsInAGtkEntryKeyForKey) {
    for (const auto& row : gtk_reference::gtkFieldReference().keysFrom("K.")) {
        if (row.id.ends_with(".clicks") || row.id.ends_with(".reader_caret")) continue;
        replayGtkKeys(row);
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

// A click a quarter, half and three quarters into every code point, where the fonts draw it
// (its cluster shared by its code points in equal parts, in the direction it is read), puts
// the caret where GTK's entry put it for a click at that place of its cluster: before a
// cluster whose second half was clicked when that half is a mark, as the desktop finds it.
TEST(FieldClusters, AClickInsideAClusterPutsTheCaretWhereGtksEntryPutsIt) {
    static const MenuFonts fonts{MenuFonts::prepare(testing_support::fontconfig(), "c")};
    if (!fonts.loaded()) GTEST_SKIP() << "the packaged fonts are not installed";
    const FontTextMeasure measure(fonts);
    for (const auto& row : gtk_reference::gtkFieldReference().keysFrom("K.")) {
        if (!row.id.ends_with(".clicks")) continue;
        SCOPED_TRACE(row.described());
        const FieldPlacement p = placeField(row.text, false, 1000, measure);
        for (const auto& step : row.steps) {
            // click@K:Q
            const std::size_t at = step.key.find('@');
            const std::size_t colon = step.key.find(':');
            const std::size_t point = byteOfCodePoint(
                row.text, gtk_reference::detail::number(step.key.substr(at + 1, colon - at - 1)));
            const auto quarters =
                static_cast<float>(gtk_reference::detail::number(step.key.substr(colon + 1)));
            const auto cluster = std::find_if(
                p.clusters.begin(), p.clusters.end(),
                [&](const FieldCluster& c) { return c.start <= point && point < c.end; });
            ASSERT_NE(cluster, p.clusters.end()) << step.key;
            const auto k = static_cast<float>(
                std::find(cluster->points.begin(), cluster->points.end(), point) -
                cluster->points.begin());
            const float share = cluster->width / static_cast<float>(cluster->points.size() - 1);
            const float into = share * (k + quarters / 4);
            const float x =
                cluster->rightToLeft ? cluster->x + cluster->width - into : cluster->x + into;
            EXPECT_EQ(p.hit(x, 1), byteOfCodePoint(row.text, step.after.caret)) << step.key;
        }
    }
}

}  // namespace
}  // namespace rf::menus
