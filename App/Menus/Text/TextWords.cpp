/*
 * Scans UTF-8 text once, sorting each code point into letter, digit, inside or other, and records
 * the byte offsets where runs of letters and digits start and end. A run ends at any other
 * character and where kana meet other letters. The libthai word meetings are then added as both
 * starts and ends. The TextWords queries binary-search these ascending vectors to find caret moves
 * and double-click selections, so they rely on textWords having built and sorted both vectors.
 */
#include "App/Menus/Text/TextWords.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "App/Menus/Text/ThaiWords.hpp"
#include "TankSimulation/Text/UnicodeText.hpp"

namespace rf::menus {

namespace {

// Letter and digit begin a word or carry it on, inside carries a word on without starting one, and
// other ends it.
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

}  // namespace

bool TextWords::startsAt(std::size_t offset) const {
    return std::binary_search(starts.begin(), starts.end(), offset);
}

bool TextWords::endsAt(std::size_t offset) const {
    return std::binary_search(ends.begin(), ends.end(), offset);
}

// upper_bound finds the first end strictly after offset: with ends {2,5}, offset 2 gives 5, and
// offset 5 gives size.
std::size_t TextWords::endAfter(std::size_t offset) const {
    const auto next = std::upper_bound(ends.begin(), ends.end(), offset);
    return next == ends.end() ? size : *next;
}

// lower_bound then prev finds the last start strictly before offset: with starts {0,3}, offset 3
// gives 0.
std::size_t TextWords::startBefore(std::size_t offset) const {
    const auto next = std::lower_bound(starts.begin(), starts.end(), offset);
    return next == starts.begin() ? 0 : *std::prev(next);
}

std::pair<std::size_t, std::size_t> TextWords::around(std::size_t offset) const {
    std::size_t from = 0;
    std::size_t to = size;
    // Edges of either kind count. For "ab cd" (starts {0,3}, ends {2,5}), offset 1 gives {0,2} and
    // offset 2 gives {0,3}.
    for (const std::vector<std::size_t>* edges : {&starts, &ends}) {
        const auto after = std::upper_bound(edges->begin(), edges->end(), offset);
        if (after != edges->end()) to = std::min(to, *after);
        const auto atOrAfter = std::lower_bound(edges->begin(), edges->end(), offset);
        if (atOrAfter != edges->begin()) from = std::max(from, *std::prev(atOrAfter));
    }
    return {from, to};
}

std::pair<std::size_t, std::size_t> TextWords::aroundInView(std::size_t offset,
                                                            std::string_view text) const {
    // upper_bound then prev finds the last edge at or before offset, or nothing when every edge
    // lies after it.
    const auto lastAtOrBefore = [offset](const std::vector<std::size_t>& edges) {
        const auto after = std::upper_bound(edges.begin(), edges.end(), offset);
        return after == edges.begin() ? std::optional<std::size_t>() : *std::prev(after);
    };
    const auto start = lastAtOrBefore(starts);
    const auto end = lastAtOrBefore(ends);
    // A start at or after the last end means offset is inside a word. For "ab cd", offset 3 gives
    // {3,5}. Where a Thai end and start coincide at offset, both ends are offset, which selects
    // nothing.
    if (start && (!end || *start >= *end)) {
        return {startsAt(offset) ? offset : startBefore(offset),
                endsAt(offset) ? offset : endAfter(offset)};
    }
    // Whether no line break stands between the two offsets (the one that ends a line belongs
    // to it).
    const auto oneLine = [text](std::size_t a, std::size_t b) {
        return text.find('\n', std::min(a, b)) >= std::max(a, b);
    };
    std::size_t from = offset;
    // endAfter(startBefore(offset)) is the end of the word before. For "ab cd" at offset 2 that is
    // 2, so from stays 2.
    if (!starts.empty() && starts.front() < offset) {
        const std::size_t before = endAfter(startBefore(offset));
        // The line's start: after its line break, or 0 (npos + 1) on the first line.
        from = oneLine(before, offset) ? before : text.rfind('\n', offset - 1) + 1;
    }
    // The end of the next word is taken back to that word's start. For "ab cd" at offset 2,
    // endAfter gives 5 and startBefore(5) gives 3, so the space {2,3} is selected.
    std::size_t to = endAfter(offset);
    if (endsAt(to)) to = startBefore(to);
    if (!oneLine(offset, to)) {
        const std::size_t lineEnd =
            text.find('\n', offset < text.size() && text[offset] == '\n' ? offset + 1 : offset);
        to = std::min(lineEnd, text.size());
    }
    return {from, to};
}

TextWords textWords(std::string_view utf8) {
    TextWords words;
    words.size = utf8.size();
    enum class Run { none, letters, digits } run = Run::none;
    UChar32 lastLetter = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t offset = at;
        const text::CodePointRead read = text::codePointAt(utf8, at);
        at += read.length;
        const auto c = static_cast<UChar32>(read.value);
        // Bytes that are not valid UTF-8 count as other, so they end any run.
        const TextWordsKind kind = !read.valid ? TextWordsKind::other : textWordsKindOf(c);
        if (run == Run::none) {
            if (kind == TextWordsKind::letter || kind == TextWordsKind::digit) {
                run = kind == TextWordsKind::letter ? Run::letters : Run::digits;
                lastLetter = c;
                // Only a letter or digit opens a run, so marks at the start of the text or after a
                // space start no word.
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
                // The run goes on with no new start, so ends can outnumber starts.
                words.ends.push_back(offset);
            }
            lastLetter = c;
            break;
        case TextWordsKind::digit:
            // Later letters are compared with this digit: after kana, a digit and then a Latin
            // letter do not part the run.
            lastLetter = c;
            break;
        case TextWordsKind::other:
            words.ends.push_back(offset);
            run = Run::none;
            break;
        }
    }
    // A run still open at the end of the text ends at size.
    if (run != Run::none) words.ends.push_back(words.size);
    // Where two Thai words meet, one ends and the next starts.
    const std::vector<ThaiRun> thai = thaiRuns(utf8);
    for (const ThaiRun& parted : thai) {
        words.ends.insert(words.ends.end(), parted.breaks.begin(), parted.breaks.end());
        words.starts.insert(words.starts.end(), parted.breaks.begin(), parted.breaks.end());
    }
    // Without Thai, offsets were pushed in ascending order already. Appended Thai breaks can fall
    // before earlier offsets, so both vectors are sorted again.
    if (!thai.empty()) {
        std::sort(words.starts.begin(), words.starts.end());
        std::sort(words.ends.begin(), words.ends.end());
    }
    return words;
}

}  // namespace rf::menus
