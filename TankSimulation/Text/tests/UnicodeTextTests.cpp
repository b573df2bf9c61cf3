/*
 * Tests the text functions on fixed cases and against ICU as the reference: U8_NEXT for reading
 * code points, the character break iterator for grapheme clusters, and NFKD with combining classes
 * for runs of non-starters. The second half builds `boundedOneCodePointAtATime`, which applies the
 * character bound's rule literally by measuring the text again after each code point. It compares
 * `bounded` with it on hand-made texts and on seeded random ones. It also checks that every
 * cutting function, given a limit that admits the whole bounded text, returns exactly that text.
 */
#include "TankSimulation/Text/UnicodeText.hpp"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>
#include <random>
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
    // Each invalid row breaks a different rule of strict UTF-8: a continuation byte with no lead,
    // an overlong form, a surrogate, a value past U+10FFFF, a lead byte never used, a sequence cut
    // off by the end, and one cut off by an ASCII byte.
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
    // The byte-span overload must accept the same three-byte form the string overload does.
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
    // One byte read as U+FFFD. Each byte of an overlong form, a surrogate or a value past U+10FFFF
    // reads this way, because the byte after such a lead is already outside the range that lead
    // allows.
    const CodePointRead mark1{0xFFFD, 1, false};
    // "\xE2\x82" is a well-formed start of a three-byte form, so both bytes make one U+FFFD of
    // length 2 before the "a". A four-byte form cut short by the end is one U+FFFD of length 3.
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
        // Steps by the length codePointAt reports, so only the offsets where a read starts are
        // checked, each against ICU reading from the same offset.
        for (std::size_t at = 0; at < c.bytes.size();) {
            read.push_back(codePointAt(c.bytes, at));
            // ICU agrees on the length and the value.
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
            auto i = static_cast<std::int32_t>(at);
            UChar32 icu = 0;
            // U8_NEXT moves i past what it read and gives a negative value for a malformed
            // sequence, so i − at is ICU's length.
            U8_NEXT(bytes, i, static_cast<std::int32_t>(c.bytes.size()), icu);
            EXPECT_EQ(static_cast<std::size_t>(i) - at, read.back().length) << c.name;
            EXPECT_EQ(icu < 0, !read.back().valid) << c.name;
            // Values are compared only where ICU read a code point, since ICU gives a negative
            // value, not U+FFFD, for malformed input.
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
    // In the last row `at` moves back from the continuation byte to "a", which does not own that
    // byte: codePointStart only walks back until it reaches a byte that is not a continuation
    // byte.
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
    // The rows where the questions part: a carriage return is layout white space but neither hangs
    // nor separates typed words; the vertical tab and U+0085 count only for trimming; no-break and
    // ideographic spaces hang but do not separate words.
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
    // CR LF counts as one character.
    EXPECT_EQ(characterCount("\r\n"), 1u);
    // Regional indicators pair up from the text's start, so four of them make two flags, not one
    // or three.
    EXPECT_EQ(characterCount(flag + flag), 2u);

    EXPECT_EQ(prefixCharacters("abcdef", 3), "abc");
    // A count past the text's length returns the whole text.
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
    // The three bytes of U+20AC do not fit in two, and the only shorter prefix of whole characters
    // is the empty one.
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
    // Each row gives a text, its UTF-16 length, and a limit with the prefix that limit allows. The
    // flag is two code points above U+FFFF, which is 4 units, so a limit of 3 keeps nothing.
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
    // CR LF is one separator, so the only empty piece comes from the second LF and is left out.
    // Spaces inside a line are kept.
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
    // A newline at the end makes no empty last piece.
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
        // isComposed must hold for exactly those inputs that composition leaves unchanged.
        EXPECT_EQ(isComposed(c.in), std::string_view(c.in) == c.out) << c.in;
    }
}

// An identity another machine chose reads as itself wherever it shows, without anything that
// moves its line, and two that differ stay apart.
TEST(UnicodeText, EscapesControlsInAnIdentityAndKeepsItApartFromEveryOther) {
    EXPECT_EQ(withControlsEscaped("7-Дмитрий's 山田"), "7-Дмитрий's 山田");
    // Each escaped byte becomes "%" and two upper-case hex digits: all three bytes of U+202E, then
    // line feed, tab and the lone 0xFF.
    EXPECT_EQ(withControlsEscaped("A\u202EB\n\t\xFF"), "A%E2%80%AEB%0A%09%FF");
    // "%" itself is escaped, so an escaped control and the text of its escape differ.
    EXPECT_EQ(withControlsEscaped("%0A"), "%250A");
    EXPECT_NE(withControlsEscaped("\n"), withControlsEscaped("%0A"));
}

