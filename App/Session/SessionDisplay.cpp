/*
 * Turns a world and the session's view of itself into what the HUD and tank labels show, and into
 * texts for the log and the match summary. fillHUD writes into the previous frame's HUD in place,
 * reusing the strings and vectors it already holds; scoreOrder_, scratchName_ and drawableNames_
 * are members kept across calls for the same reason. A tank's name is looked up in one order
 * everywhere: the roster, then the known-names table, then the player's own name, then a made-up
 * label.
 */
#include "App/Session/SessionDisplay.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "TankDiagnostics/Core/PerformanceStats.hpp"
#include "WireframeRenderer/Text/StrokeTypeface.hpp"

namespace rf {

namespace {

// Writes into an existing string, reusing its storage; the pattern is checked against the
// arguments when compiled.
template <typename... Arguments>
void formatInto(std::string& into, fmt::format_string<Arguments...> pattern,
                Arguments&&... arguments) {
    into.clear();
    fmt::format_to(std::back_inserter(into), pattern, std::forward<Arguments>(arguments)...);
}

// More kills first, then fewer deaths, then the lower id: at 3/1 and 3/2 the first leads, and two
// tanks level on both are ordered by id, so the order is total.
bool scoresBefore(const Tank& a, const Tank& b) {
    if (a.kills != b.kills) return a.kills > b.kills;
    if (a.deaths != b.deaths) return a.deaths < b.deaths;
    return a.id < b.id;
}

}  // namespace

void SessionDisplay::fillPerformanceLines(
    std::vector<std::string>& lines, const DisplayedSession& shown,
    const std::optional<ClientSession::Quality>& quality) const {
    if (!shown.showPerformance) {
        lines.clear();
        return;
    }
    // Written over the last frame's lines, whose storage a steady frame reuses.
    const std::size_t summaryLines = shown.performanceLines.size();
    // Exactly the summary lines plus two network lines when a quality is given, so lines left over
    // from a longer frame are dropped.
    lines.resize(summaryLines + (quality ? 2 : 0));
    std::copy(shown.performanceLines.begin(), shown.performanceLines.end(), lines.begin());
    if (quality) {
        formatInto(lines[summaryLines], "RTT {:.0f} MS LOSS {:.1f}", quality->rttMs,
                   quality->lossPercent);
        formatInto(lines[summaryLines + 1], "SNAP {:.0f}/S MARGIN {}", quality->snapshotsPerSecond,
                   quality->margin);
    }
}

void SessionDisplay::fillHUD(HUDState& hud, const World& world, const DisplayedSession& shown,
                             const std::optional<ClientSession::Quality>& quality) {
    fillPerformanceLines(hud.performanceLines, shown, quality);
    hud.overlay.clear();
    hud.headline.reset();
    hud.subline.reset();
    hud.footnote.reset();

    // The last tank with the player's id is taken; none leaves the HUD in its hidden state below.
    const Tank* tank = nullptr;
    for (const Tank& candidate : world.tanks) {
        if (candidate.id == shown.playerID) tank = &candidate;
    }
    // Outside a match, or with no tank of the player's, the reticle and hull indicator are hidden
    // and the figures go back to a default HUDState's.
    if (!shown.hasMatch || !tank) {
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
    // The fraction of the reload done: a fire interval of 2 with 0.5 left to cool gives 0.75.
    hud.reloadProgress = 1.0f - tank->fireCooldown / world.tuning.fireInterval;
    hud.health = tank->health;
    hud.maxHealth = world.tuning.maxHealth;

    // Best first, in the scoreboard's order, written over the last frame's lines.
    scoreOrder_.clear();
    for (const Tank& entry : world.tanks) scoreOrder_.push_back(&entry);
    std::sort(scoreOrder_.begin(), scoreOrder_.end(),
              [](const Tank* a, const Tank* b) { return scoresBefore(*a, *b); });
    // Sized to the tank count, so the lines of tanks that left are dropped.
    hud.scoreLines.resize(scoreOrder_.size());
    for (std::size_t i = 0; i < scoreOrder_.size(); ++i) {
        const Tank& entry = *scoreOrder_[i];
        HUDLine& line = hud.scoreLines[i];
        if (entry.id == shown.playerID) {
            line.text = "YOU";
        } else {
            line.text = drawableName(entry.id, shown);
        }
        formatInto(line.value, "{}", entry.kills);
        line.color = style_.teamColor(entry.team);
    }

    const float limit = world.rules.timeLimit;
    // With a time limit the clock counts down, otherwise it shows the time played: a limit of 180
    // at 61.2 s leaves 118.8, rounded up to 119 and shown as "1:59"; no limit at 75.5 s shows
    // "1:16".
    const float left = limit > 0.0f ? std::max(limit - world.elapsed, 0.0f) : world.elapsed;
    const auto seconds = static_cast<long long>(std::ceil(left));
    formatInto(hud.timerText, "{}:{:02}", seconds / 60, seconds % 60);

    if (playing) {
        // A shield outranks a respawn: a destroyed tank shows its headline only when respawnIn
        // gives a time, rounded up, so 2.1 s left shows "RESPAWN IN 3".
        if (tank->isAlive() && tank->protection > 0.0f) {
            hud.footnote = "SHIELD";
        } else if (const auto respawnIn = tank->respawnIn()) {
            hud.headline = "DESTROYED";
            hud.subline.emplace();
            formatInto(*hud.subline, "RESPAWN IN {}",
                       static_cast<long long>(std::ceil(*respawnIn)));
        }
    }
    hud.hitMarker = shown.hitMarker;
}

// Five lines in a fixed order: frame rate, CPU frame times, GPU times, tick times with ticks per
// frame, and draw calls.
std::vector<std::string> SessionDisplay::performanceSummaryLines(
    const PerformanceSummary& summary) {
    return {
        fmt::format("FPS {:.0f}", summary.fps),
        fmt::format("FRAME {:.2f}/{:.2f}/{:.2f} MS", summary.frameAverageMs, summary.frameP99Ms,
                    summary.frameMaxMs),
        fmt::format("GPU {:.2f}/{:.2f} MS", summary.gpuAverageMs, summary.gpuMaxMs),
        fmt::format("TICK {:.3f}/{:.3f} MS X {:.2f}", summary.tickAverageMs, summary.tickMaxMs,
                    summary.ticksPerFrame),
        fmt::format("DRAWS {}", summary.drawCalls),
    };
}

// The returned view points into the roster, the known-names table, the player's name or `scratch`,
// and stays valid only while that storage does and `scratch` is not written again. A tank with id
// 3 and no name becomes "BOT 3" in a local match and "TANK 3" otherwise.
std::string_view SessionDisplay::nameOf(TankID id, const DisplayedSession& shown,
                                        std::string& scratch) {
    for (const Player& player : shown.roster) {
        if (player.id == id) return player.name;
    }
    if (shown.knownNames) {
        if (const auto known = shown.knownNames->find(id); known != shown.knownNames->end()) {
            return known->second;
        }
    }
    if (id == shown.playerID) return shown.playerName;
    formatInto(scratch, "{} {}", shown.role == DisplayedSession::Role::local ? "BOT" : "TANK",
               id.rawValue);
    return scratch;
}

std::string SessionDisplay::displayName(TankID id, const DisplayedSession& shown) {
    std::string scratch;
    // A scratch string of its own, so the returned copy owes nothing to the display's members.
    return std::string(nameOf(id, shown, scratch));
}

const std::string& SessionDisplay::drawableName(TankID id, const DisplayedSession& shown) {
    const std::string_view name = nameOf(id, shown, scratchName_);
    // An entry is made the first time a tank's name is drawn and is never erased here.
    DrawableName& entry = drawableNames_[id];
    // The font's sanitiser is worth running only when the name changed: a player who takes
    // the seat of one who left, or a roster that renames a tank, shows under the new name.
    if (entry.sanitized.empty() || entry.name != name) {
        entry.name.assign(name);
        entry.sanitized = StrokeTypeface::sanitize(name);
    }
    return entry.sanitized;
}

void SessionDisplay::fillTankLabels(std::unordered_map<TankID, std::string>& labels,
                                    const World& world, const DisplayedSession& shown) {
    if (!shown.hasMatch) {
        labels.clear();
        return;
    }
    // Labels of tanks no longer in the world are erased; the rest are written only when their name
    // changed, keeping each string's storage.
    std::erase_if(labels, [&](const auto& entry) {
        return std::none_of(world.tanks.begin(), world.tanks.end(),
                            [&](const Tank& tank) { return tank.id == entry.first; });
    });
    for (const Tank& tank : world.tanks) {
        const std::string_view name = nameOf(tank.id, shown, scratchName_);
        std::string& label = labels[tank.id];
        if (label != name) label.assign(name);
    }
}

// One entry per score, in the order world.scores() gives: "tank 2 3/1, tank 5 1/2".
std::string SessionDisplay::scoreboardText(const World& world) {
    std::string text;
    for (const ScoreEntry& entry : world.scores()) {
        if (!text.empty()) text += ", ";
        fmt::format_to(std::back_inserter(text), "tank {} {}/{}", entry.id.rawValue, entry.kills,
                       entry.deaths);
    }
    return text;
}

std::string SessionDisplay::describe(const MatchOutcome& outcome) {
    if (std::holds_alternative<MatchOutcome::Ended>(outcome.value)) return "ended";
    if (std::holds_alternative<MatchOutcome::Abandoned>(outcome.value)) return "abandoned";
    // Neither of the other two alternatives held, so the outcome is Left.
    const auto& left = std::get<MatchOutcome::Left>(outcome.value);
    return "left (" + std::string(left.state.logName()) + ")";
}

std::vector<std::string> SessionDisplay::matchSummary(const MatchOutcome& outcome,
                                                      const World& world, const MatchFacts& facts) {
    // The role shown in the summary: hosting as "host", client as "client", anything else as
    // "local".
    const char* role = facts.role == DisplayedSession::Role::hosting  ? "host"
                       : facts.role == DisplayedSession::Role::client ? "client"
                                                                      : "local";
    // Whole numbers from floating-point values are converted toward zero.
    const auto whole = [](double value) { return static_cast<long long>(value); };
    std::vector<std::string> lines{
        fmt::format("Outcome: {} after {} s (wall {} s), role {}, round {}", describe(outcome),
                    whole(world.elapsed), whole(facts.wallSeconds), role, world.round),
        fmt::format("Bots: {} {}, seed {}, spectate {}", facts.bots, facts.difficulty, facts.seed,
                    facts.spectate),
        fmt::format("Rules: first to {} kills or {} s", world.rules.killTarget,
                    whole(world.rules.timeLimit)),
        "Score: " + scoreboardText(world),
    };
    // The winner line appears only once the round is over, and reads "draw" when the phase names
    // no winner.
    if (world.phase.isOver()) {
        const auto winner = world.phase.winner();
        lines.push_back(winner ? fmt::format("Winner: tank {}", winner->rawValue)
                               : std::string("Winner: draw"));
    }
    return lines;
}

}  // namespace rf
