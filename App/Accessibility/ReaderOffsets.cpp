/*
 * Maps a reader's character offsets onto a field's text of a given length, entry and text view
 * apart; every function works from its arguments alone.
 */
#include "App/Accessibility/ReaderOffsets.hpp"

#include <algorithm>
#include <cstdint>

namespace rf::access {

int placedOffset(int offset, int length) {
    return offset >= 0 && offset <= length ? offset : length;
}

CharacterSpan deletedSpan(OffsetReading reading, int from, int to, int length) {
    if (reading == OffsetReading::textView) {
        const int a = placedOffset(from, length);
        const int b = placedOffset(to, length);
        return {std::min(a, b), std::max(a, b)};
    }
    // An entry deletes nothing from a start outside the text: from 7 in a 5-character text gives
    // {5, 5}.
    if (from < 0 || from >= length) return {length, length};
    return {from, to < from || to > length ? length : to};
}

int insertionOffset(int at, int length) { return placedOffset(at, length); }

int insertionAnswer(OffsetReading reading, int at, int taken) {
    if (reading == OffsetReading::textView) return at;
    // GTK adds the characters to a C int, which wraps past either bound.
    return static_cast<int>(static_cast<std::uint32_t>(at) + static_cast<std::uint32_t>(taken));
}

InsertionCaret caretAfterInsertion(OffsetReading reading, int at, int taken, int length) {
    if (reading == OffsetReading::textView) return {};
    return {true, placedOffset(insertionAnswer(reading, at, taken), length)};
}

CharacterSpan readSpan(int start, int end, int length) {
    // An end that is negative or past the text reads to its end; the start is then held between 0
    // and that end.
    const int to = placedOffset(end, length);
    return {std::clamp(start, 0, to), to};
}

}  // namespace rf::access
