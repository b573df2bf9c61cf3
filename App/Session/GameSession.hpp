#pragma once

// The match orchestrator. The renderer's view calls `frame` once per drawn frame, and that
// one call does the whole per-frame work: it services the host or client session, steps
// the world in fixed steps with one command per tank (the player's input, the bots, the
// remote players), feeds the sound and the statistics, and returns the frame to draw.
// There is no game thread and no timer: no frame, no simulation.
//
// Main thread only. The host and client sessions report their events synchronously from
// inside their own operations, and an owner callback may end the match from there: every
// call into a network session holds that session alive until it returns, so ending or
// replacing the role never destroys a session whose operation is still running.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "App/Session/PlayerInput.hpp"
#include "App/Session/SessionDisplay.hpp"
#include "Bots/BotController.hpp"
#include "Bots/BotDifficulty.hpp"
#include "Logging/Lifetime.hpp"
#include "Logging/ObserverList.hpp"
#include "TankDiagnostics/Core/PerformanceStats.hpp"
#include "TankInput/GamepadControls.hpp"
#include "TankInput/KeyboardMouseControls.hpp"
#include "TankNetworking/Sessions/ClientSession.hpp"
#include "TankNetworking/Sessions/HostSession.hpp"
#include "TankSimulation/Angle.hpp"
#include "TankSimulation/Text/PlayerName.hpp"
#include "TankSimulation/World.hpp"
#include "WireframeRenderer/Frame/RenderProtocols.hpp"

namespace rf {

class ArenaNavigationCache;
class GameSettings;
class MainQueue;
class MatchAudio;
struct MatchOutcome;
class SessionScheduler;
struct SessionEndpoint;
class TransportFactory;
struct GameSessionTestAccess;

class GameSession final : public RenderFrameSource, public RenderObserver {
public:
    // The set-up of one match.
    struct Config {
        std::int64_t botCount = 2;
        BotDifficulty difficulty = BotDifficulty::normal();
        MatchRules rules = MatchRules::standard;
        // The player's tank is driven by a bot and the player watches.
        bool spectate = false;
        std::uint64_t seed = 1;
        // Host the match on the local network.
        bool share = false;
        bool autoAccept = false;
        // Also the host name of a shared match. The session keeps and sends it as the name
        // rule makes it (PlayerName::cleaned).
        std::string playerName{PlayerName::fallback};
        std::optional<std::uint16_t> port;
        // Most tanks in the match, bots included.
        std::int64_t maxPlayers = 10;
        ArenaSize arenaSize = ArenaSize::small;

        bool operator==(const Config&) const = default;
    };

    struct Role {
        struct Local {};
        struct Hosting {
            std::shared_ptr<HostSession> host;
        };
        struct Client {
            std::shared_ptr<ClientSession> client;
        };
        std::variant<Local, Hosting, Client> value;

        bool isLocal() const { return std::holds_alternative<Local>(value); }
        bool isHosting() const { return std::holds_alternative<Hosting>(value); }
        bool isClient() const { return std::holds_alternative<Client>(value); }
        // The session of the role, or null; callers that call into it keep the pointer.
        std::shared_ptr<HostSession> host() const;
        std::shared_ptr<ClientSession> client() const;
    };

    // Who drives a tank.
    struct Controller {
        struct Bot {
            BotController bot;
        };
        struct Player {};
        struct Remote {};
        std::variant<Bot, Player, Remote> value;

        bool isBot() const { return std::holds_alternative<Bot>(value); }
        bool isPlayer() const { return std::holds_alternative<Player>(value); }
        bool isRemote() const { return std::holds_alternative<Remote>(value); }
    };

    // What the session needs of the process besides its collaborators.
    struct Platform {
        // The media clock, seconds on a monotonic base.
        std::function<double()> clock;
        // Delayed work of the host session, on the same clock.
        std::shared_ptr<SessionScheduler> scheduler;
        // Posts a job to the main thread; the game audio forwards device changes through it.
        std::function<void(std::function<void()>)> postToMain;
    };

    // The real clock (CLOCK_MONOTONIC) and delayed work as timers of the main queue, which
    // must outlive the session (both run on the main thread only); jobs from other threads go
    // through `postToMain`, a poster of the queue's handle, so one posted after the queue is
    // gone is dropped.
    static Platform platform(MainQueue& mainQueue,
                             std::function<void(std::function<void()>)> postToMain);

    // The app's form: the game audio and the keyboard, mouse and game controllers of SDL.
    GameSession(std::shared_ptr<TransportFactory> transports, MainQueue& mainQueue,
                std::function<void(std::function<void()>)> postToMain);
    // `audio` absent: a new game audio. `inputs` absent: the session's own keyboard-and-mouse
    // and game-controller sources; given: those devices, in that order, drive and pause,
    // and the two own sources are made over no devices at all.
    GameSession(std::shared_ptr<MatchAudio> audio, std::shared_ptr<TransportFactory> transports,
                std::optional<std::vector<std::shared_ptr<InputDevice>>> inputs, Platform platform);
    ~GameSession() override;
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    // --- Written by the app model -------------------------------------------------------

    bool showPerformance = false;
    // In the client role a bot drives the player's tank.
    bool autoplayOnClient = false;

    // --- Told to the app model ----------------------------------------------------------

    ObserverList<> pauseRequested;
    ObserverList<const World&> matchEnded;
    ObserverList<const std::vector<HostSession::JoinRequest>&> joinRequestsChanged;
    ObserverList<const ClientSession::State&> clientStateChanged;
    ObserverList<> roundStarted;
    ObserverList<> rosterChanged;

