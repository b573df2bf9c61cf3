#pragma once

// The editing of one text field, as a desktop's entry and text view edit: a caret and a
// selection that move from stop to stop (`caretStops`: inside a conjunct too) through what is
// on screen, by word, row and the whole text, deletion by stop and by word (Backspace taking
// back the mark typed last where a script's writers mend a cluster so), insertion that
// replaces the selection, and undo and redo of every edit (`FieldHistory`). It holds a copy of
// the field's text; the field's owner keeps the real one, so the editor follows when that
// changes. Offsets are bytes into the text: on stops, but where a reader put the caret or the
// selection, which may stand between any two code points, as a GTK entry lets it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "App/Menus/Fields/FieldHistory.hpp"
#include "App/Menus/Fields/FieldLayout.hpp"
#include "App/Menus/Fields/FieldLimit.hpp"
#include "App/Menus/Text/TextWords.hpp"

namespace rf::menus {

// What a key asks of the caret.
enum class FieldMove {
    left,       // one place on screen leftwards (through runs of either direction)
    right,      // one place on screen rightwards
    wordLeft,   // Ctrl+Left: a word back in reading order (forward in a line read right to left)
    wordRight,  // Ctrl+Right
    up,         // a row up in a multi-line field, where the column the run of moves started at is;
                // from the first row to the text's start, whose column the run then keeps
    down,       // a row down; from the last row to the text's end, whose column the run keeps
    home,       // the row's start (the text's in a one-line field)
    end,        // the row's end: its paragraph's end where the row ends it, else before the row's
                // last code point, as a text view's End stays on its row (even inside a
                // character there); the text's end in a one-line field
    textStart,  // Ctrl+Home
    textEnd,    // Ctrl+End
};

// How inserted text came, which decides what it joins in the history.
enum class FieldInsertion { typed, pasted };

class FieldEditor final {
public:
    // The caret after the text.
    FieldEditor(std::string_view text, bool multiline);

    const std::string& text() const { return text_; }
    FieldSelection selection() const { return selection_; }
    std::string selectedText() const;

    // The owner's text, which an edit went to or which changed from outside: when it differs
    // from the editor's, the caret and the anchor keep their places counted in characters
    // (cut to the new text's length). After an edit of the editor's own, the edit is made to
    // lead to the owner's text (the owner cut it to its limit), or leaves no step when the owner
    // kept its text as it was; any other change comes from outside, and the history, which no
    // longer fits the text, goes.
    // True when it differed.
    bool follow(std::string_view text);
    // Where the characters stand now, for moves by what is on screen, by row, and the pointer.
    void place(FieldPlacement placement);
    const FieldPlacement& placement() const { return placement_; }
    // Whether the placement is of the text as it is now: an edit takes it away.
    bool placed() const;

    // Each of these returns whether the caret or the selection changed.
    bool select(FieldSelection selection);  // snapped down to stops, cut to the text
    // The caret and selection put by a reader: anywhere between two code points (cut to the
    // text); the keys move on from there to the stops.
    bool putSelection(FieldSelection selection);
    // The whole text, the caret at its end, or at its start in a multi-line field, as a GTK
    // text view selects all.
    bool selectAll();
    // What a double click with the caret at `offset` selects: in a one-line field as a GTK
    // entry selects it (`TextWords::around`): the word at `offset`, or the run of spaces or
    // punctuation; at a word's edge, from the edge before to the edge after; at the text's end,
    // the last word or run. In a multi-line field as GTK's text view selects it
    // (`TextWords::aroundInView`), the caret at the selection's start.
    bool selectWord(std::size_t offset);
    // Moves the caret, or with `extend` the selection's caret end.
    bool move(FieldMove move, bool extend);
    // The pointer pressed at, or dragged to, a point of the placement (x from the field's
    // left edge, y from the first row's top).
    bool press(float x, float y);
    bool drag(float x, float y);

