#include "App/Session/SessionDisplay.hpp"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "App/Session/GameSession.hpp"
#include "TankDiagnostics/Core/PerformanceStats.hpp"
#include "WireframeRenderer/Text/StrokeTypeface.hpp"

namespace rf {

namespace {

// printf-style into an existing string, reusing its storage.
[[gnu::format(printf, 2, 3)]] void format(std::string& into, const char* pattern, ...) {
    char buffer[128];
    va_list arguments;
    va_start(arguments, pattern);
    const int length = std::vsnprintf(buffer, sizeof buffer, pattern, arguments);
    va_end(arguments);
    into.assign(buffer, static_cast<std::size_t>(std::clamp(length, 0, 127)));
}

std::string formatted(const char* pattern, double a, double b = 0, double c = 0) {
    std::string text;
    format(text, pattern, a, b, c);
    return text;
}

bool scoresBefore(const Tank& a, const Tank& b) {
    if (a.kills != b.kills) return a.kills > b.kills;
    if (a.deaths != b.deaths) return a.deaths < b.deaths;
    return a.id < b.id;
}

}  // namespace

SessionDisplay::SessionDisplay(const GameSession& session) : session_(session) {}

HUDState SessionDisplay::makeHUD(const World& world,
                                 const std::optional<ClientSession::Quality>& quality) {
    HUDState hud;
    fillHUD(hud, world, quality);
    return hud;
}

void SessionDisplay::fillPerformanceLines(
    std::vector<std::string>& lines, const std::optional<ClientSession::Quality>& quality) const {
    if (!session_.showPerformance) {
        lines.clear();
        return;
    }
    lines = performanceLines_;
    if (quality) {
        lines.resize(lines.size() + 2);
        format(lines[lines.size() - 2], "RTT %.0f MS LOSS %.1f", quality->rttMs,
               quality->lossPercent);
        format(lines.back(), "SNAP %.0f/S MARGIN %d", quality->snapshotsPerSecond,
               static_cast<int>(quality->margin));
    }
}

void SessionDisplay::fillHUD(HUDState& hud, const World& world,
                             const std::optional<ClientSession::Quality>& quality) {
    fillPerformanceLines(hud.performanceLines, quality);
    hud.overlay.clear();
    hud.headline.reset();
    hud.subline.reset();
    hud.footnote.reset();

    const TankID playerID = session_.playerID();
    const Tank* tank = nullptr;
    for (const Tank& candidate : world.tanks) {
        if (candidate.id == playerID) tank = &candidate;
    }
    if (!session_.hasMatch() || !tank) {
        const HUDState defaults;
        hud.showReticle = false;
        hud.showHullIndicator = false;
        hud.hullRelativeYaw = defaults.hullRelativeYaw;
        hud.reloadProgress = defaults.reloadProgress;
        hud.health = defaults.health;
        hud.maxHealth = defaults.maxHealth;
        hud.scoreLines.clear();
        hud.timerText.clear();
        hud.hitMarker = defaults.hitMarker;
        return;
    }

    const bool playing = world.phase.isPlaying();
    hud.showReticle = tank->isAlive() && playing;
    hud.showHullIndicator = playing;
    hud.hullRelativeYaw = Angle::delta(tank->turretHeading, tank->hullHeading);
    hud.reloadProgress = 1.0f - tank->fireCooldown / world.tuning.fireInterval;
    hud.health = tank->health;
    hud.maxHealth = world.tuning.maxHealth;

    // Best first, in the scoreboard's order, written over the last frame's lines.
    scoreOrder_.clear();
    for (const Tank& entry : world.tanks) scoreOrder_.push_back(&entry);
    std::sort(scoreOrder_.begin(), scoreOrder_.end(),
              [](const Tank* a, const Tank* b) { return scoresBefore(*a, *b); });
    hud.scoreLines.resize(scoreOrder_.size());
    for (std::size_t i = 0; i < scoreOrder_.size(); ++i) {
        const Tank& entry = *scoreOrder_[i];
        HUDLine& line = hud.scoreLines[i];
        if (entry.id == playerID) {
            line.text = "YOU";
        } else {
            line.text = drawableName(entry.id);
        }
        format(line.value, "%lld", static_cast<long long>(entry.kills));
        line.color = style_.teamColor(entry.team);
    }

    const float limit = world.rules.timeLimit;
    const float shown = limit > 0.0f ? std::max(limit - world.elapsed, 0.0f) : world.elapsed;
    const auto seconds = static_cast<long long>(std::ceil(shown));
    format(hud.timerText, "%lld:%02lld", seconds / 60, seconds % 60);

    if (playing) {
        if (tank->isAlive() && tank->protection > 0.0f) {
            hud.footnote = "SHIELD";
        } else if (const auto respawnIn = tank->respawnIn()) {
            hud.headline = "DESTROYED";
            hud.subline =
                "RESPAWN IN " + std::to_string(static_cast<long long>(std::ceil(*respawnIn)));
        }
    }
    hud.hitMarker = session_.hitMarker();
}

std::vector<std::string> SessionDisplay::performanceSummaryLines(
    const PerformanceSummary& summary) {
    std::string draws;
    format(draws, "DRAWS %d", static_cast<int>(summary.drawCalls));
    return {
        formatted("FPS %.0f", summary.fps),
        formatted("FRAME %.2f/%.2f/%.2f MS", summary.frameAverageMs, summary.frameP99Ms,
                  summary.frameMaxMs),
        formatted("GPU %.2f/%.2f MS", summary.gpuAverageMs, summary.gpuMaxMs),
        formatted("TICK %.3f/%.3f MS X %.2f", summary.tickAverageMs, summary.tickMaxMs,
                  summary.ticksPerFrame),
        draws,
    };
}

void SessionDisplay::showPerformanceSummary(const PerformanceSummary& summary) {
    performanceLines_ = performanceSummaryLines(summary);
}

std::string SessionDisplay::displayName(TankID id) const {
    const GameSession::Role& role = session_.role();
    const Roster* roster = nullptr;
    const auto host = role.host();
    const auto client = role.client();
    if (host) roster = &host->roster();
    if (client) roster = &client->roster();
    if (roster) {
        for (const Player& player : roster->players) {
            if (player.id == id) return player.name;
        }
    }
    const auto& knownNames = session_.knownNames();
    if (const auto known = knownNames.find(id); known != knownNames.end()) {
        return known->second;
    }
    if (id == session_.playerID()) {
        return session_.matchConfig().playerName;
    }
    return (role.isLocal() ? "BOT " : "TANK ") + std::to_string(id.rawValue);
}

const std::string& SessionDisplay::drawableName(TankID id) {
    DrawableName& entry = drawableNames_[id];
    std::string name = displayName(id);
    // The font's sanitiser is worth running only when the name changed.
    if (entry.sanitized.empty() || entry.name != name) {
        entry.sanitized = StrokeTypeface::sanitize(name);
        entry.name = std::move(name);
    }
    return entry.sanitized;
}

std::unordered_map<TankID, std::string> SessionDisplay::tankLabels(const World& world) const {
    std::unordered_map<TankID, std::string> labels;
    if (session_.hasMatch()) {
        for (const Tank& tank : world.tanks) labels[tank.id] = displayName(tank.id);
    }
    return labels;
}

void SessionDisplay::fillTankLabels(std::unordered_map<TankID, std::string>& labels,
                                    const World& world) {
    if (!session_.hasMatch()) {
        labels.clear();
        return;
    }
    std::erase_if(labels, [&](const auto& entry) {
        return std::none_of(world.tanks.begin(), world.tanks.end(),
                            [&](const Tank& tank) { return tank.id == entry.first; });
    });
    for (const Tank& tank : world.tanks) {
        std::string name = displayName(tank.id);
        std::string& label = labels[tank.id];
        if (label != name) label = std::move(name);
    }
}

std::string SessionDisplay::scoreboardText(const World& world) {
    std::string text;
    for (const ScoreEntry& entry : world.scores()) {
        if (!text.empty()) text += ", ";
        text += "tank " + std::to_string(entry.id.rawValue) + " " + std::to_string(entry.kills) +
                "/" + std::to_string(entry.deaths);
    }
    return text;
}

std::string SessionDisplay::describe(const MatchOutcome& outcome) {
    if (std::holds_alternative<MatchOutcome::Ended>(outcome.value)) return "ended";
    if (std::holds_alternative<MatchOutcome::Abandoned>(outcome.value)) return "abandoned";
    const auto& left = std::get<MatchOutcome::Left>(outcome.value);
    return "left (" + std::string(left.state.logName()) + ")";
}

void SessionDisplay::makeMatchSummary(const MatchOutcome& outcome, double wallSeconds) {
    const GameSession::Role& sessionRole = session_.role();
    const char* role = sessionRole.isHosting()  ? "host"
                       : sessionRole.isClient() ? "client"
                                                : "local";
    const auto& controllers = session_.controllers();
    const auto bots = std::count_if(controllers.begin(), controllers.end(),
                                    [](const auto& entry) { return entry.second.isBot(); });
    const World& world = session_.world();
    const GameSession::Config& config = session_.matchConfig();
    const auto whole = [](double value) { return std::to_string(static_cast<long long>(value)); };
    std::vector<std::string> lines{
        "Outcome: " + describe(outcome) + " after " + whole(world.elapsed) + " s (wall " +
            whole(wallSeconds) + " s), role " + role + ", round " + std::to_string(world.round),
        "Bots: " + std::to_string(bots) + " " + config.difficulty.name + ", seed " +
            std::to_string(config.seed) + ", spectate " + (config.spectate ? "true" : "false"),
        "Rules: first to " + std::to_string(world.rules.killTarget) + " kills or " +
            whole(world.rules.timeLimit) + " s",
        "Score: " + scoreboardText(world),
    };
    if (world.phase.isOver()) {
        const auto winner = world.phase.winner();
        lines.push_back("Winner: " +
                        (winner ? "tank " + std::to_string(winner->rawValue) : "draw"));
    }
    lastMatchSummary_ = std::move(lines);
}

}  // namespace rf
