/*
 * Keeps a field's undo history as a deque of done steps and a vector of undone ones. The newest
 * edit waits apart as pending until the owner answers (`amendLast`) or the history is next used,
 * when `settle` commits it: the undone steps are dropped, a typed-over selection is split into a
 * step of its own, and the edit is either merged into the last step when `continues` says it
 * extends it, or pushed, with the oldest step dropped past `maximumSteps`. `undo` and `redo` move
 * whole steps between the two sides and return them for the editor to apply with `apply`.
 */
#include "App/Menus/Fields/FieldHistory.hpp"

#include <algorithm>
#include <utility>

#include "TankSimulation/Text/UnicodeText.hpp"

namespace rf::menus {

bool FieldHistory::continues(const FieldEdit& last, const FieldEdit& next) {
    if (last.kind != next.kind) return false;
    switch (next.kind) {
    case FieldEdit::Kind::typing: {
        // Typing joins only where it starts right after the last step's insertion: a step at 3
        // that inserted "ab" is continued by one at 5.
        if (last.offset + last.inserted.size() != next.offset) return false;
        // A space typed after a word starts the next word's step; a line break is a step of
        // its own.
        if (last.inserted.empty() || next.inserted.empty()) return false;
        if (next.inserted == "\n" || last.inserted.back() == '\n') return false;
        // A separator after a non-separator breaks the run, so "foo" then " " starts a new step,
        // while the letters typed after that space join it.
        return !text::separatesTypedWords(static_cast<unsigned char>(next.inserted.front())) ||
               text::separatesTypedWords(static_cast<unsigned char>(last.inserted.back()));
    }
    case FieldEdit::Kind::backspace:
        // Backspace walks left: a step at 5 is continued by one at 4 that removed one byte.
        return next.offset + next.removed.size() == last.offset;
    case FieldEdit::Kind::deleteForward:
        // Delete leaves the caret where it was, so each later deletion starts at the same offset.
        return next.offset == last.offset;
    case FieldEdit::Kind::other:
        return false;
    }
    return false;
}

void FieldHistory::record(FieldEdit edit) {
    settle();
    pending_ = std::move(edit);
}

void FieldHistory::settle() {
    if (!pending_) return;
    FieldEdit edit = std::move(*pending_);
    pending_.reset();
    undone_.clear();
    if (edit.kind == FieldEdit::Kind::typing && !edit.removed.empty()) {
        // The selection typed over goes back on its own, after the word typed in its place.
        FieldEdit removal;
        removal.kind = FieldEdit::Kind::other;
        removal.offset = edit.offset;
        removal.removed = std::exchange(edit.removed, {});
        removal.before = edit.before;
        // The removal step takes the original selection, and the typing step now starts from an
        // empty selection at the edit's offset.
        removal.after = edit.before = {edit.offset, edit.offset};
        push(std::move(removal));
    }
    if (!done_.empty() && continues(done_.back(), edit)) {
        FieldEdit& last = done_.back();
        switch (edit.kind) {
        case FieldEdit::Kind::typing:
            last.inserted += edit.inserted;
            break;
        case FieldEdit::Kind::backspace:
            last.offset = edit.offset;
            // Text removed by Backspace comes from before what the step already holds, so it is
            // put in front and the offset moves back.
            last.removed = edit.removed + last.removed;
            break;
        case FieldEdit::Kind::deleteForward:
            last.removed += edit.removed;
            break;
        case FieldEdit::Kind::other:
            break;
        }
        // The merged step keeps its first `before` and takes the newest `after`.
        last.after = edit.after;
        return;
    }
    push(std::move(edit));
}

void FieldHistory::push(FieldEdit step) {
    done_.push_back(std::move(step));
    if (done_.size() > maximumSteps) done_.pop_front();
}

std::optional<FieldEdit> FieldHistory::undo() {
    settle();
    if (done_.empty()) return std::nullopt;
    undone_.push_back(std::move(done_.back()));
    done_.pop_back();
    return undone_.back();
}

std::optional<FieldEdit> FieldHistory::redo() {
    settle();
    if (undone_.empty()) return std::nullopt;
    done_.push_back(std::move(undone_.back()));
    undone_.pop_back();
    return done_.back();
}

void FieldHistory::amendLast(std::string_view made, std::string_view kept) {
    if (!pending_) return;
    FieldEdit& edit = *pending_;
    std::string before(made);
    // Undoing the pending edit on `made` gives the text as it was before that edit.
    apply(before, edit, false);
    // Refused whole: no edit, so nothing of the history changes, not even what was undone.
    if (before == kept) {
        pending_.reset();
        return;
    }
    // The edit from the text before it to the kept one: what lies between their common start
    // and common end.
    const std::size_t most = std::min(before.size(), kept.size());
    std::size_t prefix = 0;
    while (prefix < most && before[prefix] == kept[prefix]) ++prefix;
    std::size_t suffix = 0;
    // The suffix is capped at `most - prefix` so that it never overlaps the prefix: "abc" kept as
    // "abXc" gives prefix 2, suffix 1, nothing removed and "X" inserted.
    while (suffix < most - prefix &&
           before[before.size() - 1 - suffix] == kept[kept.size() - 1 - suffix]) {
        ++suffix;
    }
    edit.kind = FieldEdit::Kind::other;
    edit.offset = prefix;
    edit.removed = before.substr(prefix, before.size() - suffix - prefix);
    edit.inserted = std::string(kept.substr(prefix, kept.size() - suffix - prefix));
    edit.after.anchor = std::min(edit.after.anchor, kept.size());
    edit.after.caret = std::min(edit.after.caret, kept.size());
}

void FieldHistory::clear() {
    pending_.reset();
    done_.clear();
    undone_.clear();
}

void FieldHistory::apply(std::string& text, const FieldEdit& edit, bool forwards) {
    const std::string& out = forwards ? edit.removed : edit.inserted;
    const std::string& in = forwards ? edit.inserted : edit.removed;
    // The offset is cut to the text's length.
    text.replace(std::min(edit.offset, text.size()), out.size(), in);
}

}  // namespace rf::menus
