// The launch options: applied once, the first time the scene becomes active while the window
// is visible.

#include <algorithm>

#include "App/Model/AppModel.hpp"
#include "App/Shell/LaunchOptions.hpp"

namespace rf {

void AppModel::applyLaunchArguments() {
    const LaunchOptions options = LaunchOptions::parse(launchArguments_);
    if (options.name) settings_->setPlayerName(*options.name);

    GameSession::Config config;
    config.botCount = settings_->botCount();
    config.difficulty =
        BotDifficulty::all().at(static_cast<std::size_t>(settings_->difficultyIndex()));
    config.share = settings_->shareOnLocalNetwork() || options.share;
    config.autoAccept = settings_->autoAcceptPlayers() || options.autoAccept;
    config.playerName = settings_->playerName();
    if (options.bots) config.botCount = *options.bots;
    if (options.port) config.port = *options.port;
    if (options.quickRound) config.rules = MatchRules{3, 20.0f};
    if (options.autoplay) {
        config.spectate = true;
        config.difficulty = BotDifficulty::hard();
    }

    if (options.joinGiven) {
        if (options.join) {
            join(SessionEndpoint::hostPort(options.join->host, options.join->port),
                 options.join->displayName);
        }
    } else if (options.autojoin) {
        lobby_.requestAutoJoin();
    } else if (options.autoplay || options.play) {
        startMatch(config);
    }
    if (options.autoplay) session_->autoplayOnClient = true;

    if (options.pauseAt) {
        addLaunchTask(*options.pauseAt, [](AppModel& model) { model.pause(); });
    }
    if (options.exportLogs) {
        addLaunchTask(1.0, [](AppModel& model) { model.diagnostics_.exportLogs(); });
    }
}

void AppModel::addLaunchTask(double seconds, std::function<void(AppModel&)> action) {
    // The model cancels its launch tasks when the window closes and when it goes.
    const MainQueue::TimerID id =
        services_.mainQueue->postAfter(seconds, [this, action = std::move(action)] {
            if (isVisible_) action(*this);
        });
    // Kept after it ran: cancelling a timer that already ran does nothing.
    launchTasks_.push_back(id);
}

void AppModel::cancelLaunchTasks() {
    for (const MainQueue::TimerID id : launchTasks_) services_.mainQueue->cancel(id);
    launchTasks_.clear();
}

}  // namespace rf
