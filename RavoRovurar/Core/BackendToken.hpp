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
// 32 bytes from the system's secure random source, as 43 characters of base64url.
std::string random();
std::string sha256Hex(std::string_view text);
std::string sha256Base64URL(std::string_view text);
// Standard base64 with "+" as "-", "/" as "_" and no padding.
std::string base64URL(std::span<const std::uint8_t> bytes);
}  // namespace BackendToken

namespace DiagnosticDescription {
inline constexpr std::size_t limit = 4000;  // UTF-16 code units
std::size_t utf16Length(std::string_view utf8);
// The longest prefix in whole characters (grapheme clusters) within the limit.
std::string truncated(std::string_view utf8);
}  // namespace DiagnosticDescription

}  // namespace rf
