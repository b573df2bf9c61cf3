#pragma once

// The editing of one text field, as a desktop's entry and text view edit: a caret and a
// selection that move by character (grapheme cluster), word, row and the whole text, deletion
// by character and by word, insertion that replaces the selection, and undo. It holds a copy
// of the field's text; the field's owner keeps the real one, so the editor follows when that
// changes from outside. Offsets are bytes into the text, always on character boundaries.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "App/Menus/FieldLayout.hpp"

namespace rf::menus {

// A text field's caret and selection, as byte offsets into its text, each on a character
// (grapheme cluster) boundary. The selection runs between anchor and caret; equal: none.
struct FieldSelection {
    std::size_t anchor = 0;
    std::size_t caret = 0;
    bool operator==(const FieldSelection&) const = default;

    std::size_t start() const { return anchor < caret ? anchor : caret; }
    std::size_t end() const { return anchor < caret ? caret : anchor; }
    bool empty() const { return anchor == caret; }
};

// How far a caret move goes.
enum class FieldStep {
    character,  // Left, Right
    word,       // Ctrl+Left, Ctrl+Right
    row,        // Up, Down in a multi-line field
    rowEnd,     // Home, End: the ends of the row (of the text in a one-line field)
    textEnd,    // Ctrl+Home, Ctrl+End
};

class FieldEditor final {
public:
    // The caret after the text.
    FieldEditor(std::string_view text, bool multiline);
    ~FieldEditor();
    FieldEditor(FieldEditor&&) noexcept;
    FieldEditor& operator=(FieldEditor&&) noexcept;

    const std::string& text() const;
    FieldSelection selection() const;
    std::string selectedText() const;

    // The owner's text, which an edit went to or which changed from outside: when it differs
    // from the editor's, the caret and the anchor keep their places counted in characters
    // (cut to the new text's length) and the undo history, which no longer fits it, goes.
    // True when it differed.
    bool follow(std::string_view text);
    // Where the characters stand now, for moves by row and the pointer.
    void place(FieldPlacement placement) { placement_ = std::move(placement); }
    const FieldPlacement& placement() const { return placement_; }

    // Each of these returns whether the caret or the selection changed.
    bool select(FieldSelection selection);  // snapped down to boundaries, cut to the text
    bool selectAll();
    // The word (or the run of spaces or punctuation) at `offset`.
    bool selectWord(std::size_t offset);
    // Moves the caret, or with `extend` the selection's caret end, back or forward.
    bool move(FieldStep step, bool forward, bool extend);
    // The pointer pressed at, or dragged to, a point of the placement (x from the rows' left
    // edge, y from the first row's top).
    bool press(float x, float y);
    bool drag(float x, float y);

    // Each of these returns whether the text changed.
    // Deletes the selection, or else the character or the word before or after the caret.
    bool erase(bool forward, bool byWord);
    // Puts `utf8` in place of the selection, or at the caret: as typed or pasted, with the
    // field's rules applied (see `cleanInsertion`) and, with a `characterLimit`, only as many
    // characters as the text after the replacement may hold.
    bool insert(std::string_view utf8, std::size_t characterLimit);
    bool undo();

private:
    // What of `utf8` a field takes: no control characters or reordering marks; a multi-line
    // field keeps line breaks (of any convention, as one) and takes a tab as a space.
    static std::string cleanInsertion(std::string_view utf8, bool multiline);

    // Where a boundary-snapped `offset` falls, and the word boundaries around it.
    std::size_t snap(std::size_t offset) const;
    std::size_t wordBefore(std::size_t offset) const;
    std::size_t wordAfter(std::size_t offset) const;

    struct Impl;
    std::unique_ptr<Impl> impl_;
    FieldPlacement placement_;
};

}  // namespace rf::menus