// ---- The bound of a character ----------------------------------------------------------------

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// U+0301 has a non-zero combining class, so each one is a single non-starter of two bytes.
std::string marks(std::size_t count) { return repeated("\u0301", count); }

// `count` men joined by zero width joiners: one character, 2 * count - 1 code points.
std::string chainOfMen(std::size_t count) {
    return "\U0001F468" + repeated("\u200D\U0001F468", count - 1);
}

std::size_t codePoints(std::string_view utf8) {
    std::size_t count = 0;
    // Steps by each read's length, so a malformed sequence counts as one code point, as `bounded`
    // counts it.
    for (std::size_t at = 0; at < utf8.size(); at += codePointAt(utf8, at).length) ++count;
    return count;
}

// The characters of a text as ICU's own break iterator finds them.
std::vector<std::string> icuCharacters(const std::string& utf8) {
    // The UText is opened over the UTF-8 bytes, so the break offsets are byte offsets into `utf8`
    // and substr can cut at them. An empty text gives no characters.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> text(
        utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status),
        &utext_close);
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
        ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status), &ubrk_close);
    ubrk_setUText(breaks.get(), text.get(), &status);
    EXPECT_TRUE(U_SUCCESS(status));
    std::vector<std::string> characters;
    int32_t begin = 0;
    // ubrk_next returns each boundary after offset 0. The pieces between consecutive boundaries
    // cover the text in order.
    for (int32_t end = ubrk_next(breaks.get()); end != UBRK_DONE; end = ubrk_next(breaks.get())) {
        characters.push_back(
            utf8.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
        begin = end;
    }
    return characters;
}

