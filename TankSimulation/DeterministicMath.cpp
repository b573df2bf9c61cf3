#include "TankSimulation/DeterministicMath.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

// How these give the same bits everywhere and still round correctly:
//  - Only IEEE basic operations on double (+, -, *, /) and exact conversions are used. The
//    build never contracts a * b + c into a fused multiply-add, so each operation rounds once,
//    the same way on every machine. No C library function is called (fabs and the
//    classification functions only look at bits).
//  - Below 2^20 the fast path reduces the argument by pi/2 in three parts (Cody-Waite). The
//    exact reduction, used above 2^20 and whenever the value has to be recomputed, forms the
//    argument times 2/pi in integer arithmetic from 224 bits of 2/pi, so every finite float
//    reduces with an error far below anything that could change a float result.
//  - A fast evaluation in double comes with an error bound. When the whole interval
//    result +- bound rounds to one float, that float is the correctly rounded value. Otherwise
//    (about once in a million calls) the value is recomputed in double-double arithmetic
//    (about 104 bits) and rounded once from there.
namespace rf::dmath {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The fast double evaluations below stay within 2^-48 of the true value, relative to it
// (reduced argument 2^-53, polynomial and its rounding a few 2^-53, the rounded quotient of
// atan2 2^-49 after the table step). The check allows 2^-45 to keep a wide margin.
constexpr double kFastRelativeError = 0x1p-45;

// Below 2^-12, x^2/6 and x^2/2 are under half a float ulp of x and of 1, so sin(x) rounds
// to x and cos(x) to 1 exactly.
constexpr float kTinyArgument = 0x1p-12f;

// Largest float below pi/4 (bits 0x3F490FDA); larger arguments are reduced.
constexpr float kQuarterPiBelow = std::bit_cast<float>(0x3F490FDAu);

// Float results of atan2 at the exact angles (nearest floats of pi/4, pi/2, 3pi/4, pi).
constexpr float kNearestQuarterPi = std::bit_cast<float>(0x3F490FDBu);
constexpr float kNearestHalfPi = std::bit_cast<float>(0x3FC90FDBu);
constexpr float kNearestThreeQuarterPi = std::bit_cast<float>(0x4016CBE4u);
constexpr float kNearestPi = std::bit_cast<float>(0x40490FDBu);

// ---- double-double arithmetic: value = hi + lo with |lo| <= ulp(hi) / 2 ----

struct DoubleDouble {
    double hi = 0.0;
    double lo = 0.0;
};

constexpr DoubleDouble kHalfPi{0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
constexpr DoubleDouble kPi{0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};

// a + b = s + e exactly (Knuth).
DoubleDouble twoSum(double a, double b) {
    const double s = a + b;
    const double bPart = s - a;
    const double e = (a - (s - bPart)) + (b - bPart);
    return {s, e};
}

// a + b = s + e exactly when |a| >= |b| (Dekker).
DoubleDouble fastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// Veltkamp's split into two halves of at most 26 bits, whose products are exact.
DoubleDouble split(double a) {
    constexpr double kSplitter = 0x1p27 + 1.0;
    const double c = kSplitter * a;
    const double high = c - (c - a);
    return {high, a - high};
}

// a * b = p + e exactly (Dekker); the magnitudes used here never overflow or underflow.
DoubleDouble twoProduct(double a, double b) {
    const double p = a * b;
    const DoubleDouble as = split(a);
    const DoubleDouble bs = split(b);
    const double e = (((as.hi * bs.hi - p) + as.hi * bs.lo) + as.lo * bs.hi) + as.lo * bs.lo;
    return {p, e};
}

DoubleDouble negate(DoubleDouble a) { return {-a.hi, -a.lo}; }

DoubleDouble add(DoubleDouble a, DoubleDouble b) {
    DoubleDouble s = twoSum(a.hi, b.hi);
    const DoubleDouble t = twoSum(a.lo, b.lo);
    s.lo += t.hi;
    s = fastTwoSum(s.hi, s.lo);
    s.lo += t.lo;
    return fastTwoSum(s.hi, s.lo);
}

DoubleDouble add(DoubleDouble a, double b) {
    DoubleDouble s = twoSum(a.hi, b);
    s.lo += a.lo;
    return fastTwoSum(s.hi, s.lo);
}

DoubleDouble multiply(DoubleDouble a, DoubleDouble b) {
    DoubleDouble p = twoProduct(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return fastTwoSum(p.hi, p.lo);
}

DoubleDouble multiply(DoubleDouble a, double b) {
    DoubleDouble p = twoProduct(a.hi, b);
    p.lo += a.lo * b;
    return fastTwoSum(p.hi, p.lo);
}

// a / b for plain doubles: the remainder a - q * b is exact, so q + remainder / b is the
// quotient to about 106 bits.
DoubleDouble divide(double a, double b) {
    const double q = a / b;
    const DoubleDouble p = twoProduct(q, b);
    const double remainder = (a - p.hi) - p.lo;
    return fastTwoSum(q, remainder / b);
}

DoubleDouble divide(DoubleDouble a, DoubleDouble b) {
    const double q1 = a.hi / b.hi;
    DoubleDouble r = add(a, negate(multiply(b, q1)));
    const double q2 = r.hi / b.hi;
    r = add(r, negate(multiply(b, q2)));
    const double q3 = r.hi / b.hi;
    return add(fastTwoSum(q1, q2), q3);
}

// ---- rounding to float ----

// The float nearest to value when every value within the error bound of it rounds to it.
std::optional<float> roundIfUnambiguous(double value, double absoluteError = 0.0) {
    const double margin = std::fabs(value) * kFastRelativeError + absoluteError;
    const float low = static_cast<float>(value - margin);
    const float high = static_cast<float>(value + margin);
    if (low != high) {
        return std::nullopt;
    }
    return low;
}

// hi + lo rounded once to float. Rounding hi alone is right unless hi lies exactly halfway
// between two floats; then the sign of lo says which side the value is on.
float roundToFloat(DoubleDouble v) {
    const float nearest = static_cast<float>(v.hi);
    if (v.lo == 0.0 || static_cast<double>(nearest) == v.hi) {
        return nearest;
    }
    const double magnitude = std::fabs(v.hi);
    const float nearestMagnitude = std::fabs(nearest);
    const auto bits = std::bit_cast<std::uint32_t>(nearestMagnitude);
    const float otherMagnitude = std::bit_cast<float>(
        static_cast<double>(nearestMagnitude) < magnitude ? bits + 1 : bits - 1);
    const double halfway =
        (static_cast<double>(nearestMagnitude) + static_cast<double>(otherMagnitude)) * 0.5;
    if (magnitude != halfway) {
        return nearest;
    }
    const bool loAwayFromZero = (v.lo > 0.0) == (v.hi > 0.0);
    const float result = loAwayFromZero ? std::max(nearestMagnitude, otherMagnitude)
                                        : std::min(nearestMagnitude, otherMagnitude);
    return v.hi < 0.0 ? -result : result;
}

// ---- polynomial coefficients (generated from exact rationals) ----

// 1/n! for n = 0 ... 28, as double-double.
constexpr std::array<DoubleDouble, 29> kInverseFactorial = {{
    {0x1p+0, 0.0},
    {0x1p+0, 0.0},
    {0x1p-1, 0.0},
    {0x1.5555555555555p-3, 0x1.5555555555555p-57},
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {0x1.6c16c16c16c17p-10, -0x1.f49f49f49f49fp-65},
    {0x1.a01a01a01a01ap-13, 0x1.a01a01a01a01ap-73},
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
    {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},
    {0x1.27e4fb7789f5cp-22, 0x1.cbbc05b4fa99ap-76},
    {0x1.ae64567f544e4p-26, -0x1.c062e06d1f209p-80},
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
    {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
    {0x1.93974a8c07c9dp-37, 0x1.05d6f8a2efd1fp-92},
    {0x1.ae7f3e733b81fp-41, 0x1.1d8656b0ee8cbp-97},
    {0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101},
    {0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103},
    {0x1.6827863b97d97p-53, 0x1.eec01221a8b0bp-107},
    {0x1.2f49b46814157p-57, 0x1.2650f61dbdcb4p-112},
    {0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120},
    {0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120},
    {0x1.0ce396db7f853p-70, -0x1.aebcdbd20331cp-124},
    {0x1.761b41316381ap-75, -0x1.3423c7d91404fp-130},
    {0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135},
    {0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139},
    {0x1.88e85fc6a4e5ap-89, -0x1.71c37ebd16540p-143},
    {0x1.d1ab1c2dccea3p-94, 0x1.054d0c78aea14p-149},
    {0x1.0a18a2635085dp-98, 0x1.b9e2e28e1aa54p-153},
}};

// 1/(2k+1) for k = 0 ... 11, as double-double.
constexpr std::array<DoubleDouble, 12> kInverseOdd = {{
    {0x1p+0, 0.0},
    {0x1.5555555555555p-2, 0x1.5555555555555p-56},
    {0x1.999999999999ap-3, -0x1.999999999999ap-57},
    {0x1.2492492492492p-3, 0x1.2492492492492p-57},
    {0x1.c71c71c71c71cp-4, 0x1.c71c71c71c71cp-58},
    {0x1.745d1745d1746p-4, -0x1.745d1745d1746p-59},
    {0x1.3b13b13b13b14p-4, -0x1.3b13b13b13b14p-58},
    {0x1.1111111111111p-4, 0x1.1111111111111p-60},
    {0x1.e1e1e1e1e1e1ep-5, 0x1.e1e1e1e1e1e1ep-61},
    {0x1.af286bca1af28p-5, 0x1.af286bca1af28p-59},
    {0x1.8618618618618p-5, 0x1.8618618618618p-59},
    {0x1.642c8590b2164p-5, 0x1.642c8590b2164p-60},
}};

// atan(i/16) for i = 0 ... 16, as double-double.
constexpr std::array<DoubleDouble, 17> kAtanOfSixteenths = {{
    {0.0, 0.0},
    {0x1.ff55bb72cfdeap-5, -0x1.c934d86d23f1dp-60},
    {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59},
    {0x1.7b97b4bce5b02p-3, 0x1.347b0b4f881cap-58},
    {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57},
    {0x1.362773707ebccp-2, -0x1.963a544b672d8p-57},
    {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56},
    {0x1.a64eec3cc23fdp-2, -0x1.24dec1b50b7ffp-56},
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},
    {0x1.0657e94db30d0p-1, -0x1.d5b495f6349e6p-56},
    {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58},
    {0x1.345f01cce37bbp-1, 0x1.1021137c71102p-55},
    {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56},
    {0x1.5d58987169b18p-1, 0x1.0028e4bc5e7cap-57},
    {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56},
    {0x1.819d0b7158a4dp-1, -0x1.bf76229d3b917p-56},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},
}};

// The sum over k = first ... terms - 1 of (-1)^k * table[start + step * k] * z^(k - first),
// by Horner's rule, in double and in double-double.
// The tables come in as spans: as array templates the two instantiations compiled to the same
// code, and g++ 12 at -O3 folded them into one and then warned that the shorter table was read
// past its end through the longer one's type.
double alternatingSeries(std::span<const DoubleDouble> table, std::size_t start, std::size_t step,
                         std::size_t first, std::size_t terms, double z) {
    double sum = 0.0;
    for (std::size_t k = terms; k-- > first;) {
        const double coefficient = table[start + step * k].hi;
        sum = sum * z + (k % 2 == 0 ? coefficient : -coefficient);
    }
    return sum;
}

DoubleDouble alternatingSeries(std::span<const DoubleDouble> table, std::size_t start,
                               std::size_t step, std::size_t terms, DoubleDouble z) {
    DoubleDouble sum;
    for (std::size_t k = terms; k-- > 0;) {
        const DoubleDouble coefficient = table[start + step * k];
        sum = add(multiply(sum, z), k % 2 == 0 ? coefficient : negate(coefficient));
    }
    return sum;
}

// ---- sine and cosine on |r| <= pi/4 ----
// Taylor series: on |r| <= pi/4 the first omitted term is below 2^-59 of the result for the
// double kernels (terms to r^17 and r^16) and below 2^-110 for the double-double ones (terms
// to r^27 and r^28).

constexpr std::size_t kFastSineTerms = 9;        // r, r^3, ..., r^17
constexpr std::size_t kFastCosineTerms = 9;      // 1, r^2, ..., r^16
constexpr std::size_t kPreciseSineTerms = 14;    // r, ..., r^27
constexpr std::size_t kPreciseCosineTerms = 15;  // 1, ..., r^28
static_assert(2 * kPreciseCosineTerms - 2 < kInverseFactorial.size());

double sineKernel(double r) {
    const double z = r * r;
    return r + (r * z) * alternatingSeries(kInverseFactorial, 1, 2, 1, kFastSineTerms, z);
}

double cosineKernel(double r) {
    const double z = r * r;
    return 1.0 + z * alternatingSeries(kInverseFactorial, 0, 2, 1, kFastCosineTerms, z);
}

DoubleDouble preciseSineKernel(DoubleDouble r) {
    return multiply(r,
                    alternatingSeries(kInverseFactorial, 1, 2, kPreciseSineTerms, multiply(r, r)));
}

DoubleDouble preciseCosineKernel(DoubleDouble r) {
    return alternatingSeries(kInverseFactorial, 0, 2, kPreciseCosineTerms, multiply(r, r));
}

// ---- range reduction ----

// 2/pi = sum of kTwoOverPi[j] * 2^(-32 (j + 1)). Ten words cover the largest float exponent
// plus the seven-word window below.
constexpr std::array<std::uint32_t, 10> kTwoOverPi = {
    0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599,
    0x3C439041, 0xFE5163AB, 0xDEBBC561, 0xB7246E3A, 0x424DD2E0,
};
constexpr int kWindowWords = 7;

// A positive argument as (quadrant + f) * pi/2 with f in [-1/2, 1/2]; r = f * pi/2.
struct Reduced {
    unsigned quadrant = 0;
    DoubleDouble r;
};

double powerOfTwo(int exponent) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(1023 + exponent) << 52);
}

