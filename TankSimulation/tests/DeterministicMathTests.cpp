#include "TankSimulation/DeterministicMath.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

// Every result is compared with the C library's long double functions (64-bit significand on
// x86-64, within about 2^-63 of the true value) rounded once to float. Where that value lies
// within 2^-58 of a point halfway between two floats it cannot settle the rounding; such an
// input is skipped and counted (none of the inputs here comes that close).

namespace rf::dmath {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kLargest = std::numeric_limits<float>::max();

float fromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

std::string describe(float v) {
    char text[64];
    std::snprintf(text, sizeof text, "%a (0x%08X)", static_cast<double>(v),
                  std::bit_cast<std::uint32_t>(v));
    return text;
}

bool sameFloat(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) ||
           std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

struct Reference {
    float value = 0.0f;
    bool decisive = true;
};

Reference roundReference(long double exact) {
    const auto nearest = static_cast<float>(exact);
    if (!std::isfinite(exact) || exact == 0.0L) {
        return {nearest, true};
    }
    const float other =
        std::nextafter(nearest, exact > static_cast<long double>(nearest) ? kInfinity : -kInfinity);
    const long double halfway =
        (static_cast<long double>(nearest) + static_cast<long double>(other)) / 2.0L;
    return {nearest, std::fabs(exact - halfway) > std::fabs(exact) * 0x1p-58L};
}

// A call under test, described only when it fails.
struct Call {
    const char* function;
    float first;
    float second = 0.0f;
    bool binary = false;

    std::string text() const {
        return std::string(function) + "(" + describe(first) +
               (binary ? ", " + describe(second) : std::string()) + ")";
    }
};

// Compares results over a sweep and reports the first few mismatches.
class Sweep {
public:
    void expect(const Call& call, float actual, long double exact) {
        ++checked_;
        const Reference reference = roundReference(exact);
        if (!reference.decisive) {
            ++skipped_;
            return;
        }
        if (!sameFloat(actual, reference.value)) {
            fail(call.text() + " gave " + describe(actual) + ", correctly rounded is " +
                 describe(reference.value));
        }
    }

    void expectSame(const Call& call, float actual, float expected) {
        if (!sameFloat(actual, expected)) {
            fail(call.text() + " gave " + describe(actual) + ", expected " + describe(expected));
        }
    }

    // sin, cos and sincos of x against the reference, and sincos against sin and cos.
    void sineAndCosine(float x) {
        const float s = sin(x);
        const float c = cos(x);
        const SinCos both = sincos(x);
        const auto wide = static_cast<long double>(x);
        expect({"sin", x}, s, sinl(wide));
        expect({"cos", x}, c, cosl(wide));
        expectSame({"sincos(...).sin", x}, both.sin, s);
        expectSame({"sincos(...).cos", x}, both.cos, c);
    }

    void arcTangent(float y, float x) {
        long double exact = atan2l(static_cast<long double>(y), static_cast<long double>(x));
        // A tiny angle is q - q^3/3 for the quotient q, which the long double result holds
        // exactly; q may lie exactly halfway between two subnormals. The true angle is just
        // below q in magnitude, so move the reference that way by far less than q's distance
        // to any other halfway point (a quotient of floats that is not on one is at least
        // 2^-50 of itself away).
        if (std::fabs(exact) < 0x1p-60L) {
            exact *= 1.0L - 0x1p-57L;
        }
        expect({"atan2", y, x, true}, atan2(y, x), exact);
    }

    ~Sweep() {
        EXPECT_EQ(mismatches_, 0u) << "of " << checked_ << " results";
        EXPECT_LE(skipped_ * 1000, checked_) << "too many inputs the reference cannot settle";
        std::printf("checked %zu results, %zu skipped as undecidable by the reference\n", checked_,
                    skipped_);
    }

private:
    void fail(const std::string& message) {
        constexpr std::size_t kReported = 10;
        if (++mismatches_ <= kReported) {
            ADD_FAILURE() << message;
        }
    }

