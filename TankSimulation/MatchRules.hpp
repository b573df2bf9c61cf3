#pragma once

// How a match is won, whether it is still on, and one line of the scoreboard.

#include <cstdint>
#include <optional>
#include <variant>

#include "TankSimulation/Tank.hpp"

namespace rf {

struct MatchRules {
    std::int64_t killTarget = 10;  // below 1: no kill condition
    float timeLimit = 300.0f;      // not above 0 (or NaN): no time limit

    static const MatchRules standard;

    bool operator==(const MatchRules&) const = default;
};

inline constexpr MatchRules MatchRules::standard{};

struct MatchPhase {
    struct Playing {
        bool operator==(const Playing&) const = default;
    };
    struct Over {
        std::optional<TankID> winner;  // none: a draw
        bool operator==(const Over&) const = default;
    };

    std::variant<Playing, Over> value;

    static MatchPhase playing() { return MatchPhase{Playing{}}; }
    static MatchPhase over(std::optional<TankID> winner) { return MatchPhase{Over{winner}}; }

    bool isPlaying() const { return std::holds_alternative<Playing>(value); }
    bool isOver() const { return std::holds_alternative<Over>(value); }
    // The winner of a match that is over; none while playing or after a draw.
    std::optional<TankID> winner() const;

    bool operator==(const MatchPhase&) const = default;
};

struct ScoreEntry {
    TankID id;
    std::int64_t team = 0;
    std::int64_t kills = 0;
    std::int64_t deaths = 0;

    bool operator==(const ScoreEntry&) const = default;
};

}  // namespace rf
