#pragma once

// The renderer's small vectors and matrices, laid out as the GPU reads them: a three-component
// vector takes 16 bytes (the fourth float is padding and always 0), matrices are four columns
// of four floats. Every operator is plain single-precision arithmetic, one operation per
// component, so results are the same on every machine.

#include <array>
#include <cmath>

namespace rf {

struct alignas(8) Float2 {
    float x = 0.0f;
    float y = 0.0f;

    bool operator==(const Float2&) const = default;
};

struct alignas(16) Float3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Float3() = default;
    constexpr Float3(float x, float y, float z) : x(x), y(y), z(z) {}

    float padding = 0.0f;  // never part of the value; kept 0 so buffers hold no stray bits

    constexpr bool operator==(const Float3& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct alignas(16) Float4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    bool operator==(const Float4&) const = default;
};

// Column-major: columns[c] is column c, so element (row r, column c) is columns[c][r].
struct alignas(16) Float4x4 {
    std::array<Float4, 4> columns{};

    static constexpr Float4x4 identity() {
        return {{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}};
    }

    bool operator==(const Float4x4&) const = default;
};

constexpr Float2 operator+(Float2 a, Float2 b) { return {a.x + b.x, a.y + b.y}; }
constexpr Float2 operator-(Float2 a, Float2 b) { return {a.x - b.x, a.y - b.y}; }
constexpr Float2 operator*(Float2 v, float s) { return {v.x * s, v.y * s}; }

constexpr Float3 operator+(Float3 a, Float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Float3 operator-(Float3 a, Float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Float3 operator*(Float3 v, float s) { return {v.x * s, v.y * s, v.z * s}; }
constexpr Float3 operator*(float s, Float3 v) { return v * s; }

constexpr float dot(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Float3 cross(Float3 a, Float3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(Float3 v) { return std::sqrt(dot(v, v)); }
// v scaled to unit length; a zero vector gives NaN components, as a division by 0 does.
inline Float3 normalize(Float3 v) {
    const float inverse = 1.0f / length(v);
    return v * inverse;
}

constexpr Float4 operator+(Float4 a, Float4 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
constexpr Float4 operator-(Float4 a, Float4 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
constexpr Float4 operator*(Float4 v, float s) { return {v.x * s, v.y * s, v.z * s, v.w * s}; }

constexpr float element(const Float4& v, int i) {
    return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w;
}

// m · (p, 1), keeping x, y and z.
Float3 transformPoint(const Float4x4& m, Float3 p);
Float4 operator*(const Float4x4& m, Float4 v);
Float4x4 operator*(const Float4x4& a, const Float4x4& b);
// The inverse by cofactors; a singular matrix gives non-finite elements.
Float4x4 inverse(const Float4x4& m);

// A turn by `yaw` about the vertical axis followed by a move to (x, y, z): the columns
// (cos a, 0, sin a, 0), (0, 1, 0, 0), (-sin a, 0, cos a, 0), (x, y, z, 1).
Float4x4 yawTranslation(float yaw, Float3 translation);

}  // namespace rf