// Exact Payne-Hanek reduction for a positive finite float of at least pi/4.
// The argument is m * 2^e with a 24-bit integer m. Words of 2/pi whose product with m * 2^e
// is a multiple of 4 drop out (they add whole turns); the next seven words give the product
// to 2^-167 of a quadrant, far below the smallest reduced argument any float has (about
// 2^-29, for the floats with the significand 0x79BE45 at the top of the range).
Reduced reduceLarge(float ax) {
    const auto bits = std::bit_cast<std::uint32_t>(ax);
    const int e = static_cast<int>(bits >> 23) - 150;  // -24 ... 104 here
    const std::uint64_t m = (bits & 0x7FFFFFu) | 0x800000u;
    const int first = e >= 2 ? (e - 2) / 32 : 0;

    // m times the window, 256 bits in 64-bit limbs, least significant first.
    std::array<std::uint64_t, 4> product{};
    std::uint64_t carry = 0;
    for (int k = 0; k < kWindowWords + 1; ++k) {
        std::uint64_t part = carry;
        if (k < kWindowWords) {
            part += m * kTwoOverPi[static_cast<std::size_t>(first + kWindowWords - 1 - k)];
        }
        carry = part >> 32;
        product[static_cast<std::size_t>(k / 2)] |= (part & 0xFFFFFFFFu) << (32 * (k % 2));
    }

    // The product carries 32 * (first + 7) - e fraction bits (191 ... 248). Shift the two
    // quadrant bits to the top; anything above them is whole turns.
    const int fractionBits = 32 * (first + kWindowWords) - e;
    const int shift = 256 - (fractionBits + 2);  // 6 ... 63
    for (std::size_t i = 3; i > 0; --i) {
        product[i] = (product[i] << shift) | (product[i - 1] >> (64 - shift));
    }
    product[0] <<= shift;

    Reduced result;
    result.quadrant = static_cast<unsigned>(product[3] >> 62);
    product[3] &= (std::uint64_t{1} << 62) - 1;
    // Round to the nearest quadrant: a fraction of a half or more becomes 1 - fraction below
    // the next quadrant.
    const bool negative = (product[3] >> 61) != 0;
    if (negative) {
        result.quadrant = (result.quadrant + 1) & 3u;
        std::uint64_t borrowIn = 1;
        for (auto& limb : product) {
            limb = ~limb + borrowIn;
            borrowIn = (borrowIn != 0 && limb == 0) ? 1 : 0;
        }
        product[3] &= (std::uint64_t{1} << 62) - 1;
    }

    // Normalise the 254-bit fraction and take its top 106 bits as two exact doubles.
    int leadingZeros = 0;
    std::size_t top = 3;
    while (top > 0 && product[top] == 0) {
        --top;
        leadingZeros += 64;
    }
    if (product[top] == 0) {
        return result;  // unreachable for a float argument; r stays 0
    }
    const int bitShift = std::countl_zero(product[top]);
    leadingZeros += bitShift;
    std::array<std::uint64_t, 4> normal{};
    for (std::size_t i = 0; i <= top; ++i) {
        normal[3 - top + i] = product[i];
    }
    if (bitShift != 0) {
        for (std::size_t i = 3; i > 0; --i) {
            normal[i] = (normal[i] << bitShift) | (normal[i - 1] >> (64 - bitShift));
        }
        normal[0] <<= bitShift;
    }
    const std::uint64_t high53 = normal[3] >> 11;
    const std::uint64_t low53 = ((normal[3] & 0x7FFu) << 42) | (normal[2] >> 22);
    // fraction = normal * 2^(-254 - leadingZeros)
    const DoubleDouble f = fastTwoSum(static_cast<double>(high53) * powerOfTwo(-51 - leadingZeros),
                                      static_cast<double>(low53) * powerOfTwo(-104 - leadingZeros));
    result.r = multiply(kHalfPi, f);
    if (negative) {
        result.r = negate(result.r);
    }
    return result;
}

