#pragma once

// A match of bots only, stepped the way the game session steps a local match: every bot is
// asked for its command on the world before the step, then the world steps with them all.
// Shared by the match tests, the determinism test and the benchmarks.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "Bots/BotController.hpp"
#include "TankSimulation/World.hpp"

namespace rf::testing {

class BotMatch final {
public:
    // Bots 0 ..< difficulties.size(), each with the difficulty at its index and the same seed
    // (the controller mixes in its tank id). Tanks beyond the arena's spawn points join the
    // way a refilling bot does. With a cache, the bots share their waypoint graphs.
    BotMatch(const Arena& arena, const MatchRules& rules,
             const std::vector<BotDifficulty>& difficulties, std::uint64_t seed,
             std::shared_ptr<ArenaNavigationCache> cache = nullptr)
        : world(
              arena, TankTuning::standard, rules,
              static_cast<std::int64_t>(std::min(difficulties.size(), arena.spawnPoints.size()))) {
        for (std::size_t i = 0; i < difficulties.size(); ++i) {
            const auto id = static_cast<std::int64_t>(i);
            if (i >= arena.spawnPoints.size()) {
                world.addTank(TankID{id}, id);
            }
            bots.emplace_back(TankID{id}, difficulties[i], seed);
            bots.back().navigationCache = cache;
        }
        commands.reserve(bots.size());
    }

    void step() {
        for (BotController& bot : bots) {
            commands[bot.tankID] = bot.command(world);
        }
        world.step(commands, events);
    }

    World world;
    std::vector<BotController> bots;
    TankCommands commands;
    std::vector<WorldEvent> events;  // of the latest step
};

// FNV-1a over the bits of everything that changes in a world, and of events. Floats go in
// by their bit patterns, so any difference in the last bit changes the hash.
class WorldHasher final {
public:
    std::uint64_t value() const { return hash_; }

    void add(const World& world) {
        add(world.tick);
        add(world.elapsed);
        add(static_cast<std::uint64_t>(world.phase.value.index()));
        addOptionalID(world.phase.winner());
        add(world.round);
        add(world.nextShellID);
        add(static_cast<std::uint64_t>(world.tanks.size()));
        for (const Tank& tank : world.tanks) {
            add(tank.id.rawValue);
            add(tank.team);
            add(tank.position);
            add(tank.hullHeading);
            add(tank.turretHeading);
            add(tank.speed);
            add(tank.fireCooldown);
            add(tank.health);
            add(static_cast<std::uint64_t>(tank.life.value.index()));
            add(tank.respawnIn().value_or(0.0f));
            add(tank.protection);
            add(tank.kills);
            add(tank.deaths);
        }
        add(static_cast<std::uint64_t>(world.shells.size()));
        for (const Shell& shell : world.shells) {
            add(shell.id.rawValue);
            add(shell.owner.rawValue);
            add(shell.position);
            add(shell.velocity);
            add(shell.age);
        }
    }

    void add(const std::vector<WorldEvent>& events) {
        add(static_cast<std::uint64_t>(events.size()));
        for (const WorldEvent& event : events) {
            add(static_cast<std::uint64_t>(event.index()));
            std::visit([this](const auto& payload) { addPayload(payload); }, event.payload);
        }
    }

private:
    void addByte(std::uint8_t byte) {
        hash_ ^= byte;
        hash_ *= 0x100000001B3u;
    }
    void add(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            addByte(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    void add(std::int64_t value) { add(static_cast<std::uint64_t>(value)); }
    void add(float value) { add(static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(value))); }
    void add(Vec2 v) {
        add(v.x);
        add(v.y);
    }
    void addOptionalID(std::optional<TankID> id) { add(id ? id->rawValue : std::int64_t{-1}); }

    void addPayload(const WorldEvent::ShellFired& e) {
        add(e.shell.rawValue);
        add(e.by.rawValue);
    }
    void addPayload(const WorldEvent::ShellImpact& e) {
        add(e.shell.rawValue);
        add(e.position);
        add(e.normal);
    }
    void addPayload(const WorldEvent::ShellHitTank& e) {
        add(e.shell.rawValue);
        add(e.tank.rawValue);
        add(e.position);
    }
    void addPayload(const WorldEvent::ShellExpired& e) { add(e.shell.rawValue); }
    void addPayload(const WorldEvent::TankDamaged& e) {
        add(e.tank.rawValue);
        add(e.by.rawValue);
        add(e.remainingHealth);
    }
    void addPayload(const WorldEvent::TankDestroyed& e) {
        add(e.tank.rawValue);
        add(e.by.rawValue);
    }
    void addPayload(const WorldEvent::TankRespawned& e) { add(e.tank.rawValue); }
    void addPayload(const WorldEvent::MatchEnded& e) { addOptionalID(e.winner); }

    std::uint64_t hash_ = 0xCBF29CE484222325u;
};

}  // namespace rf::testing
