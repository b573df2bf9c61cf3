#pragma once

// What the player sees and diagnostics keep of a match: the heads-up display of every frame,
// the performance lines, the tanks' names, the one-line scoreboard and the last match's
// summary. It reads the game session and changes nothing in the match. The per-frame forms
// write into storage kept from the last frame, so a steady frame allocates nothing.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "App/Session/MatchOutcome.hpp"
#include "TankNetworking/Sessions/ClientSession.hpp"
#include "WireframeRenderer/Frame/RenderFrame.hpp"
#include "WireframeRenderer/Style/RenderStyle.hpp"

namespace rf {

class GameSession;
struct PerformanceSummary;

class SessionDisplay final {
public:
    // `session` must outlive the display.
    explicit SessionDisplay(const GameSession& session);
    SessionDisplay(const SessionDisplay&) = delete;
    SessionDisplay& operator=(const SessionDisplay&) = delete;

    // The heads-up display over `world`; `quality`, in the client role, adds the link's lines.
    HUDState makeHUD(const World& world, const std::optional<ClientSession::Quality>& quality);
    void fillHUD(HUDState& hud, const World& world,
                 const std::optional<ClientSession::Quality>& quality);

    // A tank's name: from the roster, then the names seen in the match, then the player's own,
    // else a word for the role and the id.
    std::string displayName(TankID id) const;
    // Every tank's name while there is a match.
    std::unordered_map<TankID, std::string> tankLabels(const World& world) const;
    void fillTankLabels(std::unordered_map<TankID, std::string>& labels, const World& world);

    // The lines of the last performance summary, shown while the session shows performance.
    const std::vector<std::string>& performanceLines() const { return performanceLines_; }
    void showPerformanceSummary(const PerformanceSummary& summary);
    // Until the next summary: figures of frames no longer drawn must not look live.
    void forgetPerformanceSummary() { performanceLines_.clear(); }

    // Written when a match ends, is abandoned or is left; `wallSeconds` since it started.
    void makeMatchSummary(const MatchOutcome& outcome, double wallSeconds);
    const std::vector<std::string>& lastMatchSummary() const { return lastMatchSummary_; }

    const RenderStyle& style() const { return style_; }

    static std::vector<std::string> performanceSummaryLines(const PerformanceSummary& summary);
    static std::string scoreboardText(const World& world);
    static std::string describe(const MatchOutcome& outcome);

private:
    void fillPerformanceLines(std::vector<std::string>& lines,
                              const std::optional<ClientSession::Quality>& quality) const;
    const std::string& drawableName(TankID id);

    const GameSession& session_;
    std::vector<std::string> performanceLines_;
    std::vector<std::string> lastMatchSummary_;
    RenderStyle style_;
    struct DrawableName {
        std::string name;
        std::string sanitized;
    };
    std::unordered_map<TankID, DrawableName> drawableNames_;
    std::vector<const Tank*> scoreOrder_;
};

}  // namespace rf