    std::size_t checked_ = 0;
    std::size_t skipped_ = 0;
    std::size_t mismatches_ = 0;
};

// ---- known values ----

struct UnaryCase {
    const char* name;
    float (*function)(float);
    float input;
    float expected;
};

TEST(DeterministicMath, SineAndCosineKnownValues) {
    const UnaryCase cases[] = {
        {"sin of +0 is +0", sin, 0.0f, 0.0f},
        {"sin of -0 is -0", sin, -0.0f, -0.0f},
        {"cos of +0 is 1", cos, 0.0f, 1.0f},
        {"cos of -0 is 1", cos, -0.0f, 1.0f},
        {"sin of the float pi/2 is 1", sin, fromBits(0x3FC90FDBu), 1.0f},
        {"cos of the float pi/2 is the float's distance below pi/2", cos, fromBits(0x3FC90FDBu),
         -4.371139e-8f},
        {"sin of the float pi is the float's distance past pi", sin, fromBits(0x40490FDBu),
         -8.742278e-8f},
        {"cos of the wrap's pi is -1", cos, fromBits(0x40490FDAu), -1.0f},
        {"sin of the smallest subnormal is itself", sin, fromBits(0x00000001u),
         fromBits(0x00000001u)},
        {"sin of a negative subnormal is itself", sin, fromBits(0x80012345u),
         fromBits(0x80012345u)},
        {"cos of the smallest subnormal is 1", cos, fromBits(0x00000001u), 1.0f},
        {"sin of +infinity is NaN", sin, kInfinity, kNaN},
        {"cos of -infinity is NaN", cos, -kInfinity, kNaN},
        {"sin of NaN is NaN", sin, kNaN, kNaN},
        {"cos of NaN is NaN", cos, kNaN, kNaN},
    };
    for (const UnaryCase& c : cases) {
        EXPECT_TRUE(sameFloat(c.function(c.input), c.expected))
            << c.name << ": got " << describe(c.function(c.input)) << ", expected "
            << describe(c.expected);
        const SinCos both = sincos(c.input);
        EXPECT_TRUE(sameFloat(c.function == sin ? both.sin : both.cos, c.expected))
            << c.name << " (through sincos)";
    }
}

struct BinaryCase {
    const char* name;
    float y;
    float x;
    float expected;
};

TEST(DeterministicMath, Atan2KnownValues) {
    const float nearestPi = fromBits(0x40490FDBu);
    const float nearestHalfPi = fromBits(0x3FC90FDBu);
    const float nearestQuarterPi = fromBits(0x3F490FDBu);
    const float nearestThreeQuarterPi = fromBits(0x4016CBE4u);
    const float smallest = fromBits(0x00000001u);
    const BinaryCase cases[] = {
        {"+0 along +x", 0.0f, 0.0f, 0.0f},
        {"-0 along +x", -0.0f, 0.0f, -0.0f},
        {"+0 along -0 is +pi", 0.0f, -0.0f, nearestPi},
        {"-0 along -0 is -pi", -0.0f, -0.0f, -nearestPi},
        {"+0 along a negative x is +pi", 0.0f, -1.0f, nearestPi},
        {"-0 along a negative x is -pi", -0.0f, -5.0f, -nearestPi},
        {"-0 along a positive x is -0", -0.0f, 3.0f, -0.0f},
        {"straight up from +0", 1.0f, 0.0f, nearestHalfPi},
        {"straight up from -0", 1.0f, -0.0f, nearestHalfPi},
        {"straight down", -2.0f, 0.0f, -nearestHalfPi},
        {"diagonal", 1.0f, 1.0f, nearestQuarterPi},
        {"back diagonal", 7.0f, -7.0f, nearestThreeQuarterPi},
        {"both infinite", kInfinity, kInfinity, nearestQuarterPi},
        {"both infinite, x negative", kInfinity, -kInfinity, nearestThreeQuarterPi},
        {"both negative infinities", -kInfinity, -kInfinity, -nearestThreeQuarterPi},
        {"infinite y", -kInfinity, 5.0f, -nearestHalfPi},
        {"finite y, x +infinity", 1.0f, kInfinity, 0.0f},
        {"negative y, x +infinity", -1.0f, kInfinity, -0.0f},
        {"finite y, x -infinity", 1.0f, -kInfinity, nearestPi},
        {"negative y, x -infinity", -1.0f, -kInfinity, -nearestPi},
        {"tiny y behind rounds to +pi", smallest, -1.0f, nearestPi},
        {"tiny negative y behind rounds to -pi", -smallest, -1.0f, -nearestPi},
        {"largest over smallest is pi/2", kLargest, smallest, nearestHalfPi},
        {"smallest over largest underflows to +0", smallest, kLargest, 0.0f},
        {"ratio exactly halfway between subnormals rounds down", fromBits(0x00000003u), 2.0f,
         smallest},
        {"NaN y", kNaN, 1.0f, kNaN},
        {"NaN x", 1.0f, kNaN, kNaN},
        {"NaN with infinity", kNaN, kInfinity, kNaN},
    };
    for (const BinaryCase& c : cases) {
        EXPECT_TRUE(sameFloat(atan2(c.y, c.x), c.expected))
            << c.name << ": got " << describe(atan2(c.y, c.x)) << ", expected "
            << describe(c.expected);
    }
}

// ---- sweeps of sin and cos ----

TEST(DeterministicMath, SineAndCosineOverEvenSweepsOfGameRange) {
    // Evenly spaced points across the supported range [-10000, 10000] (about 13 float steps
    // apart near the ends), and more densely across two turns either way, where headings and
    // their differences lie.
    struct Range {
        double limit;
        int points;
    };
    const Range ranges[] = {{10000.0, 1'500'000}, {2.0 * 3.14159265358979, 1'000'000}};
    Sweep sweep;
    for (const Range& range : ranges) {
        for (int i = 0; i <= range.points; ++i) {
            const double x =
                -range.limit + 2.0 * range.limit * static_cast<double>(i) / range.points;
            sweep.sineAndCosine(static_cast<float>(x));
        }
    }
}

TEST(DeterministicMath, SineAndCosineOfEveryFloatNearMultiplesOfHalfPi) {
    // The reduced argument is smallest here, so any error in the reduction shows first.
    // Every multiple within the game range gets its neighbourhood; the headings' own
    // multiples (up to 2pi) get a wide one.
    const long double halfPi = 1.5707963267948966192313216916397514L;
    constexpr int kLastMultiple = 6366;  // 6366 pi/2 is just below 10000
    Sweep sweep;
    for (int k = -kLastMultiple; k <= kLastMultiple; ++k) {
        const float centre = static_cast<float>(static_cast<long double>(k) * halfPi);
        const int spread = std::abs(k) <= 4 ? 4096 : 24;
        for (int step = -spread; step <= spread; ++step) {
            const auto centreBits = std::bit_cast<std::int32_t>(std::fabs(centre));
            const float magnitude = std::bit_cast<float>(centreBits + step);
            if (magnitude >= 0.0f) {
                sweep.sineAndCosine(k < 0 ? -magnitude : magnitude);
            }
        }
    }
}

TEST(DeterministicMath, SineAndCosineOverEveryBinadeFromSubnormalToLargest) {
    // Every 8191st float from the smallest subnormal to the largest finite float (about a
    // thousand a binade), both signs.
    constexpr std::uint32_t kStride = 8191;
    Sweep sweep;
    for (std::uint32_t bits = 1; bits < 0x7F800000u; bits += kStride) {
        sweep.sineAndCosine(fromBits(bits));
        sweep.sineAndCosine(-fromBits(bits));
    }
    sweep.sineAndCosine(kLargest);
    sweep.sineAndCosine(-kLargest);
}

TEST(DeterministicMath, SineAndCosineOfInputsClosestToHalfwayPoints) {
    // Floats whose sine or cosine lies within 2^-50 of a point halfway between two floats
    // (found by checking every float): the fast double evaluation cannot settle these, so
    // they go through the double-double path. The first ones are within the game's range.
    // The last two have the smallest reduced arguments of all floats (about 2^-29).
    const std::uint32_t hardInputs[] = {
        0x46199998u, 0x4371ADE3u, 0x45A8ABB3u, 0x424790CEu, 0x3EF3830Fu, 0x3DCF5597u,
        0x3C107FE6u, 0x3A544395u, 0x39800000u, 0x47A0E238u, 0x4A01DCA4u, 0x55CAFB2Au,
        0x5922AA80u, 0x59443C0Au, 0x5F18B878u, 0x6115CB11u, 0x67A9242Bu, 0x73243F06u,
        0x7908CD73u, 0x7A4B1A27u, 0x6F79BE45u, 0x7079BE45u,
    };
    Sweep sweep;
    for (const std::uint32_t bits : hardInputs) {
        sweep.sineAndCosine(fromBits(bits));
        sweep.sineAndCosine(-fromBits(bits));
    }
}

// Every float of the game's range; about four minutes in a release build. Run with
// --gtest_also_run_disabled_tests --gtest_filter='*UpTo10000' after changing the code.
TEST(DeterministicMath, DISABLED_SineAndCosineOfEveryFloatUpTo10000) {
    const auto last = std::bit_cast<std::uint32_t>(10000.0f);
    Sweep sweep;
    for (std::uint32_t bits = 0; bits <= last; ++bits) {
        const float x = fromBits(bits);
        sweep.sineAndCosine(x);
        sweep.expectSame({"sin", -x}, sin(-x), -sin(x));
        sweep.expectSame({"cos", -x}, cos(-x), cos(x));
    }
}

// ---- sweeps of atan2 ----

TEST(DeterministicMath, Atan2AllAroundTheCircle) {
    // Points at 300001 angles over [-pi, pi] at radii from tiny to huge, so every octant,
    // every table interval and both ends at pi are crossed many times.
    constexpr int kAngles = 300'000;
    const long double pi = 3.1415926535897932384626433832795029L;
    const long double radii[] = {1.0L, 3.0e-41L, 1.0e-20L, 123.456L, 2.5e37L};
    Sweep sweep;
    for (const long double radius : radii) {
        for (int i = 0; i <= kAngles; ++i) {
            const long double angle = -pi + 2.0L * pi * static_cast<long double>(i) / kAngles;
            const auto x = static_cast<float>(radius * cosl(angle));
            const auto y = static_cast<float>(radius * sinl(angle));
            sweep.arcTangent(y, x);
        }
    }
}

TEST(DeterministicMath, Atan2OfInputsClosestToHalfwayPoints) {
    // Pairs whose angle lies within 2^-50 of a point halfway between two floats (found by a
    // search of 1.2e9 pairs), in every octant: these go through the double-double path.
    struct Pair {
        std::uint32_t y;
        std::uint32_t x;
    };
    const Pair hardPairs[] = {
        {0xC430C5E6u, 0x43F30C1Du}, {0x440EE6C4u, 0x44C565CBu}, {0x4432A93Fu, 0xC2B2F341u},
        {0xC4D43671u, 0x449C077Au}, {0xC34139CEu, 0x4440A5D9u}, {0x44FC9354u, 0xC4E64B68u},
        {0xC45FD98Bu, 0xC3204FFCu}, {0x4F85FDB2u, 0xCFA4E988u}, {0x135408DFu, 0x148D5B50u},
        {0x673A3FE1u, 0x69EE67F0u}, {0x38162E97u, 0x3813ABD2u},
    };
    Sweep sweep;
    for (const Pair& pair : hardPairs) {
        sweep.arcTangent(fromBits(pair.y), fromBits(pair.x));
    }
}

TEST(DeterministicMath, Atan2OverGridOfMagnitudesWithZerosInfinitiesAndNaN) {
    // Each pair of values from a grid spanning all binades, zeros, subnormals, infinities
    // and NaN, in all four sign combinations: extreme ratios and every special rule.
    std::vector<float> magnitudes = {0.0f,
                                     fromBits(0x00000001u),
                                     fromBits(0x00000003u),
                                     fromBits(0x007FFFFFu),
                                     kLargest,
                                     kInfinity,
                                     kNaN};
    for (int exponent = -149; exponent <= 127; exponent += 3) {
        for (const float mantissa : {1.0f, 1.3371f, 1.9999999f}) {
            magnitudes.push_back(std::ldexp(mantissa, exponent));
        }
    }
    std::vector<float> values;
    for (const float m : magnitudes) {
        values.push_back(m);
        values.push_back(-m);
    }
    Sweep sweep;
    for (const float y : values) {
        for (const float x : values) {
            sweep.arcTangent(y, x);
        }
    }
}

}  // namespace
}  // namespace rf::dmath
