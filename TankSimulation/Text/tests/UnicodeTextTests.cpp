#include "TankSimulation/Text/UnicodeText.hpp"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <vector>

namespace rf::text {
namespace {

using namespace std::string_literals;

TEST(UnicodeText, StrictUtf8Validation) {
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"ascii", "Tank 7", true},
        {"two, three and four byte forms", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"embedded NUL is a valid scalar", "a\0b"s, true},
        {"highest scalar U+10FFFF", "\xF4\x8F\xBF\xBF", true},
        {"lone continuation byte", "\x80", false},
        {"overlong slash C0 AF", "\xC0\xAF", false},
        {"overlong three-byte E0 80 80", "\xE0\x80\x80", false},
        {"surrogate U+D800", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead byte", "\xF5\x80\x80\x80", false},
        {"truncated sequence at the end", "ok\xE2\x82", false},
        {"lead followed by ascii", "\xC3(", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.name;
    }
    const std::uint8_t bytes[] = {0xE2, 0x82, 0xAC};
    EXPECT_TRUE(isValidUtf8(std::span<const std::uint8_t>(bytes)));
}

// Text read code point by code point, as ICU's own reader (U8_NEXT) reads it: a malformed
// sequence is one U+FFFD over the longest start of a well-formed one it has.
TEST(UnicodeText, ReadsCodePointsAsIcuReadsThem) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<CodePointRead> read;
    };
    const CodePointRead mark1{0xFFFD, 1, false};
    const Case cases[] = {
        {"ascii and NUL", "a\0"s, {{'a', 1, true}, {0, 1, true}}},
        {"two, three and four bytes",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         {{0xE9, 2, true}, {0x20AC, 3, true}, {0x1F600, 4, true}}},
        {"a sequence cut short by a letter",
         "\xE2\x82"
         "a",
         {{0xFFFD, 2, false}, {'a', 1, true}}},
        {"a sequence cut short by the end", "\xF0\x9F\x98", {{0xFFFD, 3, false}}},
        {"an overlong form, byte by byte", "\xC0\xAF", {mark1, mark1}},
        {"an overlong three-byte form", "\xE0\x80\x80", {mark1, mark1, mark1}},
        {"a surrogate", "\xED\xA0\x80", {mark1, mark1, mark1}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {mark1, mark1, mark1, mark1}},
        {"a lone continuation byte",
         "\x80"
         "b",
         {mark1, {'b', 1, true}}},
    };
    for (const Case& c : cases) {
        std::vector<CodePointRead> read;
        for (std::size_t at = 0; at < c.bytes.size();) {
            read.push_back(codePointAt(c.bytes, at));
            // ICU agrees on the length and the value.
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
            auto i = static_cast<std::int32_t>(at);
            UChar32 icu = 0;
            U8_NEXT(bytes, i, static_cast<std::int32_t>(c.bytes.size()), icu);
            EXPECT_EQ(static_cast<std::size_t>(i) - at, read.back().length) << c.name;
            EXPECT_EQ(icu < 0, !read.back().valid) << c.name;
            if (icu >= 0) {
                EXPECT_EQ(static_cast<char32_t>(icu), read.back().value) << c.name;
            }
            at += read.back().length;
        }
        EXPECT_EQ(read, c.read) << c.name;
    }
}

TEST(UnicodeText, FindsTheStartOfTheCodePointHoldingAByte) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t at;
        bool starts;
        std::size_t start;
    };
    const Case cases[] = {
        {"a letter", "a\xC3\xA9", 1, true, 1},
        {"inside a two-byte sequence", "a\xC3\xA9", 2, false, 1},
        {"the last byte of four", "\xF0\x9F\x98\x80", 3, false, 0},
        {"the end", "a\xC3\xA9", 3, true, 3},
        {"past the end", "ab", 5, true, 2},
        {"a lone continuation byte first",
         "\x80"
         "b",
         0, false, 0},
        {"a continuation byte after a letter", "a\x80", 1, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(startsCodePoint(c.bytes, c.at), c.starts) << c.name;
        EXPECT_EQ(codePointStart(c.bytes, c.at), c.start) << c.name;
    }
}

