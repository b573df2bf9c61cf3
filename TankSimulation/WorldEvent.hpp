#pragma once

// What a step reports. The position of a case in the variant is its index on the wire.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "TankSimulation/Tank.hpp"
#include "TankSimulation/Vector.hpp"

namespace rf {

struct WorldEvent {
    // A tank fired; the id is spent even when the barrel was blocked.
    struct ShellFired {
        ShellID shell;
        TankID by;
        bool operator==(const ShellFired&) const = default;
    };
    // A shell, or a blocked shot, struck a wall or an obstacle.
    struct ShellImpact {
        ShellID shell;
        Vec2 position;
        Vec2 normal;
        bool operator==(const ShellImpact&) const = default;
    };
    // A shell struck a tank at a point on its collision circle.
    struct ShellHitTank {
        ShellID shell;
        TankID tank;
        Vec2 position;
        bool operator==(const ShellHitTank&) const = default;
    };
    struct ShellExpired {
        ShellID shell;
        bool operator==(const ShellExpired&) const = default;
    };
    struct TankDamaged {
        TankID tank;
        TankID by;
        std::int64_t remainingHealth = 0;
        bool operator==(const TankDamaged&) const = default;
    };
    struct TankDestroyed {
        TankID tank;
        TankID by;
        bool operator==(const TankDestroyed&) const = default;
    };
    struct TankRespawned {
        TankID tank;
        bool operator==(const TankRespawned&) const = default;
    };
    struct MatchEnded {
        std::optional<TankID> winner;  // none: a draw
        bool operator==(const MatchEnded&) const = default;
    };

    using Payload = std::variant<ShellFired, ShellImpact, ShellHitTank, ShellExpired, TankDamaged,
                                 TankDestroyed, TankRespawned, MatchEnded>;

    Payload payload;

    template <typename Case, typename = std::enable_if_t<std::is_constructible_v<Payload, Case>>>
    WorldEvent(Case c) : payload(std::move(c)) {}

    // The case's index, as the wire carries it.
    std::size_t index() const { return payload.index(); }
    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&payload);
    }

    bool operator==(const WorldEvent&) const = default;
};

}  // namespace rf
