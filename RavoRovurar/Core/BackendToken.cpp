/*
 * Makes random base64url tokens, checks the shape of bearer tokens, hashes text with SHA-256 into
 * hex or base64url, and cuts support descriptions to a UTF-16 limit. random and sha256Base64URL
 * both finish in base64URL, and the description functions hand straight on to the shared text
 * helpers.
 */
#include "RavoRovurar/Core/BackendToken.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include "Logging/AsciiCharacters.hpp"
#include "TankSimulation/Text/UnicodeText.hpp"

namespace rf {
namespace {

std::array<std::uint8_t, 32> sha256(std::string_view text) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

}  // namespace

std::string BackendToken::base64URL(std::span<const std::uint8_t> bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // Reserves the unpadded length: 32 bytes give (128 + 2) / 3 = 43 characters.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    // Each full group of 3 bytes makes 24 bits, read out as four 6-bit indexes, highest first.
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // A tail of 1 byte gives 2 characters and one of 2 bytes gives 3, with no "=" after them. For
    // 32 bytes: 10 groups make 40 characters, and the 2 bytes left make 3 more, 43 in all.
    if (const auto left = bytes.size() - i; left > 0) {
        const std::uint32_t v = (bytes[i] << 16) | (left == 2 ? bytes[i + 1] << 8 : 0);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (left == 2) {
            out += alphabet[(v >> 6) & 63];
        }
    }
    return out;
}

std::string BackendToken::random() {
    std::array<std::uint8_t, 32> bytes{};
    // A guessable state, nonce or session token would be worse than stopping.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        std::abort();
    }
    return base64URL(bytes);
}

bool BackendToken::isBearerToken(std::string_view token, std::size_t maxLength) {
    if (token.size() > maxLength) {
        return false;
    }
    // Where the trailing "=" start: 0 for an empty token or one of "=" alone, which hold none
    // of the characters a token needs.
    const auto padding = token.find_last_not_of('=') + 1;
    if (padding == 0) {
        return false;
    }
    // Everything before the trailing padding is checked, so an inner "=" fails: in "a=b" the
    // padding start is 3 and the "=" is tested.
    return std::all_of(
        token.begin(), token.begin() + static_cast<std::ptrdiff_t>(padding),
        [](char c) { return Ascii::isLetterOrDigit(c) || Ascii::isOneOf(c, "-._~+/"); });
}

std::string BackendToken::sha256Hex(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    // Each byte becomes two lowercase hex digits, high nibble first, so the result is always 64
    // characters.
    for (const auto byte : sha256(text)) {
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

std::string BackendToken::sha256Base64URL(std::string_view text) { return base64URL(sha256(text)); }

std::size_t DiagnosticDescription::utf16Length(std::string_view utf8) {
    return text::utf16Length(utf8);
}

static_assert(DiagnosticDescription::limit >= text::maxCharacterUtf16Units,
              "the description always has room for one character");

std::string DiagnosticDescription::truncated(std::string_view utf8) {
    return text::prefixWholeCharactersFittingUtf16(utf8, limit);
}

}  // namespace rf
