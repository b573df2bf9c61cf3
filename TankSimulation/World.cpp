/*
 * Builds, snapshots and edits a match world outside of stepping: it constructs worlds, admits,
 * removes and replaces tanks and shells, restarts rounds and ranks scores. Tanks stay in ascending
 * id order. The constructor creates them in that order, and addTank re-sorts after appending.
 * Spawn choice goes through placeAtSpawn and the spawnIndexAvoiding template, which the step's
 * respawn also uses. One ranking (more kills, then fewer deaths, then lower id) drives scores and
 * topTwo, so leader and checkMatchEnd agree with the scoreboard's first line.
 */
#include "TankSimulation/World.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "TankSimulation/Angle.hpp"
#include "TankSimulation/Precondition.hpp"

namespace rf {

// Resets only per-life state to a full-health, protected start at the spawn. Id, team, kills and
// deaths are untouched, so a respawn keeps the score and startNextRound clears it separately.
void World::placeAtSpawn(Tank& tank, const SpawnPoint& spawn) const {
    tank.position = spawn.position;
    tank.hullHeading = spawn.heading;
    tank.turretHeading = spawn.heading;
    tank.speed = 0.0f;
    tank.fireCooldown = 0.0f;
    tank.health = tuning.maxHealth;
    tank.life = LifeState::alive();
    tank.protection = tuning.spawnProtection;
}

// Tank i gets id i and spawn point i, so the tanks start in ascending id order without a sort; the
// precondition guarantees every index exists.
World::World(Arena arena, TankTuning tuning, MatchRules rules, std::int64_t tankCount)
    : arena(std::move(arena)), tuning(tuning), rules(rules), phase(MatchPhase::playing()) {
    RF_PRECONDITION(
        tankCount >= 0 && static_cast<std::uint64_t>(tankCount) <= this->arena.spawnPoints.size(),
        "World needs 0 <= tankCount <= the arena's spawn points");
    tanks.reserve(static_cast<std::size_t>(tankCount));
    for (std::int64_t i = 0; i < tankCount; ++i) {
        const SpawnPoint& spawn = this->arena.spawnPoints[static_cast<std::size_t>(i)];
        // Tanks of a new match start without spawn protection.
        tanks.emplace_back(TankID{i}, i, spawn.position, spawn.heading, this->tuning.maxHealth);
    }
}

// Arena, tuning and rules come from the caller; apply then takes every field that a snapshot
// carries.
World::World(Arena arena, TankTuning tuning, MatchRules rules, const WorldSnapshot& snapshot)
    : arena(std::move(arena)), tuning(tuning), rules(rules) {
    apply(snapshot);
}

WorldSnapshot World::snapshot() const {
    return {tick, elapsed, phase, round, nextShellID, tanks, shells};
}

void World::apply(const WorldSnapshot& snapshot) {
    tick = snapshot.tick;
    elapsed = snapshot.elapsed;
    phase = snapshot.phase;
    round = snapshot.round;
    nextShellID = snapshot.nextShellID;
    tanks = snapshot.tanks;
    shells = snapshot.shells;
}

// A linear search that returns a copy, so changes to it reach the world only through replaceTank.
std::optional<Tank> World::tank(TankID id) const {
    for (const Tank& t : tanks) {
        if (t.id == id) return t;
    }
    return std::nullopt;
}

// An id counts as taken while a tank or a shell owner still uses it. With tanks 0 and 2 and a
// shell from a departed tank 1, the result is 3. Out-of-range ids are ignored, and none is
// returned only when every id in range is taken.
std::optional<TankID> World::availableTankID() const {
    constexpr auto idCount = static_cast<std::size_t>(TankID::validRange.upperBound) + 1;
    std::array<bool, idCount> taken{};
    auto mark = [&](TankID id) {
        if (TankID::validRange.contains(id.rawValue))
            taken[static_cast<std::size_t>(id.rawValue)] = true;
    };
    for (const Tank& t : tanks) mark(t.id);
    for (const Shell& s : shells) mark(s.owner);
    for (std::size_t i = 0; i < idCount; ++i) {
        if (!taken[i]) return TankID{static_cast<std::int64_t>(i)};
    }
    return std::nullopt;
}

// Every rejection happens before the first change. The fallback index is the tank count modulo the
// spawn count: 5 tanks on 4 points give fallback 1. It is used only when no tank is alive.
std::optional<Tank> World::addTank(TankID id, std::int64_t team) {
    if (!TankID::validRange.contains(id.rawValue)) return std::nullopt;
    for (const Tank& t : tanks) {
        if (t.id == id) return std::nullopt;
    }
    for (const Shell& s : shells) {
        if (s.owner == id) return std::nullopt;
    }
    RF_PRECONDITION(!arena.spawnPoints.empty(), "World.addTank needs at least one spawn point");
    std::vector<Tank> live;
    for (const Tank& t : tanks) {
        if (t.isAlive()) live.push_back(t);
    }
    const std::size_t k = spawnIndex(live, tanks.size() % arena.spawnPoints.size());
    Tank fresh;
    fresh.id = id;
    fresh.team = team;
    placeAtSpawn(fresh, arena.spawnPoints[k]);
    tanks.push_back(fresh);
    // Appending breaks the id order and this sort restores it; ids are unique here, so the result
    // is fully determined.
    std::stable_sort(tanks.begin(), tanks.end(),
                     [](const Tank& a, const Tank& b) { return a.id < b.id; });
    return fresh;
}

std::size_t World::spawnIndex(const std::vector<Tank>& avoiding, std::size_t fallback) const {
    return spawnIndexAvoiding(fallback, [&](auto&& visit) {
        for (const Tank& t : avoiding) visit(t.position);
    });
}

// A removed tank's shells keep flying, and their owner id stays taken for availableTankID and
// addTank until the shells end.
void World::removeTank(TankID id) {
    std::erase_if(tanks, [&](const Tank& t) { return t.id == id; });
}

void World::startNextRound() {
    // A decoded round can be anything; the count stops at its largest value instead of
    // overflowing.
    if (round < std::numeric_limits<std::int64_t>::max()) round += 1;
    elapsed = 0.0f;
    phase = MatchPhase::playing();
    // Old shells are dropped so none of them can hit a tank at its new spawn.
    shells.clear();
    if (tanks.empty()) return;
    RF_PRECONDITION(!arena.spawnPoints.empty(), "World.startNextRound needs a spawn point");
    const std::size_t n = arena.spawnPoints.size();
    for (std::size_t i = 0; i < tanks.size(); ++i) {
        Tank& t = tanks[i];
        // Spawns wrap around: 5 tanks on 3 points put tanks 3 and 4 on points 0 and 1 alongside
        // tanks 0 and 1. The next playing step's separateTanks then pushes them apart.
        placeAtSpawn(t, arena.spawnPoints[i % n]);
        t.kills = 0;
        t.deaths = 0;
    }
}

// Only an existing id is overwritten; an unknown id is ignored, so this never adds a tank.
void World::replaceTank(const Tank& replacement) {
    for (Tank& t : tanks) {
        if (t.id == replacement.id) {
            t = replacement;
            return;
        }
    }
}

// The owner's shells are removed and the replacements appended, so they move behind every other
// owner's shells in iteration order.
void World::replaceShells(TankID owner, const std::vector<Shell>& replacements) {
    std::erase_if(shells, [&](const Shell& s) { return s.owner == owner; });
    shells.insert(shells.end(), replacements.begin(), replacements.end());
}

bool World::hasLineOfSight(Vec2 from, Vec2 to) const {
    // Only the arena is tested, with a zero radius; tanks are never passed in, so they do not
    // block sight.
    return !arena.raycast(from, to, 0.0f).has_value();
}

std::vector<ScoreEntry> World::scores() const {
    std::vector<ScoreEntry> entries;
    entries.reserve(tanks.size());
    for (const Tank& t : tanks) entries.push_back({t.id, t.team, t.kills, t.deaths});
    // The id tiebreak makes the order total because ids are unique, so the unstable sort still
    // gives one result.
    std::sort(entries.begin(), entries.end(), [](const ScoreEntry& a, const ScoreEntry& b) {
        if (a.kills != b.kills) return a.kills > b.kills;
        if (a.deaths != b.deaths) return a.deaths < b.deaths;
        return a.id < b.id;
    });
    return entries;
}

namespace {

// The best two lines of the scoreboard, without building it.
struct TopTwo {
    const Tank* first = nullptr;
    const Tank* second = nullptr;
};

bool ranksBefore(const Tank& a, const Tank& b) {
    if (a.kills != b.kills) return a.kills > b.kills;
    if (a.deaths != b.deaths) return a.deaths < b.deaths;
    return a.id < b.id;
}

// One pass keeps the two best. Kills 3, 5, 4 give first=3, then first=5 and second=3, then
// second=4.
TopTwo topTwo(const std::vector<Tank>& tanks) {
    TopTwo top;
    for (const Tank& t : tanks) {
        if (!top.first || ranksBefore(t, *top.first)) {
            top.second = top.first;
            top.first = &t;
        } else if (!top.second || ranksBefore(t, *top.second)) {
            top.second = &t;
        }
    }
    return top;
}

}  // namespace

std::optional<TankID> World::leader() const {
    const TopTwo top = topTwo(tanks);
    if (!top.first) return std::nullopt;
    // A lone tank leads; with two or more, equal top kills mean no leader even when deaths differ.
    if (!top.second) return top.first->id;
    // Deaths do not break a tie for the lead.
    if (top.first->kills == top.second->kills) return std::nullopt;
    return top.first->id;
}

std::optional<float> World::timeRemaining() const {
    // The negated comparison treats a zero, negative or NaN limit as no limit. The result clamps
    // at zero once elapsed passes the limit.
    if (!(rules.timeLimit > 0.0f)) return std::nullopt;
    const float r = rules.timeLimit - elapsed;
    return r >= 0.0f ? r : 0.0f;
}

void World::checkMatchEnd(std::vector<WorldEvent>& events) {
    // The kill target is checked before time, so a kill on the last tick wins rather than the
    // match ending in a draw. A target below 1 disables it.
    if (rules.killTarget >= 1 && !tanks.empty()) {
        // The score order decides between tanks reaching the target in the same step.
        const Tank& best = *topTwo(tanks).first;
        if (best.kills >= rules.killTarget) {
            phase = MatchPhase::over(best.id);
            events.push_back(WorldEvent::MatchEnded{best.id});
            return;
        }
    }
    // At the time limit the winner is the leader, or none, which makes MatchEnded a draw when the
    // top kills are tied.
    if (rules.timeLimit > 0.0f && rules.timeLimit <= elapsed) {
        const std::optional<TankID> winner = leader();
        phase = MatchPhase::over(winner);
        events.push_back(WorldEvent::MatchEnded{winner});
    }
}

}  // namespace rf
