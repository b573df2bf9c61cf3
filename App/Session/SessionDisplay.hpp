#pragma once

// What the player sees and diagnostics keep of a match: the heads-up display of every frame,
// the tanks' names, the performance lines' text, the one-line scoreboard and the summary of a
// match. It is given what it shows as values (`DisplayedSession`, built by the game session
// each frame) and knows nothing of the session, so it can be made and tested on its own. The
// per-frame forms write into storage kept from the last frame, so a steady frame allocates
// nothing.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "App/Session/MatchOutcome.hpp"
#include "TankNetworking/Sessions/ClientSession.hpp"
#include "TankNetworking/Wire/SessionMessages.hpp"
#include "WireframeRenderer/Frame/RenderFrame.hpp"
#include "WireframeRenderer/Style/RenderStyle.hpp"

namespace rf {

struct PerformanceSummary;

// The session as the display shows it, for one call. It borrows the session's lists: built
// for a call and never kept.
struct DisplayedSession {
    enum class Role { local, hosting, client };

    Role role = Role::local;
    bool hasMatch = false;
    // The tank the player drives, or the one a spectator follows.
    TankID playerID{0};
    float hitMarker = 0.0f;
    bool showPerformance = false;
    // The latest performance summary's lines; shown only with `showPerformance`.
    std::span<const std::string> performanceLines;
    // The network match's roster (the host's or the client's); empty in a local match.
    std::span<const Player> roster;
    // Names seen earlier in the match, by tank; none: no such names.
    const std::map<TankID, std::string>* knownNames = nullptr;
    // The player's own name.
    std::string_view playerName;
};

// What a match summary says of the match besides its world.
struct MatchFacts {
    DisplayedSession::Role role = DisplayedSession::Role::local;
    std::int64_t bots = 0;
    std::string_view difficulty;
    std::uint64_t seed = 0;
    bool spectate = false;
    // Since the match or round began.
    double wallSeconds = 0.0;
};

class SessionDisplay final {
public:
    SessionDisplay() = default;
    SessionDisplay(const SessionDisplay&) = delete;
    SessionDisplay& operator=(const SessionDisplay&) = delete;

    // The heads-up display over `world`; `quality`, in the client role, adds the link's lines.
    void fillHUD(HUDState& hud, const World& world, const DisplayedSession& shown,
                 const std::optional<ClientSession::Quality>& quality);
    // Every tank's name while there is a match; none without one.
    void fillTankLabels(std::unordered_map<TankID, std::string>& labels, const World& world,
                        const DisplayedSession& shown);

    const RenderStyle& style() const { return style_; }

    // A tank's name: from the roster, then the names seen in the match, then the player's own,
    // else a word for the role and the id.
    static std::string displayName(TankID id, const DisplayedSession& shown);
    static std::vector<std::string> performanceSummaryLines(const PerformanceSummary& summary);
    static std::string scoreboardText(const World& world);
    static std::string describe(const MatchOutcome& outcome);
    // Four lines, and a fifth with the winner once the round is over.
    static std::vector<std::string> matchSummary(const MatchOutcome& outcome, const World& world,
                                                 const MatchFacts& facts);

private:
    void fillPerformanceLines(std::vector<std::string>& lines, const DisplayedSession& shown,
                              const std::optional<ClientSession::Quality>& quality) const;
    // The tank's name, in `scratch` when it must be made up; a view of either.
    static std::string_view nameOf(TankID id, const DisplayedSession& shown, std::string& scratch);
    // The tank's name as the stroke font draws it, sanitised again only when the name changed.
    const std::string& drawableName(TankID id, const DisplayedSession& shown);

    RenderStyle style_;
    struct DrawableName {
        std::string name;
        std::string sanitized;
    };
    std::unordered_map<TankID, DrawableName> drawableNames_;
    std::vector<const Tank*> scoreOrder_;
    std::string scratchName_;
};

}  // namespace rf
