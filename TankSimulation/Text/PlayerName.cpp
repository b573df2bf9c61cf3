#include "TankSimulation/Text/PlayerName.hpp"

#include "TankSimulation/Text/UnicodeText.hpp"

namespace rf {

std::string PlayerName::cleaned(std::string_view name) {
    // Controls go first, so that white space they stood between is trimmed too.
    const std::string shown = text::trimWhitespaceAndNewlines(text::withoutControlCharacters(name));
    if (shown.empty()) return std::string(fallback);
    return text::trimWhitespaceAndNewlines(text::prefixCharacters(shown, maxCharacters));
}

std::string PlayerName::cut(std::string_view name) {
    return text::prefixCharacters(name, maxCharacters);
}

}  // namespace rf
