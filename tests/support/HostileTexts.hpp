#pragma once

// Texts a hostile machine on the local network sends, with what the game must make of each:
// as a reason (a host turning a joiner away or ending its game) and as a name (a game's
// advertised name, a player's or the host's name); and the player counts it advertises a game
// with. One table for each rule itself and for every path that shows what it governs, so that
// a path cannot drift from the rule.

#include <string>
#include <string_view>
#include <vector>

namespace rf::testing_support {

struct HostileText {
    const char* why;
    std::string sent;
    std::string reason;  // as a joiner shows a host's reason
    std::string name;    // as a name is shown
};

inline std::string repeatedText(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// The reason a host ended a joiner's game with, as it was found: it made the joiner's menu
// run a line of R's across the whole window.
inline const std::string foundHostReason =
    "\u202ECONNECTION RESET BY PEER\nSECOND LINE\r\tTAB" + std::string(210, 'R');

// The name a machine advertised a game under, as it was found: it ran through the settings
// panel and covered the game's JOIN button.
inline const std::string foundAdvertisedName =
    "\u202EKCATTA\nSECOND LINE\tTAB" + std::string(200, 'W');

inline std::vector<HostileText> hostileTexts() {
    const std::string zoe = "Zoe\u0308";  // the e with its diaeresis as a mark of its own
    return {
        {"a right-to-left override", "\u202ECONNECTION RESET BY PEER", "CONNECTION RESET BY PEER",
         "CONNECTION RESET BY PEER"},
        {"isolates and the marks of direction", "\u2066KCATTA\u2069 wins\u200E\u200F\u061C",
         "KCATTA wins", "KCATTA wins"},
        {"CR, LF and TAB", "CONNECTION RESET\r\nSECOND LINE\r\tTAB",
         "CONNECTION RESET SECOND LINE TAB", "CONNECTION RESETSECOND L"},
        {"255 bytes without a space", std::string(255, 'R'), std::string(120, 'R'),
         std::string(24, 'R')},
        {"the host's reason found", foundHostReason,
         "CONNECTION RESET BY PEER SECOND LINE TAB" + std::string(80, 'R'),
         "CONNECTION RESET BY PEER"},
        {"the advertised name found", foundAdvertisedName,
         "KCATTA SECOND LINE TAB" + std::string(98, 'W'), "KCATTASECOND LINETABWWWW"},
        {"combining marks, cut between characters only", repeatedText(zoe + " ", 42),
         repeatedText(zoe + " ", 29) + zoe, repeatedText(zoe + " ", 5) + zoe},
        {"a name in CJK, kept as it is", "王小明的房间", "王小明的房间", "王小明的房间"},
        {"a letter with a thousand marks: one character, kept to its bound",
         "A" + repeatedText("\u0301", 1000), "A" + repeatedText("\u0301", 30),
         "A" + repeatedText("\u0301", 30)},
        {"bytes that are not UTF-8",
         "A\xFF\xC3(B\xED\xA0\x80"
         "C",
         "A(BC", "A(BC"},
    };
}

// Player counts a machine advertises a game with, as its TXT record carries them, with the
// detail a game's row shows and whether it may be joined. The protocol carries at most 32
// players, and a game of ours never advertises more players than its limit nor a limit of
// none: counts beyond that come from no game this version can join, and are never repeated.
struct HostileCount {
    const char* why;
    std::string players;
    std::string max;
    std::string detail;
    bool joinable;
};

inline std::vector<HostileCount> hostileCounts() {
    const std::string notOurs = "Different game version";
    return {
        {"negative players of a negative limit", "-7", "-1", notOurs, false},
        {"negative players", "-1", "10", notOurs, false},
        {"a million players of a million", "999999", "999999", notOurs, false},
        {"more players than the limit", "11", "10", notOurs, false},
        {"a limit of none", "0", "0", notOurs, false},
        {"a limit above the protocol's 32", "3", "33", notOurs, false},
        {"the most players a 64-bit count holds", "9223372036854775807", "10", notOurs, false},
        {"the fewest players a 64-bit count holds", "-9223372036854775808", "10", notOurs, false},
        {"players beyond 64 bits read as none", "99999999999999999999", "10", "0 of 10 players",
         true},
        {"the protocol's largest game, full", "32", "32", "Full \u00B7 32 of 32 players", false},
        {"the protocol's largest game, one seat left", "31", "32", "31 of 32 players", true},
        {"a game of one seat, open", "0", "1", "0 of 1 players", true},
    };
}

}  // namespace rf::testing_support
