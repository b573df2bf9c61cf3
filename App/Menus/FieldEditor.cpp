#include "App/Menus/FieldEditor.hpp"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "TankSimulation/Text/UnicodeText.hpp"
#include "WireframeRenderer/Text/Characters.hpp"

// The caret, selection, undo and key handling are Dear ImGui's copy of stb_textedit, built
// here with our own definitions: its "characters" are grapheme clusters, each an index into
// a table of the clusters' bytes, so every move and deletion goes by whole characters as a
// player sees them. Its functions are file-local; this file is kept out of the unity batches
// so that no other source's view of the same header (Dear ImGui's internal one) meets it.
namespace rf::menus::fieldstb {

struct Buffer {
    std::vector<int> characters;
    // The bytes of each character index; index 0 is the line break.
    std::vector<std::string> table;
    std::map<std::string, int, std::less<>> indices;
    // Word moves, by character index; set by the editor.
    int (*wordMove)(const Buffer* buffer, int at, bool forward) = nullptr;
    const void* owner = nullptr;
};

inline int bufferLength(const Buffer* b) { return static_cast<int>(b->characters.size()); }
inline int bufferCharacter(const Buffer* b, int i) {
    return b->characters[static_cast<std::size_t>(i)];
}
inline void bufferDelete(Buffer* b, int at, int count) {
    const auto first = b->characters.begin() + at;
    b->characters.erase(first, first + count);
}
inline int bufferInsert(Buffer* b, int at, const int* characters, int count) {
    b->characters.insert(b->characters.begin() + at, characters, characters + count);
    return 1;
}

}  // namespace rf::menus::fieldstb

#define STB_TEXTEDIT_STRING Buffer
#define STB_TEXTEDIT_CHARTYPE int
#define STB_TEXTEDIT_POSITIONTYPE int
#define STB_TEXTEDIT_memmove std::memmove
#define STB_TEXTEDIT_STRINGLEN(b) bufferLength(b)
#define STB_TEXTEDIT_GETCHAR(b, i) bufferCharacter(b, i)
#define STB_TEXTEDIT_NEWLINE 0
#define STB_TEXTEDIT_DELETECHARS(b, at, n) bufferDelete(b, at, n)
#define STB_TEXTEDIT_INSERTCHARS(b, at, c, n) bufferInsert(b, at, c, n)
#define STB_TEXTEDIT_KEYTOTEXT(k) (-1)
// Dear ImGui's copy checks its redo buffer with its own assertion.
#define IM_ASSERT(e) assert(e)
// Rows and widths serve only stb's own pointer and row moves, which the editor does itself
// from the field's placement (they assume x grows with the text order, which a run written
// right to left does not): one row, each character one unit wide.
#define STB_TEXTEDIT_LAYOUTROW(r, b, n) layoutRow(r, b, n)
#define STB_TEXTEDIT_GETWIDTH(b, n, i) 1.0f
#define STB_TEXTEDIT_MOVEWORDLEFT(b, i) (b)->wordMove(b, i, false)
#define STB_TEXTEDIT_MOVEWORDRIGHT(b, i) (b)->wordMove(b, i, true)
#define STB_TEXTEDIT_K_SHIFT 0x400000
#define STB_TEXTEDIT_K_LEFT 0x200001
#define STB_TEXTEDIT_K_RIGHT 0x200002
#define STB_TEXTEDIT_K_UP 0x200003
#define STB_TEXTEDIT_K_DOWN 0x200004
#define STB_TEXTEDIT_K_PGUP 0x200005
#define STB_TEXTEDIT_K_PGDOWN 0x200006
#define STB_TEXTEDIT_K_LINESTART 0x200007
#define STB_TEXTEDIT_K_LINEEND 0x200008
#define STB_TEXTEDIT_K_TEXTSTART 0x200009
#define STB_TEXTEDIT_K_TEXTEND 0x20000A
#define STB_TEXTEDIT_K_DELETE 0x20000B
#define STB_TEXTEDIT_K_BACKSPACE 0x20000C
#define STB_TEXTEDIT_K_UNDO 0x20000D
#define STB_TEXTEDIT_K_REDO 0x20000E
#define STB_TEXTEDIT_K_WORDLEFT 0x20000F
#define STB_TEXTEDIT_K_WORDRIGHT 0x200010

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wfloat-conversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
namespace rf::menus::fieldstb {
#include <imstb_textedit.h>

inline void layoutRow(StbTexteditRow* row, Buffer* b, int n) {
    row->x0 = 0;
    row->x1 = static_cast<float>(bufferLength(b) - n);
    row->baseline_y_delta = 1;
    row->ymin = 0;
    row->ymax = 1;
    row->num_chars = bufferLength(b) - n;
}

#define STB_TEXTEDIT_IMPLEMENTATION
#include <imstb_textedit.h>
}  // namespace rf::menus::fieldstb
#pragma GCC diagnostic pop

