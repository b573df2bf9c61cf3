#include "App/Accessibility/TextBoundaries.hpp"

#include <glib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "App/Menus/Text/TextWords.hpp"

namespace rf::access {

namespace {

std::vector<gunichar> codePoints(std::string_view utf8) {
    std::vector<gunichar> out;
    const char* p = utf8.data();
    const char* end = utf8.data() + utf8.size();
    while (p < end) {
        const gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            out.push_back(0xFFFD);
            ++p;
            continue;
        }
        out.push_back(c);
        p = g_utf8_next_char(p);
    }
    return out;
}

bool endsSentence(gunichar c) { return c == '.' || c == '!' || c == '?'; }
bool isSpace(gunichar c) { return g_unichar_isspace(c); }

// Whether a unit measured from that edge begins at position `i` (0 < i < size).
bool isBoundary(const std::vector<gunichar>& text, std::size_t i, TextUnit unit, TextEdge edge) {
    const gunichar before = text[i - 1];
    const gunichar after = text[i];
    switch (unit) {
    case TextUnit::character:
        return true;
    case TextUnit::word:
        return false;  // words have spans of their own (`BoundaryWords`)
    case TextUnit::line:
        return false;  // lines have spans of their own (`BoundaryLines`)
    case TextUnit::paragraph:
        return edge == TextEdge::start ? before == '\n' : after == '\n';
    case TextUnit::sentence:
        if (edge == TextEdge::end) return endsSentence(before) && isSpace(after);
        if (isSpace(after)) return false;
        // After a sentence's end and the spaces that follow it.
        for (std::size_t j = i; j-- > 0;) {
            if (isSpace(text[j])) continue;
            return j + 1 < i && endsSentence(text[j]);
        }
        return false;
    }
    return false;
}

std::size_t boundaryClamped(const std::vector<gunichar>& text, int offset) {
    return static_cast<std::size_t>(std::clamp(offset, 0, static_cast<int>(text.size())));
}

TextSpan at(const std::vector<gunichar>& text, int offset, TextUnit unit, TextEdge edge) {
    const int size = static_cast<int>(text.size());
    offset = std::clamp(offset, 0, size);
    if (unit == TextUnit::character) return {offset, std::min(offset + 1, size)};
    if (offset == size) {
        // The caret after the last character reads the last unit, except on the empty
        // paragraph that a final line break opens.
        if (size == 0 || (unit == TextUnit::paragraph && text.back() == '\n')) return {size, size};
        offset = size - 1;
    }
    int start = offset;
    while (start > 0 && !isBoundary(text, static_cast<std::size_t>(start), unit, edge)) --start;
    int end = offset + 1;
    while (end < size && !isBoundary(text, static_cast<std::size_t>(end), unit, edge)) ++end;
    return {start, end};
}

// The menus' words (`TextWords`), counted in characters as the other units are.
menus::TextWords boundaryWordsOf(const std::vector<gunichar>& text) {
    std::string utf8;
    std::vector<std::size_t> starts;
    for (const gunichar c : text) {
        starts.push_back(utf8.size());
        char bytes[6];
        utf8.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(c, bytes)));
    }
    menus::TextWords words = menus::textWords(utf8);
    const auto characterAt = [&starts](std::size_t& offset) {
        offset = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), offset) -
                                          starts.begin());
    };
    std::for_each(words.starts.begin(), words.starts.end(), characterAt);
    std::for_each(words.ends.begin(), words.ends.end(), characterAt);
    words.size = text.size();
    return words;
}

// A word's spans as a GTK entry's accessible text gives them, word by word from its text
// layout's word starts and ends, the same the keys move by. Where kana meet, a word ends
// without another starting: a unit measured from starts then runs on over such an end, and
// one measured from ends begins at it, though going back by words passes over it.
class BoundaryWords {
public:
    explicit BoundaryWords(const std::vector<gunichar>& text) : words_(boundaryWordsOf(text)) {}

