// A long scripted match on the standard arena and on a generated one, hashed world by world
// and event by event. Every machine, compiler and optimisation level must get the same hash;
// host and clients depend on it.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "TankSimulation/Angle.hpp"
#include "TankSimulation/World.hpp"
#include "TankSimulation/tests/TestSupport.hpp"

namespace rf {
namespace {

// The hash of both scripted matches. When the simulation's arithmetic changes on purpose
// (never by accident), replace it with the value the failing test prints.
constexpr std::uint64_t goldenHash = 0x2c9d2645eb9f135cull;

// FNV-1a, 64 bits, over a canonical little-endian serialisation: floats by their bit
// patterns, so that any difference in the last bit shows.
class Hasher {
public:
    void bytes(std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i) {
            hash_ ^= (value >> (8 * i)) & 0xFFu;
            hash_ *= 0x100000001B3ull;
        }
    }
    void u64(std::uint64_t v) { bytes(v, 8); }
    void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
    void f32(float v) { bytes(bitsOf(v), 4); }
    void vec(Vec2 v) {
        f32(v.x);
        f32(v.y);
    }
    void flag(bool v) { bytes(v ? 1 : 0, 1); }
    void tankID(std::optional<TankID> id) {
        flag(id.has_value());
        if (id) i64(id->rawValue);
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

void hashWorld(Hasher& h, const World& w) {
    h.u64(w.tick);
    h.f32(w.elapsed);
    h.flag(w.phase.isOver());
    h.tankID(w.phase.winner());
    h.i64(w.round);
    h.i64(w.nextShellID);
    h.u64(w.tanks.size());
    for (const Tank& t : w.tanks) {
        h.i64(t.id.rawValue);
        h.i64(t.team);
        h.vec(t.position);
        h.f32(t.hullHeading);
        h.f32(t.turretHeading);
        h.f32(t.speed);
        h.f32(t.fireCooldown);
        h.i64(t.health);
        h.flag(t.isAlive());
        h.f32(t.respawnIn().value_or(0.0f));
        h.f32(t.protection);
        h.i64(t.kills);
        h.i64(t.deaths);
    }
    h.u64(w.shells.size());
    for (const Shell& s : w.shells) {
        h.i64(s.id.rawValue);
        h.i64(s.owner.rawValue);
        h.vec(s.position);
        h.vec(s.velocity);
        h.f32(s.age);
    }
}

void hashEvent(Hasher& h, const WorldEvent& event) {
    h.u64(event.index());
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, WorldEvent::ShellFired>) {
                h.i64(e.shell.rawValue);
                h.i64(e.by.rawValue);
            } else if constexpr (std::is_same_v<E, WorldEvent::ShellImpact>) {
                h.i64(e.shell.rawValue);
                h.vec(e.position);
                h.vec(e.normal);
            } else if constexpr (std::is_same_v<E, WorldEvent::ShellHitTank>) {
                h.i64(e.shell.rawValue);
                h.i64(e.tank.rawValue);
                h.vec(e.position);
            } else if constexpr (std::is_same_v<E, WorldEvent::ShellExpired>) {
                h.i64(e.shell.rawValue);
            } else if constexpr (std::is_same_v<E, WorldEvent::TankDamaged>) {
                h.i64(e.tank.rawValue);
                h.i64(e.by.rawValue);
                h.i64(e.remainingHealth);
            } else if constexpr (std::is_same_v<E, WorldEvent::TankDestroyed>) {
                h.i64(e.tank.rawValue);
                h.i64(e.by.rawValue);
            } else if constexpr (std::is_same_v<E, WorldEvent::TankRespawned>) {
                h.i64(e.tank.rawValue);
            } else {
                h.tankID(e.winner);
            }
        },
        event.payload);
}

// Scripted drivers: each tank holds a command for a while, then picks another from an
// integer generator, so the script itself involves no float arithmetic that could differ.
class Script {
public:
    explicit Script(std::uint64_t seed) : state_(seed) {}

