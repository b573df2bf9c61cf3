#include "App/Menus/Fields/FieldEditor.hpp"

#include <algorithm>

#include "App/Menus/Text/BidiText.hpp"
#include "App/Menus/Text/CaretStops.hpp"
#include "TankSimulation/Text/UnicodeText.hpp"
#include "WireframeRenderer/Text/Characters.hpp"

namespace rf::menus {

FieldEditor::FieldEditor(std::string_view text, bool multiline)
    : text_(text), multiline_(multiline) {
    textChanged();
    selection_ = {text_.size(), text_.size()};
}

std::string FieldEditor::selectedText() const {
    return text_.substr(selection_.start(), selection_.end() - selection_.start());
}

void FieldEditor::textChanged() {
    boundaries_ = caretStops(text_);
    words_.reset();
    placement_ = {};
}

// Every change of the text lets the placement go, so one there is of this text.
bool FieldEditor::placed() const { return !placement_.rows.empty(); }

void FieldEditor::place(FieldPlacement placement) { placement_ = std::move(placement); }

std::size_t FieldEditor::snap(std::size_t offset) const {
    const auto after = std::upper_bound(boundaries_.begin(), boundaries_.end(), offset);
    return after == boundaries_.begin() ? 0 : *std::prev(after);
}

std::size_t FieldEditor::codePointStart(std::size_t offset) const {
    return text::codePointStart(text_, offset);
}

std::size_t FieldEditor::characterAfter(std::size_t offset) const {
    const auto after = std::upper_bound(boundaries_.begin(), boundaries_.end(), offset);
    return after == boundaries_.end() ? text_.size() : *after;
}

std::size_t FieldEditor::characterBefore(std::size_t offset) const {
    const auto at = std::lower_bound(boundaries_.begin(), boundaries_.end(), offset);
    return at == boundaries_.begin() ? 0 : *std::prev(at);
}

const TextWords& FieldEditor::words() const {
    if (words_) return *words_;
    TextWords& words = words_.emplace(textWords(text_));
    // A word's edge inside a character (a prefixed format mark, such as U+0600 before a
    // number, is one character with what follows it) goes to that character's edge, a start
    // to its start and an end to its end, so that the word takes the whole character.
    for (std::size_t& start : words.starts) start = snap(start);
    for (std::size_t& end : words.ends) end = snap(end) == end ? end : characterAfter(end);
    return words;
}

std::size_t FieldEditor::wordBefore(std::size_t offset) const {
    return words().startBefore(offset);
}

std::size_t FieldEditor::wordAfter(std::size_t offset) const { return words().endAfter(offset); }

void FieldEditor::setSelection(FieldSelection selection) {
    selection_ = {snap(std::min(selection.anchor, text_.size())),
                  snap(std::min(selection.caret, text_.size()))};
}

bool FieldEditor::putSelection(FieldSelection selection) {
    const FieldSelection before = selection_;
    selection_ = {codePointStart(selection.anchor), codePointStart(selection.caret)};
    preferredX_.reset();
    return selection_ != before;
}

bool FieldEditor::follow(std::string_view text) {
    if (text == text_) {
        awaitingOwner_ = false;
        return false;
    }
    const auto characters = [this](std::size_t offset) {
        return static_cast<std::size_t>(
            std::lower_bound(boundaries_.begin(), boundaries_.end(), offset) - boundaries_.begin());
    };
    const std::size_t anchor = characters(selection_.anchor);
    const std::size_t caret = characters(selection_.caret);
    if (awaitingOwner_) {
        history_.amendLast(text_, text);
    } else {
        history_.clear();
    }
    awaitingOwner_ = false;
    text_ = text;
    textChanged();
    const auto offsetOf = [this](std::size_t index) {
        return boundaries_[std::min(index, boundaries_.size() - 1)];
    };
    selection_ = {offsetOf(anchor), offsetOf(caret)};
    preferredX_.reset();
    return true;
}

bool FieldEditor::select(FieldSelection selection) {
    const FieldSelection before = selection_;
    setSelection(selection);
    preferredX_.reset();
    return selection_ != before;
}

bool FieldEditor::selectAll() {
    return multiline_ ? select({text_.size(), 0}) : select({0, text_.size()});
}

bool FieldEditor::selectWord(std::size_t offset) {
    const std::size_t at = snap(std::min(offset, text_.size()));
    if (!multiline_) {
        const auto [from, to] = words().around(at);
        return select({from, to});
    }
    // A text view leaves the caret at the selection's start.
    const auto [from, to] = words().aroundInView(at, text_);
    return select({to, from});
}

bool FieldEditor::move(FieldMove move, bool extend) {
    const FieldSelection before = selection_;
    const std::size_t caret = before.caret;
    const bool collapse = !before.empty() && !extend;
    if (move != FieldMove::up && move != FieldMove::down) preferredX_.reset();
    std::optional<std::size_t> to;
    // Where the move may leave the caret between two code points of a character.
    bool betweenCodePoints = false;
    switch (move) {
    case FieldMove::left:
    case FieldMove::right: {
        const bool right = move == FieldMove::right;
        if (collapse) {
            // A selection ends at its side in the arrow's direction, on screen when both its
            // ends stand on one row; when their carets stand at one x, at its anchor.
            if (placed() && placement_.rowOf(before.anchor) == placement_.rowOf(caret)) {
                const float a = placement_.caretX(before.anchor);
                const float c = placement_.caretX(caret);
                to = (right ? c > a : c < a) ? caret : before.anchor;
            } else {
                to = right ? before.end() : before.start();
            }
        } else if (!std::binary_search(boundaries_.begin(), boundaries_.end(), caret)) {
            // From inside a character (a reader put the caret there): forwards to its end,
            // backwards past its start to the stop before, as GTK's entry moves; from inside the
            // first character backwards to the text's start (where GTK's entry goes round to
            // the text's end, away from what lies before the caret).
            const std::size_t start = characterBefore(caret);
            const bool forwards = right != (placed() && placement_.readsRightToLeftAt(start));
            to = forwards ? characterAfter(caret) : characterBefore(start);
        } else if (placed()) {
            to = placement_.besideOnScreen(caret, right);
        } else if (right ? caret < text_.size() : caret > 0) {
            to = right ? characterAfter(caret) : characterBefore(caret);
        }
        break;
    }
    case FieldMove::wordLeft:
    case FieldMove::wordRight: {
        // In a one-line field read right to left, the word after is on the left.
        const bool forward =
            (move == FieldMove::wordRight) != (!multiline_ && readsRightToLeft(text_));
        if (collapse) {
            to = forward ? before.end() : before.start();
        } else {
            to = forward ? wordAfter(caret) : wordBefore(caret);
        }
        break;
    }
    case FieldMove::textStart:
    case FieldMove::textEnd:
        to = move == FieldMove::textEnd ? text_.size() : 0;
        break;
    case FieldMove::home:
    case FieldMove::end: {
        const bool forward = move == FieldMove::end;
        if (!multiline_ || !placed()) {
            to = forward ? text_.size() : 0;
            break;
        }
        const FieldRow& row = placement_.rows[placement_.rowOf(caret)];
        if (!forward) {
            to = row.start;
            break;
        }
        // The row's end before its line break, what hangs there included. Where its paragraph
        // goes on, that is the next row's start: a text view's End goes back one code point to
        // stay on the row, before its last space, its last letter, or inside its last character.
        const bool lineBreak = row.end > row.start && text_[row.end - 1] == '\n';
        const std::size_t end = lineBreak ? row.end - 1 : row.end;
        const bool paragraphEnds = lineBreak || end == text_.size();
        to = paragraphEnds ? end : codePointStart(end - 1);
        betweenCodePoints = true;
        break;
    }
    case FieldMove::up:
    case FieldMove::down: {
        if (!multiline_ || !placed()) return false;
        const bool forward = move == FieldMove::down;
        const FieldPlacement& p = placement_;
        const std::size_t row = p.rowOf(caret);
        const float x = preferredX_.value_or(p.caretX(caret));
        if ((!forward && row == 0) || (forward && row + 1 >= p.rows.size())) {
            // Past the first or the last row, to the text's start or end, whose column the
            // moves after it keep, as a text view takes it up there.
            to = forward ? text_.size() : 0;
            preferredX_.reset();
            break;
        }
        to = p.hitOnRow(forward ? row + 1 : row - 1, x);
        // The column the run of moves started at, past rows too short for it.
        preferredX_ = x;
        break;
    }
    }
    if (!to) return false;
    setSelection({*to, *to});
    if (betweenCodePoints) selection_ = {*to, *to};
    // An extended selection keeps its anchor where it stood, a stop or not.
    if (extend) selection_.anchor = before.anchor;
    return selection_ != before;
}

bool FieldEditor::press(float x, float y) {
    if (!placed()) return false;
    const std::size_t at = placement_.hit(x, y);
    return select({at, at});
}

bool FieldEditor::drag(float x, float y) {
    if (!placed()) return false;
    return select({selection_.anchor, placement_.hit(x, y)});
}

bool FieldEditor::replace(std::size_t from, std::size_t to, std::string inserted,
                          FieldEdit::Kind kind, std::optional<FieldSelection> after) {
    if (from == to && inserted.empty()) return false;
    FieldEdit edit;
    edit.kind = kind;
    edit.offset = from;
    edit.removed = text_.substr(from, to - from);
    edit.inserted = std::move(inserted);
    edit.before = selection_;
    text_.replace(from, to - from, edit.inserted);
    textChanged();
    // Where the edit ended, a stop or not (a mark deleted after its letter leaves the caret
    // between the letter and the marks after it, as in a GTK entry).
    const std::size_t caret = from + edit.inserted.size();
    selection_ = edit.after = after.value_or(FieldSelection{caret, caret});
    history_.record(std::move(edit));
    awaitingOwner_ = true;
    preferredX_.reset();
    return true;
}

bool FieldEditor::erase(bool forward, bool byWord) {
    const FieldSelection s = selection_;
    if (!s.empty()) return put(s.start(), s.end(), {}, FieldEdit::Kind::other);
    if (byWord) {
        return forward ? put(s.caret, wordAfter(s.caret), {}, FieldEdit::Kind::other)
                       : put(wordBefore(s.caret), s.caret, {}, FieldEdit::Kind::other);
    }
    if (forward) {
        return put(s.caret, characterAfter(s.caret), {}, FieldEdit::Kind::deleteForward);
    }
    // Backspace takes back the character typed last where the script's writers mend a
    // cluster so (`afterBackspace`), else the whole cluster, also from inside a character
    // (where a reader put the caret): back to the stop before the caret.
    const std::size_t from = characterBefore(s.caret);
    const std::string_view cluster = std::string_view(text_).substr(from, s.caret - from);
    std::string kept = afterBackspace(cluster, std::string_view(text_).substr(s.caret));
    if (cluster.starts_with(kept)) {
        return put(from + kept.size(), s.caret, {}, FieldEdit::Kind::backspace);
    }
    return put(from, s.caret, kept, FieldEdit::Kind::other);
}

std::string FieldEditor::cleanInsertion(std::string_view utf8, bool multiline) {
    // Line breaks and tabs are changed, and whatever lies between them is cleaned in one go:
    // a control is a character of its own, never part of one around it.
    std::string kept;
    std::size_t run = 0;
    const auto keepRun = [&](std::size_t end) {
        kept += text::withoutControlCharacters(utf8.substr(run, end - run));
    };
    text::forEachGrapheme(utf8, [&](std::string_view character) {
        const bool lineBreak = character == "\r\n" || character == "\r" || character == "\n";
        if (!lineBreak && character != "\t") return;
        const auto at = static_cast<std::size_t>(character.data() - utf8.data());
        keepRun(at);
        if (character == "\t") {
            kept += multiline ? '\t' : ' ';
        } else if (multiline) {
            kept += '\n';
        }
        run = at + character.size();
    });
    keepRun(utf8.size());
    return kept;
}

std::string FieldEditor::taken(std::string_view utf8, std::size_t from, std::size_t to,
                               FieldLimit limit) const {
    if (limit.count == 0) return cleanInsertion(utf8, multiline_);
    const std::string_view before = std::string_view(text_).substr(0, from);
    const std::string_view after = std::string_view(text_).substr(to);
    const bool characters = limit.unit == FieldLimit::Unit::characters;
    const std::size_t used = characters ? text::graphemeCount(before) + text::graphemeCount(after)
                                        : text::utf16Length(before) + text::utf16Length(after);
    const std::size_t room = limit.count > used ? limit.count - used : 0;
    // Cleaning only takes away, so what it leaves of the cut text fits too.
    return cleanInsertion(characters ? text::prefixCharacters(utf8, room)
                                     : text::prefixWholeCharactersFittingUtf16(utf8, room),
                          multiline_);
}

FieldEditor::Splice FieldEditor::spliced(std::size_t from, std::size_t to,
                                         std::string_view inserted) const {
    const std::string_view before = std::string_view(text_).substr(0, from);
    const std::string_view after = std::string_view(text_).substr(to);
    // What comes in gives way first: it is cut where the text before leaves it no room (the
    // text before is bounded, so it stays whole), then its last character from its end for as
    // long as the text after would lose a code point to it. Where that is not enough (the text
    // before and after join past the bound: a deletion between two characters that then join),
    // the text after gives way, to what stands before it.
    std::string in = text::bounded(std::string(before).append(inserted));
    in.erase(0, std::min(from, in.size()));
    std::string made = std::string(before).append(in).append(after);
    if (!after.empty() && text::bounded(made) != made) {
        std::string trimmed = in;
        bool whole = false;
        for (std::size_t n = 0; !whole && !trimmed.empty() && n < text::maxCharacterCodePoints;
             ++n) {
            trimmed.erase(text::codePointStart(trimmed, trimmed.size() - 1));
            made = std::string(before).append(trimmed).append(after);
            whole = text::bounded(made) == made;
        }
        if (whole) {
            in = std::move(trimmed);
        } else {
            made = text::bounded(std::string(before).append(in).append(after));
        }
    }
    // The edit is what differs between the text and the one made: from `from` at the latest,
    // up to the text after at the earliest, on code points.
    std::size_t start = 0;
    const std::size_t shortest = std::min(text_.size(), made.size());
    while (start < std::min(from, shortest) && text_[start] == made[start]) ++start;
    start = text::codePointStart(made, start);
    std::size_t same = 0;
    const std::size_t most = std::min(shortest - start, after.size());
    while (same < most && text_[text_.size() - 1 - same] == made[made.size() - 1 - same]) ++same;
    while (same > 0 && !text::startsCodePoint(made, made.size() - same)) --same;
    Splice splice;
    splice.from = start;
    splice.to = text_.size() - same;
    splice.inserted = made.substr(start, made.size() - same - start);
    splice.end = std::clamp(from + in.size(), start, start + splice.inserted.size());
    return splice;
}

bool FieldEditor::put(std::size_t from, std::size_t to, std::string_view inserted,
                      FieldEdit::Kind kind) {
    Splice splice = spliced(from, to, inserted);
    return replace(splice.from, splice.to, std::move(splice.inserted), kind,
                   FieldSelection{splice.end, splice.end});
}

bool FieldEditor::insert(std::string_view utf8, FieldLimit limit, FieldInsertion how) {
    const FieldSelection s = selection_;
    const std::string kept = taken(utf8, s.start(), s.end(), limit);
    if (kept.empty()) return false;
    // One character typed joins the typing around it, also over a selection: the history
    // takes the selection back on its own.
    const bool typing = how == FieldInsertion::typed && text::graphemeCount(kept) == 1;
    return put(s.start(), s.end(), kept, typing ? FieldEdit::Kind::typing : FieldEdit::Kind::other);
}

std::optional<std::size_t> FieldEditor::change(std::size_t from, std::size_t to,
                                               std::string_view utf8, FieldLimit limit,
                                               bool caretAfter) {
    from = codePointStart(from);
    to = std::max(from, codePointStart(to));
    Splice splice = spliced(from, to, taken(utf8, from, to, limit));
    if (splice.from == splice.to && splice.inserted.empty()) return std::nullopt;
    // What is left of the text after starts at `end`, what stood in the edit's place after it.
    const std::size_t end = splice.end;
    const std::size_t resumed = splice.from + splice.inserted.size();
    const auto keptAt = [&](std::size_t offset) {
        if (offset < splice.from) return offset;
        if (offset >= splice.to) return offset - splice.to + resumed;
        return offset >= to ? end : splice.from;
    };
    const FieldSelection after =
        caretAfter ? FieldSelection{end, end}
                   : FieldSelection{keptAt(selection_.anchor), keptAt(selection_.caret)};
    replace(splice.from, splice.to, std::move(splice.inserted), FieldEdit::Kind::other, after);
    return end;
}

bool FieldEditor::undo() { return step(false); }

bool FieldEditor::redo() { return step(true); }

bool FieldEditor::step(bool forwards) {
    const std::optional<FieldEdit> edit = forwards ? history_.redo() : history_.undo();
    if (!edit) return false;
    FieldHistory::apply(text_, *edit, forwards);
    textChanged();
    if (forwards || edit->before.empty()) {
        setSelection(forwards ? edit->after : edit->before);
    } else {
        // A selection the step took away comes back selected with the caret at its start,
        // whichever way it was made, as GTK 4's text view puts it back.
        setSelection({edit->offset + edit->removed.size(), edit->offset});
    }
    awaitingOwner_ = false;
    preferredX_.reset();
    return true;
}

}  // namespace rf::menus