TEST(UnicodeText, AnswersEachQuestionOfWhiteSpaceApart) {
    struct Case {
        const char* name;
        char32_t c;
        bool whitespaceOrNewline;
        bool layout;
        bool hangs;
        bool separatesWords;
    };
    const Case cases[] = {
        {"space", U' ', true, true, true, true},
        {"tab", U'\t', true, true, true, true},
        {"line feed", U'\n', true, true, false, true},
        {"carriage return", U'\r', true, true, false, false},
        {"form feed", U'\f', true, true, false, false},
        {"vertical tab", U'\v', true, false, false, false},
        {"next line", U'\u0085', true, false, false, false},
        {"no-break space", U'\u00A0', true, true, true, false},
        {"ideographic space", U'\u3000', true, true, true, false},
        {"line separator", U'\u2028', true, true, true, false},
        {"zero width space", U'\u200B', false, false, false, false},
        {"letter", U'a', false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isWhitespaceOrNewline(c.c), c.whitespaceOrNewline) << c.name;
        EXPECT_EQ(isLayoutWhiteSpace(c.c), c.layout) << c.name;
        EXPECT_EQ(hangsAtLineEnd(c.c), c.hangs) << c.name;
        EXPECT_EQ(separatesTypedWords(c.c), c.separatesWords) << c.name;
    }
}

TEST(UnicodeText, CharactersAreGraphemeClusters) {
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // ZWJ sequence
    const std::string eAcute = "e\xCC\x81";  // e + combining acute: one character, three bytes
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // regional indicators DE
    EXPECT_EQ(characterCount(""), 0u);
    EXPECT_EQ(characterCount("abc"), 3u);
    EXPECT_EQ(characterCount(family), 1u);
    EXPECT_EQ(characterCount(eAcute + "x"), 2u);
    EXPECT_EQ(characterCount("\r\n"), 1u);
    EXPECT_EQ(characterCount(flag + flag), 2u);

    EXPECT_EQ(prefixCharacters("abcdef", 3), "abc");
    EXPECT_EQ(prefixCharacters("ab", 24), "ab");
    EXPECT_EQ(prefixCharacters(eAcute + eAcute, 1), eAcute) << "never splits a character";
    EXPECT_EQ(prefixCharacters(family + "z", 1), family);
    EXPECT_EQ(prefixCharacters("abc", 0), "");
}

TEST(UnicodeText, ByteBudgetCutsByWholeCharacters) {
    const std::string eAcute = "e\xCC\x81";
    EXPECT_EQ(prefixWholeCharactersFittingBytes("abcdef", 4), "abcd");
    EXPECT_EQ(prefixWholeCharactersFittingBytes("abc", 3), "abc");
    EXPECT_EQ(prefixWholeCharactersFittingBytes("a" + eAcute, 3), "a")
        << "3 bytes would split e + accent";
    EXPECT_EQ(prefixWholeCharactersFittingBytes("a" + eAcute, 4), "a" + eAcute);
    EXPECT_EQ(prefixWholeCharactersFittingBytes("\xE2\x82\xAC", 2), "");
}