    TankCommand next() {
        const auto control = [this] {
            return static_cast<float>(static_cast<int>(draw() % 201) - 100) / 100.0f;
        };
        const float throttle = control();
        const float steer = control();
        const float turretRate = control();
        const float turretDelta = draw() % 4 == 0 ? control() * 0.05f : 0.0f;
        const bool fire = draw() % 3 != 0;
        return {throttle, steer, turretRate, turretDelta, fire};
    }

private:
    std::uint64_t draw() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return state_ >> 33;
    }
    std::uint64_t state_;
};

// Every 20 ticks each tank picks a new scripted command; every tick it aims its turret at
// the nearest other live tank, so that the matches are full of hits, kills and respawns.
class Drivers {
public:
    explicit Drivers(std::uint64_t seed) : script_(seed) {}

    const TankCommands& commandsFor(const World& world) {
        if (world.tick % 20 == 0) {
            for (const Tank& t : world.tanks) held_[t.id] = script_.next();
        }
        commands_ = held_;
        for (const Tank& t : world.tanks) {
            const Tank* nearest = nullptr;
            float best = 0.0f;
            for (const Tank& other : world.tanks) {
                if (other.id == t.id || !other.isAlive()) continue;
                const float d = length(other.position - t.position);
                if (!nearest || d < best) {
                    nearest = &other;
                    best = d;
                }
            }
            if (!nearest) continue;
            TankCommand& c = commands_[t.id];
            c.turretDelta =
                Angle::delta(t.turretHeading, Angle::heading(nearest->position - t.position));
            c.turretRate = 0.0f;
        }
        return commands_;
    }

private:
    Script script_;
    TankCommands held_;
    TankCommands commands_;
};

std::uint64_t playScriptedMatch(const Arena& arena, std::int64_t startTanks, std::int64_t maxTanks,
                                int steps, std::uint64_t seed) {
    World world(arena, TankTuning::standard, MatchRules{6, 90.0f}, startTanks);
    Drivers drivers(seed);
    Hasher h;
    hashWorld(h, world);
    std::vector<WorldEvent> events;
    int overFor = 0;
    for (int i = 0; i < steps; ++i) {
        // Players come and go: one joins every 700 ticks while there is room, and the
        // highest id leaves every 1900.
        if (i % 700 == 350 && static_cast<std::int64_t>(world.tanks.size()) < maxTanks) {
            if (const auto id = world.availableTankID()) {
                const auto added = world.addTank(*id, id->rawValue);
                h.flag(added.has_value());
            }
        }
        if (i % 1900 == 1899 && !world.tanks.empty()) world.removeTank(world.tanks.back().id);
        if (world.isMatchOver() && ++overFor == 120) {
            world.startNextRound();
            overFor = 0;
        }
        world.step(drivers.commandsFor(world), events);
        hashWorld(h, world);
        h.u64(events.size());
        for (const WorldEvent& e : events) hashEvent(h, e);
    }
    h.i64(world.round);
    return h.value();
}

TEST(DeterminismTest, ScriptedMatchesHashToTheGoldenValue) {
    Hasher both;
    both.u64(playScriptedMatch(Arena::standard(), 4, 4, 20000, 1));
    both.u64(playScriptedMatch(Arena(ArenaSize::medium), 4, 10, 20000, 2));
    const std::uint64_t hash = both.value();
    EXPECT_EQ(hash, goldenHash) << "computed hash: 0x" << std::hex << hash;
}

TEST(DeterminismTest, ScriptedMatchesPlayRoundsAndFights) {
    // The script must keep exercising the step: shots, kills, respawns and finished rounds.
    World world(Arena::standard(), TankTuning::standard, MatchRules{6, 90.0f}, 4);
    Drivers drivers(1);
    int kills = 0;
    int respawns = 0;
    int matchesEnded = 0;
    for (int i = 0; i < 20000; ++i) {
        if (world.isMatchOver()) world.startNextRound();
        for (const WorldEvent& e : world.step(drivers.commandsFor(world))) {
            kills += e.as<WorldEvent::TankDestroyed>() != nullptr;
            respawns += e.as<WorldEvent::TankRespawned>() != nullptr;
            matchesEnded += e.as<WorldEvent::MatchEnded>() != nullptr;
        }
    }
    EXPECT_GT(kills, 20);
    EXPECT_GT(respawns, 20);
    EXPECT_GT(matchesEnded, 2);
}

}  // namespace
}  // namespace rf