namespace rf::menus {

namespace {

using fieldstb::Buffer;

// The word boundaries of a text, as byte offsets: where words start and where they end (a
// word: a segment of letters, digits or ideographs, as ICU's word rules find them).
struct FieldEditorWords {
    std::vector<std::size_t> starts;
    std::vector<std::size_t> ends;
    // Every boundary, words or not, for selecting the segment under the pointer.
    std::vector<std::size_t> all;
};

FieldEditorWords fieldEditorWordsOf(const std::string& text) {
    FieldEditorWords words;
    words.all.push_back(0);
    if (text.empty()) return words;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status) || !iterator) {
        if (utext) utext_close(utext);
        words.all.push_back(text.size());
        return words;
    }
    iterator->setText(utext, status);
    std::int32_t previous = iterator->first();
    for (std::int32_t b = iterator->next(); b != icu::BreakIterator::DONE; b = iterator->next()) {
        // The status of the segment that ends here.
        if (iterator->getRuleStatus() != UBRK_WORD_NONE) {
            words.starts.push_back(static_cast<std::size_t>(previous));
            words.ends.push_back(static_cast<std::size_t>(b));
        }
        words.all.push_back(static_cast<std::size_t>(b));
        previous = b;
    }
    utext_close(utext);
    return words;
}

}  // namespace

struct FieldEditor::Impl {
    Buffer buffer;
    fieldstb::STB_TexteditState state{};
    std::string text;
    // Byte offset of each character's start, and the text's end.
    std::vector<std::size_t> offsets{0};
    bool multiline = false;
    // Where Up and Down aim, kept across a run of them as a text view does.
    std::optional<float> preferredX;

    int intern(std::string_view character) {
        if (const auto found = buffer.indices.find(character); found != buffer.indices.end()) {
            return found->second;
        }
        const int index = static_cast<int>(buffer.table.size());
        buffer.table.emplace_back(character);
        buffer.indices.emplace(std::string(character), index);
        return index;
    }

    std::vector<int> charactersOf(std::string_view utf8) {
        std::vector<int> out;
        text::forEachGrapheme(utf8, [&](std::string_view c) { out.push_back(intern(c)); });
        return out;
    }

    // The text and offsets again from the buffer's characters. Characters that join once
    // side by side (a combining mark typed after its letter) become one, and then the undo
    // history, which counts the old characters, goes.
    void rebuild() {
        const auto layOut = [this] {
            offsets.assign(1, 0);
            for (int c : buffer.characters) {
                offsets.push_back(offsets.back() +
                                  buffer.table[static_cast<std::size_t>(c)].size());
            }
        };
        text.clear();
        for (int c : buffer.characters) text += buffer.table[static_cast<std::size_t>(c)];
        layOut();
        std::vector<int> segmented = charactersOf(text);
        if (segmented == buffer.characters) return;
        const std::size_t caret = offsetOf(state.cursor);
        buffer.characters = std::move(segmented);
        layOut();
        fieldstb::stb_textedit_initialize_state(&state, multiline ? 0 : 1);
        state.cursor = state.select_start = state.select_end = indexOf(caret);
    }

    // Byte offset of a character index, and back (down to a boundary).
    std::size_t offsetOf(int index) const {
        const auto i = static_cast<std::size_t>(std::clamp(index, 0, bufferLength(&buffer)));
        return i < offsets.size() ? offsets[i] : text.size();
    }
    int indexOf(std::size_t offset) const {
        const auto found = std::upper_bound(offsets.begin(), offsets.end(), offset);
        return static_cast<int>(found - offsets.begin()) - 1;
    }

    FieldSelection selection() const {
        const bool selected = state.select_start != state.select_end;
        const std::size_t caret = offsetOf(state.cursor);
        return {selected ? offsetOf(state.select_start) : caret, caret};
    }

