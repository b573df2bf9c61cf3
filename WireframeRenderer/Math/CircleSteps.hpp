#pragma once

// Sine and cosine of the angles 2 pi i / N, i = 0 ... N, with the game's pi (3.1415925),
// computed once per N. Rings and bursts are drawn every frame with the same few angles.

#include <array>

#include "TankSimulation/Angle.hpp"
#include "TankSimulation/DeterministicMath.hpp"

namespace rf {

template <int N>
const std::array<dmath::SinCos, N + 1>& circleSteps() {
    static const std::array<dmath::SinCos, N + 1> steps = [] {
        std::array<dmath::SinCos, N + 1> table{};
        for (int i = 0; i <= N; ++i) {
            table[static_cast<std::size_t>(i)] =
                dmath::sincos(Angle::twoPi * static_cast<float>(i) / static_cast<float>(N));
        }
        return table;
    }();
    return steps;
}

}  // namespace rf
