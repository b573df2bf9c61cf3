/*
 * Advances the state by a fixed increment, then scrambles a copy with xor-shifts and multiplies;
 * the float draws build on one such output each.
 */
#include "Bots/SplitMix64.hpp"

#include "TankSimulation/Precondition.hpp"

namespace rf {

std::uint64_t SplitMix64::next() {
    state += 0x9E3779B97F4A7C15u;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

float SplitMix64::nextUnit() {
    // Below 2^24, so the conversion is exact; 2^-24 is exact in single precision.
    constexpr float twoToMinus24 = 5.9604645e-8f;
    // Shifting by 40 keeps the top 24 bits, 0 to 16777215, so the largest unit draw is 1 - 2^-24.
    return static_cast<float>(next() >> 40) * twoToMinus24;
}

float SplitMix64::nextFloat(float lo, float hi) {
    RF_PRECONDITION(lo <= hi, "SplitMix64.nextFloat: range with lo > hi");
    const float u = nextUnit();
    return lo + ((hi - lo) * u);
}

}  // namespace rf
