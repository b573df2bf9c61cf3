#include "App/Model/AppModel.hpp"

#include <cstdlib>

#include "App/Shell/LaunchOptions.hpp"
#include "Logging/Log.hpp"
#include "TankDiagnostics/CrashReporting/CrashReporter.hpp"
#include "TankInput/GamepadControls.hpp"
#include "TankInput/KeyboardMouseControls.hpp"
#include "TankSimulation/Precondition.hpp"
#include "WireframeRenderer/Text/StrokeTypeface.hpp"

namespace rf {

namespace {

const char* yesNo(bool value) { return value ? "true" : "false"; }

std::optional<std::string> processEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::string_view AppModel::sensitivityLabel(GameSettings::Sensitivity sensitivity) {
    switch (sensitivity) {
    case GameSettings::Sensitivity::low:
        return "Low";
    case GameSettings::Sensitivity::normal:
        return "Normal";
    case GameSettings::Sensitivity::high:
        return "High";
    case GameSettings::Sensitivity::veryHigh:
        return "Very high";
    }
    return "Normal";
}

AppModel::AppModel(std::unique_ptr<GameSettings> settings, std::shared_ptr<GameSession> session,
                   std::shared_ptr<GameBrowsing> browser, std::vector<std::string> launchArguments,
                   Services services)
    : settings_(std::move(settings)),
      session_(std::move(session)),
      browser_(std::move(browser)),
      launchArguments_(std::move(launchArguments)),
      services_(std::move(services)),
      self_(std::make_shared<AppModel*>(this)) {
    RF_PRECONDITION(settings_ != nullptr && session_ != nullptr && browser_ != nullptr,
                    "the app model needs its settings, session and browser");
    RF_PRECONDITION(services_.mainQueue != nullptr && services_.taskRunner != nullptr,
                    "the app model needs the main queue and a task runner");
    if (!services_.now) services_.now = [] { return std::chrono::system_clock::now(); };
    if (!services_.environment) services_.environment = processEnvironment;

    diagnostics_ = std::make_unique<DiagnosticsExporter>(
        services_.diagnosticsDirectory,
        std::make_shared<OSLogSource>(std::string(Log::subsystem), maxLogLines), maxArchives,
        *services_.taskRunner);

    session_->apply(*settings_);
    applyShowPerformance();
    installCallbacks();
    controllerConnected_ = session_->gamepad().isConnected();
    browserStatus_ = browser_->status();
    session_->setSceneIsActive(false);
}

AppModel::~AppModel() {
    cancelLaunchTasks();
    browser_->setOnChange({});
    browser_->setOnStatusChange({});
    browser_->stop();
    session_->end("The game closed");
    session_->onPauseRequested = {};
    session_->onMatchEnded = {};
    session_->onJoinRequestsChanged = {};
    session_->onClientStateChanged = {};
    session_->onRoundStarted = {};
    session_->onRosterChanged = {};
    session_->keyboardMouse().onCaptureChanged = {};
    session_->gamepad().onConnectionChanged = {};
}

std::function<void(AppModel&)> AppModel::weakly(std::function<void(AppModel&)> body) const {
    return [weak = std::weak_ptr<AppModel*>(self_), body = std::move(body)](AppModel&) {
        if (const auto self = weak.lock()) body(**self);
    };
}

void AppModel::installCallbacks() {
    const std::weak_ptr<AppModel*> weak = self_;
    // Each callback finds the model through the weak token, so a late call does nothing.
    auto with = [weak](auto body) {
        return [weak, body](auto&&... args) {
            if (const auto self = weak.lock()) body(**self, args...);
        };
    };
    session_->onPauseRequested = with([](AppModel& model) { model.pause(); });
    session_->onMatchEnded =
        with([](AppModel& model, const World& world) { model.handleMatchEnded(world); });
    session_->onJoinRequestsChanged =
        with([](AppModel& model, const std::vector<HostSession::JoinRequest>& requests) {
            model.assign(model.joinRequests_, requests, Field::joinRequests);
        });
    session_->onClientStateChanged = with(
        [](AppModel& model, const ClientSession::State& state) { model.handleClientState(state); });
    session_->onRoundStarted = with([](AppModel& model) { model.handleRoundStarted(); });
    session_->onRosterChanged = with([](AppModel& model) { model.rosterDidChange(); });
    session_->keyboardMouse().onCaptureChanged = with([](AppModel& model, bool captured) {
        model.assign(model.pointerCaptured_, captured, Field::pointerCaptured);
    });
    session_->gamepad().onConnectionChanged = with([](AppModel& model, bool connected) {
        model.assign(model.controllerConnected_, connected, Field::controllerConnected);
    });
    browser_->setOnChange(with([](AppModel& model, const std::vector<DiscoveredSession>& list) {
        model.browserDidUpdate(list);
    }));
    browser_->setOnStatusChange(with(
        [](AppModel& model, GameBrowserStatus status) { model.browserStatusDidChange(status); }));
}

// --- Observation -----------------------------------------------------------------------------

void AppModel::notify(Field which) {
    // A copy: an observer may add or remove observers.
    const auto observers = observers_;
    for (const auto& [id, observer] : observers) observer(which);
}

AppModel::ObserverID AppModel::addObserver(Observer observer) {
    const ObserverID id = nextObserverID_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void AppModel::removeObserver(ObserverID id) { observers_.erase(id); }

void AppModel::setIsVisible(bool visible) { assign(isVisible_, visible, Field::isVisible); }

// --- Matches ---------------------------------------------------------------------------------

void AppModel::pause() {
    if (screen_ != Screen::playing || !session_->pause()) return;
    assign(screen_, Screen::paused, Field::screen);
    Log::app().info("Paused");
    CrashReporter::breadcrumb("match", "paused");
}

void AppModel::resume() {
    if (screen_ != Screen::paused) return;
    session_->resume();
    assign(screen_, Screen::playing, Field::screen);
    CrashReporter::breadcrumb("match", "resumed");
    if (!controllerConnected_) session_->keyboardMouse().capturePointer();
}

void AppModel::play() {
    GameSession::Config config;
    config.botCount = settings_->botCount();
    config.arenaSize = settings_->arenaSize();
    config.difficulty =
        BotDifficulty::all().at(static_cast<std::size_t>(settings_->difficultyIndex()));
    config.seed = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(services_.now().time_since_epoch())
            .count());
    config.share = settings_->shareOnLocalNetwork();
    config.autoAccept = settings_->autoAcceptPlayers();
    config.playerName = settings_->playerName();
    startMatch(config);
}

void AppModel::startMatch(const GameSession::Config& config) {
    lastConfig_ = config;
    notify(Field::lastConfig);
    browser_->stop();
    assign(menuMessage_, std::optional<std::string>{}, Field::menuMessage);
    session_->apply(*settings_);
    session_->start(config);
    const auto host = session_->role().host();
    browser_->setIgnoredSessionID(host ? std::optional(host->configuration().sessionID)
                                       : std::nullopt);
    assign(screen_, Screen::playing, Field::screen);
    if (host) {
        if (const auto port = host->listeningPort()) {
            Log::app().info("Sharing on port {}", *port);
        }
    }
    CrashReporter::breadcrumb("match", "started",
                              {{"bots", std::to_string(config.botCount)},
                               {"difficulty", config.difficulty.name},
                               {"spectate", yesNo(config.spectate)},
                               {"share", yesNo(config.share)}});
}

void AppModel::join(const SessionEndpoint& endpoint, const std::string& name) {
    browser_->stop();
    assign(menuMessage_, std::optional<std::string>{}, Field::menuMessage);
    assign(joinStatus_, "Connecting to " + name + "\u2026", Field::joinStatus);
    session_->apply(*settings_);
    session_->join(endpoint, settings_->playerName());
    assign(screen_, Screen::joining, Field::screen);
    Log::app().info("Joining session: {}", endpoint.kind());
}

void AppModel::handleClientState(const ClientSession::State& state) {
    using State = ClientSession::State;
    if (const auto* waiting = std::get_if<State::Waiting>(&state.value)) {
        assign(joinStatus_, "Waiting for " + waiting->hostName + " to accept\u2026",
               Field::joinStatus);
    } else if (std::holds_alternative<State::Joined>(state.value)) {
        assign(screen_, Screen::playing, Field::screen);
        rosterDidChange();
    } else if (const auto* declined = std::get_if<State::Declined>(&state.value)) {
        const std::string reason = declined->reason;
        session_->end(std::nullopt);
        returnToMenu(reason);
    } else if (std::holds_alternative<State::Ended>(state.value) ||
               std::holds_alternative<State::Failed>(state.value)) {
        const std::string reason = state.reason().value_or("");
        session_->end(std::nullopt);
        if (screen_ != Screen::menu) returnToMenu(reason);
    }
}

void AppModel::handleMatchEnded(const World& world) {
    if (screen_ != Screen::playing && screen_ != Screen::paused) return;
    std::vector<ScoreEntry> scores = world.scores();
    std::unordered_map<TankID, std::string> names;
    for (const ScoreEntry& entry : scores) {
        names[entry.id] = entry.id == session_->playerID()
                              ? std::string("YOU")
                              : StrokeTypeface::sanitize(session_->displayName(entry.id));
    }
    assign(results_, std::move(scores), Field::results);
    assign(resultNames_, std::move(names), Field::resultNames);
    assign(winner_, world.phase.winner(), Field::winner);
    session_->resume();
    session_->keyboardMouse().releasePointer();
    assign(screen_, Screen::roundOver, Field::screen);
}

void AppModel::handleRoundStarted() {
    if (screen_ == Screen::roundOver) {
        session_->resume();
        assign(screen_, Screen::playing, Field::screen);
    }
    rosterDidChange();
}

void AppModel::rosterDidChange() {
    assign(rosterVersion_, rosterVersion_ + 1, Field::rosterVersion);
}

void AppModel::playAgain() {
    const auto& role = session_->role();
    if (role.isHosting() || (role.isLocal() && session_->hasMatch())) {
        session_->startNextRound();
        assign(screen_, Screen::playing, Field::screen);
        CrashReporter::breadcrumb("match", "new round");
        return;
    }
    GameSession::Config config = lastConfig_;
    config.seed += 1;  // unsigned: wraps
    startMatch(config);
}

void AppModel::returnToMenu(std::optional<std::string> message) {
    assign(screen_, Screen::menu, Field::screen);
    assign(joinRequests_, {}, Field::joinRequests);
    assign(menuMessage_, std::move(message), Field::menuMessage);
    browser_->setIgnoredSessionID(std::nullopt);
    if (isVisible_ && sceneActivity_ == SceneActivity::active) browser_->start();
}

void AppModel::browserDidUpdate(const std::vector<DiscoveredSession>& sessions) {
    if (!isVisible_ || sceneActivity_ != SceneActivity::active) return;
    assign(discovered_, sessions, Field::discovered);
    if (!autoJoinPending_) return;
    for (const DiscoveredSession& session : sessions) {
        if (session.protocolVersion == 2 && session.players < session.maxPlayers) {
            assign(autoJoinPending_, false, Field::autoJoinPending);
            // Copies: joining stops the browser, which may publish an empty list.
            const SessionEndpoint endpoint = session.endpoint;
            const std::string name = session.name;
            join(endpoint, name);
            return;
        }
    }
}

void AppModel::browserStatusDidChange(GameBrowserStatus status) {
    assign(browserStatus_, status, Field::browserStatus);
}

// --- Settings --------------------------------------------------------------------------------

bool AppModel::hasFlag(std::string_view flag) const {
    return LaunchOptions::flag(launchArguments_, flag);
}

void AppModel::applyShowPerformance() {
    session_->showPerformance = settings_->showPerformance() || hasFlag("--perf");
}

void AppModel::settingsDidChange() {
    session_->apply(*settings_);
    applyShowPerformance();
    Log::app().debug("Settings changed");
    assign(renderRevision_, renderRevision_ + 1, Field::renderRevision);
    const GameSettings& s = *settings_;
    CrashReporter::breadcrumb(
        "settings", "changed",
        {{"mute", yesNo(s.isMuted())},
         {"performance", yesNo(s.showPerformance())},
         {"share", yesNo(s.shareOnLocalNetwork())},
         {"autoAccept", yesNo(s.autoAcceptPlayers())},
         {"driving", s.drivingMode() == DrivingMode::tank ? "tank" : "simple"},
         {"mouse", std::string(sensitivityLabel(s.mouseSensitivity()))},
         {"touch", std::string(sensitivityLabel(s.touchSensitivity()))},
         {"stick", std::string(sensitivityLabel(s.stickSensitivity()))}});
}

std::string AppModel::displayName(TankID id) const {
    if (const auto found = resultNames_.find(id); found != resultNames_.end()) {
        return found->second;
    }
    if (id == session_->playerID()) return "YOU";
    return StrokeTypeface::sanitize(session_->displayName(id));
}

// --- Scene and window ------------------------------------------------------------------------

ArenaRenderMode AppModel::arenaRenderMode() const {
    if (!isVisible_ || sceneActivity_ == SceneActivity::background) {
        return ArenaRenderMode::suspended;
    }
    return screen_ == Screen::menu ? ArenaRenderMode::onDemand : ArenaRenderMode::continuous;
}

void AppModel::setSceneActivity(SceneActivity activity) {
    if (!isVisible_) return;
    assign(sceneActivity_, activity, Field::sceneActivity);
    if (activity == SceneActivity::active) {
        session_->setSceneIsActive(true);
        if (!didApplyLaunchArguments_) {
            assign(didApplyLaunchArguments_, true, Field::didApplyLaunchArguments);
            applyLaunchArguments();
        }
        if (screen_ == Screen::menu) browser_->start();
        return;
    }
    pause();
    session_->setSceneIsActive(false);
    browser_->stop();
    if (activity == SceneActivity::background) {
        const auto& role = session_->role();
        if (role.isHosting() || role.isClient()) {
            session_->end("The host moved the game to the background");
            returnToMenu("You left the game because the app entered the background.");
        }
    }
}

void AppModel::windowClosed() {
    assign(isVisible_, false, Field::isVisible);
    assign(sceneActivity_, SceneActivity::inactive, Field::sceneActivity);
    assign(autoJoinPending_, false, Field::autoJoinPending);
    cancelLaunchTasks();
    browser_->stop();
    browser_->setIgnoredSessionID(std::nullopt);
    session_->setSceneIsActive(false);
    session_->end("The host closed the game");
    assign(screen_, Screen::menu, Field::screen);
    assign(results_, {}, Field::results);
    assign(resultNames_, {}, Field::resultNames);
    assign(winner_, std::optional<TankID>{}, Field::winner);
    assign(joinRequests_, {}, Field::joinRequests);
    assign(discovered_, {}, Field::discovered);
    assign(menuMessage_, std::optional<std::string>{}, Field::menuMessage);
}

void AppModel::launchTask() {
    if (account_ != nullptr) return;
    if (services_.environment("XCTestConfigurationFilePath").has_value() ||
        services_.environment("XCODE_RUNNING_FOR_PREVIEWS") == std::optional<std::string>("1")) {
        return;
    }
    if (!services_.makeAccount) return;
    auto account = services_.makeAccount();
    if (account == nullptr) return;
    account_ = std::move(account);
    notify(Field::account);
    account_->start();
}

// --- Names -----------------------------------------------------------------------------------

std::string_view AppModel::name(Screen screen) {
    switch (screen) {
    case Screen::menu:
        return "menu";
    case Screen::playing:
        return "playing";
    case Screen::paused:
        return "paused";
    case Screen::roundOver:
        return "roundOver";
    case Screen::joining:
        return "joining";
    }
    return "menu";
}

std::string_view AppModel::name(GameBrowserStatus status) {
    switch (status) {
    case GameBrowserStatus::stopped:
        return "stopped";
    case GameBrowserStatus::scanning:
        return "scanning";
    case GameBrowserStatus::localNetworkDenied:
        return "localNetworkDenied";
    case GameBrowserStatus::failed:
        return "failed";
    }
    return "stopped";
}

}  // namespace rf
