#pragma once

// How a match, or the session's part in it, ended: what the match summary reports.

#include <variant>

#include "TankNetworking/Sessions/ClientSession.hpp"

namespace rf {

struct MatchOutcome {
    // The round's phase became over.
    struct Ended {};
    // The player ended a running match.
    struct Abandoned {};
    // The client session reached a state without a running match.
    struct Left {
        ClientSession::State state;
    };

    std::variant<Ended, Abandoned, Left> value;

    static MatchOutcome ended() { return {Ended{}}; }
    static MatchOutcome abandoned() { return {Abandoned{}}; }
    static MatchOutcome left(ClientSession::State state) { return {Left{std::move(state)}}; }
};

}  // namespace rf
