/*
 * Shared test helpers: conversions between floats and their bit patterns, Vec2 printing for
 * failure messages, and macros for exact-bit and per-component near comparisons.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <ostream>

#include <gtest/gtest.h>

#include "TankSimulation/Vector.hpp"

namespace rf {

// bit_cast reinterprets the 32 bits without any numeric conversion, so exact float values can be
// written and checked.
inline float bits(std::uint32_t pattern) { return std::bit_cast<float>(pattern); }
inline std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

inline std::ostream& operator<<(std::ostream& out, Vec2 v) {
    return out << "(" << v.x << ", " << v.y << ")";
}

// Exact float comparison by bit pattern, printing both patterns on mismatch.
#define EXPECT_BITS_EQ(actual, expected) \
    EXPECT_EQ(::rf::bitsOf(actual), ::rf::bitsOf(expected)) << (actual) << " vs " << (expected)

// Each argument is evaluated once into a local, then x and y are checked separately;
// do-while(false) lets the macro be used as a single statement.
#define EXPECT_VEC_NEAR(actual, expected, tolerance)         \
    do {                                                     \
        const ::rf::Vec2 a_ = (actual);                      \
        const ::rf::Vec2 e_ = (expected);                    \
        EXPECT_NEAR(a_.x, e_.x, tolerance) << "x of " << a_; \
        EXPECT_NEAR(a_.y, e_.y, tolerance) << "y of " << a_; \
    } while (false)

}  // namespace rf
