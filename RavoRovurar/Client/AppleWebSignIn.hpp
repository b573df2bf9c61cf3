#pragma once

// The rules of the web sign-in: the authorization address the service hands out must lead to
// Apple's sign-in page with exactly our state and nonce, and the address the browser comes back
// with must carry our state and either a well-formed ticket or the user's cancel. Every
// rejection is BackendError::invalidResponse, with no detail.

#include <optional>
#include <string>
#include <string_view>

#include "RavoRovurar/Core/Url.hpp"

namespace rf::AppleWebSignIn {

inline constexpr std::string_view callbackScheme = "com.vellard.rumblefield.auth";
inline constexpr std::string_view signInHost = "appleid.apple.com";

void validateAuthorizationURL(const Url& url, const std::string& state, const std::string& nonce);

// The ticket, or none when the user cancelled.
std::optional<std::string> ticket(const Url& callback, const std::string& state);
// The same for a callback address given as text (a text that is no URL is rejected).
std::optional<std::string> ticket(std::string_view callback, const std::string& state);

}  // namespace rf::AppleWebSignIn
