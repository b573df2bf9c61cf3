#pragma once

// A player's name as it may be sent and shown. Every part that takes a name from a person or
// a peer goes through this one rule: the launch options and the settings when they store it,
// the name field when it takes typing, the client when it says hello, the host when it
// admits a hello or names its own match.

#include <cstddef>
#include <string>
#include <string_view>

namespace rf {

struct PlayerName final {
    PlayerName() = delete;

    // The most characters (grapheme clusters) a name keeps.
    static constexpr std::size_t maxCharacters = 24;
    // The name of a player whose name has nothing left to show.
    static constexpr std::string_view fallback = "PLAYER";

    // Control characters (line breaks and tabs among them), bidirectional formatting controls
    // and bytes that are not UTF-8 removed; white space trimmed from both ends; the first 24
    // characters kept, each of a bounded size (text::bounded), without white space after them;
    // the fallback when nothing is left. Applying it again changes nothing.
    static std::string cleaned(std::string_view name);

    // The first 24 characters, each of a bounded size, nothing else changed: for a codec that
    // writes what it is given, and a name read back from the settings.
    static std::string cut(std::string_view name);
};

}  // namespace rf
