/*
 * Keeps the app's screen state (menu, joining, playing, paused, round over) and moves between
 * those screens as the user acts and as the game session reports events. The constructor
 * subscribes to the session's events and keeps that subscription in `collaborators_`. Each handler
 * updates a member through `assign` or `notify` with the matching `Field`, and `observe` forwards
 * those changes to views. Visibility and scene activity decide whether the lobby browses, how the
 * arena renders and whether a networked match survives going to the background. The online account
 * is created only once, in `launchTask`, and is never made in test or preview runs.
 */
#include "App/Model/AppModel.hpp"

#include <cstdlib>

#include "App/Shell/LaunchOptions.hpp"
#include "Logging/Log.hpp"
#include "TankDiagnostics/Core/DiagnosticsReport.hpp"
#include "TankDiagnostics/CrashReporting/CrashReporter.hpp"
#include "TankInput/GamepadControls.hpp"
#include "TankInput/KeyboardMouseControls.hpp"
#include "TankSimulation/Precondition.hpp"

namespace rf {

namespace {

// Gives the "true"/"false" strings used as breadcrumb values.
const char* yesNo(bool value) { return value ? "true" : "false"; }

// Default environment lookup: an unset variable gives nullopt, while a variable set to an empty
// value gives an empty string.
std::optional<std::string> processEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// The lobby and the diagnostics actions are made before the constructor's body runs.
AppModel::Services checkedServices(AppModel::Services services) {
    // Checked here, in the member initializer, so the `diagnostics_` initializer's dereference of
    // `services_.taskRunner` comes after the check.
    RF_PRECONDITION(services.mainQueue != nullptr && services.taskRunner != nullptr,
                    "the app model needs the main queue and a task runner");
    return services;
}

}  // namespace

// Labels for the settings breadcrumb; a value outside the four enumerators falls through the
// switch to "Normal".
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
    // Reached only for a value outside the enumerators.
    return "Normal";
}

// The lobby and diagnostics callbacks capture `this`; the lobby listens only while the window is
// visible and the scene is active.
AppModel::AppModel(std::unique_ptr<GameSettings> settings, std::shared_ptr<GameSession> session,
                   std::shared_ptr<GameBrowsing> browser, std::vector<std::string> launchArguments,
                   Services services)
    : settings_(std::move(settings)),
      session_(std::move(session)),
      launchArguments_(std::move(launchArguments)),
      services_(checkedServices(std::move(services))),
      lobby_(
          std::move(browser),
          {.isListening = [this] { return isVisible_ && sceneActivity_ == SceneActivity::active; },
           .join = [this](const SessionEndpoint& endpoint,
                          const std::string& name) { join(endpoint, name); }}),
      diagnostics_(services_.diagnosticsDirectory, *services_.taskRunner,
                   {.report = [this] { return makeDiagnosticsReport(); },
                    .account = [this] { return account_; }}) {
    RF_PRECONDITION(settings_ != nullptr && session_ != nullptr,
                    "the app model needs its settings and session");
    // Defaults are filled after the preconditions, because `play` and `launchTask` call `now` and
    // `environment` without checking them.
    if (!services_.now) services_.now = [] { return std::chrono::system_clock::now(); };
    if (!services_.environment) services_.environment = processEnvironment;

    // Settings are applied before subscribing; the scene stays inactive until
    // `setSceneActivity(active)` arrives.
    session_->apply(*settings_);
    applyShowPerformance();
    collaborators_ = followCollaborators();
    session_->setSceneIsActive(false);
}

// The session's last events (a client's end, the join requests cleared) still reach the
// model; then `collaborators_`, the last member, goes first.
AppModel::~AppModel() {
    // Launch tasks are cancelled before the session ends.
    cancelLaunchTasks();
    session_->end("The game closed");
}

Subscription AppModel::followCollaborators() {
    GameSession& session = *session_;
    return Subscription::all(
        session.pauseRequested.subscribe([this] { pause(); }),
        session.matchEnded.subscribe([this](const World& world) { handleMatchEnded(world); }),
        session.joinRequestsChanged.subscribe(
            [this](const std::vector<HostSession::JoinRequest>& requests) {
                // The lobby's join requests mirror the session's list every time it changes.
                lobby_.setJoinRequests(requests);
            }),
        session.clientStateChanged.subscribe(
            [this](const ClientSession::State& state) { handleClientState(state); }),
        session.roundStarted.subscribe([this] { handleRoundStarted(); }),
        session.rosterChanged.subscribe([this] { rosterDidChange(); }),
        // Both tell only of real changes.
        session.keyboardMouse().captureChanged.subscribe(
            [this](bool) { notify(Field::pointerCaptured); }),
        session.gamepad().connectionChanged.subscribe(
            [this](bool) { notify(Field::controllerConnected); }));
}

bool AppModel::pointerCaptured() const { return session_->keyboardMouse().isCapturingPointer(); }

bool AppModel::controllerConnected() const { return session_->gamepad().isConnected(); }

