/*
 * Draws 32-bit values from OpenSSL's random generator, stopping the process when it cannot
 * deliver, and turns any 32-bit source into a value that is never zero.
 */
#include "TankNetworking/Sessions/SecureRandom.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

#include <openssl/rand.h>

namespace rf::SecureRandom {

std::uint32_t uint32() {
    std::array<unsigned char, 4> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        std::fputs("The system's random source failed\n", stderr);
        std::abort();
    }
    // Joins the four bytes lowest first; because each byte is uniform, the whole 32-bit value is
    // uniform too.
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::uint32_t nonZeroUInt32(const std::function<std::uint32_t()>& draw) {
    // Uniform over 0...4294967294 by rejecting the one value past it, then shifted by one.
    for (;;) {
        const std::uint32_t value = draw();
        if (value != 0xFFFFFFFFu) {
            return value + 1u;
        }
    }
}

}  // namespace rf::SecureRandom
