/*
 * Checks PlayerName's two operations. `cleaned` trims white space, removes controls, tabs, line
 * breaks, bidirectional controls and bytes that are not UTF-8, gives "PLAYER" where nothing is
 * left, and keeps at most 24 characters with no white space after the cut. `cut` only keeps the
 * first 24 characters of the bounded text and changes nothing else. Each cleaned name is cleaned
 * again and must stay the same.
 */
#include "TankSimulation/Text/PlayerName.hpp"

#include <gtest/gtest.h>

#include <string>

namespace rf {
namespace {

using namespace std::string_literals;

// Concatenates `times` copies of `piece`; a count of zero or less gives the empty string.
std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(PlayerName, CleanedIsWhatMaySafelyBeSentAndShown) {
    // A man, a woman and a girl joined by zero width joiners. The joiners stay, and 25 families
    // cut to 24, by characters, although each is many bytes.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character
    const std::string eAcute = "e\u0301";
    struct Case {
        const char* why;
        std::string in;
        std::string out;
    };
    // A tab is removed, not made a space, so "Tab\tname" joins up. In "A\xFF\xC3(B" both bad bytes
    // go and "(" after the cut-short lead stays. 23 letters and " BC" cut to 24 characters end in
    // a space, which is then dropped. "A" with 100000 marks keeps 30, the bound on non-starters in
    // a row.
    const Case cases[] = {
        {"a plain name", "Ann", "Ann"},
        {"white space around it", "  Ann Lee \u3000", "Ann Lee"},
        {"blank", "   ", "PLAYER"},
        {"empty", "", "PLAYER"},
        {"only line breaks", "\n\r\n", "PLAYER"},
        {"line breaks inside", "AB\nCD", "ABCD"},
        {"every kind of line break", "A\u2028B\u0085C\r\nD\u2029E", "ABCDE"},
        {"a tab", "Tab\tname", "Tabname"},
        {"C0 and C1 controls", "\x01"s + "A\x07\x1b[1mB\x7f\u009b", "A[1mB"},
        {"a NUL", "A\0B"s, "AB"},
        {"right-to-left override", "\u202EnnA", "nnA"},
        {"embeddings, isolates and marks", "\u202AA\u2066B\u2069\u200FC\u061C", "ABC"},
        {"controls between white space", " \x07 Ann", "Ann"},
        {"only controls", "\u202E\x07", "PLAYER"},
        {"bytes that are not UTF-8", "A\xFF\xC3(B", "A(B"},
        {"joiners inside a character stay", family + "x", family + "x"},
        {"a non-joiner between letters stays", "\u0645\u06CC\u200C\u062E",
         "\u0645\u06CC\u200C\u062E"},
        {"cut at 24 characters", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", "ABCDEFGHIJKLMNOPQRSTUVWX"},
        {"cut between characters, never inside one", repeated(eAcute, 30), repeated(eAcute, 24)},
        {"cut by characters, not bytes", repeated(family, 25), repeated(family, 24)},
        {"no white space after the cut", repeated("A", 23) + " BC", repeated("A", 23)},
        {"a character of a bounded size", "A" + repeated("\u0301", 100000) + "B",
         "A" + repeated("\u0301", 30) + "B"},
    };
    for (const Case& c : cases) {
        const std::string cleaned = PlayerName::cleaned(c.in);
        EXPECT_EQ(cleaned, c.out) << c.why;
        EXPECT_EQ(PlayerName::cleaned(cleaned), cleaned) << c.why << ": cleaned again";
    }
}

TEST(PlayerName, CutKeepsTheFirst24CharactersAndNothingElseChanges) {
    // Unlike `cleaned`, `cut` keeps spaces at the ends and the tab, and an empty name stays empty
    // rather than becoming "PLAYER".
    EXPECT_EQ(PlayerName::cut(" A\tB "), " A\tB ");
    EXPECT_EQ(PlayerName::cut(""), "");
    // Thirty "e" and acute pairs are thirty characters of two code points each, and the cut keeps
    // 24 whole pairs.
    EXPECT_EQ(PlayerName::cut(repeated("e\u0301", 30)), repeated("e\u0301", 24));
    // The leading space is a character of its own. "A" with its 100000 marks is one character,
    // bounded to 30 marks.
    EXPECT_EQ(PlayerName::cut(" A" + repeated("\u0301", 100000)), " A" + repeated("\u0301", 30))
        << "each character of a bounded size";
}

}  // namespace
}  // namespace rf