    void setSelection(FieldSelection s) {
        const int caret = indexOf(std::min(s.caret, text.size()));
        const int anchor = indexOf(std::min(s.anchor, text.size()));
        state.cursor = caret;
        state.select_start = anchor == caret ? caret : anchor;
        state.select_end = caret;
    }

    void key(int k) { fieldstb::stb_textedit_key(&buffer, &state, k); }

    static int wordMove(const Buffer* b, int at, bool forward) {
        const auto* self = static_cast<const Impl*>(b->owner);
        const FieldEditorWords words = fieldEditorWordsOf(self->text);
        const std::size_t from = self->offsetOf(at);
        std::size_t to = 0;
        if (forward) {
            const auto next = std::upper_bound(words.ends.begin(), words.ends.end(), from);
            to = next == words.ends.end() ? self->text.size() : *next;
        } else {
            const auto next = std::lower_bound(words.starts.begin(), words.starts.end(), from);
            to = next == words.starts.begin() ? 0 : *std::prev(next);
        }
        return self->indexOf(to);
    }
};

FieldEditor::FieldEditor(std::string_view text, bool multiline) : impl_(std::make_unique<Impl>()) {
    Impl& e = *impl_;
    e.multiline = multiline;
    e.buffer.table.emplace_back("\n");
    e.buffer.indices.emplace("\n", 0);
    e.buffer.wordMove = &Impl::wordMove;
    e.buffer.owner = &e;
    fieldstb::stb_textedit_initialize_state(&e.state, multiline ? 0 : 1);
    e.buffer.characters = e.charactersOf(text);
    e.rebuild();
    e.state.cursor = e.state.select_start = e.state.select_end = bufferLength(&e.buffer);
}

FieldEditor::~FieldEditor() = default;
FieldEditor::FieldEditor(FieldEditor&&) noexcept = default;
FieldEditor& FieldEditor::operator=(FieldEditor&&) noexcept = default;

const std::string& FieldEditor::text() const { return impl_->text; }

FieldSelection FieldEditor::selection() const { return impl_->selection(); }

std::string FieldEditor::selectedText() const {
    const FieldSelection s = selection();
    return impl_->text.substr(s.start(), s.end() - s.start());
}

bool FieldEditor::follow(std::string_view text) {
    Impl& e = *impl_;
    if (text == e.text) return false;
    const int caret = e.state.cursor;
    const bool selected = e.state.select_start != e.state.select_end;
    const int anchor = e.state.select_start;
    e.buffer.characters = e.charactersOf(text);
    e.rebuild();
    fieldstb::stb_textedit_initialize_state(&e.state, e.multiline ? 0 : 1);
    const int length = bufferLength(&e.buffer);
    e.state.cursor = std::min(caret, length);
    e.state.select_end = e.state.cursor;
    e.state.select_start = selected ? std::min(anchor, length) : e.state.cursor;
    e.preferredX.reset();
    return true;
}

std::size_t FieldEditor::snap(std::size_t offset) const {
    return impl_->offsetOf(impl_->indexOf(std::min(offset, impl_->text.size())));
}

bool FieldEditor::select(FieldSelection selection) {
    const FieldSelection before = this->selection();
    impl_->setSelection(selection);
    impl_->preferredX.reset();
    return this->selection() != before;
}

bool FieldEditor::selectAll() { return select({0, impl_->text.size()}); }

bool FieldEditor::selectWord(std::size_t offset) {
    const FieldEditorWords words = fieldEditorWordsOf(impl_->text);
    offset = snap(offset);
    // The segment that holds the character after `offset`; at the very end, the last one.
    const auto next = std::upper_bound(words.all.begin(), words.all.end(), offset);
    if (next == words.all.end()) {
        if (words.all.size() < 2) return select({offset, offset});
        return select({words.all[words.all.size() - 2], words.all.back()});
    }
    return select({*std::prev(next), *next});
}

std::size_t FieldEditor::wordBefore(std::size_t offset) const {
    return impl_->offsetOf(Impl::wordMove(&impl_->buffer, impl_->indexOf(snap(offset)), false));
}

std::size_t FieldEditor::wordAfter(std::size_t offset) const {
    return impl_->offsetOf(Impl::wordMove(&impl_->buffer, impl_->indexOf(snap(offset)), true));
}

