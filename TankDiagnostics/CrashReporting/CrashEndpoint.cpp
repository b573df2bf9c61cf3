#include "TankDiagnostics/CrashReporting/CrashEndpoint.hpp"

#include <algorithm>

#include "Logging/AsciiCharacters.hpp"

namespace rf {
namespace {

constexpr std::string_view scheme = "https://";
constexpr std::size_t keyLength = 32;
constexpr std::size_t maxHostLength = 255 + 6;  // a DNS name plus ":65535"

// Letters, digits, dots, hyphens, an optional port, or a bracketed IPv6 address: nothing that
// could add a user, a path, a query or a second URL to the request.
bool isHost(std::string_view host) {
    if (host.empty() || host.size() > maxHostLength) {
        return false;
    }
    return std::all_of(host.begin(), host.end(), [](char c) {
        return Ascii::isLetterOrDigit(c) || Ascii::isOneOf(c, ".-:[]");
    });
}

}  // namespace

std::optional<CrashEndpoint> CrashEndpoint::parse(std::string_view dsn) {
    if (!dsn.starts_with(scheme)) {
        return std::nullopt;
    }
    dsn.remove_prefix(scheme.size());
    const auto at = dsn.find('@');
    const auto slash = dsn.find('/');
    if (at != keyLength || slash == std::string_view::npos || slash < at) {
        return std::nullopt;
    }
    const auto key = dsn.substr(0, at);
    const auto host = dsn.substr(at + 1, slash - at - 1);
    auto project = dsn.substr(slash + 1);
    if (!std::all_of(key.begin(), key.end(), Ascii::isLowerHexDigit) || !isHost(host) ||
        project.empty() || project.size() > 20 ||
        !std::all_of(project.begin(), project.end(), Ascii::isDigit)) {
        return std::nullopt;
    }
    return CrashEndpoint{std::string(key), std::string(host), std::string(project)};
}

}  // namespace rf