    TextSpan at(std::size_t offset, TextEdge edge) const {
        if (edge == TextEdge::start) {
            const std::size_t start = words_.startsAt(offset) ? offset : back(offset);
            const std::size_t end = insideWord(offset) ? forward(offset) : offset;
            return span(start, startFrom(end));
        }
        const std::size_t from =
            insideWord(offset) && !words_.startsAt(offset) ? back(offset) : offset;
        return span(endUpTo(from), forward(offset));
    }

    TextSpan before(std::size_t offset, TextEdge edge) const {
        if (edge == TextEdge::start) {
            const std::size_t end = words_.startsAt(offset) ? offset : back(offset);
            return span(back(end), end);
        }
        const std::size_t from =
            insideWord(offset) && !words_.startsAt(offset) ? back(offset) : offset;
        const std::size_t end = endUpTo(from);
        return span(endUpTo(back(end)), end);
    }

    TextSpan after(std::size_t offset, TextEdge edge) const {
        if (edge == TextEdge::start) {
            const std::size_t start = startFrom(insideWord(offset) ? forward(offset) : offset);
            return span(start, start < words_.size ? startFrom(forward(start)) : start);
        }
        const std::size_t start = forward(offset);
        return span(start, start < words_.size ? forward(start) : start);
    }

private:
    static TextSpan span(std::size_t start, std::size_t end) {
        return {static_cast<int>(start), static_cast<int>(end)};
    }
    // A word forward: the next end; back: the last start (either at most to the text's ends).
    std::size_t forward(std::size_t offset) const {
        return offset < words_.size ? words_.endAfter(offset) : offset;
    }
    std::size_t back(std::size_t offset) const {
        return offset > 0 ? words_.startBefore(offset) : 0;
    }
    // The first start at or after `offset`, else the text's end.
    std::size_t startFrom(std::size_t offset) const {
        const auto& starts = words_.starts;
        const auto next = std::lower_bound(starts.begin(), starts.end(), offset);
        return next == starts.end() ? words_.size : *next;
    }
    // The last end at or before `offset`, else 0.
    std::size_t endUpTo(std::size_t offset) const {
        const auto& ends = words_.ends;
        const auto next = std::upper_bound(ends.begin(), ends.end(), offset);
        return next == ends.begin() ? 0 : *std::prev(next);
    }
    // Whether the last start or end at or before `offset` is a start (or both, between two
    // Thai words: the next word has started).
    bool insideWord(std::size_t offset) const {
        const auto& starts = words_.starts;
        const auto start = std::upper_bound(starts.begin(), starts.end(), offset);
        if (start == starts.begin()) return false;
        const auto& ends = words_.ends;
        const auto end = std::upper_bound(ends.begin(), ends.end(), offset);
        return end == ends.begin() || *std::prev(start) >= *std::prev(end);
    }

    menus::TextWords words_;
};

// The lines a text is drawn in, as GTK 3's text view gives its display lines: from their
// starts, a line runs to the next one's start; from their ends, from the end of the line
// before, where a line that another follows ends a character before the next one's start.
class BoundaryLines {
public:
    BoundaryLines(const LineStarts& starts, const std::vector<gunichar>& text, LineReading reading)
        : size_(static_cast<int>(text.size())), reading_(reading) {
        starts_.push_back(0);
        for (const int start : starts) {
            if (start > starts_.back() && start <= size_) {
                starts_.push_back(start);
                afterBreak_.push_back(text[static_cast<std::size_t>(start) - 1] == '\n');
            }
        }
    }

    TextSpan at(int offset, TextEdge edge) const {
        const int line = lineOf(offset);
        if (edge == TextEdge::start) return {start(line), start(line + 1)};
        return {line == 0 ? 0 : end(line - 1), end(line)};
    }

    TextSpan before(int offset, TextEdge edge) const {
        const int line = lineOf(offset);
        if (line == 0) return {0, 0};
        if (edge == TextEdge::start) return {start(line - 1), start(line)};
        return {line == 1 ? 0 : end(line - 2), end(line - 1)};
    }

