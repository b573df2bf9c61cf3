// The words a screen reader is given of a field: the spans GTK 3.24's entry gives its readers
// for the same texts, offset by offset, at, before and after each offset, measured from word
// starts and from word ends (the "spans" rows of gtk_field_reference.tsv, which
// gtk_field_reference.py's words suite, in App/Menus/tests, writes). They come from the same
// word starts and ends that the field's keys move by. Sentences and paragraphs, which a
// one-line entry does not show, follow the rules TextBoundaries.hpp states; the lines a
// multi-line field draws are read through its accessible object (AccessibleMirrorTests).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "App/Accessibility/TextBoundaries.hpp"
#include "App/Menus/tests/GtkFieldReference.hpp"

namespace rf::access {
namespace {

struct BoundaryRow {
    std::string text;
    TextUnit unit;
    // "at", "before" or "after".
    std::string call;
    TextEdge edge;
    // The span at each offset from 0 to the text's end.
    std::vector<std::pair<int, int>> spans;
};

void boundaryCheck(const BoundaryRow& row) {
    const auto spanOf = row.call == "at" ? spanAt : row.call == "before" ? spanBefore : spanAfter;
    const std::string_view text = row.text;
    const auto characters =
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
    ASSERT_EQ(row.spans.size(), static_cast<std::size_t>(characters) + 1) << row.text;
    for (std::size_t offset = 0; offset < row.spans.size(); ++offset) {
        const TextSpan got = spanOf(row.text, static_cast<int>(offset), row.unit, row.edge, {},
                                    LineReading::textView);
        EXPECT_EQ(got, (TextSpan{row.spans[offset].first, row.spans[offset].second}))
            << row.text << ": " << row.call << (row.edge == TextEdge::start ? " start" : " end")
            << " at " << offset << " gave " << got.start << "-" << got.end;
    }
}

TEST(TextBoundaries, AFieldsWordsReadAsAGtkEntrysDoOffsetByOffset) {
    std::vector<gtk_reference::GtkSpans> measured = gtk_reference::gtkFieldReference().spans;
    std::erase_if(measured, [](const gtk_reference::GtkSpans& row) {
        return row.call.find("_word_") == std::string::npos;
    });
    ASSERT_FALSE(measured.empty());
    for (const gtk_reference::GtkSpans& row : measured) {
        SCOPED_TRACE(row.id);
        // "at_word_start" and the like.
        const std::string call = row.call.substr(0, row.call.find('_'));
        const TextEdge edge = row.call.ends_with("_start") ? TextEdge::start : TextEdge::end;
        boundaryCheck({row.text, TextUnit::word, call, edge, row.spans});
    }
}

// A wrapped label's lines read as GTK 3's label gives them, from the rows Pango drew of it (an
// offset where a wrapped row starts the end of the row before, unlike a text view's):
// the "spans" rows of gtk_field_reference.tsv whose ids begin with "L." (gtk_field_reference.py's
// label suite), given the rows its "breaks" row of the same text says start there.
TEST(TextBoundaries, ALabelsLinesReadAsAGtkLabelsDoOffsetByOffset) {
    const gtk_reference::GtkFieldReference table = gtk_reference::gtkFieldReference();
    std::size_t read = 0;
    for (const gtk_reference::GtkSpans& row : table.spans) {
        if (!row.id.starts_with("L.")) continue;
        SCOPED_TRACE(row.id);
        const std::string name = row.id.substr(0, row.id.find(".accessible"));
        const auto rows = std::find_if(table.breaks.begin(), table.breaks.end(),
                                       [&](const auto& b) { return b.id == name + ".rows"; });
        ASSERT_NE(rows, table.breaks.end()) << "no rows of " << name;
        LineStarts starts{0};
        for (const std::size_t offset : rows->offsets) starts.push_back(static_cast<int>(offset));
        const std::string call = row.call.substr(0, row.call.find('_'));
        const auto spanOf = call == "at" ? spanAt : call == "before" ? spanBefore : spanAfter;
        const TextEdge edge = row.call.ends_with("_start") ? TextEdge::start : TextEdge::end;
        for (std::size_t offset = 0; offset < row.spans.size(); ++offset) {
            const TextSpan got = spanOf(row.text, static_cast<int>(offset), TextUnit::line, edge,
                                        starts, LineReading::label);
            EXPECT_EQ(std::pair(got.start, got.end), row.spans[offset]) << "at " << offset;
        }
        ++read;
    }
    EXPECT_NE(read, 0u) << "no label's lines measured";
}

TEST(TextBoundaries, AFieldsSentencesAndParagraphsReadOffsetByOffset) {
    // Each unit read whole at the offset where it starts, also at the text's start; the spans
    // written as the measured ones are.
    const std::string sentences = "Go. Now! Why? ok";
    const std::string paragraphs = "ab\ncd\n\nef";
    const auto row = [](const std::string& text, TextUnit unit, const char* call, TextEdge edge,
                        const char* spans) {
        return BoundaryRow{text, unit, call, edge, gtk_reference::spansOf(spans)};
    };
    const BoundaryRow rows[] = {
        row(sentences, TextUnit::sentence, "at", TextEdge::start, "0-4*4 4-9*5 9-14*5 14-16*3"),
        row(sentences, TextUnit::sentence, "before", TextEdge::start, "0-0*4 0-4*5 4-9*5 9-14*3"),
        row(sentences, TextUnit::sentence, "after", TextEdge::start,
            "4-9*4 9-14*5 14-16*5 16-16*3"),
        row(sentences, TextUnit::sentence, "at", TextEdge::end, "0-3*3 3-8*5 8-13*5 13-16*4"),
        row(paragraphs, TextUnit::paragraph, "at", TextEdge::start, "0-3*3 3-6*3 6-7 7-9*3"),
        row(paragraphs, TextUnit::paragraph, "at", TextEdge::end, "0-2*2 2-5*3 5-6 6-9*4"),
        // After a final line break, the empty paragraph it opens.
        row("ab\n", TextUnit::paragraph, "at", TextEdge::start, "0-3*3 3-3"),
    };
    for (const BoundaryRow& r : rows) boundaryCheck(r);
}

}  // namespace
}  // namespace rf::access
