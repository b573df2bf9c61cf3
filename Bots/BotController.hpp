#pragma once

// Drives one computer tank. Once per world step, before the step, the owner asks it for the
// tank's command for the current world. It reads only its own fields and the world it is
// shown, and draws from its own generator, so the same seed, tank id, difficulty and
// sequence of worlds always give the same commands.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Bots/ArenaNavigation.hpp"
#include "Bots/BotDifficulty.hpp"
#include "Bots/ObstacleIndex.hpp"
#include "Bots/SplitMix64.hpp"
#include "TankSimulation/Tank.hpp"
#include "TankSimulation/TankCommand.hpp"
#include "TankSimulation/Vector.hpp"
#include "TankSimulation/World.hpp"

namespace rf {

struct BotController {
    TankID tankID;
    BotDifficulty difficulty;
    SplitMix64 rng;
    float aimOffset = 0.0f;            // radians currently added to the aim heading
    float aimTargetOffset = 0.0f;      // radians that aimOffset drifts toward
    float aimRetargetIn = 0.0f;        // seconds until a new aimTargetOffset is drawn
    float fireTimer = 0.0f;            // seconds until the bot may fire again; never below 0
    float stuckTimer = 0.0f;           // seconds since the last stuck check
    std::optional<Vec2> lastPosition;  // where the tank was at the last stuck check
    float reverseFor = 0.0f;           // seconds of reversing left
    float reverseSteer = 0.0f;         // -1 or 1
    float wanderHeading = 0.0f;        // radians, followed when there is no target
    // Seconds until the wander heading changes; also times the changes of circling direction.
    float wanderIn = 0.0f;
    float strafeSign = 1.0f;  // -1 or 1: which way the bot circles
    // Built when first needed. Immutable, so copies of a controller share it safely.
    std::shared_ptr<const ArenaNavigation> navigation;
    std::vector<Vec2> route;      // the waypoints being followed
    float routeRefreshIn = 0.0f;  // seconds until the route is planned again; may go below 0

    // Where the controller gets its waypoint graph. Bots of one match given the same cache
    // share one graph per arena and radius; without a cache each builds its own. The graphs
    // are equal either way, so this takes no part in equality.
    std::shared_ptr<ArenaNavigationCache> navigationCache;
    // The sight and probe tests of the current arena, kept like the graph and also left out of
    // equality: it answers exactly what the arena's raycast answers.
    std::shared_ptr<const ObstacleIndex> obstacleIndex;

    // A negative tank id stops the process.
    BotController(TankID tankID, BotDifficulty difficulty, std::uint64_t seed);

    // Call exactly once per world step, with the world before the step.
    TankCommand command(const World& world);

    // Field by field; graphs compare by value.
    bool operator==(const BotController& other) const;

private:
    void drive(const Tank& own, const Tank* target, const World& world, float dt,
               TankCommand& command);
    void aim(const Tank& own, const Tank* target, const World& world, float dt,
             TankCommand& command);
    std::optional<Vec2> routeDirection(Vec2 from, Vec2 to, const World& world);
    void checkStuck(const Tank& own, bool moving, float dt);
    void beginReverse();
};

}  // namespace rf
