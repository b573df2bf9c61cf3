/*
 * Draws 16 bytes from OpenSSL's RAND_bytes and writes them as hexadecimal: either as a version-4
 * UUID with hyphens and upper-case digits, or as 32 bare lower-case digits.
 */
#include "TankDiagnostics/Core/RandomIdentifier.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>

#include <openssl/rand.h>

namespace rf::RandomIdentifier {
namespace {

std::array<std::uint8_t, 16> randomBytes() {
    std::array<std::uint8_t, 16> bytes{};
    // Identifiers that could repeat would merge archives and events; better to stop.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        std::abort();
    }
    return bytes;
}

std::string hex(const std::array<std::uint8_t, 16>& bytes, const char* digits, bool hyphens) {
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens go before bytes 4, 6, 8 and 10, giving groups of 8-4-4-4-12 digits: 36
        // characters counting the 32 digits.
        if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) {
            text += '-';
        }
        // High nibble first: with the upper-case digits, byte 0x4F becomes "4" then "F".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace

std::string uuidString() {
    auto bytes = randomBytes();
    // Sets the top four bits to 0100: 0xAB becomes 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    // Sets the top two bits to 10: 0xFF becomes 0xBF, and 0x12 becomes 0x92.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return hex(bytes, "0123456789ABCDEF", true);
}

std::string hex32() { return hex(randomBytes(), "0123456789abcdef", false); }

}  // namespace rf::RandomIdentifier