Subscription AppModel::observe(std::function<void(const Change&)> observer) {
    // Checked at compile time, so adding a shown model without a matching `Change` alternative
    // fails to build.
    static_assert(std::variant_size_v<Change> == std::tuple_size_v<decltype(shownModels())>,
                  "every model a view shows is one alternative of Change");
    // The observer is shared, so every per-model lambda calls the same function object;
    // `Change(field)` selects the alternative from the field's type.
    const auto shared = std::make_shared<std::function<void(const Change&)>>(std::move(observer));
    return std::apply(
        [&shared](auto&... models) {
            return Subscription::all(
                models.subscribe([shared](auto field) { (*shared)(Change(field)); })...);
        },
        shownModels());
}

void AppModel::setIsVisible(bool visible) { assign(isVisible_, visible, Field::isVisible); }

// --- Matches ---------------------------------------------------------------------------------

void AppModel::pause() {
    // Pausing happens only from the playing screen, and only when the session agrees to pause;
    // otherwise the screen is left as it is.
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
    // The pointer is captured again only for keyboard and mouse play, never while a gamepad is
    // connected.
    if (!controllerConnected()) session_->keyboardMouse().capturePointer();
}

void AppModel::play() {
    GameSession::Config config;
    config.botCount = settings_->botCount();
    config.arenaSize = settings_->arenaSize();
    // `at` throws if the stored index lies outside `BotDifficulty::all()`; a negative index cast
    // to `size_t` also lands outside it.
    config.difficulty =
        BotDifficulty::all().at(static_cast<std::size_t>(settings_->difficultyIndex()));
    // The seed is whole seconds since the epoch, so two plays in the same second share a seed.
    config.seed = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(services_.now().time_since_epoch())
            .count());
    config.share = settings_->shareOnLocalNetwork();
    config.autoAccept = settings_->autoAcceptPlayers();
    config.playerName = settings_->playerName();
    startMatch(config);
}