    // Each of these returns whether the text changed.
    // Deletes the selection, or else the character or the word before or after the caret.
    bool erase(bool forward, bool byWord);
    // Puts `utf8` in place of the selection, or at the caret: as typed or pasted, only as much
    // of it as `limit` leaves room for beside the rest of the text, with the field's rules
    // applied (see `cleanInsertion`), and every character of the text left bounded (see
    // `spliced`: a mark typed onto a character at the bound is not taken).
    bool insert(std::string_view utf8, FieldLimit limit,
                FieldInsertion how = FieldInsertion::typed);
    // Puts `utf8` in place of the text between `from` and `to` (byte offsets between code
    // points, cut to the text), wherever the caret stands, as `insert` takes it and as one step
    // of the history: an edit from outside the keys (a screen reader's). The caret and the
    // selection keep their places in the text around it, as a GTK text view's marks do: at or
    // after `to` they move with the text after it, inside what went they go to its start;
    // with `caretAfter`, the caret then stands after what went in, selecting nothing. Where what
    // went in ends; none when the text stayed as it was.
    std::optional<std::size_t> change(std::size_t from, std::size_t to, std::string_view utf8,
                                      FieldLimit limit, bool caretAfter = false);
    bool undo();
    bool redo();

private:
    // What of `utf8` a field takes: no control characters or reordering marks; a multi-line
    // field keeps line breaks (of any convention, as one) and tabs, as a text view keeps them,
    // and a one-line field takes a tab as a space.
    static std::string cleanInsertion(std::string_view utf8, bool multiline);
    // What of `utf8` goes in place of the text between `from` and `to`: first cut to the room
    // `limit` leaves beside the text around it, then cleaned.
    std::string taken(std::string_view utf8, std::size_t from, std::size_t to,
                      FieldLimit limit) const;
    // An edit that leaves the text bounded (`text::bounded`), as every edit does.
    struct Splice {
        std::size_t from = 0;  // the edit's span in the text as it is
        std::size_t to = 0;
        std::string inserted;  // what goes in its place
        std::size_t end = 0;   // where what came in ends once it went in
    };
    // `inserted` put in place of the text between `from` and `to`, the text kept bounded: what
    // comes in gives way first, trimmed from its end, so the text the player had stays as it
    // was; only where the text before and after join past the bound (a deletion between two
    // characters that then join) is the text after cut, to where its first character is bounded.
    Splice spliced(std::size_t from, std::size_t to, std::string_view inserted) const;
    // `inserted` in place of the text between `from` and `to`, kept bounded (`spliced`), as one
    // edit of kind `kind`, the caret after what went in.
    bool put(std::size_t from, std::size_t to, std::string_view inserted, FieldEdit::Kind kind);

    // The text changed: its characters' boundaries again.
    void textChanged();
    // Replaces the text between `from` and `to` by `inserted` as one edit of kind `kind`, the
    // caret after it (or the selection `after`), and records it.
    bool replace(std::size_t from, std::size_t to, std::string inserted, FieldEdit::Kind kind,
                 std::optional<FieldSelection> after = std::nullopt);
    std::size_t snap(std::size_t offset) const;
    // The start of the code point `offset` is in, within the text.
    std::size_t codePointStart(std::size_t offset) const;
    std::size_t characterAfter(std::size_t offset) const;
    std::size_t characterBefore(std::size_t offset) const;
    // The text's words (`TextWords`), on character boundaries.
    const TextWords& words() const;
    std::size_t wordBefore(std::size_t offset) const;
    std::size_t wordAfter(std::size_t offset) const;
    void setSelection(FieldSelection selection);
    // Takes a step of the history back, or does it again.
    bool step(bool forwards);

    std::string text_;
    bool multiline_ = false;
    // Where the caret may stop (`caretStops`).
    std::vector<std::size_t> boundaries_{0};
    FieldSelection selection_;
    FieldPlacement placement_;
    FieldHistory history_;
    mutable std::optional<TextWords> words_;
    // Where Up and Down aim, kept across a run of them as a text view does.
    std::optional<float> preferredX_;
    // An edit of the editor's own went to the owner, whose text the next `follow` brings.
    bool awaitingOwner_ = false;
};

}  // namespace rf::menus
