#include "App/Session/WorldBlend.hpp"

#include <cmath>

namespace rf {

namespace {

// Drawing only: no step runs on the result, so a fused blend is fine here, and it keeps
// the bits of the simulation's own interpolation.
Vec2 blend(Vec2 from, Vec2 to, float a) {
    return Vec2{std::fma(to.x - from.x, a, from.x), std::fma(to.y - from.y, a, from.y)};
}

}  // namespace

void interpolateInto(World& into, const World& before, const World& after, float alpha) {
    if (!(alpha > 0.0f)) {
        into = before;
        return;
    }
    into = after;
    if (!(alpha < 1.0f)) {
        return;
    }
    // Tanks are kept in id order and shells in the order they were fired (ids only grow), so
    // one walk over each pair of lists finds every match.
    auto previousTank = before.tanks.begin();
    for (Tank& tank : into.tanks) {
        while (previousTank != before.tanks.end() && previousTank->id < tank.id) ++previousTank;
        if (previousTank == before.tanks.end()) break;
        // A tank whose life changed jumps rather than sliding from its wreck to its spawn.
        if (previousTank->id != tank.id || previousTank->isAlive() != tank.isAlive()) continue;
        tank.position = blend(previousTank->position, tank.position, alpha);
        tank.hullHeading = Angle::lerp(previousTank->hullHeading, tank.hullHeading, alpha);
        tank.turretHeading = Angle::lerp(previousTank->turretHeading, tank.turretHeading, alpha);
    }
    auto previousShell = before.shells.begin();
    for (Shell& shell : into.shells) {
        while (previousShell != before.shells.end() &&
               previousShell->id.rawValue < shell.id.rawValue) {
            ++previousShell;
        }
        if (previousShell == before.shells.end()) break;
        if (previousShell->id == shell.id) {
            shell.position = blend(previousShell->position, shell.position, alpha);
        }
    }
}

}  // namespace rf
