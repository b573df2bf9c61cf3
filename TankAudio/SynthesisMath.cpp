#include "TankAudio/SynthesisMath.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

// How: x = k ln2 + r with |r| <= ln2 / 2, e^x = 2^k e^r. The fast path evaluates e^r in
// double with a Taylor polynomial (relative error far below 2^-48) and keeps the float it
// rounds to when the whole error interval rounds to that float. Otherwise (rarely) e^r is
// recomputed in double-double arithmetic to about 100 bits and rounded once from there.
namespace rf::synth {
namespace {

// Beyond these, e^x is infinite or below half the smallest float.
constexpr float kOverflowAbove = 89.0f;
constexpr float kUnderflowBelow = -104.0f;

constexpr double kInverseLn2 = 0x1.71547652b82fep+0;
// ln 2 in three parts; the first has 32 significant bits, so k * kLn2High is exact for
// every k used here and x - k * kLn2High is exact too.
constexpr double kLn2High = 0x1.62e42feep-1;
constexpr double kLn2Mid = 0x1.a39ef35793c76p-33;
constexpr double kLn2Low = 0x1.cc01f97b57a08p-87;

constexpr double kFastRelativeError = 0x1p-45;
constexpr int kFastDegree = 13;     // |r|^14 / 14! < 2^-57 on |r| <= ln2 / 2
constexpr int kPreciseDegree = 24;  // |r|^25 / 25! < 2^-120

double powerOfTwo(int exponent) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(1023 + exponent) << 52);
}

struct DoubleDouble {
    double hi = 0.0;
    double lo = 0.0;
};

DoubleDouble quickTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

DoubleDouble add(DoubleDouble a, DoubleDouble b) {
    const double s = a.hi + b.hi;
    const double bPart = s - a.hi;
    const double e = (a.hi - (s - bPart)) + (b.hi - bPart);
    return quickTwoSum(s, e + a.lo + b.lo);
}

// std::fma is exact by IEEE 754 on every platform; it makes the product's error exact.
DoubleDouble multiply(DoubleDouble a, DoubleDouble b) {
    const double p = a.hi * b.hi;
    const double e = std::fma(a.hi, b.hi, -p) + (a.hi * b.lo + a.lo * b.hi);
    return quickTwoSum(p, e);
}

DoubleDouble divide(DoubleDouble a, double d) {
    const double q1 = a.hi / d;
    const double p = q1 * d;
    const double remainder = ((a.hi - p) - std::fma(q1, d, -p)) + a.lo;
    return quickTwoSum(q1, remainder / d);
}

// hi + lo rounded once to float: rounding hi alone is right unless hi lies exactly halfway
// between two floats, where the sign of lo decides.
float roundToFloat(DoubleDouble v) {
    const float nearest = static_cast<float>(v.hi);
    if (v.lo == 0.0 || static_cast<double>(nearest) == v.hi) {
        return nearest;
    }
    const auto bits = std::bit_cast<std::uint32_t>(nearest);  // v is positive here
    const float other =
        std::bit_cast<float>(static_cast<double>(nearest) < v.hi ? bits + 1 : bits - 1);
    const double halfway = (static_cast<double>(nearest) + static_cast<double>(other)) * 0.5;
    if (v.hi != halfway) {
        return nearest;
    }
    return (v.lo > 0.0) == (other > nearest) ? other : nearest;
}

float preciseExp(double x, int k) {
    // r = x - k ln2 to about 110 bits.
    const double kd = k;
    const double rHigh = x - kd * kLn2High;
    const double mid = kd * kLn2Mid;
    const DoubleDouble kMid{mid, std::fma(kd, kLn2Mid, -mid) + kd * kLn2Low};
    const DoubleDouble r = add({rHigh, 0.0}, {-kMid.hi, -kMid.lo});
    // e^r = 1 + r (1 + r/2 (1 + r/3 (...))).
    DoubleDouble sum{1.0, 0.0};
    for (int n = kPreciseDegree; n >= 1; --n) {
        sum = add({1.0, 0.0}, divide(multiply(r, sum), n));
    }
    const double scale = powerOfTwo(k);
    return roundToFloat({sum.hi * scale, sum.lo * scale});
}

}  // namespace

float exp(float x) {
    if (std::isnan(x)) {
        return x;
    }
    if (x > kOverflowAbove) {
        return std::numeric_limits<float>::infinity();
    }
    if (x < kUnderflowBelow) {
        return 0.0f;
    }
    const auto xd = static_cast<double>(x);
    const double scaled = xd * kInverseLn2;
    const int k = static_cast<int>(scaled < 0.0 ? scaled - 0.5 : scaled + 0.5);
    const double kd = k;
    const double r = (xd - kd * kLn2High) - kd * kLn2Mid;

    // Taylor coefficients 1/n!, evaluated by Estrin's scheme: a short dependency chain
    // (the synthesis calls this some 140 000 times) with the same small rounding error.
    static constexpr auto c = [] {
        std::array<double, kFastDegree + 1> table{};
        double value = 1.0;
        for (int n = 0; n <= kFastDegree; ++n) {
            if (n > 0) {
                value /= n;
            }
            table[static_cast<std::size_t>(n)] = value;
        }
        return table;
    }();
    static_assert(kFastDegree == 13);
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double r8 = r4 * r4;
    const double low = (c[0] + c[1] * r) + r2 * (c[2] + c[3] * r);
    const double mid = (c[4] + c[5] * r) + r2 * (c[6] + c[7] * r);
    const double high = (c[8] + c[9] * r) + r2 * (c[10] + c[11] * r);
    const double top = c[12] + c[13] * r;
    const double sum = (low + r4 * mid) + r8 * (high + r4 * top);
    const double value = sum * powerOfTwo(k);

    const double margin = value * kFastRelativeError;
    const float below = static_cast<float>(value - margin);
    const float above = static_cast<float>(value + margin);
    if (below == above) {
        return below;
    }
    return preciseExp(xd, k);
}

}  // namespace rf::synth
