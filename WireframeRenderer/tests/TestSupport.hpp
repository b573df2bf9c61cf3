/*
 * Stream operators that let gtest print Float2, Float3 and Float4 in failure messages, and a macro
 * that compares two Float3 values within a tolerance, one component at a time.
 */
#pragma once

// The simulation's test helpers (bit-pattern comparison of floats) plus printing and
// tolerance checks for the renderer's vectors.

#include <ostream>

#include <gtest/gtest.h>

#include "TankSimulation/tests/TestSupport.hpp"
#include "WireframeRenderer/Math/VectorMath.hpp"

namespace rf {

inline std::ostream& operator<<(std::ostream& out, Float2 v) {
    return out << "(" << v.x << ", " << v.y << ")";
}
inline std::ostream& operator<<(std::ostream& out, Float3 v) {
    return out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
inline std::ostream& operator<<(std::ostream& out, Float4 v) {
    return out << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ")";
}

// Each argument is evaluated once into a local copy. The do-while(false) wrapper makes the macro a
// single statement that takes a trailing semicolon.
#define EXPECT_FLOAT3_NEAR(expected, actual, tolerance)      \
    do {                                                     \
        const ::rf::Float3 e_ = (expected);                  \
        const ::rf::Float3 a_ = (actual);                    \
        EXPECT_NEAR(e_.x, a_.x, tolerance) << "x of " << a_; \
        EXPECT_NEAR(e_.y, a_.y, tolerance) << "y of " << a_; \
        EXPECT_NEAR(e_.z, a_.z, tolerance) << "z of " << a_; \
    } while (false)

}  // namespace rf
