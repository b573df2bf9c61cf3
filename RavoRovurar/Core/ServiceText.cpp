/*
 * Each function runs PeerText::cleaned with the character limit of its place, and identifierTag
 * alone turns an empty result into the blank tag.
 */
#include "RavoRovurar/Core/ServiceText.hpp"

#include "TankSimulation/Text/PeerText.hpp"

namespace rf {

std::string ServiceText::name(std::string_view text) {
    return PeerText::cleaned(text, maxNameCharacters);
}

std::string ServiceText::email(std::string_view text) {
    return PeerText::cleaned(text, maxEmailCharacters);
}

std::string ServiceText::reference(std::string_view text) {
    return PeerText::cleaned(text, maxReferenceCharacters);
}

std::string ServiceText::identifierTag(std::string_view identifier) {
    auto tag = PeerText::cleaned(identifier, maxTagCharacters);
    return tag.empty() ? std::string(blankTag) : tag;
}

}  // namespace rf
