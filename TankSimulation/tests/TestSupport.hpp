#pragma once

#include <bit>
#include <cstdint>
#include <ostream>

#include <gtest/gtest.h>

#include "TankSimulation/Vector.hpp"

namespace rf {

inline float bits(std::uint32_t pattern) { return std::bit_cast<float>(pattern); }
inline std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

inline std::ostream& operator<<(std::ostream& out, Vec2 v) {
    return out << "(" << v.x << ", " << v.y << ")";
}

// Exact float comparison by bit pattern, printing both patterns on mismatch.
#define EXPECT_BITS_EQ(expected, actual) \
    EXPECT_EQ(::rf::bitsOf(expected), ::rf::bitsOf(actual)) << (expected) << " vs " << (actual)

#define EXPECT_VEC_NEAR(expected, actual, tolerance)         \
    do {                                                     \
        const ::rf::Vec2 e_ = (expected);                    \
        const ::rf::Vec2 a_ = (actual);                      \
        EXPECT_NEAR(e_.x, a_.x, tolerance) << "x of " << a_; \
        EXPECT_NEAR(e_.y, a_.y, tolerance) << "y of " << a_; \
    } while (false)

}  // namespace rf
