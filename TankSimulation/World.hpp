#pragma once

// The whole state of one match, a plain value that is copied freely. Host and clients
// step identical worlds with identical commands and must stay bit-identical.

#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "TankSimulation/Angle.hpp"
#include "TankSimulation/Arena.hpp"
#include "TankSimulation/MatchRules.hpp"
#include "TankSimulation/Tank.hpp"
#include "TankSimulation/TankCommand.hpp"
#include "TankSimulation/TankTuning.hpp"
#include "TankSimulation/WorldEvent.hpp"

namespace rf {

// The changing part of a world: what a client receives and restores from.
struct WorldSnapshot {
    std::uint64_t tick = 0;
    float elapsed = 0.0f;
    MatchPhase phase;
    std::int64_t round = 1;
    std::int64_t nextShellID = 1;
    std::vector<Tank> tanks;
    std::vector<Shell> shells;

    bool operator==(const WorldSnapshot&) const = default;
};

struct World {
    static constexpr std::int64_t tickRate = 60;
    static constexpr float stepDuration = std::bit_cast<float>(0x3C888889u);  // 1/60

    Arena arena;
    TankTuning tuning;
    MatchRules rules;
    std::vector<Tank> tanks;    // ascending id, at most one tank per id
    std::vector<Shell> shells;  // in the order they came into being
    std::uint64_t tick = 0;     // every step counts, also after the match is over
    float elapsed = 0.0f;       // play time of the current round
    MatchPhase phase;
    std::int64_t round = 1;
    std::int64_t nextShellID = 1;

    // A new match with tanks 0 ..< tankCount on spawn points 0 ..< tankCount.
    // Precondition: 0 <= tankCount <= number of spawn points.
    World(Arena arena, TankTuning tuning, MatchRules rules, std::int64_t tankCount);
    World(Arena arena, TankTuning tuning, MatchRules rules, const WorldSnapshot& snapshot);

    WorldSnapshot snapshot() const;
    void apply(const WorldSnapshot& snapshot);

    std::optional<Tank> tank(TankID id) const;
    // The smallest id owned neither by a tank nor by a shell in flight.
    std::optional<TankID> availableTankID() const;
    // Admits a tank at the spawn point farthest from the live tanks, with spawn protection;
    // none (and no change) for an id out of range, in use, or owning a shell in flight.
    std::optional<Tank> addTank(TankID id, std::int64_t team);
    void removeTank(TankID id);
    void startNextRound();
    void replaceTank(const Tank& tank);
    void replaceShells(TankID owner, const std::vector<Shell>& shells);
    bool hasLineOfSight(Vec2 from, Vec2 to) const;
    // The spawn point whose nearest listed tank is farthest away; ties to the earlier one.
    std::size_t spawnIndex(const std::vector<Tank>& avoiding, std::size_t fallback) const;

    // Scores, best first: more kills, then fewer deaths, then the lower id.
    std::vector<ScoreEntry> scores() const;
    std::optional<TankID> leader() const;
    std::optional<float> timeRemaining() const;
    bool isMatchOver() const { return phase.isOver(); }
    // The end-of-match check the step runs while playing.
    void checkMatchEnd(std::vector<WorldEvent>& events);

    // One fixed step of 1/60 s. A tank without a command gets the idle command.
    std::vector<WorldEvent> step(const TankCommands& commands);
    // The same, writing the events into `events` (cleared first) so that a caller that
    // keeps the vector steps without allocating.
    void step(const TankCommands& commands, std::vector<WorldEvent>& events);

    // The world to draw a fraction alpha of the way from `before` to `after`.
    static World interpolated(const World& before, const World& after, float alpha);

    bool operator==(const World&) const = default;

private:
    // The spawn choice over the positions that `forEachPosition(visit)` visits in order.
    template <typename ForEachPosition>
    std::size_t spawnIndexAvoiding(std::size_t fallback, ForEachPosition forEachPosition) const {
        const std::size_t n = arena.spawnPoints.size();
        std::size_t choice = fallback % n;
        float best = -1.0f;
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2 spawn = arena.spawnPoints[i].position;
            bool any = false;
            float nearest = 0.0f;
            forEachPosition([&](Vec2 position) {
                const float d = length(position - spawn);
                if (!any || d < nearest) nearest = d;
                any = true;
            });
            if (!any) return fallback % n;
            if (best < nearest) {
                best = nearest;
                choice = i;
            }
        }
        return choice;
    }

    void drive(Tank& tank, const TankCommand& command, float dt) const;
    void fire(Tank& tank, std::vector<WorldEvent>& events);
    void respawn(std::size_t index, std::vector<WorldEvent>& events);
    void separateTanks();
    void advanceShells(std::vector<WorldEvent>& events, float dt);
    Vec2 resolvePosition(Vec2 point) const;
    void applyHit(std::size_t tankIndex, TankID attacker, std::vector<WorldEvent>& events);
};

}  // namespace rf
