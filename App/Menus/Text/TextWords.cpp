#include "App/Menus/Text/TextWords.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "App/Menus/Text/TextWrap.hpp"

namespace rf::menus {

namespace {

enum class TextWordsKind { letter, digit, inside, other };

TextWordsKind textWordsKindOf(UChar32 c) {
    switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
        return TextWordsKind::letter;
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return TextWordsKind::digit;
    // Taken into the word they follow; they start none.
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_FORMAT_CHAR:
        return TextWordsKind::inside;
    default:
        return TextWordsKind::other;
    }
}

bool textWordsHiragana(UChar32 c) { return c >= 0x3040 && c <= 0x309F; }
bool textWordsKatakana(UChar32 c) { return c >= 0x30A0 && c <= 0x30FF; }

// Whether a word of letters whose last letter or digit is `last` ends before the letter
// `next`: where kana meet other letters.
bool textWordsScriptsPart(UChar32 last, UChar32 next) {
    if (textWordsHiragana(last)) return !textWordsHiragana(next);
    if (textWordsKatakana(last)) return !textWordsKatakana(next) && !textWordsHiragana(next);
    return textWordsHiragana(next) || textWordsKatakana(next);
}

// Thai is written without spaces between its words: a run of its letters and marks holds
// words that only a dictionary tells apart.
bool textWordsThai(UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(c, &status) == USCRIPT_THAI &&
           u_getIntPropertyValue(c, UCHAR_LINE_BREAK) == U_LB_COMPLEX_CONTEXT;
}

// Where ICU's dictionary parts the words of the Thai run [start, end) of `utf8`: each such
// place ends one word and starts the next.
void textWordsSplitThai(std::string_view utf8, std::size_t start, std::size_t end,
                        TextWords& words) {
    for (const std::size_t b : textBreaks(utf8.substr(start, end - start), TextBreakKind::word)) {
        words.ends.push_back(start + b);
        words.starts.push_back(start + b);
    }
}

}  // namespace

bool TextWords::startsAt(std::size_t offset) const {
    return std::binary_search(starts.begin(), starts.end(), offset);
}

bool TextWords::endsAt(std::size_t offset) const {
    return std::binary_search(ends.begin(), ends.end(), offset);
}

std::size_t TextWords::endAfter(std::size_t offset) const {
    const auto next = std::upper_bound(ends.begin(), ends.end(), offset);
    return next == ends.end() ? size : *next;
}

std::size_t TextWords::startBefore(std::size_t offset) const {
    const auto next = std::lower_bound(starts.begin(), starts.end(), offset);
    return next == starts.begin() ? 0 : *std::prev(next);
}

std::pair<std::size_t, std::size_t> TextWords::around(std::size_t offset) const {
    std::size_t from = 0;
    std::size_t to = size;
    for (const std::vector<std::size_t>* edges : {&starts, &ends}) {
        const auto after = std::upper_bound(edges->begin(), edges->end(), offset);
        if (after != edges->end()) to = std::min(to, *after);
        const auto atOrAfter = std::lower_bound(edges->begin(), edges->end(), offset);
        if (atOrAfter != edges->begin()) from = std::max(from, *std::prev(atOrAfter));
    }
    return {from, to};
}

TextWords textWords(std::string_view utf8) {
    TextWords words;
    words.size = utf8.size();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    enum class Run { none, letters, digits } run = Run::none;
    UChar32 lastLetter = 0;
    // Thai runs as [start, end) pairs.
    std::vector<std::pair<std::size_t, std::size_t>> thai;
    std::int32_t at = 0;
    while (at < length) {
        const std::int32_t here = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        const TextWordsKind kind = c < 0 ? TextWordsKind::other : textWordsKindOf(c);
        const auto offset = static_cast<std::size_t>(here);
        if (c >= 0 && textWordsThai(c)) {
            if (thai.empty() || thai.back().second != offset) thai.emplace_back(offset, offset);
            thai.back().second = static_cast<std::size_t>(at);
        }
        if (run == Run::none) {
            if (kind == TextWordsKind::letter || kind == TextWordsKind::digit) {
                run = kind == TextWordsKind::letter ? Run::letters : Run::digits;
                lastLetter = c;
                words.starts.push_back(offset);
            }
            continue;
        }
        switch (kind) {
        case TextWordsKind::inside:
            break;
        case TextWordsKind::letter:
            // Digits then letters go on as one word; only letters after letters can part.
            if (run == Run::letters && textWordsScriptsPart(lastLetter, c)) {
                words.ends.push_back(offset);
            }
            lastLetter = c;
            break;
        case TextWordsKind::digit:
            lastLetter = c;
            break;
        case TextWordsKind::other:
            words.ends.push_back(offset);
            run = Run::none;
            break;
        }
    }
    if (run != Run::none) words.ends.push_back(words.size);
    if (!thai.empty()) {
        for (const auto& [start, end] : thai) textWordsSplitThai(utf8, start, end, words);
        std::sort(words.starts.begin(), words.starts.end());
        std::sort(words.ends.begin(), words.ends.end());
    }
    return words;
}

}  // namespace rf::menus
