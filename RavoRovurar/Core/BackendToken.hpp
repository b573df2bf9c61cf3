#pragma once

// Random tokens of the sign-in flows and their hashes, and the length rule of the support
// description.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rf {

namespace BackendToken {
// What random() makes: 32 bytes as base64url without padding.
inline constexpr std::size_t length = 43;
// A session token is one the app made with random() and registered at sign-in; no build ever
// stored a longer one.
inline constexpr std::size_t maxSessionTokenLength = length;
// The service makes the upload token, and nothing about it but its use is agreed. 1024 leaves
// room for a signed token (a random part with a signature or a few claims runs to a few hundred
// characters) while the "Authorization" line stays far below the 8 KiB header sections that
// servers and proxies commonly take.
inline constexpr std::size_t maxUploadTokenLength = 1024;

// 32 bytes from the system's secure random source, as 43 characters of base64url.
std::string random();
// A bearer token as RFC 6750 section 2.1 writes it (b64token): one or more letters, digits and
// "-._~+/", then any "=", and no longer than maxLength. Anything else can carry what a header
// line must not, so a token from a server's answer or a stored item is used only in this shape.
bool isBearerToken(std::string_view token, std::size_t maxLength);
std::string sha256Hex(std::string_view text);
std::string sha256Base64URL(std::string_view text);
// Standard base64 with "+" as "-", "/" as "_" and no padding.
std::string base64URL(std::span<const std::uint8_t> bytes);
}  // namespace BackendToken

namespace DiagnosticDescription {
inline constexpr std::size_t limit = 4000;  // UTF-16 code units
std::size_t utf16Length(std::string_view utf8);
// The longest prefix in whole characters (grapheme clusters, each of a bounded size:
// text::bounded) within the limit, which the description field takes too. A text that has a
// character keeps at least its first: a bounded character is far smaller than the limit.
std::string truncated(std::string_view utf8);
}  // namespace DiagnosticDescription

}  // namespace rf