bool FieldEditor::move(FieldStep step, bool forward, bool extend) {
    Impl& e = *impl_;
    const FieldSelection before = selection();
    const int shift = extend ? STB_TEXTEDIT_K_SHIFT : 0;
    if (step != FieldStep::row) e.preferredX.reset();
    switch (step) {
    case FieldStep::character:
        e.key((forward ? STB_TEXTEDIT_K_RIGHT : STB_TEXTEDIT_K_LEFT) | shift);
        break;
    case FieldStep::word:
        e.key((forward ? STB_TEXTEDIT_K_WORDRIGHT : STB_TEXTEDIT_K_WORDLEFT) | shift);
        break;
    case FieldStep::textEnd:
        e.key((forward ? STB_TEXTEDIT_K_TEXTEND : STB_TEXTEDIT_K_TEXTSTART) | shift);
        break;
    case FieldStep::rowEnd:
    case FieldStep::row: {
        // By the rows of the placement, which wrap where the drawing wraps.
        const FieldPlacement& p = placement_;
        if (!e.multiline || p.rows.empty()) {
            if (step == FieldStep::row) return false;
            e.key((forward ? STB_TEXTEDIT_K_TEXTEND : STB_TEXTEDIT_K_TEXTSTART) | shift);
            break;
        }
        const std::size_t caret = before.caret;
        const std::size_t row = p.rowOf(caret);
        std::size_t to = 0;
        if (step == FieldStep::rowEnd) {
            to = forward ? p.rows[row].shownEnd : p.rows[row].start;
        } else {
            const float x = e.preferredX.value_or(p.caretX(caret));
            if (!forward && row == 0) {
                to = 0;
            } else if (forward && row + 1 >= p.rows.size()) {
                to = e.text.size();
            } else {
                to = p.hitOnRow(forward ? row + 1 : row - 1, x);
            }
            e.preferredX = x;
        }
        const std::size_t anchor = extend ? before.anchor : to;
        e.setSelection({anchor, std::min(to, e.text.size())});
        break;
    }
    }
    return selection() != before;
}

bool FieldEditor::press(float x, float y) {
    const std::size_t at = placement_.hit(x, y);
    return select({at, at});
}

bool FieldEditor::drag(float x, float y) {
    return select({selection().anchor, placement_.hit(x, y)});
}

bool FieldEditor::erase(bool forward, bool byWord) {
    Impl& e = *impl_;
    e.preferredX.reset();
    const FieldSelection s = selection();
    if (s.empty() && byWord) {
        const std::size_t to = forward ? wordAfter(s.caret) : wordBefore(s.caret);
        e.setSelection({s.caret, to});
    }
    const std::string before = e.text;
    e.key(forward ? STB_TEXTEDIT_K_DELETE : STB_TEXTEDIT_K_BACKSPACE);
    e.rebuild();
    return e.text != before;
}

std::string FieldEditor::cleanInsertion(std::string_view utf8, bool multiline) {
    std::string kept;
    text::forEachGrapheme(utf8, [&](std::string_view character) {
        if (character == "\r\n" || character == "\r" || character == "\n") {
            if (multiline) kept += '\n';
        } else if (character == "\t") {
            kept += ' ';
        } else {
            kept += text::withoutControlCharacters(character);
        }
    });
    return kept;
}

bool FieldEditor::insert(std::string_view utf8, std::size_t characterLimit) {
    Impl& e = *impl_;
    e.preferredX.reset();
    std::vector<int> characters = e.charactersOf(cleanInsertion(utf8, e.multiline));
    if (characterLimit > 0) {
        const FieldSelection s = selection();
        const std::size_t kept =
            static_cast<std::size_t>(bufferLength(&e.buffer)) -
            static_cast<std::size_t>(e.indexOf(s.end()) - e.indexOf(s.start()));
        const std::size_t room = characterLimit > kept ? characterLimit - kept : 0;
        if (characters.size() > room) characters.resize(room);
    }
    if (characters.empty()) return false;
    fieldstb::stb_textedit_paste(&e.buffer, &e.state, characters.data(),
                                 static_cast<int>(characters.size()));
    e.rebuild();
    return true;
}

bool FieldEditor::undo() {
    Impl& e = *impl_;
    e.preferredX.reset();
    const std::string before = e.text;
    e.key(STB_TEXTEDIT_K_UNDO);
    e.rebuild();
    return e.text != before;
}

}  // namespace rf::menus
