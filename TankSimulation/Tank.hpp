#pragma once

// The records a world is made of: identifiers, a tank, a shell in flight. Plain values,
// copied freely, with no reference to anything else.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "TankSimulation/Vector.hpp"

namespace rf {

struct ClosedRange {
    std::int64_t lowerBound = 0;
    std::int64_t upperBound = 0;

    constexpr bool contains(std::int64_t v) const { return lowerBound <= v && v <= upperBound; }
    bool operator==(const ClosedRange&) const = default;
};

struct TankID {
    std::int64_t rawValue = 0;

    // The wire carries a tank id in one unsigned byte.
    static constexpr ClosedRange validRange{0, 255};

    std::string description() const;  // "tank#3"

    auto operator<=>(const TankID&) const = default;
};

struct ShellID {
    std::int64_t rawValue = 0;

    std::string description() const;  // "shell#12"

    bool operator==(const ShellID&) const = default;
};

struct LifeState {
    struct Alive {
        bool operator==(const Alive&) const = default;
    };
    struct Destroyed {
        float respawnIn = 0.0f;  // seconds until the tank comes back
        bool operator==(const Destroyed&) const = default;
    };

    std::variant<Alive, Destroyed> value;

    static LifeState alive() { return LifeState{Alive{}}; }
    static LifeState destroyed(float respawnIn) { return LifeState{Destroyed{respawnIn}}; }

    bool isAlive() const { return std::holds_alternative<Alive>(value); }
    std::optional<float> respawnIn() const;

    bool operator==(const LifeState&) const = default;
};

struct Tank {
    TankID id;
    std::int64_t team = 0;
    Vec2 position;
    float hullHeading = 0.0f;
    float turretHeading = 0.0f;  // absolute, in the world
    float speed = 0.0f;          // along the hull's forward vector; negative when reversing
    float fireCooldown = 0.0f;
    std::int64_t health = 0;
    LifeState life;
    float protection = 0.0f;  // seconds of spawn protection left
    std::int64_t kills = 0;
    std::int64_t deaths = 0;

    Tank() = default;
    // A live, unprotected tank at rest with both headings equal to `heading`.
    Tank(TankID id, std::int64_t team, Vec2 position, float heading, std::int64_t health)
        : id(id),
          team(team),
          position(position),
          hullHeading(heading),
          turretHeading(heading),
          health(health),
          life(LifeState::alive()) {}
    Tank(TankID id, std::int64_t team, Vec2 position, float hullHeading, float turretHeading,
         float speed, float fireCooldown, std::int64_t health, LifeState life, float protection,
         std::int64_t kills, std::int64_t deaths)
        : id(id),
          team(team),
          position(position),
          hullHeading(hullHeading),
          turretHeading(turretHeading),
          speed(speed),
          fireCooldown(fireCooldown),
          health(health),
          life(life),
          protection(protection),
          kills(kills),
          deaths(deaths) {}

    Vec2 hullForward() const;
    Vec2 turretForward() const;
    Vec2 velocity() const;
    bool isAlive() const { return life.isAlive(); }
    bool isProtected() const { return protection > 0.0f; }
    std::optional<float> respawnIn() const { return life.respawnIn(); }
    // The turret's angle relative to the hull, in [-pi, pi).
    float turretOffset() const;

    bool operator==(const Tank&) const = default;
};

struct Shell {
    ShellID id;
    TankID owner;
    Vec2 position;
    Vec2 velocity;  // units per second
    float age = 0.0f;

    Shell() = default;
    Shell(ShellID id, TankID owner, Vec2 position, Vec2 velocity)
        : id(id), owner(owner), position(position), velocity(velocity) {}
    Shell(ShellID id, TankID owner, Vec2 position, Vec2 velocity, float age)
        : id(id), owner(owner), position(position), velocity(velocity), age(age) {}

    float heading() const;

    bool operator==(const Shell&) const = default;
};

}  // namespace rf

template <>
struct std::hash<rf::TankID> {
    std::size_t operator()(rf::TankID id) const noexcept {
        return std::hash<std::int64_t>{}(id.rawValue);
    }
};

template <>
struct std::hash<rf::ShellID> {
    std::size_t operator()(rf::ShellID id) const noexcept {
        return std::hash<std::int64_t>{}(id.rawValue);
    }
};