Reduced reduce(float ax) {
    if (ax <= kQuarterPiBelow) {
        return {0, {static_cast<double>(ax), 0.0}};
    }
    return reduceLarge(ax);
}

// Cody-Waite: pi/2 = part1 + part2 + part3 with part1 and part2 of 33 bits, so k * part1 and
// k * part2 are exact for k below 2^20, and ax - k * part1 is exact (the two are within a
// factor of 2). The reduced argument r is then within 2^-52 |r| + 2^-100 of the true one
// (roundings of the two last subtractions, k * part3, and the 2^-123 left of pi/2).
constexpr float kCodyWaiteLimit = 0x1p20f;
constexpr double kHalfPiPart1 = 0x1.921fb544p+0;
constexpr double kHalfPiPart2 = 0x1.0b4611a6p-34;
constexpr double kHalfPiPart3 = 0x1.3198a2e037073p-69;
constexpr double kTwoOverPiDouble = 0x1.45f306dc9c883p-1;
constexpr double kFastReductionError = 0x1p-90;

struct FastReduced {
    unsigned quadrant = 0;
    double r = 0.0;
};

FastReduced reduceFast(float ax) {
    if (ax <= kQuarterPiBelow) {
        return {0, static_cast<double>(ax)};
    }
    if (ax < kCodyWaiteLimit) {
        const auto x = static_cast<double>(ax);
        const auto k = static_cast<std::int64_t>(x * kTwoOverPiDouble + 0.5);
        const auto kd = static_cast<double>(k);
        const double r = ((x - kd * kHalfPiPart1) - kd * kHalfPiPart2) - kd * kHalfPiPart3;
        return {static_cast<unsigned>(k & 3), r};
    }
    const Reduced exact = reduceLarge(ax);
    return {exact.quadrant, exact.r.hi};
}

