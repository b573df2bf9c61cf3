// The session's side of its display: made once, fed the performance summaries and the end of
// every match, and asked for the names and the last summary on the app's behalf.

#include "App/Session/GameSession.hpp"
#include "App/Session/MatchOutcome.hpp"
#include "App/Session/SessionDisplay.hpp"

namespace rf {

void GameSession::attachDisplay() {
    display_ = std::make_shared<SessionDisplay>(*this);
    stats_.onSummary = [weak =
                            std::weak_ptr<GameSession*>(self_)](const PerformanceSummary& summary) {
        if (const auto self = weak.lock()) {
            (*self)->display_->showPerformanceSummary(summary);
        }
    };
}

std::string GameSession::displayName(TankID id) const { return display_->displayName(id); }

const std::vector<std::string>& GameSession::lastMatchSummary() const {
    return display_->lastMatchSummary();
}

void GameSession::summarize(const MatchOutcome& outcome) {
    display_->makeMatchSummary(outcome, now() - matchStarted_);
}

}  // namespace rf
