#pragma once

// Text the online service sends that the game shows, a screen reader reads or a log line
// prints: the account's name and e-mail address (the account section's rows) and an upload's
// reference ("Sent. Reference: ..." and the upload's log lines). Whatever answers at the
// service's address need not be the service, nor friendly: each text takes the rule for text
// another machine sent (PeerText::cleaned: no bytes that are not UTF-8, no controls, no
// bidirectional formatting, line breaks and tabs made spaces) where the answer is decoded,
// bounded by what its place holds. An empty text stays empty.

#include <cstddef>
#include <string>
#include <string_view>

namespace rf {

struct ServiceText final {
    ServiceText() = delete;

    // About a line of the account section.
    static constexpr std::size_t maxNameCharacters = 64;
    // The longest address mail carries, as the reply address field takes.
    static constexpr std::size_t maxEmailCharacters = 254;
    // About a line of the support form's message, after "Sent. Reference: ".
    static constexpr std::size_t maxReferenceCharacters = 64;

    static std::string name(std::string_view text);
    static std::string email(std::string_view text);
    static std::string reference(std::string_view text);
};

}  // namespace rf
