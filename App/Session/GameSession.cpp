/*
 * Builds the game session and runs its settings, activation and match lifecycle. The constructors
 * fill in a clock, a scheduler and a game audio where the caller gives none. start, join and end
 * each mint a new render match id, switch player input off, stop the current network role and
 * reset match state. start then builds a world with one controller per tank, while join installs a
 * client whose events reach the session only while it lives and that client is still the role.
 * Player input is on only while the scene is active, a match exists, it is unpaused and its phase
 * is playing.
 */
#include "App/Session/GameSession.hpp"

#include <cmath>

#include "App/Session/MainQueueScheduler.hpp"
#include "App/Session/MatchOutcome.hpp"
#include "App/Shell/GameSettings.hpp"
#include "App/Shell/MainQueue.hpp"
#include "Bots/ArenaNavigation.hpp"
#include "Logging/Log.hpp"
#include "TankAudio/GameAudio.hpp"
#include "TankDiagnostics/Core/RandomIdentifier.hpp"
#include "TankDiagnostics/CrashReporting/CrashReporter.hpp"
#include "TankInput/GamepadControls.hpp"
#include "TankInput/KeyboardMouseControls.hpp"

namespace rf {

namespace {

// An identifier string that does not parse as a UUID yields a default UUID.
UUID randomUUID() { return UUID::fromString(RandomIdentifier::uuidString()).value_or(UUID{}); }

struct SensitivityFactors {
    float mouse;
    float stick;
};

// Each level scales both factors from normal's 0.0022 mouse and 1.0 stick; very high is 2.2 times
// normal, since 0.0022 × 2.2 = 0.00484.
SensitivityFactors factors(GameSettings::Sensitivity level) {
    switch (level) {
    case GameSettings::Sensitivity::low:
        return {0.0011f, 0.5f};
    case GameSettings::Sensitivity::normal:
        return {0.0022f, 1.0f};
    case GameSettings::Sensitivity::high:
        return {0.0033f, 1.5f};
    case GameSettings::Sensitivity::veryHigh:
        return {0.00484f, 2.2f};
    }
    // Reached only for a value outside the four enumerators; it falls back to normal.
    return {0.0022f, 1.0f};
}

}  // namespace

// Null unless hosting; the shared pointer returned keeps the host alive while the caller uses it.
std::shared_ptr<HostSession> GameSession::Role::host() const {
    const auto* hosting = std::get_if<Hosting>(&value);
    return hosting ? hosting->host : nullptr;
}

std::shared_ptr<ClientSession> GameSession::Role::client() const {
    const auto* client = std::get_if<Client>(&value);
    return client ? client->client : nullptr;
}

GameSession::Platform GameSession::platform(MainQueue& mainQueue,
                                            std::function<void(std::function<void()>)> postToMain) {
    // The same monotonic clock serves as the media clock and as the clock of the scheduler's
    // main-queue timers.
    return Platform{&MainQueue::monotonicSeconds,
                    std::make_shared<MainQueueScheduler>(mainQueue, &MainQueue::monotonicSeconds),
                    std::move(postToMain)};
}

GameSession::GameSession(std::shared_ptr<TransportFactory> transports, MainQueue& mainQueue,
                         std::function<void(std::function<void()>)> postToMain)
    : GameSession(nullptr, std::move(transports), std::nullopt,
                  platform(mainQueue, std::move(postToMain))) {}

GameSession::GameSession(std::shared_ptr<MatchAudio> audio,
                         std::shared_ptr<TransportFactory> transports,
                         std::optional<std::vector<std::shared_ptr<InputDevice>>> inputs,
                         Platform platform)
    : arena_(Arena::standard()),
      input_(std::move(inputs)),
      stats_(256, 8, 1.0),
      transports_(std::move(transports)),
      world_(arena_, TankTuning::standard, MatchRules::standard, 1),
      previousWorld_(world_),
      renderMatchID_(randomUUID()),
      mediaClock_(std::move(platform.clock)),
      scheduler_(std::move(platform.scheduler)),
      frame_{world_, TankID{0}, HUDState{}, {}, std::nullopt, {}},
      self_(std::make_shared<GameSession*>(this)) {
    // An empty clock or scheduler from the platform is replaced here.
    if (!mediaClock_) mediaClock_ = &MainQueue::monotonicSeconds;
    if (!scheduler_) scheduler_ = std::make_shared<ManualScheduler>();
    // platform.postToMain is moved into the default audio; it is used only when no audio is given.
    audio_ = audio ? std::move(audio) : std::make_shared<GameAudio>(std::move(platform.postToMain));

    watchPerformance();
    pendingEvents_.reserve(64);
    stepEvents_.reserve(32);
    // Input stays off until a match starts with the scene active.
    setPlayerSourcesActive(false);
}

GameSession::~GameSession() {
    // Callbacks raised by the clean-up below must find the session gone.
    self_.reset();
    input_.keyboardMouse().releasePointer();
    audio_->stop();
    // By now self_ is reset, so client events raised by leaving find no session to forward to.
    stopNetworking("The game closed");
}

// --- Settings and activation ----------------------------------------------------------------

void GameSession::apply(const GameSettings& settings) {
    input_.mapper().mode = settings.drivingMode();
    input_.keyboardMouse().mouseSensitivity = factors(settings.mouseSensitivity()).mouse;
    input_.gamepad().stickSensitivity = factors(settings.stickSensitivity()).stick;
    audio_->setMuted(settings.isMuted());
}

void GameSession::setPlayerSourcesActive(bool active) { input_.setActive(active); }

void GameSession::setSceneIsActive(bool active) {
    sceneIsActive_ = active;
    // Example: an active scene whose match is paused keeps input off until resume.
    setPlayerSourcesActive(active && hasMatch_ && !isPaused_ && world_.phase.isPlaying());
    // Audio follows only the scene and the match, not pause; anything else stops it.
    if (active && hasMatch_) {
        audio_->requestPlayback();
    } else {
        audio_->stop();
    }
}

void GameSession::resume() {
    isPaused_ = false;
    // Pause is cleared even without a match; input and audio come on only when a match is playing
    // and the scene is active.
    const bool playing = hasMatch_ && world_.phase.isPlaying();
    if (sceneIsActive_ && playing) {
        audio_->requestPlayback();
    }
    setPlayerSourcesActive(playing && sceneIsActive_);
}

// Replacing the clock with a new one drops whatever timing the previous match or connection left
// in it.
void GameSession::resetClock() { clock_ = FixedStepClock(1.0 / 60.0, 6); }

BotController GameSession::makeBot(TankID id, const BotDifficulty& difficulty,
                                   std::uint64_t seed) const {
    BotController bot(id, difficulty, seed);
    // Each bot copies the cache pointer, so all bots of a match share one set of waypoint graphs.
    bot.navigationCache = navigationCache_;
    return bot;
}

// --- Match lifecycle ------------------------------------------------------------------------

void GameSession::start(const Config& config) {
    renderMatchID_ = randomUUID();
    setPlayerSourcesActive(false);
    const std::string playerName = PlayerName::cleaned(config.playerName);
    // The old role stops before the arena and world are replaced; the reason uses the cleaned
    // name.
    stopNetworking(playerName + " started a new game");

    arena_ = Arena(config.arenaSize);
    playerID_ = TankID{0};
    // Example: 2 bots, at most 10 players and 8 spawn points give min(10, 8, 3) = 3 tanks. The max
    // below clamps a negative result, such as from a negative bot count, to 0.
    const std::int64_t tankCount =
        std::min({config.maxPlayers, static_cast<std::int64_t>(arena_.spawnPoints.size()),
                  config.botCount + 1});
    world_ =
        World(arena_, TankTuning::standard, config.rules, std::max<std::int64_t>(tankCount, 0));
    previousWorld_ = world_;

    resetClock();
    pendingEvents_.clear();
    controllers_.clear();
    // Clears the reused command storage now that the set of controllers has changed.
    commandsChanged();
    knownNames_.clear();
    // A new cache per match, made before any bot, so no bot reuses graphs of the previous arena.
    navigationCache_ = std::make_shared<ArenaNavigationCache>();
    for (const Tank& tank : world_.tanks) {
        // Only tank 0 is the player's, and only when not spectating; spectating hands it to a bot.
        if (tank.id == playerID_ && !config.spectate) {
            controllers_.insert_or_assign(tank.id, Controller{Controller::Player{}});
        } else {
            // Every bot of a new match gets the same seed; each mixes its own tank id in.
            controllers_.insert_or_assign(
                tank.id,
                Controller{Controller::Bot{makeBot(tank.id, config.difficulty, config.seed)}});
        }
    }

    isPaused_ = false;
    hasMatch_ = true;
    matchEndReported_ = false;
    hitMarker_ = 0.0f;
    pendingJoins_.clear();
    matchConfig_ = config;
    // The stored config keeps the cleaned name, which hosting and end's default reason use.
    matchConfig_.playerName = playerName;
    matchStarted_ = now();

    if (sceneIsActive_) {
        audio_->requestPlayback();
    }
    Log::app().info(
        "Match started: {} bots, difficulty {}, kill target {}, time limit {} s, spectate {}, "
        "share {}",
        tankCount - 1, config.difficulty.name, config.rules.killTarget,
        static_cast<std::int64_t>(config.rules.timeLimit), config.spectate, config.share);

    // Hosting is given the stored config, so it sends the cleaned name.
    if (config.share) {
        startHosting(matchConfig_);
    }
    // Input turns on last, once the match and any hosting exist, and only if the scene is active.
    setPlayerSourcesActive(sceneIsActive_);
}

void GameSession::end(std::optional<std::string> reason) {
    renderMatchID_ = randomUUID();
    setPlayerSourcesActive(false);
    input_.keyboardMouse().releasePointer();
    audio_->stop();

    // An abandoned outcome is recorded only for a match still playing, and never in the client
    // role.
    if (hasMatch_ && world_.phase.isPlaying() && !role_.isClient()) {
        Log::app().info("Match abandoned after {} s", static_cast<std::int64_t>(world_.elapsed));
        summarize(MatchOutcome::abandoned());
    }
    stopNetworking(reason ? *reason : matchConfig_.playerName + " ended the game");

    hasMatch_ = false;
    isPaused_ = false;
    controllers_.clear();
    commandsChanged();
    pendingJoins_.clear();
}

void GameSession::join(const SessionEndpoint& endpoint, const std::string& typedName) {
    renderMatchID_ = randomUUID();
    setPlayerSourcesActive(false);
    audio_->stop();
    const std::string playerName = PlayerName::cleaned(typedName);
    stopNetworking(playerName + " left");

    auto client = std::make_shared<ClientSession>(playerName, transports_->makeClient(endpoint));
    // The raw pointer is compared, not kept alive, so a replaced client's late events are dropped.
    client->onEvent = [weak = std::weak_ptr<GameSession*>(self_),
                       raw = client.get()](const ClientSession::Event& event) {
        const auto self = weak.lock();
        // Events of a client that is no longer the role's (one leaving) change nothing here.
        if (self && (*self)->role_.client().get() == raw) {
            (*self)->handle(event);
        }
    };
    role_ = Role{Role::Client{client}};

    // No match exists right after joining; the client role starts with cleared match state.
    hasMatch_ = false;
    isPaused_ = false;
    matchEndReported_ = false;
    hitMarker_ = 0.0f;
    pendingEvents_.clear();
    controllers_.clear();
    commandsChanged();
    knownNames_.clear();
    resetClock();
    matchConfig_.playerName = playerName;

    // Connecting comes last, once every piece of state the client's events may touch is reset.
    client->connect(now());
    CrashReporter::breadcrumb("network", "joining", {{"endpointKind", endpoint.kind()}});
}

bool GameSession::pause() {
    // No match or no play phase: nothing changes and false is returned.
    if (!hasMatch_ || !world_.phase.isPlaying()) {
        return false;
    }
    isPaused_ = true;
    setPlayerSourcesActive(false);
    return true;
}

void GameSession::startNextRound() {
    // Only a local or hosting session advances rounds; a client returns unchanged.
    if (!hasMatch_ || role_.isClient()) {
        return;
    }
    setPlayerSourcesActive(false);
    world_.startNextRound();
    // The previous world is set equal to the new round's, so the two never differ across the round
    // start.
    previousWorld_ = world_;
    matchEndReported_ = false;
    hitMarker_ = 0.0f;
    isPaused_ = false;
    matchStarted_ = now();
    if (sceneIsActive_ && world_.phase.isPlaying()) {
        audio_->requestPlayback();
    }
    setPlayerSourcesActive(sceneIsActive_);
    Log::app().info("Round {} started", world_.round);
    if (onRoundStarted) onRoundStarted();
}

void GameSession::stopNetworking(const std::string& reason) {
    // The role's session stays alive until this returns, also when a callback raised by the
    // stop replaces the role.
    if (const auto host = role_.host()) {
        host->stop(reason);
        CrashReporter::breadcrumb("network", "hosting stopped");
    } else if (const auto client = role_.client()) {
        client->leave();
        CrashReporter::breadcrumb("network", "left");
    }
    // The role ends as local in every case, including when there was no session to stop.
    role_ = Role{Role::Local{}};
}

}  // namespace rf
