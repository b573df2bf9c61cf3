#pragma once

// Text that another machine sent, as it may be shown, read out and logged. A machine on the
// local network need not be a copy of this game, nor friendly: whatever it sends goes through
// a rule before any part shows it. Names take the name rule (PlayerName::cleaned), received as
// when sent: the players of a roster, the host's name, a game's advertised name. Every other
// text takes this one: the reasons a host gives for turning a joiner away or ending its game.

#include <cstddef>
#include <string>
#include <string_view>

namespace rf {

struct PeerText final {
    PeerText() = delete;

    // The most characters (grapheme clusters) a reason keeps: three lines at most of the main
    // menu's message, and room for the longest of the game's own reasons.
    static constexpr std::size_t maxReasonCharacters = 120;

    // Bytes that are not UTF-8, control characters and bidirectional formatting controls
    // removed; each line break and tab made a space, and every run of white space made one
    // space; white space trimmed from both ends; the first `maxCharacters` characters kept,
    // each of a bounded size (text::bounded), without white space after them. The words stay as
    // they were sent, and a text that needs none of this (every reason of the game's own) is kept
    // as it is. Applying it again changes nothing.
    static std::string cleaned(std::string_view text, std::size_t maxCharacters);

    // A host's reason, as the joiner shows it: cleaned, at most `maxReasonCharacters`.
    static std::string reason(std::string_view text);
};

}  // namespace rf
