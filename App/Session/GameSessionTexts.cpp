// The session's side of what the player sees: the view of itself it hands its display each
// frame, the performance summaries' lines, the tanks' names and the last match's summary.

#include <algorithm>

#include "App/Session/GameSession.hpp"
#include "App/Session/MatchOutcome.hpp"
#include "App/Session/SessionDisplay.hpp"

namespace rf {

DisplayedSession GameSession::displayed() const {
    DisplayedSession shown;
    if (const auto host = role_.host()) {
        shown.role = DisplayedSession::Role::hosting;
        shown.roster = host->roster().players;
    } else if (const auto client = role_.client()) {
        shown.role = DisplayedSession::Role::client;
        shown.roster = client->roster().players;
    }
    shown.hasMatch = hasMatch_;
    shown.playerID = playerID_;
    shown.hitMarker = hitMarker_;
    shown.showPerformance = showPerformance;
    shown.performanceLines = performanceLines_;
    shown.knownNames = &knownNames_;
    shown.playerName = matchConfig_.playerName;
    return shown;
}

void GameSession::watchPerformance() {
    // A copy of the callback taken out of the statistics may outlive the session.
    stats_.onSummary = lifetime_.guard([this](const PerformanceSummary& summary) {
        performanceLines_ = SessionDisplay::performanceSummaryLines(summary);
    });
}

std::string GameSession::displayName(TankID id) const {
    return SessionDisplay::displayName(id, displayed());
}

void GameSession::summarize(const MatchOutcome& outcome) {
    MatchFacts facts;
    facts.role = displayed().role;
    facts.bots = std::count_if(controllers_.begin(), controllers_.end(),
                               [](const auto& entry) { return entry.second.isBot(); });
    facts.difficulty = matchConfig_.difficulty.name;
    facts.seed = matchConfig_.seed;
    facts.spectate = matchConfig_.spectate;
    facts.wallSeconds = now() - matchStarted_;
    lastMatchSummary_ = SessionDisplay::matchSummary(outcome, world_, facts);
}

}  // namespace rf
