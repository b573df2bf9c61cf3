/*
 * Implements the matrix operations the header declares. Matrix-vector and matrix-matrix products
 * are built from column scaling, and a cofactor inverse and a yaw-plus-move placement sit beside
 * them; the point transform and the matrix product both go through the matrix-vector form.
 */
#include "WireframeRenderer/Math/VectorMath.hpp"

#include "TankSimulation/DeterministicMath.hpp"

namespace rf {

Float3 transformPoint(const Float4x4& m, Float3 p) {
    // The 1 in w lets the fourth column, the translation, apply; the result's w is then dropped
    // with no perspective division.
    const Float4 r = m * Float4{p.x, p.y, p.z, 1.0f};
    return {r.x, r.y, r.z};
}

Float4 operator*(const Float4x4& m, Float4 v) {
    // A weighted sum of the columns: row r of the result is the sum over c of columns[c][r] times
    // the matching component of v.
    const auto& c = m.columns;
    return c[0] * v.x + c[1] * v.y + c[2] * v.z + c[3] * v.w;
}

Float4x4 operator*(const Float4x4& a, const Float4x4& b) {
    Float4x4 result;
    for (int i = 0; i < 4; ++i) {
        // Column i of a·b is a applied to column i of b, so b acts first when the product
        // transforms a vector.
        result.columns[i] = a * b.columns[i];
    }
    return result;
}

Float4x4 inverse(const Float4x4& matrix) {
    // Row-major copy, then the classic cofactor expansion in double precision.
    double m[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // m holds row r, column c at index r*4 + c, so m[0..3] is the first row.
            m[r * 4 + c] = element(matrix.columns[c], r);
        }
    }
    double inv[16];
    // Each inv entry is a signed 3x3 cofactor stored transposed, so inv is the adjugate and
    // inv[r*4 + c] is the inverse's row r, column c before scaling.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expansion along the first row: m[0..3] times that row's cofactors, which sit at inv[0],
    // inv[4], inv[8] and inv[12].
    const double determinant = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // A singular matrix has determinant 0, so scale and every element become non-finite; nothing
    // reports the failure.
    const double scale = 1.0 / determinant;
    Float4x4 result;
    for (int c = 0; c < 4; ++c) {
        auto& column = result.columns[c];
        // Narrowed to float only after all the double arithmetic, so cancellation among the
        // cofactors loses less precision.
        column.x = static_cast<float>(inv[0 * 4 + c] * scale);
        column.y = static_cast<float>(inv[1 * 4 + c] * scale);
        column.z = static_cast<float>(inv[2 * 4 + c] * scale);
        column.w = static_cast<float>(inv[3 * 4 + c] * scale);
    }
    return result;
}

Float4x4 yawTranslation(float yaw, Float3 t) {
    const dmath::SinCos a = dmath::sincos(yaw);
    // For yaw = pi/2, cos is about 0 and sin 1, so column 0 sends the x axis to +z and column 2
    // sends z to -x.
    return {{{{a.cos, 0, a.sin, 0}, {0, 1, 0, 0}, {-a.sin, 0, a.cos, 0}, {t.x, t.y, t.z, 1}}}};
}

}  // namespace rf
