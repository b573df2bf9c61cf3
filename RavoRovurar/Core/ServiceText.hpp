#pragma once

// Text the online service sends that the game shows, a screen reader reads or a log line
// prints: the account's name and e-mail address (the account section's rows), an upload's
// reference ("Sent. Reference: ..." and the upload's log lines) and the first characters of an
// identifier that a log line or the sheet names. Whatever answers at the service's address
// need not be the service, nor friendly, and the keyring that keeps the account between runs
// can hold what an older build or anything running as the user wrote: each text takes the rule
// for text another machine sent (PeerText::cleaned: no bytes that are not UTF-8, no controls,
// no bidirectional formatting, line breaks and tabs made spaces), bounded by what its place
// holds. The name, address and reference are cleaned where they are decoded, and an empty one
// stays empty.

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
    // Enough to tell two accounts or two devices apart in a log.
    static constexpr std::size_t maxTagCharacters = 8;
    // The tag of an identifier with nothing left to show, so a line never ends in a blank.
    static constexpr std::string_view blankTag = "(blank)";

    static std::string name(std::string_view text);
    static std::string email(std::string_view text);
    static std::string reference(std::string_view text);
    // The first characters of an identifier as a log line or the support sheet names it. Only
    // what is shown is cut: requests carry the identifier exactly as it was received.
    static std::string identifierTag(std::string_view identifier);
};

}  // namespace rf
