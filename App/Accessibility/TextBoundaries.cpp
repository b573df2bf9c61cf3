#include "App/Accessibility/TextBoundaries.hpp"

#include <glib.h>

#include <algorithm>
#include <vector>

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

bool inWord(gunichar c) { return g_unichar_isalnum(c) || g_unichar_ismark(c); }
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
        return edge == TextEdge::start ? inWord(after) && !inWord(before)
                                       : inWord(before) && !inWord(after);
    case TextUnit::line:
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

TextSpan at(const std::vector<gunichar>& text, int offset, TextUnit unit, TextEdge edge) {
    const int size = static_cast<int>(text.size());
    offset = std::clamp(offset, 0, size);
    if (unit == TextUnit::character) return {offset, std::min(offset + 1, size)};
    if (offset == size) {
        // The caret after the last character reads the last unit, except on the empty line
        // that a final line break opens.
        if (size == 0 || (unit == TextUnit::line && text.back() == '\n')) return {size, size};
        offset = size - 1;
    }
    int start = offset;
    while (start > 0 && !isBoundary(text, static_cast<std::size_t>(start), unit, edge)) --start;
    int end = offset + 1;
    while (end < size && !isBoundary(text, static_cast<std::size_t>(end), unit, edge)) ++end;
    return {start, end};
}

}  // namespace

TextSpan spanAt(std::string_view utf8, int offset, TextUnit unit, TextEdge edge) {
    return at(codePoints(utf8), offset, unit, edge);
}

TextSpan spanBefore(std::string_view utf8, int offset, TextUnit unit, TextEdge edge) {
    const std::vector<gunichar> text = codePoints(utf8);
    const TextSpan here = at(text, offset, unit, edge);
    if (here.start == 0) return {0, 0};
    return at(text, here.start - 1, unit, edge);
}

TextSpan spanAfter(std::string_view utf8, int offset, TextUnit unit, TextEdge edge) {
    const std::vector<gunichar> text = codePoints(utf8);
    const int size = static_cast<int>(text.size());
    const TextSpan here = at(text, offset, unit, edge);
    if (here.end >= size) return {size, size};
    return at(text, here.end, unit, edge);
}

}  // namespace rf::access