// sin(ax + shift * pi/2) for a positive finite ax (shift 1 gives the cosine), from the fast
// reduction, or recomputed from the exact one when the fast value is too close to call.
float sineOf(float ax, const FastReduced& fast, unsigned shift) {
    unsigned quadrant = (fast.quadrant + shift) & 3u;
    const double value = (quadrant & 1u) != 0 ? cosineKernel(fast.r) : sineKernel(fast.r);
    float rounded = 0.0f;
    if (const auto settled = roundIfUnambiguous(value, kFastReductionError)) {
        rounded = *settled;
    } else {
        const Reduced exact = reduce(ax);
        quadrant = (exact.quadrant + shift) & 3u;
        rounded = roundToFloat((quadrant & 1u) != 0 ? preciseCosineKernel(exact.r)
                                                    : preciseSineKernel(exact.r));
    }
    return quadrant >= 2 ? -rounded : rounded;
}

// ---- arc tangent ----

// The fast series to t^13 leaves out less than 2^-60 for |t| <= 1/32; the precise one to
// t^23 less than 2^-110.
constexpr std::size_t kFastAtanTerms = 7;
constexpr std::size_t kPreciseAtanTerms = kInverseOdd.size();
constexpr double kTableSteps = 16.0;

// The angle of (ax, ay) for positive finite ax and ay, in (0, pi/2) for x > 0 and in
// (pi/2, pi) for x < 0. With q the smaller over the larger coordinate, atan(q) is
// atan(i/16) + atan(t) for the nearest table point c = i/16 and t = (q - c) / (1 + q c),
// |t| <= 1/32.
float atanOfPositive(double ay, double ax, bool xNegative) {
    const bool steep = ay > ax;
    const double numerator = steep ? ax : ay;
    const double denominator = steep ? ay : ax;

    const double q = numerator / denominator;
    const auto index = static_cast<std::size_t>(q * kTableSteps + 0.5);
    const double c = static_cast<double>(index) / kTableSteps;
    const double t = (q - c) / (1.0 + q * c);
    const double t2 = t * t;
    const double atanT = t + (t * t2) * alternatingSeries(kInverseOdd, 0, 1, 1, kFastAtanTerms, t2);
    const double base = kAtanOfSixteenths[index].hi + (kAtanOfSixteenths[index].lo + atanT);
    double angle = base;
    if (steep) {
        angle = xNegative ? (kHalfPi.hi + base) + kHalfPi.lo : (kHalfPi.hi - base) + kHalfPi.lo;
    } else if (xNegative) {
        angle = (kPi.hi - base) + kPi.lo;
    }
    if (const auto rounded = roundIfUnambiguous(angle)) {
        return *rounded;
    }

    const DoubleDouble qPrecise = divide(numerator, denominator);
    const DoubleDouble tPrecise = divide(add(qPrecise, -c), add(multiply(qPrecise, c), 1.0));
    const DoubleDouble series =
        alternatingSeries(kInverseOdd, 0, 1, kPreciseAtanTerms, multiply(tPrecise, tPrecise));
    const DoubleDouble basePrecise = add(kAtanOfSixteenths[index], multiply(tPrecise, series));
    DoubleDouble anglePrecise = basePrecise;
    if (steep) {
        anglePrecise = add(kHalfPi, xNegative ? basePrecise : negate(basePrecise));
    } else if (xNegative) {
        anglePrecise = add(kPi, negate(basePrecise));
    }
    return roundToFloat(anglePrecise);
}

}  // namespace