TEST(UnicodeText, Utf16BudgetCutsByWholeCharacters) {
    const std::string eAcute = "e\xCC\x81";                       // 2 units, one character
    const std::string emoji = "\xF0\x9F\x98\x80";                 // 2 units
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // 4 units
    struct Case {
        std::string text;
        std::size_t units;
        std::size_t maxUnits;
        std::string prefix;
    };
    const Case cases[] = {
        {"abc", 3, 2, "ab"},
        {"a" + emoji, 3, 2, "a"},
        {"a" + emoji, 3, 3, "a" + emoji},
        {"a" + eAcute, 3, 2, "a"},
        {flag + "z", 5, 3, ""},
        {flag + "z", 5, 4, flag},
        {"\xE2\x82\xAC", 1, 1, "\xE2\x82\xAC"},
        // A malformed sequence is one U+FFFD, and a lone byte of a broken one too.
        {"\xE2\x82x\xC0\xAF", 4, 4, "\xE2\x82x\xC0\xAF"},
        {"", 0, 0, ""},
        {"ab", 2, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(utf16Length(c.text), c.units);
        EXPECT_EQ(prefixWholeCharactersFittingUtf16(c.text, c.maxUnits), c.prefix);
    }
}

TEST(UnicodeText, TrimsUnicodeWhitespaceAndNewlines) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"  Bo  ", "Bo"},
        {"\t\r\n Ada\x0B\x0C", "Ada"},
        {"\xC2\x85"
         "Cy\xE2\x80\xA8",
         "Cy"},  // NEL and LINE SEPARATOR
        {"\xE3\x80\x80"
         "Dee\xC2\xA0",
         "Dee"},  // ideographic space, no-break space (Zs)
        {"a b", "a b"},
        {"   ", ""},
        {"", ""},
        {"\xE2\x80\x8B"
         "x",
         "\xE2\x80\x8B"
         "x"},  // zero width space is Cf, not white space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimWhitespaceAndNewlines(c.in), c.out) << c.in;
    }
}

TEST(UnicodeText, SplitsAtEveryNewlineCharacter) {
    EXPECT_EQ(splitLines("Ada\r\n\n  Bo  \xE2\x80\xA8"
                         "Cy"),
              (std::vector<std::string>{"Ada", "  Bo  ", "Cy"}));
    EXPECT_EQ(splitLines("a\rb\x0B"
                         "c\x0C"
                         "d\xC2\x85"
                         "e\xE2\x80\xA9"
                         "f"),
              (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
    EXPECT_EQ(splitLines("\n\n\n"), std::vector<std::string>{});
    EXPECT_EQ(splitLines(""), std::vector<std::string>{});
    EXPECT_EQ(splitLines("one"), std::vector<std::string>{"one"});
    EXPECT_EQ(splitLines("tail\n"), std::vector<std::string>{"tail"});
}

TEST(UnicodeText, ComposesLettersWithTheirMarksWhereUnicodeHasOneCharacter) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Zoe\u0308", "Zo\u00EB"},
        // Two marks onto one letter, in either order of the marks' classes.
        {"e\u0323\u0302", "\u1EC7"},
        {"e\u0302\u0323", "\u1EC7"},
        {"\u0418\u0306", "\u0419"},
        {"\u304B\u3099", "\u304C"},
        // No composed form: the mark stays after its letter.
        {"n\u0308", "n\u0308"},
        {"Zo\u00EB \u5C71\u7530", "Zo\u00EB \u5C71\u7530"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(composed(c.in), c.out) << c.in;
        EXPECT_TRUE(isComposed(c.out)) << c.out;
        EXPECT_EQ(isComposed(c.in), std::string_view(c.in) == c.out) << c.in;
    }
}

// An identity another machine chose reads as itself wherever it shows, without anything that
// moves its line, and two that differ stay apart.
TEST(UnicodeText, EscapesControlsInAnIdentityAndKeepsItApartFromEveryOther) {
    EXPECT_EQ(withControlsEscaped("7-Дмитрий's 山田"), "7-Дмитрий's 山田");
    EXPECT_EQ(withControlsEscaped("A\u202EB\n\t\xFF"), "A%E2%80%AEB%0A%09%FF");
    // "%" itself is escaped, so an escaped control and the text of its escape differ.
    EXPECT_EQ(withControlsEscaped("%0A"), "%250A");
    EXPECT_NE(withControlsEscaped("\n"), withControlsEscaped("%0A"));
}

}  // namespace
}  // namespace rf::text
