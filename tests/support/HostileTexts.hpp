#pragma once

// Texts a hostile machine on the local network sends, with what the game must make of each:
// as a reason (a host turning a joiner away or ending its game) and as a name (a game's
// advertised name, a player's or the host's name). One table for the rule itself and for every
// path that shows such a text, so that a path cannot drift from the rule.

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
        {"bytes that are not UTF-8",
         "A\xFF\xC3(B\xED\xA0\x80"
         "C",
         "A(BC", "A(BC"},
    };
}

}  // namespace rf::testing_support
