#pragma once

// Text rules shared by every part that counts "characters": a character is a Unicode
// extended grapheme cluster, as a player sees it, never a byte or a code point.
// Functions that take text assume valid UTF-8 unless they say otherwise; check outside
// input with isValidUtf8 first.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rf::text {

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes);
bool isValidUtf8(std::span<const std::uint8_t> bytes);

// One code point of UTF-8 read at a byte offset: its value and how many bytes it takes. A
// malformed sequence reads as U+FFFD, not valid, over the longest start of a well-formed
// sequence it has (one byte at least), as ICU and the desktop's text layout read it: so "\xE2\x82"
// before an "a" is one U+FFFD, and each byte of "\xC0\xAF" is one.
struct CodePointRead {
    char32_t value = 0;
    std::size_t length = 0;
    bool valid = false;
    bool operator==(const CodePointRead&) const = default;
};
// The code point at `at` (less than the text's size).
CodePointRead codePointAt(std::string_view utf8, std::size_t at);

// Whether a code point's bytes start at `at`: its byte is no UTF-8 continuation byte (10xxxxxx),
// or `at` is the text's end. A stray continuation byte is no start, whatever comes before it.
bool startsCodePoint(std::string_view utf8, std::size_t at);
// The start of the code point whose bytes hold `at`: `at` moved back over continuation bytes,
// to 0 at the least; the text's end (or past it) is the end.
std::size_t codePointStart(std::string_view utf8, std::size_t at);

// Number of characters (grapheme clusters).
std::size_t characterCount(std::string_view utf8);

// A character has a bounded size wherever text enters the game: one character can otherwise
// be a letter with a megabyte of marks, which no text layout sets within a frame. Two bounds,
// each read from the text's start:
// - no more than `maxNonStartersInARow` non-starters in a row, as Unicode's Stream-Safe Text
//   Format counts them: the non-starters (code points of a non-zero canonical combining class)
//   of each code point's compatibility decomposition (NFKD), those it starts with added to the
//   run before it, and those it ends with starting the next run unless it holds nothing else;
inline constexpr std::size_t maxNonStartersInARow = 30;
// - no more than `maxCharacterCodePoints` code points in one character, whatever joins them
//   (emoji chained by zero width joiners, Hangul jamo, prepended signs, conjuncts where the
//   break rules join them). A letter with the 30 non-starters stream-safe text lets follow it
//   is 31, so every character such text can hold stays whole; every real character is well
//   within it: the longest emoji sequence Unicode recommends (a kiss or a couple with two skin
//   tones) holds 10 code points, a subdivision flag 7, an old Hangul syllable in jamo a handful.
inline constexpr std::size_t maxCharacterCodePoints = 31;
// The most UTF-16 code units one bounded character takes.
inline constexpr std::size_t maxCharacterUtf16Units = 2 * maxCharacterCodePoints;

// The text with every code point past the bounds dropped, read from its start: a code point
// that would make a run of more than 30 non-starters, and one that would join a character
// already 31 code points long. Only those go, not the text after them: the characters after a
// huge one are kept as they were, a bounded text is left unchanged, and applying this again
// changes nothing. Each malformed sequence of bytes counts as the one U+FFFD that `codePointAt`
// reads and is kept or dropped as that; valid UTF-8 stays valid. Its cost grows with the text's
// size, by a few tens of nanoseconds at most for each code point dropped.
std::string bounded(std::string_view utf8);

// The cutting functions below cut the bounded text, so what they return is always bounded
// (`bounded`), and look only at as much of the text as the part they return needs (and at
// what is dropped within it).

// The first `maxCharacters` characters.
std::string prefixCharacters(std::string_view utf8, std::size_t maxCharacters);

// The longest prefix of whole characters that is at most `maxBytes` bytes long.
std::string prefixWholeCharactersFittingBytes(std::string_view utf8, std::size_t maxBytes);

// How long the text is in UTF-16 code units (a code point above U+FFFF takes two), each
// malformed sequence counted as the one U+FFFD that `codePointAt` reads.
std::size_t utf16Length(std::string_view utf8);
// The longest prefix of whole characters that is at most `maxUnits` UTF-16 code units long:
// empty only where the first character alone is longer, which it never is for a limit of
// `maxCharacterUtf16Units` or more.
std::string prefixWholeCharactersFittingUtf16(std::string_view utf8, std::size_t maxUnits);

// What counts as white space depends on who asks; each question has its answer here, side by
// side, and they differ on purpose:
// - Unicode's white space and newlines, which a text is trimmed of and collapsed over:
//   categories Zs, Zl and Zp, U+0009 to U+000D, and U+0085.
bool isWhitespaceOrNewline(char32_t c);
// - The desktop's text layout's white space, as GLib classifies it: tab, line feed, carriage
//   return, form feed and categories Zs, Zl and Zp (not the vertical tab, nor U+0085). Spaces
//   that end a piece of one font go over to the font that follows them, as that layout
//   itemises a line.
bool isLayoutWhiteSpace(char32_t c);
// - What may hang after a wrapped line, taking no room at its end, as the desktop's text
//   layout hangs a line's last character: a tab or a separator (a space of any width, a
//   no-break and an ideographic space among them).
bool hangsAtLineEnd(char32_t c);
// - What parts typed words in a field's history of edits: a space, a tab or a line break.
bool separatesTypedWords(char32_t c);

// Removes, at both ends, every code point for which `isWhitespaceOrNewline` holds.
std::string trimWhitespaceAndNewlines(std::string_view utf8);

// Removes every character whose first code point is a control character (category Cc, which
// holds the C0 and C1 controls, tab and the line breaks U+000A to U+000D and U+0085), a line or
// paragraph separator (U+2028, U+2029), or a bidirectional formatting control (the marks,
// embeddings, overrides and isolates that reorder what follows them on screen), and every byte
// that is not part of valid UTF-8. What is left reads in the order it is stored.
std::string withoutControlCharacters(std::string_view text);

// The text with every character that withoutControlCharacters removes, every byte that is
// not part of valid UTF-8, and "%" written as "%" and two upper-case hex digits per byte: for
// an identity another machine chose, which must show as itself and still tell apart every two
// texts whose bytes differ.
std::string withControlsEscaped(std::string_view text);

// Each line break (U+000A to U+000D, U+0085, U+2028, U+2029) and each tab made one space
// (U+0020), and every run of white space and line breaks longer than one character made one
// space too; a single space of another kind (a no-break or an ideographic space) stays. Bytes
// that are not UTF-8 pass unchanged.
std::string collapsedWhitespace(std::string_view text);

// Splits at every character whose first code point is a newline (U+000A to U+000D, U+0085,
// U+2028, U+2029); CR LF is one character and so one separator. Empty pieces are left out.
std::vector<std::string> splitLines(std::string_view utf8);

// Whether the text is in Normalization Form C: each letter and its combining marks composed
// into one code point wherever Unicode has one ("e" with U+0308 as "ë").
bool isComposed(std::string_view utf8);
// The text in Normalization Form C.
std::string composed(std::string_view utf8);
// Whether the code point is a combining mark drawn over or under the character before it (a
// non-spacing or enclosing mark).
bool isCombiningMark(char32_t c);

}  // namespace rf::text