float sin(float x) {
    const float ax = std::fabs(x);
    if (!std::isfinite(ax)) {
        return kNaN;
    }
    if (ax < kTinyArgument) {
        return x;
    }
    const float magnitude = sineOf(ax, reduceFast(ax), 0);
    return std::signbit(x) ? -magnitude : magnitude;
}

float cos(float x) {
    const float ax = std::fabs(x);
    if (!std::isfinite(ax)) {
        return kNaN;
    }
    if (ax < kTinyArgument) {
        return 1.0f;
    }
    return sineOf(ax, reduceFast(ax), 1);
}

SinCos sincos(float x) {
    const float ax = std::fabs(x);
    if (!std::isfinite(ax)) {
        return {kNaN, kNaN};
    }
    if (ax < kTinyArgument) {
        return {x, 1.0f};
    }
    const FastReduced reduced = reduceFast(ax);
    const float sineMagnitude = sineOf(ax, reduced, 0);
    return {std::signbit(x) ? -sineMagnitude : sineMagnitude, sineOf(ax, reduced, 1)};
}

float atan2(float y, float x) {
    if (std::isnan(y) || std::isnan(x)) {
        return kNaN;
    }
    const float ay = std::fabs(y);
    const float ax = std::fabs(x);
    const bool xNegative = std::signbit(x);
    float angle = 0.0f;  // the angle for |y|, in [0, pi]
    if (ay == 0.0f) {
        angle = xNegative ? kNearestPi : 0.0f;
    } else if (std::isinf(ay)) {
        if (std::isinf(ax)) {
            angle = xNegative ? kNearestThreeQuarterPi : kNearestQuarterPi;
        } else {
            angle = kNearestHalfPi;
        }
    } else if (std::isinf(ax)) {
        angle = xNegative ? kNearestPi : 0.0f;
    } else if (ax == 0.0f) {
        angle = kNearestHalfPi;
    } else {
        angle = atanOfPositive(static_cast<double>(ay), static_cast<double>(ax), xNegative);
    }
    return std::signbit(y) ? -angle : angle;
}

}  // namespace rf::dmath