    TextSpan after(int offset, TextEdge edge) const {
        const int line = lineOf(offset);
        if (line + 1 >= count()) return {size_, size_};
        if (edge == TextEdge::start) return {start(line + 1), start(line + 2)};
        return {end(line), end(line + 1)};
    }

private:
    int count() const { return static_cast<int>(starts_.size()); }
    // Whether line `line` (not the first) starts after a line break rather than where the
    // line before wrapped.
    bool startsAfterBreak(int line) const {
        return afterBreak_[static_cast<std::size_t>(line) - 1];
    }
    // The last line starting at or before `offset`; read as a label, a wrapped line's start is
    // the end of the line before.
    int lineOf(int offset) const {
        const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
        const int line = static_cast<int>(after - starts_.begin()) - 1;
        if (reading_ == LineReading::label && line > 0 && start(line) == offset &&
            !startsAfterBreak(line)) {
            return line - 1;
        }
        return line;
    }
    int start(int line) const {
        return line < count() ? starts_[static_cast<std::size_t>(line)] : size_;
    }
    // Read as a text view, a line that another follows ends a character before the next
    // starts; as a label, where the next starts, or before the line break that ends it.
    int end(int line) const {
        if (line + 1 >= count()) return size_;
        if (reading_ == LineReading::label && !startsAfterBreak(line + 1)) return start(line + 1);
        return start(line + 1) - 1;
    }

    std::vector<int> starts_;
    // For each line after the first, whether it starts after a line break.
    std::vector<bool> afterBreak_;
    int size_ = 0;
    LineReading reading_ = LineReading::textView;
};

}  // namespace

std::size_t byteOfCharacter(std::string_view utf8, int offset) {
    const auto size = static_cast<gssize>(utf8.size());
    const glong length = g_utf8_strlen(utf8.data(), size);
    const char* at = g_utf8_offset_to_pointer(utf8.data(), std::clamp<glong>(offset, 0, length));
    return static_cast<std::size_t>(at - utf8.data());
}

int characterOfByte(std::string_view utf8, std::size_t byte) {
    const auto bytes = static_cast<gssize>(std::min(byte, utf8.size()));
    return static_cast<int>(g_utf8_strlen(utf8.data(), bytes));
}

TextSpan spanAt(std::string_view utf8, int offset, TextUnit unit, TextEdge edge,
                const LineStarts& lines, LineReading reading) {
    const std::vector<gunichar> text = codePoints(utf8);
    if (unit == TextUnit::word) return BoundaryWords(text).at(boundaryClamped(text, offset), edge);
    if (unit == TextUnit::line) {
        const auto clamped = static_cast<int>(boundaryClamped(text, offset));
        return BoundaryLines(lines, text, reading).at(clamped, edge);
    }
    return at(text, offset, unit, edge);
}

TextSpan spanBefore(std::string_view utf8, int offset, TextUnit unit, TextEdge edge,
                    const LineStarts& lines, LineReading reading) {
    const std::vector<gunichar> text = codePoints(utf8);
    if (unit == TextUnit::word)
        return BoundaryWords(text).before(boundaryClamped(text, offset), edge);
    if (unit == TextUnit::line) {
        const auto clamped = static_cast<int>(boundaryClamped(text, offset));
        return BoundaryLines(lines, text, reading).before(clamped, edge);
    }
    const TextSpan here = at(text, offset, unit, edge);
    if (here.start == 0) return {0, 0};
    return at(text, here.start - 1, unit, edge);
}

TextSpan spanAfter(std::string_view utf8, int offset, TextUnit unit, TextEdge edge,
                   const LineStarts& lines, LineReading reading) {
    const std::vector<gunichar> text = codePoints(utf8);
    if (unit == TextUnit::word)
        return BoundaryWords(text).after(boundaryClamped(text, offset), edge);
    if (unit == TextUnit::line) {
        const auto clamped = static_cast<int>(boundaryClamped(text, offset));
        return BoundaryLines(lines, text, reading).after(clamped, edge);
    }
    const int size = static_cast<int>(text.size());
    const TextSpan here = at(text, offset, unit, edge);
    if (here.end >= size) return {size, size};
    return at(text, here.end, unit, edge);
}

}  // namespace rf::access
