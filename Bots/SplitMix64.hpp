#pragma once

// The bots' own random source. Each bot (and the in-memory network) holds one, seeded by
// its owner, so what it does depends only on its seed and its inputs, never on a global
// or platform generator.

#include <cstdint>

namespace rf {

struct SplitMix64 {
    // The whole state: a generator is made by giving it a state directly.
    std::uint64_t state = 0;

    // The next 64-bit output.
    std::uint64_t next();
    // A multiple of 2^-24 in [0, 1) from the top 24 bits of one output.
    float nextUnit();
    // lo + (hi - lo) * u for one unit draw u; lo > hi stops the process.
    float nextFloat(float lo, float hi);

    // So the generator can serve where a standard uniform random bit generator is expected.
    using result_type = std::uint64_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return UINT64_MAX; }
    result_type operator()() { return next(); }

    bool operator==(const SplitMix64&) const = default;
};

}  // namespace rf
