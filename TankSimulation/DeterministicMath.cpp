#include "TankSimulation/DeterministicMath.hpp"

#include <cmath>

// Provisional: the double-precision C library functions, rounded to float.
namespace rf::dmath {

float sin(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float cos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
SinCos sincos(float x) { return {sin(x), cos(x)}; }
float atan2(float y, float x) {
    return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}

}  // namespace rf::dmath
