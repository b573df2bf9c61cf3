#pragma once

#include <bit>
#include <cstdint>
#include <ostream>

#include <gtest/gtest.h>

#include "WireframeRenderer/Math/VectorMath.hpp"

namespace rf {

inline float bits(std::uint32_t pattern) { return std::bit_cast<float>(pattern); }
inline std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

inline std::ostream& operator<<(std::ostream& out, Float2 v) {
    return out << "(" << v.x << ", " << v.y << ")";
}
inline std::ostream& operator<<(std::ostream& out, Float3 v) {
    return out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
inline std::ostream& operator<<(std::ostream& out, Float4 v) {
    return out << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ")";
}

// Exact float comparison by bit pattern, printing both values on mismatch.
#define EXPECT_BITS_EQ(expected, actual) \
    EXPECT_EQ(::rf::bitsOf(expected), ::rf::bitsOf(actual)) << (expected) << " vs " << (actual)

#define EXPECT_FLOAT3_NEAR(expected, actual, tolerance)      \
    do {                                                     \
        const ::rf::Float3 e_ = (expected);                  \
        const ::rf::Float3 a_ = (actual);                    \
        EXPECT_NEAR(e_.x, a_.x, tolerance) << "x of " << a_; \
        EXPECT_NEAR(e_.y, a_.y, tolerance) << "y of " << a_; \
        EXPECT_NEAR(e_.z, a_.z, tolerance) << "z of " << a_; \
    } while (false)

}  // namespace rf