void AppModel::startMatch(const GameSession::Config& config) {
    // Saved so that `playAgain` can restart with the same settings.
    lastConfig_ = config;
    notify(Field::lastConfig);
    lobby_.stopBrowsing();
    assign(menuMessage_, std::optional<std::string>{}, Field::menuMessage);
    session_->apply(*settings_);
    session_->start(config);
    const auto host = session_->role().host();
    // While hosting, the lobby ignores the app's own session ID; when not hosting, nothing is
    // ignored.
    lobby_.ignoreSession(host ? std::optional(host->configuration().sessionID) : std::nullopt);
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

// The screen stays on joining until the client reports `Joined`.
void AppModel::join(const SessionEndpoint& endpoint, const std::string& name) {
    lobby_.stopBrowsing();
    assign(menuMessage_, std::optional<std::string>{}, Field::menuMessage);
    lobby_.connecting(name);
    session_->apply(*settings_);
    session_->join(endpoint, settings_->playerName());
    assign(screen_, Screen::joining, Field::screen);
    Log::app().info("Joining session: {}", endpoint.kind());
}

void AppModel::handleClientState(const ClientSession::State& state) {
    using State = ClientSession::State;
    if (const auto* waiting = std::get_if<State::Waiting>(&state.value)) {
        lobby_.waitingForHost(waiting->hostName);
    } else if (std::holds_alternative<State::Joined>(state.value)) {
        assign(screen_, Screen::playing, Field::screen);
        rosterDidChange();
    } else if (const auto* declined = std::get_if<State::Declined>(&state.value)) {
        // The reason is copied into a local before `session_->end` runs; a decline always returns
        // to the menu.
        const std::string reason = declined->reason;
        session_->end(std::nullopt);
        returnToMenu(reason);
    } else if (std::holds_alternative<State::Ended>(state.value) ||
               std::holds_alternative<State::Failed>(state.value)) {
        const std::string reason = state.reason().value_or("");
        session_->end(std::nullopt);
        // Ended or failed clients return to the menu only if it isn't already showing, so a
        // message already shown there is kept.
        if (screen_ != Screen::menu) returnToMenu(reason);
    }
}

void AppModel::handleMatchEnded(const World& world) {
    // Round results count only from playing or paused. The player's own entry is named "YOU".
    if (screen_ != Screen::playing && screen_ != Screen::paused) return;
    std::vector<ScoreEntry> scores = world.scores();
    std::unordered_map<TankID, std::string> names;
    for (const ScoreEntry& entry : scores) {
        names[entry.id] =
            entry.id == session_->playerID() ? std::string("YOU") : session_->displayName(entry.id);
    }
    assign(results_, std::move(scores), Field::results);
    assign(resultNames_, std::move(names), Field::resultNames);
    assign(winner_, world.phase.winner(), Field::winner);
    // Resumes so a round that ended during a pause is not left paused, and releases the pointer
    // for the results screen.
    session_->resume();
    session_->keyboardMouse().releasePointer();
    assign(screen_, Screen::roundOver, Field::screen);
}

void AppModel::handleRoundStarted() {
    if (screen_ == Screen::roundOver) {
        session_->resume();
        assign(screen_, Screen::playing, Field::screen);
    }
    // The roster version is bumped on every round start, not only when leaving round over.
    rosterDidChange();
}

void AppModel::rosterDidChange() {
    // A counter that views compare; its value has no meaning beyond changing.
    assign(rosterVersion_, rosterVersion_ + 1, Field::rosterVersion);
}

void AppModel::playAgain() {
    const auto& role = session_->role();
    // A host, or a local player with a match, starts the next round in the same session; anyone
    // else restarts from `lastConfig_` with the seed plus one, e.g. 1000 becomes 1001.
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
    // Clears join requests, then starts browsing again only while visible and active.
    lobby_.setJoinRequests({});
    assign(menuMessage_, std::move(message), Field::menuMessage);
    lobby_.ignoreSession(std::nullopt);
    if (isVisible_ && sceneActivity_ == SceneActivity::active) lobby_.startBrowsing();
}

// --- Settings --------------------------------------------------------------------------------

bool AppModel::hasFlag(std::string_view flag) const {
    return LaunchOptions::flag(launchArguments_, flag);
}

void AppModel::applyShowPerformance() {
    // Performance lines show when either the setting or the `--perf` launch flag asks for them.
    session_->showPerformance = settings_->showPerformance() || hasFlag("--perf");
}

void AppModel::settingsDidChange() {
    session_->apply(*settings_);
    applyShowPerformance();
    Log::app().debug("Settings changed");
    // Bumping the render revision tells observers to redraw with the new settings.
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
    // Names stored with the last results win; after them the player is "YOU", and anyone else is
    // named by the session.
    if (const auto found = resultNames_.find(id); found != resultNames_.end()) {
        return found->second;
    }
    if (id == session_->playerID()) return "YOU";
    return session_->displayName(id);
}

// --- Scene and window ------------------------------------------------------------------------

ArenaRenderMode AppModel::arenaRenderMode() const {
    // Hidden or backgrounded scenes suspend rendering; the menu renders on demand and every other
    // screen renders continuously, even while the scene is merely inactive.
    if (!isVisible_ || sceneActivity_ == SceneActivity::background) {
        return ArenaRenderMode::suspended;
    }
    return screen_ == Screen::menu ? ArenaRenderMode::onDemand : ArenaRenderMode::continuous;
}

void AppModel::setSceneActivity(SceneActivity activity) {
    // Ignored while hidden, for example after `windowClosed`, until visibility is set again.
    if (!isVisible_) return;
    assign(sceneActivity_, activity, Field::sceneActivity);
    if (activity == SceneActivity::active) {
        session_->setSceneIsActive(true);
        // Launch arguments are applied once, on the first activation only.
        if (!didApplyLaunchArguments_) {
            assign(didApplyLaunchArguments_, true, Field::didApplyLaunchArguments);
            applyLaunchArguments();
        }
        if (screen_ == Screen::menu) lobby_.startBrowsing();
        return;
    }
    // Any non-active state pauses (effective only while playing) and stops browsing. Going to the
    // background also ends a hosted or client match with a message, while a local match stays
    // paused.
    pause();
    session_->setSceneIsActive(false);
    lobby_.stopBrowsing();
    if (activity == SceneActivity::background) {
        const auto& role = session_->role();
        if (role.isHosting() || role.isClient()) {
            session_->end("The host moved the game to the background");
            returnToMenu("You left the game because the app entered the background.");
        }
    }
}

void AppModel::windowClosed() {
    // Visibility drops first, so later `setSceneActivity` calls are ignored until the window shows
    // again.
    assign(isVisible_, false, Field::isVisible);
    assign(sceneActivity_, SceneActivity::inactive, Field::sceneActivity);
    cancelLaunchTasks();
    session_->setSceneIsActive(false);
    session_->end("The host closed the game");
    assign(screen_, Screen::menu, Field::screen);
    assign(results_, {}, Field::results);
    assign(resultNames_, {}, Field::resultNames);
    assign(winner_, std::optional<TankID>{}, Field::winner);
    // After the session's end, whose last events may still report join requests.
    lobby_.windowClosed();
    assign(menuMessage_, std::optional<std::string>{}, Field::menuMessage);
}

void AppModel::launchTask() {
    // The account is made at most once, never under the test or preview environment variables, and
    // not at all when `makeAccount` is empty or returns null.
    if (account_ != nullptr) return;
    if (services_.environment("XCTestConfigurationFilePath").has_value() ||
        services_.environment("XCODE_RUNNING_FOR_PREVIEWS") == std::optional<std::string>("1")) {
        return;
    }
    if (!services_.makeAccount) return;
    auto account = services_.makeAccount();
    if (account == nullptr) return;
    account_ = std::move(account);
    // Observers are told of the account before it starts.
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
    // Reached only for a value outside the enumerators.
    return "menu";
}

}  // namespace rf