    // Driving mode, mouse and stick sensitivity, mute.
    void apply(const GameSettings& settings);
    void setSceneIsActive(bool active);
    // Clears `isPaused`: the player resumes.
    void resume();

    // --- Operations -----------------------------------------------------------------------

    void start(const Config& config);
    // `playerName` as typed: the session sends and shows it as the name rule makes it.
    void join(const SessionEndpoint& endpoint, const std::string& playerName);
    // Whether the match is paused now.
    bool pause();
    void startNextRound();
    // Without a reason: the player's name followed by " ended the game".
    void end(std::optional<std::string> reason = std::nullopt);
    void stopNetworking(const std::string& reason);
    // Admits a pending join request; only while hosting.
    void acceptJoin(std::int64_t requestID);

    const RenderFrame& frame(double deltaTime, ViewSize viewSize) override;
    void didRender(const FrameReport& report) override;
    void didMeasureGPU(const GPUReport& report) override;

    // --- What the player sees ------------------------------------------------------------------

    // The session as its display shows it now; borrows the session's lists, so it is built
    // for a call and never kept.
    DisplayedSession displayed() const;
    // A tank's name as shown; see `SessionDisplay::displayName`.
    std::string displayName(TankID id) const;
    // The last match's summary, for diagnostics.
    const std::vector<std::string>& lastMatchSummary() const { return lastMatchSummary_; }

    // --- Read by the app model, the menus and the root view --------------------------------

    const Arena& arena() const { return arena_; }
    TankID playerID() const { return playerID_; }
    const World& world() const { return world_; }
    const World& previousWorld() const { return previousWorld_; }
    const Role& role() const { return role_; }
    bool hasMatch() const { return hasMatch_; }
    bool isPaused() const { return isPaused_; }
    bool sceneIsActive() const { return sceneIsActive_; }
    const std::vector<HostSession::JoinRequest>& pendingJoins() const { return pendingJoins_; }
    KeyboardMouseControls& keyboardMouse() { return input_.keyboardMouse(); }
    GamepadControls& gamepad() { return input_.gamepad(); }
    MatchAudio& audio() { return *audio_; }
    PerformanceStats& stats() { return stats_; }
    const DriveMapper& driveMapper() const { return input_.mapper(); }
    const std::map<TankID, Controller>& controllers() const { return controllers_; }
    const std::map<TankID, std::string>& knownNames() const { return knownNames_; }
    const std::optional<BotController>& clientBot() const { return clientBot_; }
    const UUID& renderMatchID() const { return renderMatchID_; }
    float hitMarker() const { return hitMarker_; }

private:
    friend struct GameSessionTestAccess;

    double now() const { return mediaClock_(); }
    void setPlayerSourcesActive(bool active);
    void resetClock();
    BotController makeBot(TankID id, const BotDifficulty& difficulty, std::uint64_t seed) const;
    void commandsChanged() { commands_.clear(); }
    // Keeps the lines of each performance summary.
    void watchPerformance();
    // Writes the last match's summary.
    void summarize(const MatchOutcome& outcome);

    // Frame paths.
    void pollPauseSources();
    void stepLocalOrHosted(double deltaTime, const std::shared_ptr<HostSession>& host,
                           std::int64_t& steps, double& tickTime);
    const RenderFrame& clientFrame(const std::shared_ptr<ClientSession>& client, double deltaTime,
                                   double now);
    const RenderFrame& idleClientFrame();
    void fadeHitMarker(double deltaTime);
    void noteHits(std::span<const WorldEvent> events);
    void finishFrame(const World& drawn, const std::optional<ClientSession::Quality>& quality);

    // Network roles.
    void startHosting(const Config& config);
    void handle(const HostSession::Event& event);
    void handle(const ClientSession::Event& event);
    std::vector<Player> localPlayers() const;
    void syncKnownNames();
    void refillBots();
    void updateSpectateTarget();
    void removeRemoteTank(TankID id);

    Arena arena_;
    TankID playerID_{0};
    PlayerInput input_;
    std::shared_ptr<MatchAudio> audio_;
    PerformanceStats stats_;
    Role role_;
    std::vector<HostSession::JoinRequest> pendingJoins_;
    std::optional<BotController> clientBot_;
    std::shared_ptr<TransportFactory> transports_;
    World world_;
    World previousWorld_;
    FixedStepClock clock_{1.0 / 60.0, 6};
    std::vector<WorldEvent> pendingEvents_;
    UUID renderMatchID_;
    std::map<TankID, Controller> controllers_;
    std::map<TankID, std::string> knownNames_;
    bool isPaused_ = false;
    bool hasMatch_ = false;
    bool sceneIsActive_ = true;
    bool matchEndReported_ = false;
    float hitMarker_ = 0.0f;
    double frameStart_ = 0.0;
    FrameSample pendingSample_;
    Config matchConfig_;
    double matchStarted_ = 0.0;

    std::function<double()> mediaClock_;
    std::shared_ptr<SessionScheduler> scheduler_;
    // The bots of one match share their waypoint graphs through this.
    std::shared_ptr<ArenaNavigationCache> navigationCache_;
    // Storage reused from step to step and frame to frame.
    TankCommands commands_;
    std::vector<WorldEvent> stepEvents_;
    RenderFrame frame_;
    // Shown what it shows by `displayed()`; keeps only its own caches.
    SessionDisplay display_;
    // The latest performance summary's lines; empty until the next summary once frames stop
    // being recorded.
    std::vector<std::string> performanceLines_;
    std::vector<std::string> lastMatchSummary_;
    // The host's and the client's events read this first: a network session ending under the
    // game session's own destruction still raises its last events, and those find it gone.
    // (The events are a network session's single callback, not a subscription.)
    Lifetime lifetime_;
};

}  // namespace rf