// The longest run of non-starters in the text's compatibility decomposition.
std::size_t longestNonStarterRun(const std::string& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    // NFKD splits each code point into its compatibility decomposition, so U+0344 counts as two
    // non-starters and U+00C0 as a starter followed by one.
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    const icu::UnicodeString decomposed =
        nfkd->normalize(icu::UnicodeString::fromUTF8(utf8), status);
    std::size_t run = 0;
    std::size_t longest = 0;
    for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
        // Any code point of combining class 0 ends the run and sets it back to 0.
        run = u_getCombiningClass(decomposed.char32At(i)) != 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The bound as its rule reads: code points added from the text's start one at a time, each
// kept only where the text with it stays within both bounds, as ICU itself counts them.
std::string boundedOneCodePointAtATime(const std::string& utf8) {
    std::string kept;
    for (std::size_t at = 0; at < utf8.size();) {
        // Takes one code point's bytes, with a malformed sequence taken whole as the single U+FFFD
        // it reads as.
        const std::string point = utf8.substr(at, codePointAt(utf8, at).length);
        at += point.size();
        // Each code point is tried against what was kept so far, not against the input, so code
        // points already dropped never count toward either bound.
        const std::string tried = kept + point;
        if (longestNonStarterRun(tried) <= maxNonStartersInARow &&
            codePoints(icuCharacters(tried).back()) <= maxCharacterCodePoints) {
            kept = tried;
        }
    }
    return kept;
}

// Checks a result with ICU alone: no character of more than 31 code points, and no run of more
// than 30 non-starters.
void expectBounded(const std::string& utf8) {
    for (const std::string& character : icuCharacters(utf8)) {
        EXPECT_LE(codePoints(character), maxCharacterCodePoints);
    }
    EXPECT_LE(longestNonStarterRun(utf8), maxNonStartersInARow);
}

TEST(UnicodeText, ACharacterKeepsNoMoreThanTheBoundsAllow) {
    const std::string kiss =  // woman, man, two skin tones: the longest sequence recommended
        "\U0001F469\U0001F3FC\u200D\u2764\uFE0F\u200D\U0001F48B\u200D\U0001F468\U0001F3FD";
    const std::string scotland =
        "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074"
        "\U000E007F";
    // A man, a woman, a girl and a boy joined: 7 code points and one character, within the bound
    // like the kiss's 10 and the subdivision flag's 7.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
    const std::string jamoL = "\u1100";           // a leading consonant of Hangul, joining the next
    const std::string conjunct = "\u0915\u094D";  // KA and a virama, joining the next consonant
    // A tag letter joins the character before it. After a black flag, 30 of them make 31 code
    // points, so the other ten and the cancel tag are dropped.
    const std::string tag = "\U000E0061";
    // a + 29 marks + U+0344 would make 29 + 2 = 31 non-starters, so U+0344 goes, and a single mark
    // after it then makes 30. U+00C0 ends in a grave accent once decomposed, so it starts the run
    // and only 29 of the 30 marks fit; U+FF9E counts as one in the same way.
    struct Case {
        const char* why;
        std::string in;
        std::string out;
    };
    // A chain of 16 men is 31 code points, so the next joiner goes and the man after it starts a
    // character of 9. 31 Hangul leading consonants fill a character: the vowel that would join
    // them goes, and the final consonant, which joins no leading one, starts another. 31 prepended
    // signs take in everything up to the line feed, which none of them joins.
    const Case cases[] = {
        {"real characters stay whole",
         "Zo\u00EB \u5C71\u7530 " + kiss + family + scotland + "\U0001F1E9\U0001F1EA" +
             " \uD55C\uAD6D\uC5B4 \u0915\u094D\u0937 \u0938\u094D\u0924\u094D\u0930\u094D\u092F",
         "Zo\u00EB \u5C71\u7530 " + kiss + family + scotland + "\U0001F1E9\U0001F1EA" +
             " \uD55C\uAD6D\uC5B4 \u0915\u094D\u0937 \u0938\u094D\u0924\u094D\u0930\u094D\u092F"},
        {"empty", "", ""},
        {"thirty marks stay", "a" + marks(30) + "b", "a" + marks(30) + "b"},
        {"marks past thirty go", "a" + marks(500) + "b", "a" + marks(30) + "b"},
        {"a starter starts the count again", "a" + marks(30) + "b" + marks(30),
         "a" + marks(30) + "b" + marks(30)},
        {"a run of marks starting the text", marks(40) + "b", marks(30) + "b"},
        {"U+0344 decomposes to two non-starters, past the thirtieth", "a" + marks(29) + "\u0344",
         "a" + marks(29)},
        {"U+0344 within thirty", "a" + marks(28) + "\u0344", "a" + marks(28) + "\u0344"},
        {"one mark still fits where a two-mark one did not", "a" + marks(29) + "\u0344\u0301",
         "a" + marks(30)},
        {"a halfwidth voiced mark is a non-starter once decomposed for compatibility",
         "\uFF9E" + marks(30) + "b", "\uFF9E" + marks(29) + "b"},
        {"a letter whose decomposition ends in a mark starts the run with it",
         "\u00C0" + marks(30) + "b", "\u00C0" + marks(29) + "b"},
        {"a chain of 21 emoji: 31 code points, the joiner after them goes", chainOfMen(21) + "x",
         chainOfMen(16) + chainOfMen(5) + "x"},
        {"joiners after a full character go", "a" + repeated("\u200D", 100) + "b",
         "a" + repeated("\u200D", 30) + "b"},
        {"an emoji a joiner at the bound would join goes, a letter after it stays",
         "\U0001F468" + repeated("\uFE0F", 29) + "\u200D\U0001F469x",
         "\U0001F468" + repeated("\uFE0F", 29) + "\u200Dx"},
        {"a character after a thousand others",
         std::string(1010, 'x') + "a" + repeated("\u200D", 40) + "b",
         std::string(1010, 'x') + "a" + repeated("\u200D", 30) + "b"},
        {"a run of Hangul leading consonants", repeated(jamoL, 40) + "\u1161\u11A8x",
         repeated(jamoL, 31) + "\u11A8x"},
        {"tags past the bound, and the cancel tag after them",
         "\U0001F3F4" + repeated(tag, 40) + "\U000E007F" + "x",
         "\U0001F3F4" + repeated(tag, 30) + "x"},
        {"prepended signs: all that would join them goes, up to a line break",
         repeated("\u0600", 40) + "123 x\ny", repeated("\u0600", 31) + "\ny"},
        {"bytes that are not UTF-8 count as U+FFFD", "\xFF" + marks(40) + "\xC0\xAF" + "a\xE2\x82",
         "\xFF" + marks(30) + "\xC0\xAF" + "a\xE2\x82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string out = bounded(c.in);
        EXPECT_EQ(out, c.out);
        expectBounded(out);
        EXPECT_EQ(bounded(out), out) << "bounded again";
        // Every cut is of the bounded text.
        EXPECT_EQ(prefixCharacters(c.in, c.in.size() + 1), out);
        // A byte limit of exactly the bounded text's size fits it with nothing to spare, which
        // shows that the dropped code points never count against the limit.
        EXPECT_EQ(prefixWholeCharactersFittingBytes(c.in, out.size()), out);
        EXPECT_EQ(prefixWholeCharactersFittingBytes(c.in, c.in.size()), out) << "all of it fits";
        EXPECT_EQ(prefixWholeCharactersFittingUtf16(c.in, utf16Length(out)), out);
    }
    // A chain of conjuncts is bounded however the break rules join it: its first character
    // keeps at least the first 31 code points.
    const std::string chain = repeated(conjunct, 40) + "\u0915";
    const std::string out = bounded(chain);
    expectBounded(out);
    // Each code point of the chain takes three bytes in UTF-8, so 31 * 3 bytes are its first 31
    // code points.
    EXPECT_EQ(out.substr(0, 31 * 3), chain.substr(0, 31 * 3));
}

// The rule read one code point at a time from the text's start, against random texts of the
// code points that join, decompose or break: emoji, joiners, marks, jamo, conjuncts, flags,
// tags, prepended signs, controls and bytes that are not UTF-8, in runs past the bounds.
TEST(UnicodeText, TheBoundDropsWhatAddedOneCodePointAtATimeWouldGoPastIt) {
    // Most pieces join, decompose into non-starters or break. The last two are malformed bytes: a
    // byte that never starts UTF-8, and a three-byte form cut short.
    const std::vector<std::string> pool = {
        "a",          " ",          "\u0301",     "\u0344",     "\u094D", "\u0915", "\u200D",
        "\U0001F468", "\uFE0F",     "\U0001F3FB", "\u1100",     "\u1161", "\u11A8", "\uAC00",
        "\U0001F1E6", "\U000E0067", "\U000E007F", "\u0600",     "\u0903", "\r",     "\n",
        "\uFF9E",     "\u0F73",     "\u00C0",     "\U0001D165", "\u0E31", "\xFF",   "\xE2\x82"};
    // The seed is fixed, so every run tests the same 150 texts and any failure repeats.
    std::mt19937 random(79);
    for (int round = 0; round < 150; ++round) {
        std::string text;
        // Up to 11 pieces. One piece in three is repeated 0 to 39 times, enough to pass the bounds
        // of 30 and 31; the others appear once.
        for (int pieces = static_cast<int>(random() % 12); pieces > 0; --pieces) {
            const std::string& piece = pool[random() % pool.size()];
            text += repeated(piece, random() % 3 == 0 ? random() % 40 : 1);
        }
        // The trace prints the text with escapes, since it may hold malformed bytes.
        SCOPED_TRACE(testing::PrintToString(text));
        const std::string out = bounded(text);
        EXPECT_EQ(out, boundedOneCodePointAtATime(text));
        std::string firstFive;
        const std::vector<std::string> characters = icuCharacters(out);
        for (std::size_t i = 0; i < std::min<std::size_t>(5, characters.size()); ++i) {
            firstFive += characters[i];
        }
        // The first five ICU characters of the bounded text must equal a cut of the input at five,
        // which shows the cut is made in the bounded text even where the input's characters were
        // huge.
        EXPECT_EQ(prefixCharacters(text, 5), firstFive);
    }
}

// A megabyte of one character: only its bounded part is kept, and the description's limit,
// far above one bounded character, keeps it rather than nothing.
TEST(UnicodeText, TheCutsOfAHugeCharacterKeepItsBoundedPart) {
    // Each U+0301 takes two bytes, so the text is 1 + 2 × 524287 = 1048575 bytes, one short of
    // 2^20, and all of it is one character.
    const std::string huge = "a" + marks(524287);
    EXPECT_EQ(prefixCharacters(huge + "b", 1), "a" + marks(30));
    EXPECT_EQ(prefixCharacters(huge + "b", 2), "a" + marks(30) + "b");
    // The bounded character is 31 code points: 31 UTF-16 units and 61 bytes. Limits of 4000 units
    // and 255 bytes therefore keep it, and 30 units keep nothing.
    EXPECT_EQ(prefixWholeCharactersFittingUtf16(huge, 4000), "a" + marks(30));
    EXPECT_EQ(prefixWholeCharactersFittingBytes(huge, 255), "a" + marks(30));
    EXPECT_EQ(prefixWholeCharactersFittingUtf16(huge, 30), "") << "smaller than one character";
    // Many characters at the bound in a row, past any window the text is read in.
    expectBounded(bounded(chainOfMen(1000)));
}

}  // namespace
}  // namespace rf::text
