#pragma once

// Where a reader's character offsets land in a field's text: a one-line field's as GTK 3's
// entry takes them, a multi-line field's as its text view does (the "edits" rows of
// gtk_field_reference.tsv hold what the two did with offsets before the text, past its end and
// in either order). Every call a reader makes with offsets into a field asks here, in
// characters, before anything is made to the field; the answers always stand in the text.

#include <cstddef>

namespace rf::access {

// Which of GTK's widgets a field takes a reader's offsets as.
enum class OffsetReading { entry, textView };

struct CharacterSpan {
    int start = 0;
    int end = 0;
    bool empty() const { return start == end; }
    bool operator==(const CharacterSpan&) const = default;
};

// The place an offset stands for in a text of `length` characters, where both widgets put the
// caret, either end of a selection and, the text view, an insertion: the offset itself where it
// stands in the text, anywhere else (before its start too) the text's end.
int placedOffset(int offset, int length);

// The characters a reader's delete from `from` to `to` takes out. An entry takes from `from`
// while it stands before the text's end (nothing from an offset before the start or at the
// end), up to `to`, or to the end where `to` is past it or before `from`. A text view takes
// what lies between the two places (`placedOffset`), in either order.
CharacterSpan deletedSpan(OffsetReading reading, int from, int to, int length);

// Where a reader's insertion at `at` goes in: at the place it stands for (`placedOffset`).
int insertionOffset(int at, int length);

// What a reader's insertion at `at` answers (the position it hands back) once `taken`
// characters of it went in: an entry moves it on by them, as a 32-bit offset wraps; a text view
// leaves it as it was.
int insertionAnswer(OffsetReading reading, int at, int taken);

// Where an entry's caret goes after a reader's insertion at `at` took `taken` characters and
// left `length`: at the position it answers where that stands in the text (so at `at` itself
// when nothing went in), else at the end. A text view's caret keeps its place in the text
// around what went in: none.
struct InsertionCaret {
    bool moves = false;
    int offset = 0;
};
InsertionCaret caretAfterInsertion(OffsetReading reading, int at, int taken, int length);

// The characters a reader reads from `start` to `end` (ATK refuses a start before the text
// and an end before the start, but -1, first): from `start` up to `end`, or to the text's end
// where `end` is past it or negative; nothing from a start past the end.
CharacterSpan readSpan(int start, int end, int length);

}  // namespace rf::access
