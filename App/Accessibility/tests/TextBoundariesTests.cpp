// The words a screen reader is given of a field: the spans GTK 3.24's entry gives its readers
// for the same texts, offset by offset, at, before and after each offset, measured from word
// starts and from word ends (gtk_field_reference.py's words, in App/Menus/tests, measures them
// again). They come from the same word starts and ends that the field's keys move by.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "App/Accessibility/TextBoundaries.hpp"

namespace rf::access {
namespace {

struct BoundaryWordsRow {
    const char* text;
    const char* call;
    TextEdge edge;
    // The span at each offset from 0 to the text's end as "start-end", a run of the same span
    // as "start-end*count".
    const char* spans;
};

std::vector<TextSpan> boundaryWordsSpans(const char* spans) {
    std::vector<TextSpan> out;
    std::istringstream in(spans);
    std::string token;
    while (in >> token) {
        TextSpan span;
        int count = 1;
        char dash = 0, star = 0;
        std::istringstream part(token);
        part >> span.start >> dash >> span.end;
        if (part >> star) part >> count;
        out.insert(out.end(), static_cast<std::size_t>(count), span);
    }
    return out;
}

TEST(TextBoundaries, AFieldsWordsReadAsAGtkEntrysDoOffsetByOffset) {
    const BoundaryWordsRow rows[] = {
        {"你好世界 再见", "at", TextEdge::start, "0-5*5 5-7*3"},
        {"你好世界 再见", "before", TextEdge::start, "0-0*5 0-5*3"},
        {"你好世界 再见", "after", TextEdge::start, "5-7*5 7-7*3"},
        {"你好世界 再见", "at", TextEdge::end, "0-4*4 4-7*3 7-7"},
        {"你好世界 再见", "before", TextEdge::end, "0-0*4 0-4*3 4-7"},
        {"你好世界 再见", "after", TextEdge::end, "4-7*4 7-7*4"},
        {"こんにちは世界、テスト", "at", TextEdge::start, "0-8*8 8-11*4"},
        {"こんにちは世界、テスト", "before", TextEdge::start, "0-0*8 0-8*4"},
        {"こんにちは世界、テスト", "after", TextEdge::start, "8-11*8 11-11*4"},
        {"こんにちは世界、テスト", "at", TextEdge::end, "0-5*5 5-7*2 7-11*4 11-11"},
        {"こんにちは世界、テスト", "before", TextEdge::end, "0-0*5 0-5*2 0-7*4 7-11"},
        {"こんにちは世界、テスト", "after", TextEdge::end, "5-7*5 7-11*2 11-11*5"},
        {"don't stop: 3.14, e-mail a.b@c.d", "at", TextEdge::start,
         "0-4*4 4-6*2 6-12*6 12-14*2 14-18*4 18-20*2 20-25*5 25-27*2 27-29*2 29-31*2 31-32*2"},
        {"don't stop: 3.14, e-mail a.b@c.d", "before", TextEdge::start,
         "0-0*4 0-4*2 4-6*6 6-12*2 12-14*4 14-18*2 18-20*5 20-25*2 25-27*2 27-29*2 29-31*2"},
        {"don't stop: 3.14, e-mail a.b@c.d", "after", TextEdge::start,
         "4-6*4 6-12*2 12-14*6 14-18*2 18-20*4 20-25*2 25-27*5 27-29*2 29-31*2 31-32*2 32-32*2"},
        {"don't stop: 3.14, e-mail a.b@c.d", "at", TextEdge::end,
         "0-3*3 3-5*2 5-10*5 10-13*3 13-16*3 16-19*3 19-24*5 24-26*2 26-28*2 28-30*2 30-32*2 "
         "32-32"},
        {"don't stop: 3.14, e-mail a.b@c.d", "before", TextEdge::end,
         "0-0*3 0-3*2 3-5*5 5-10*3 10-13*3 13-16*3 16-19*5 19-24*2 24-26*2 26-28*2 28-30*2 30-32"},
        {"don't stop: 3.14, e-mail a.b@c.d", "after", TextEdge::end,
         "3-5*3 5-10*2 10-13*5 13-16*3 16-19*3 19-24*3 24-26*5 26-28*2 28-30*2 30-32*2 32-32*3"},
        {"abc123 x_y cafe\u0301 山田さん!", "at", TextEdge::start,
         "0-7*7 7-9*2 9-11*2 11-17*6 17-22*6"},
        {"abc123 x_y cafe\u0301 山田さん!", "before", TextEdge::start,
         "0-0*7 0-7*2 7-9*2 9-11*6 11-17*6"},
        {"abc123 x_y cafe\u0301 山田さん!", "after", TextEdge::start,
         "7-9*7 9-11*2 11-17*2 17-22*6 22-22*6"},
        {"abc123 x_y cafe\u0301 山田さん!", "at", TextEdge::end,
         "0-6*6 6-8*2 8-10*2 10-16*6 16-19*3 19-21*2 21-22*2"},
        {"abc123 x_y cafe\u0301 山田さん!", "before", TextEdge::end,
         "0-0*6 0-6*2 6-8*2 8-10*6 10-16*3 16-19*2 16-21*2"},
        {"abc123 x_y cafe\u0301 山田さん!", "after", TextEdge::end,
         "6-8*6 8-10*2 10-16*2 16-19*6 19-21*3 21-22*2 22-22*2"},
        {"カタカナひらがな 漢字かな 3ひき a\u200Db テストabc", "at", TextEdge::start,
         "0-9*9 9-14*5 14-18*4 18-22*4 22-28*7"},
        {"カタカナひらがな 漢字かな 3ひき a\u200Db テストabc", "before", TextEdge::start,
         "0-0*9 0-9*5 9-14*4 14-18*4 18-22*7"},
        {"カタカナひらがな 漢字かな 3ひき a\u200Db テストabc", "after", TextEdge::start,
         "9-14*9 14-18*5 18-22*4 22-28*4 28-28*7"},
        {"カタカナひらがな 漢字かな 3ひき a\u200Db テストabc", "at", TextEdge::end,
         "0-8*8 8-11*3 11-13*2 13-17*4 17-21*4 21-25*4 25-28*3 28-28"},
        {"カタカナひらがな 漢字かな 3ひき a\u200Db テストabc", "before", TextEdge::end,
         "0-0*8 0-8*3 8-11*2 8-13*4 13-17*4 17-21*4 21-25*3 21-28"},
        {"カタカナひらがな 漢字かな 3ひき a\u200Db テストabc", "after", TextEdge::end,
         "8-11*8 11-13*3 13-17*2 17-21*4 21-25*4 25-28*4 28-28*4"},
    };
    for (const BoundaryWordsRow& row : rows) {
        const std::string call = row.call;
        const auto spanOf = call == "at" ? spanAt : call == "before" ? spanBefore : spanAfter;
        const std::vector<TextSpan> expected = boundaryWordsSpans(row.spans);
        const std::string_view text = row.text;
        const auto characters =
            std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(characters) + 1) << row.text;
        for (std::size_t offset = 0; offset < expected.size(); ++offset) {
            const TextSpan got =
                spanOf(row.text, static_cast<int>(offset), TextUnit::word, row.edge);
            EXPECT_EQ(got, expected[offset])
                << row.text << ": " << call << (row.edge == TextEdge::start ? " start" : " end")
                << " at " << offset << " gave " << got.start << "-" << got.end;
        }
    }
}

}  // namespace
}  // namespace rf::access
