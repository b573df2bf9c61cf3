// The measured table's reader names what it cannot read: the file and line, the cell and
// what is wrong with it, so that a hand-edited or half-written table is found at once.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "App/Menus/tests/GtkFieldReference.hpp"

namespace rf::gtk_reference {
namespace {

// Each case writes a small table and expects detail::read to report exactly one nonfatal failure
// whose message contains `said`, so every line before the faulty one must read cleanly. Cells
// count from 1 in the message: "3x" sits in cells[2] and is reported as "cell 3". In "a bound",
// "3," leaves nothing after the comma, so the bound is read from "" and that empty text is what
// gets named.
TEST(GtkFieldReference, AMalformedCellIsNamedByItsFileLineAndContent) {
    struct Case {
        const char* what;
        // The line, after any it needs before it.
        std::string line;
        // What the failure says after "path:N: ", N the line's number.
        std::string said;
    };
    // Cases that need rows first put the rows line ahead of the faulty line, separated by "\n". "a
    // row before its text" uses A.none, whose first two parts name no text, so it fails at the id
    // in cell 2.
    const Case cases[] = {
        {"a caret", "keys\tA.t.right\t3x\tRight\t4", "cell 3 \"3x\": \"3x\" is not a number"},
        {"a bound", "keys\tA.t.right\t3,\tRight\t4", "cell 3 \"3,\": \"\" is not a number"},
        {"a key's count", "keys\tA.t.right\t3\tRight*two\t4", "cell 4 \"Right*two\""},
        {"a step's result", "keys\tA.t.right\t3\tRight\t4,b", "cell 5 \"4,b\""},
        {"steps without results", "keys\tA.t.right\t3\tRight*2\t4",
         "cell 5 \"4\": 2 steps, 1 results"},
        {"a span", "spans\tA.t.at\tat_word_start\t0-x", "cell 4 \"0-x\""},
        {"a span without its end", "spans\tA.t.at\tat_word_start\t0", "cell 4 \"0\""},
        {"an offset", "breaks\tA.t.breaks\t1 q", "cell 3 \"1 q\": \"q\" is not a number"},
        {"a click without its double click", "double-clicks\tA.t.clicks\t0>0,3 1",
         "cell 3 \"0>0,3 1\": \"1\" is no click"},
        {"a double click's selection", "double-clicks\tA.t.clicks\t0>0,x",
         "cell 3 \"0>0,x\": \"x\" is not a number"},
        {"a selection without its columns", "selections\tA.t.selections\t0-1",
         "cell 3 \"0-1\": \"0-1\" is no selection"},
        {"a selection's run", "selections\tA.t.selections\t0-1:4",
         "cell 3 \"0-1:4\": \"4\" is no run"},
        {"a row without its baseline", "rows\tA.t.rows\t144\t0:0+17",
         "cell 4 \"0:0+17\": \"0:0+17\" is no row"},
        {"a row's top", "rows\tA.t.rows\t144\t0:x+17^13", "cell 4 \"0:x+17^13\""},
        {"caret boxes before their rows", "caret-boxes\tA.t.caret_boxes\t0+17",
         "cell 2 \"A.t.caret_boxes\": no rows of its text before it"},
        {"a caret box without its height",
         "rows\tA.t.rows\t144\t0:0+17^13\ncaret-boxes\tA.t.caret_boxes\t0",
         "cell 3 \"0\": \"0\" is no caret"},
        {"a scroll", "rows\tA.t.rows\t144\t0:0+17^13\nscrolled\tA.t.scrolled\t17\t51\t0\t1x",
         "cell 6 \"1x\": \"1x\" is no number"},
        {"a view's carets before their rows", "view-carets\tA.t.view_carets\t0@0",
         "cell 2 \"A.t.view_carets\": no rows of its text before it"},
        {"a view's weak caret",
         "rows\tA.t.rows\t144\t0:0+17^13\nview-carets\tA.t.view_carets\t0@143,1.x",
         "cell 3 \"0@143,1.x\": \"1.x\" is no number"},
        {"a caret without its place", "carets\tA.t.carets\t0@0 1",
         "cell 3 \"0@0 1\": \"1\" is no caret"},
        {"a caret's place", "carets\tA.t.carets\t0@1.x", "cell 3 \"0@1.x\": \"1.x\" is no number"},
        {"a weak caret's place", "carets\tA.t.carets\t0@1,2e", "cell 3 \"0@1,2e\""},
        {"a reader's answer", "focus\tA.t.grab\tbutton\tyes\tbutton", "cell 4 \"yes\": no answer"},
        {"a box without its height", "extents\tA.t.extents\tlabel\t0,0,7,17 7,0,8",
         "cell 4 \"0,0,7,17 7,0,8\": \"7,0,8\" is no box"},
        {"a box's count", "extents\tA.t.extents\tlabel\t0,0,7,17*two",
         "cell 4 \"0,0,7,17*two\": \"two\" is not a number"},
        {"an escaped character", "text\tA.u\tx\\u00zz", "cell 3 \"x\\u00zz\""},
        {"a row before its text", "keys\tA.none.right\t0\tRight\t1", "cell 2 \"A.none.right\""},
        {"a line of no kind", "steps\tA.t.right\t0", "cell 1 \"steps\""},
    };
    // The path needs no separator added because testing::TempDir ends with one.
    const std::string path = testing::TempDir() + "gtk_field_reference_malformed.tsv";
    // The same file is overwritten for each case, so a case sees only its own lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The inner scope closes the stream, so the file is complete before read opens it.
            std::ofstream out(path);
            // The first line names text A.t, which every A.t.* id finds by its first two parts;
            // without it, each case would fail at cell 2 instead of at its own cell.
            out << "text\tA.t\tabc\n" << c.line << "\n";
        }
        const auto number = 2 + std::count(c.line.begin(), c.line.end(), '\n');
        EXPECT_NONFATAL_FAILURE(detail::read(path),
                                path + ":" + std::to_string(number) + ": " + c.said);
    }
}

}  // namespace
}  // namespace rf::gtk_reference
