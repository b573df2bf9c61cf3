#pragma once

// Single-precision sine, cosine and arc tangent that give the same bits on every machine.
// The C library's float functions differ in their last bits between CPUs and code paths,
// which would split host and client worlds apart; these are evaluated in double precision
// from basic IEEE operations only and rounded once to float. Results are correctly rounded:
// the float nearest to the true value. A NaN or infinite argument of sin and cos,
// and a NaN argument of atan2, give the one quiet NaN (the same bits on every machine).

namespace rf::dmath {

struct SinCos {
    float sin = 0.0f;
    float cos = 0.0f;
};

float sin(float x);
float cos(float x);
SinCos sincos(float x);
// The angle of (x, y) from the +x axis, in [-pi, pi], with the usual signed-zero and
// infinity conventions of atan2.
float atan2(float y, float x);

}  // namespace rf::dmath
