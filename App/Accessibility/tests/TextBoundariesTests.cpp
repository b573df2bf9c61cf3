// The words a screen reader is given of a field: the spans GTK 3.24's entry gives its readers
// for the same texts, offset by offset, at, before and after each offset, measured from word
// starts and from word ends (the "spans" rows of gtk_field_reference.tsv, which
// gtk_field_reference.py's words suite, in App/Menus/tests, writes). They come from the same
// word starts and ends that the field's keys move by.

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
        const TextSpan got = spanOf(row.text, static_cast<int>(offset), row.unit, row.edge);
        EXPECT_EQ(got, (TextSpan{row.spans[offset].first, row.spans[offset].second}))
            << row.text << ": " << row.call << (row.edge == TextEdge::start ? " start" : " end")
            << " at " << offset << " gave " << got.start << "-" << got.end;
    }
}

TEST(TextBoundaries, AFieldsWordsReadAsAGtkEntrysDoOffsetByOffset) {
    const gtk_reference::GtkFieldReference measured = gtk_reference::gtkFieldReference();
    ASSERT_FALSE(measured.spans.empty());
    for (const gtk_reference::GtkSpans& row : measured.spans) {
        SCOPED_TRACE(row.id);
        // "at_word_start" and the like.
        const std::string call = row.call.substr(0, row.call.find('_'));
        const TextEdge edge = row.call.ends_with("_start") ? TextEdge::start : TextEdge::end;
        boundaryCheck({row.text, TextUnit::word, call, edge, row.spans});
    }
}

}  // namespace
}  // namespace rf::access
