#include "TankSimulation/Text/PeerText.hpp"

#include "TankSimulation/Text/UnicodeText.hpp"

namespace rf {

std::string PeerText::cleaned(std::string_view text, std::size_t maxCharacters) {
    // Breaks become spaces before the controls go (line breaks and tabs are controls), and the
    // spaces are collapsed again where a removed control stood between two of them.
    const std::string spaced =
        text::collapsedWhitespace(text::withoutControlCharacters(text::collapsedWhitespace(text)));
    return text::trimWhitespaceAndNewlines(
        text::prefixCharacters(text::trimWhitespaceAndNewlines(spaced), maxCharacters));
}

std::string PeerText::reason(std::string_view text) { return cleaned(text, maxReasonCharacters); }

}  // namespace rf
