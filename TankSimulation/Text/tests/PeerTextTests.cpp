/*
 * Checks PeerText's two cleanings of text that was sent. Rows of a shared table of hostile texts
 * give each sent text with the reason `reason` must make of it and the name PlayerName::cleaned
 * must make of it. The game's own reasons must pass through unchanged. `cleaned` with a bound of
 * characters must collapse white space, drop controls and cut with no space left after the cut.
 * Every result is cleaned a second time and must come out the same.
 */
#include "TankSimulation/Text/PeerText.hpp"

#include <gtest/gtest.h>

#include <string>

#include "TankSimulation/Text/PlayerName.hpp"
#include "tests/support/HostileTexts.hpp"

namespace rf {
namespace {

using testing_support::hostileTexts;

// U+0301 is a combining acute accent, a non-starter, so `count` of them after a letter make one
// character whose run of marks the text bound holds to 30.
std::string marks(int count) { return testing_support::repeatedText("\u0301", count); }

TEST(PeerText, HostileTextsAreShownAsReasonsAndAsNamesWithNothingThatMovesTheirLine) {
    for (const auto& row : hostileTexts()) {
        SCOPED_TRACE(row.why);
        const std::string reason = PeerText::reason(row.sent);
        EXPECT_EQ(reason, row.reason);
        EXPECT_EQ(PeerText::reason(reason), reason) << "cleaned again";
        EXPECT_EQ(PlayerName::cleaned(row.sent), row.name);
    }
}

TEST(PeerText, TheGamesOwnReasonsReadAsTheyAre) {
    // Plain sentences with no controls, no runs of spaces and no white space at either end, so
    // `reason` finds nothing in them to change.
    for (const char* own : {
             "The game is full",
             "No tank ID is available. Try again shortly.",
             "The host declined",
             "Different game version",
             "Bad message",
             "Unable to assign the player",
             "Lost gameplay connection to the host",
             "HOST ended the game",
             "The host moved the game to the background",
             "The host did not answer. It may have left, or a firewall may be blocking the "
             "game's port.",
         }) {
        EXPECT_EQ(PeerText::reason(own), own);
    }
}

TEST(PeerText, WhiteSpaceRunsBecomeOneSpaceAndTheCutLeavesNoneAfterIt) {
    struct Case {
        const char* why;
        std::string in;
        std::size_t bound;
        std::string out;
    };
    // Each bound counts characters. "ABC DEF" cut to 4 is "ABC " and the space after the cut then
    // goes. The joined family is one character, so "A" is the second. In the last row the control
    // goes, the 40 marks on both sides of it join one "A", and the bound of 30 non-starters keeps
    // 30.
    const Case cases[] = {
        {"a run of spaces and a tab", "A  \t B", 10, "A B"},
        {"a control between two spaces", "A \x07 B", 10, "A B"},
        {"every kind of line break", "A\u2028B\u0085C\r\nD\u2029E\vF\fG", 20, "A B C D E F G"},
        {"a lone no-break or ideographic space stays", "A\u00A0B\u3000C", 10, "A\u00A0B\u3000C"},
        {"white space around it", " \n A B \t", 10, "A B"},
        {"only controls and white space", "\u202E\n\t \x07", 10, ""},
        {"cut by characters, with no space after the cut", "ABC DEF", 4, "ABC"},
        {"a joined emoji is one character", "\U0001F468\u200D\U0001F469\u200D\U0001F467AB", 2,
         "\U0001F468\u200D\U0001F469\u200D\U0001F467A"},
        {"marks a control stood between join, within the bound",
         "A" + marks(20) + "\x07" + marks(20), 10, "A" + marks(30)},
    };
    for (const Case& c : cases) {
        const std::string cleaned = PeerText::cleaned(c.in, c.bound);
        EXPECT_EQ(cleaned, c.out) << c.why;
        // A second pass must find nothing left to change, so the first pass already gave its final
        // form.
        EXPECT_EQ(PeerText::cleaned(cleaned, c.bound), cleaned) << c.why << ": cleaned again";
    }
}

}  // namespace
}  // namespace rf
