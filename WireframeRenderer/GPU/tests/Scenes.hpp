/*
 * Builds RenderFrames for the GPU tests and the benchmark. The probe frame is a small arena with
 * two tanks at known places, and the full scene fills every kind of thing the renderer draws at
 * once. Both construct a World from an Arena and then set tank positions, headings, shells, events
 * and display fields directly, leaving the other frame members empty. Renderer tests project fixed
 * scene points taken from these layouts, so moving anything here moves what they probe.
 */
#pragma once

// Worlds and frames the GPU tests and the benchmark draw.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Logging/AsciiCharacters.hpp"
#include "TankSimulation/Arena.hpp"
#include "TankSimulation/World.hpp"
#include "WireframeRenderer/Frame/RenderFrame.hpp"
#include "WireframeRenderer/Math/VectorMath.hpp"

namespace rf::test {

// Points sit 4 units apart along x from -20, all at y 25 with heading 0; three give x = -20, -16
// and -12.
inline std::vector<SpawnPoint> spawnRow(int count) {
    std::vector<SpawnPoint> points;
    for (int i = 0; i < count; ++i) {
        points.push_back({Vec2{-20.0f + 4.0f * static_cast<float>(i), 25.0f}, 0.0f});
    }
    return points;
}

// A 60 by 60 arena with walls 4 high; with `wall`, a box obstacle 4 high stands across the
// sight line 8 units ahead of the player.
inline Arena probeArena(bool wall) {
    std::vector<Obstacle> obstacles;
    if (wall)
        obstacles.push_back(
            {1, Obstacle::Shape::box, Vec2{0.0f, 12.0f}, Vec3{8.0f, 4.0f, 1.0f}, 0.0f});
    // Three spawn points for the two tanks probeFrame creates.
    return Arena(Vec2{60.0f, 60.0f}, 4.0f, std::move(obstacles), spawnRow(3));
}

// The player (tank 0) at (0, 20) looking along -y; tank 1 (green) 12 units ahead; a shell
// in flight to the left, nearer.
inline RenderFrame probeFrame(bool wall) {
    // A two-tank world with tank 0 as the player and a default display. The remaining members are
    // left empty and the optional one absent.
    RenderFrame frame{World(probeArena(wall), TankTuning::standard, MatchRules::standard, 2),
                      TankID{0},
                      HUDState(),
                      {},
                      std::nullopt,
                      {}};
    Tank& player = frame.world.tanks[0];
    player.position = {0.0f, 20.0f};
    // The target at (0, 8) lies 12 units along -y from the player at (0, 20). Renderer tests probe
    // its hull face near z 9.9.
    player.hullHeading = player.turretHeading = 0.0f;
    Tank& target = frame.world.tanks[1];
    target.position = {0.0f, 8.0f};
    target.hullHeading = target.turretHeading = 0.0f;
    // Renderer tests look for this shell at (-1.2, 16) in the plane; change both together.
    frame.world.shells.push_back(
        Shell(ShellID{1}, TankID{1}, Vec2{-1.2f, 16.0f}, Vec2{0.0f, 30.0f}));
    frame.hud.showHullIndicator = false;
    frame.hud.reloadProgress = 2.0f;
    return frame;
}

// The benchmark's scene: 10 tanks with names, 50 shells, a full display, and 128 events that
// keep 128 bursts alive.
inline RenderFrame fullScene() {
    // The standard arena's spawn points are replaced by ten on a circle of radius 22, each heading
    // along its angle. i = 0 gives (0, 22) with heading 0, and i = 5 gives about (0, -22).
    Arena arena = Arena::standard();
    arena.spawnPoints.clear();
    for (int i = 0; i < 10; ++i) {
        const float angle = 6.2831853f * static_cast<float>(i) / 10.0f;
        arena.spawnPoints.push_back(
            {Vec2{22.0f * std::sin(angle), 22.0f * std::cos(angle)}, angle});
    }
    RenderFrame frame{World(arena, TankTuning::standard, MatchRules::standard, 10),
                      TankID{0},
                      HUDState(),
                      {},
                      std::nullopt,
                      {}};
    // The player is moved off its spawn point. Every other turret turns 0.6 from its hull, so
    // turrets differ visibly from hulls.
    frame.world.tanks[0].position = {0.0f, 26.0f};
    frame.world.tanks[0].turretHeading = 0.0f;
    for (std::size_t i = 1; i < frame.world.tanks.size(); ++i) {
        frame.world.tanks[i].turretHeading = frame.world.tanks[i].hullHeading + 0.6f;
    }
    // The wreck is why the renderer test expects nine turrets for ten hulls.
    frame.world.tanks[7].life = LifeState::destroyed(2.0f);
    const std::vector<std::string> names{"YOU",   "Ravo",   "Quill", "Marten", "Sable",
                                         "Orrin", "Tamsin", "Pike",  "Wren",   "Lumen"};
    for (std::size_t i = 0; i < frame.world.tanks.size(); ++i) {
        // Names are taken by tank order, so `names` needs one entry per tank: ten here.
        frame.tankNames[frame.world.tanks[i].id] = names[i];
    }
    // Shells lie on a spiral whose radius grows 0.45 per shell from 4 as the angle steps 0.37 rad.
    // Their velocity (40 cos, -40 sin) is perpendicular to the position direction (sin, cos), so
    // each moves along the spiral's tangent. Owners cycle through the ten tanks, and ids run 1 to
    // 50.
    for (int i = 0; i < 50; ++i) {
        const float angle = 0.37f * static_cast<float>(i);
        const float radius = 4.0f + 0.45f * static_cast<float>(i);
        frame.world.shells.push_back(
            Shell(ShellID{i + 1}, TankID{i % 10},
                  Vec2{radius * std::sin(angle), radius * std::cos(angle)},
                  Vec2{40.0f * std::cos(angle), -40.0f * std::sin(angle)}));
    }
    for (int i = 0; i < 128; ++i) {
        const float angle = 0.91f * static_cast<float>(i);
        const Vec2 at{18.0f * std::sin(angle), 18.0f * std::cos(angle) - 4.0f};
        // i mod 4 picks the event: 0 destroys tank 1 + i mod 9 by the player, 1 respawns one, and
        // 2 and 3 are impacts. That gives 32, 32 and 64. Impacts lie on a circle of radius 18
        // around (0, -4), with their direction pointing back toward its centre.
        switch (i % 4) {
        case 0:
            frame.events.push_back(WorldEvent::TankDestroyed{TankID{1 + i % 9}, TankID{0}});
            break;
        case 1:
            frame.events.push_back(WorldEvent::TankRespawned{TankID{1 + i % 9}});
            break;
        default:
            frame.events.push_back(
                WorldEvent::ShellImpact{ShellID{i}, at, Vec2{-std::sin(angle), -std::cos(angle)}});
            break;
        }
    }
    HUDState& hud = frame.hud;
    hud.health = 3;
    hud.maxHealth = 5;
    hud.reloadProgress = 0.6f;
    hud.hitMarker = 0.7f;
    hud.hullRelativeYaw = 0.4f;
    const Float4 colors[] = {{0.25f, 0.62f, 1.0f, 1.0f},
                             {0.35f, 1.0f, 0.4f, 1.0f},
                             {1.0f, 0.3f, 0.25f, 1.0f},
                             {1.0f, 0.85f, 0.25f, 1.0f}};
    // Uppercased names score 10 down to 1, coloured by cycling the four colours.
    for (std::size_t i = 0; i < 10; ++i) {
        std::string label = names[i];
        std::transform(label.begin(), label.end(), label.begin(), Ascii::toUpper);
        hud.scoreLines.push_back({label, std::to_string(10 - i), colors[i % 4]});
    }
    hud.timerText = "4:27";
    hud.headline = "ROUND 2";
    hud.subline = "FIRST TO 10 KILLS";
    hud.footnote = "SPAWN PROTECTION";
    hud.performanceLines = {"FPS 120  FRAME 8.3 MS", "GPU 2.1 MS  TICK 0.4 MS"};
    return frame;
}

}  // namespace rf::test
