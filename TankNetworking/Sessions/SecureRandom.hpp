#pragma once

// Values that a peer must not be able to guess (datagram tokens, session identifiers)
// come from the system's cryptographic random source, never from a seeded generator.

#include <cstdint>
#include <functional>

namespace rf::SecureRandom {

// A uniformly distributed 32-bit value. A random source that cannot deliver stops the
// process: handing out guessable tokens would be worse.
std::uint32_t uint32();

// A uniformly distributed value in 1...4294967295 (never 0), without modulo bias, from
// `draw`, a source of 32 uniformly random bits per call (tests script one).
std::uint32_t nonZeroUInt32(const std::function<std::uint32_t()>& draw);
// The same from the system's source.
inline std::uint32_t nonZeroUInt32() { return nonZeroUInt32(uint32); }

// A host session identifier: random and never 0.
inline std::uint32_t makeSessionID() { return nonZeroUInt32(); }

}  // namespace rf::SecureRandom
