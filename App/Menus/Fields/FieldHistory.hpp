#pragma once

// What a text field can take back and do again: every edit whole, however long, as a desktop's
// text history keeps it. A paste over a selection is one step; a run of typing is one step per
// word, each word with the spaces typed before it, and a line break one of its own; a selection
// typed over goes as a step of its own, before what is typed in its place, so that no step ends
// inside a typed word; a run of Backspace, or of Delete, is one step; each step puts back the
// caret from before the edit when it is undone (a selection it took away comes back selected,
// the caret at its start) and from after it when it is done again. A new edit forgets what
// was undone; one the field's owner refused whole is no edit at all.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One edit: at `offset`, `removed` gave way to `inserted`.
struct FieldEdit {
    // How the edit was made, which decides what it joins.
    enum class Kind {
        typing,         // one character typed, at the caret or over a selection
        backspace,      // one character before the caret
        deleteForward,  // one character after the caret
        other,          // pasted, more typed at once, a word or a selection deleted
    };
    Kind kind = Kind::other;
    std::size_t offset = 0;
    std::string removed;
    std::string inserted;
    FieldSelection before;
    FieldSelection after;
};

class FieldHistory final {
public:
    // The most steps kept: past it the oldest goes. Each step is whole, and a field's text is
    // bounded, so this bounds the memory an endless editing session takes.
    static constexpr std::size_t maximumSteps = 1000;

    // An edit just made, which becomes the history's once its owner kept it (see `amendLast`)
    // or the history is next used; it joins the step before when it continues it (see above).
    void record(FieldEdit edit);
    // The step to take back (its text and selections), moved to the redo side; none when
    // nothing is left.
    std::optional<FieldEdit> undo();
    // The step to do again, moved back to the undo side.
    std::optional<FieldEdit> redo();
    // The field's owner changed what the last edit made, from `made` to `kept`: kept as it was
    // before the edit, the edit was refused and leaves nothing behind; else (cut to its limit)
    // the edit now leads to `kept`, with its selection after kept within it.
    void amendLast(std::string_view made, std::string_view kept);
    void clear();
    bool canUndo() const { return !done_.empty() || pending_; }
    bool canRedo() const { return !undone_.empty() && !pending_; }

    // Applies `edit` to `text`, forwards (as made) or backwards (taken back).
    static void apply(std::string& text, const FieldEdit& edit, bool forwards);

private:
    static bool continues(const FieldEdit& last, const FieldEdit& next);
    // The edit awaiting its owner becomes the history's.
    void settle();
    void push(FieldEdit step);

    std::deque<FieldEdit> done_;
    std::vector<FieldEdit> undone_;
    // The last edit, until its owner kept it or the history is next used.
    std::optional<FieldEdit> pending_;
};

}  // namespace rf::menus
