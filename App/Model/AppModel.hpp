#pragma once

// The app's single state object: the screen shown over the arena and the state the menus and
// the account panel read. It owns the settings and the game session, and composes the LAN lobby
// (which owns the game browser) and the diagnostics actions; it turns the session's callbacks
// into its own observable fields and the lobby's, and follows the window's scene activity.
// Main thread only.
//
// Observers hear of a field only when a write changes it (every write of `lastConfig` and
// `account` counts as a change). What shows the model (the window's content) subscribes once,
// through `observe`, to the model's own fields and to every sub-model it composes: the
// settings, the lobby and the diagnostics actions.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <variant>
#include <vector>

#include "App/Model/AccountService.hpp"
#include "App/Model/DiagnosticsActions.hpp"
#include "App/Model/LanLobby.hpp"
#include "App/Session/GameSession.hpp"
#include "App/Shell/GameSettings.hpp"
#include "App/Shell/MainQueue.hpp"
#include "Logging/ObserverList.hpp"
#include "TankDiagnostics/Core/AppBundle.hpp"
#include "TankDiagnostics/Core/DiagnosticsReport.hpp"
#include "WireframeRenderer/Frame/ArenaRenderMode.hpp"

namespace rf {

class AppModel final {
public:
    enum class Screen { menu, playing, paused, roundOver, joining };
    enum class SceneActivity { active, inactive, background };

    // The observable fields, in declaration order.
    enum class Field {
        account,
        screen,
        results,
        resultNames,
        winner,
        pointerCaptured,
        controllerConnected,
        lastConfig,
        menuMessage,
        rosterVersion,
        renderRevision,
        isVisible,
        sceneActivity,
        didApplyLaunchArguments,
    };

    // What the model needs of the process besides its settings, session and browser.
    struct Services {
        // Runs the launch tasks' timers; must outlive the model.
        MainQueue* mainQueue = nullptr;
        // Where the exporter runs its jobs; must outlive the model.
        TaskRunner* taskRunner = nullptr;
        // The exporter's folder; none: the user's cache folder.
        std::optional<std::filesystem::path> diagnosticsDirectory;
        AppBundle bundle;
        // Wall-clock time, for the seed of a match started from the menu.
        std::function<std::chrono::system_clock::time_point()> now;
        // Environment variables, for the account's launch check; default: the process's.
        std::function<std::optional<std::string>(const std::string&)> environment;
        // Makes the account model; empty while the app has none.
        std::function<std::shared_ptr<AccountService>()> makeAccount;
    };

    AppModel(std::unique_ptr<GameSettings> settings, std::shared_ptr<GameSession> session,
             std::shared_ptr<GameBrowsing> browser, std::vector<std::string> launchArguments,
             Services services);
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // --- Operations ---------------------------------------------------------------------

    void play();
    void startMatch(const GameSession::Config& config);
    void join(const SessionEndpoint& endpoint, const std::string& name);
    void pause();
    void resume();
    void playAgain();
    void returnToMenu(std::optional<std::string> message);
    void settingsDidChange();
    std::string displayName(TankID id) const;
    void setSceneActivity(SceneActivity activity);
    void windowClosed();
    ArenaRenderMode arenaRenderMode() const;
    void applyLaunchArguments();
    // Creates and starts the account model once, unless the process runs under a test
    // harness or a preview.
    void launchTask();
    DiagnosticsReport makeDiagnosticsReport() const;

    // The root view writes it.
    void setIsVisible(bool visible);

    // --- Fields ---------------------------------------------------------------------------

    const std::shared_ptr<AccountService>& account() const { return account_; }
    GameSettings& settings() { return *settings_; }
    const GameSettings& settings() const { return *settings_; }
    GameSession& session() { return *session_; }
    const GameSession& session() const { return *session_; }
    const std::shared_ptr<GameSession>& sessionPointer() const { return session_; }
    LanLobby& lobby() { return lobby_; }
    const LanLobby& lobby() const { return lobby_; }
    DiagnosticsActions& diagnostics() { return diagnostics_; }
    const DiagnosticsActions& diagnostics() const { return diagnostics_; }
    Screen screen() const { return screen_; }
    const std::vector<ScoreEntry>& results() const { return results_; }
    const std::unordered_map<TankID, std::string>& resultNames() const { return resultNames_; }
    std::optional<TankID> winner() const { return winner_; }
    bool pointerCaptured() const;
    bool controllerConnected() const;
    const GameSession::Config& lastConfig() const { return lastConfig_; }
    const std::optional<std::string>& menuMessage() const { return menuMessage_; }
    std::int64_t rosterVersion() const { return rosterVersion_; }
    std::uint64_t renderRevision() const { return renderRevision_; }
    bool isVisible() const { return isVisible_; }
    SceneActivity sceneActivity() const { return sceneActivity_; }
    const std::vector<std::string>& launchArguments() const { return launchArguments_; }
    bool didApplyLaunchArguments() const { return didApplyLaunchArguments_; }
    const std::vector<MainQueue::TimerID>& launchTasks() const { return launchTasks_; }

    static std::string_view name(Screen screen);
    // "Low", "Normal", "High" or "Very high".
    static std::string_view sensitivityLabel(GameSettings::Sensitivity sensitivity);

    // A change in what the views show: a field of the model's own, or of one of its
    // sub-models.
    using Change =
        std::variant<Field, GameSettings::Property, LanLobby::Field, DiagnosticsActions::Field>;
    // The one way to follow the model: every change of the model and of each sub-model, for as
    // long as the handle lives.
    [[nodiscard]] Subscription observe(std::function<void(const Change&)> observer);

private:
    // Callback handlers.
    void handleMatchEnded(const World& world);
    void handleClientState(const ClientSession::State& state);
    void handleRoundStarted();
    void rosterDidChange();

    // Follows the session's and the input sources' notices until the model goes.
    Subscription followCollaborators();
    void applyShowPerformance();
    bool hasFlag(std::string_view flag) const;
    void cancelLaunchTasks();
    // Runs `action` after `seconds` unless cancelled, the model is gone or the window closed.
    void addLaunchTask(double seconds, std::function<void(AppModel&)> action);
    // Every model a view shows, in the order of `Change`'s alternatives: a sub-model added
    // to the app model goes here and into `Change`, and reaches every view.
    auto shownModels() { return std::tie(observers_, *settings_, lobby_, diagnostics_); }

    template <typename T>
    void assign(T& field, T value, Field which) {
        observers_.assign(field, std::move(value), which);
    }
    void notify(Field which) { observers_.notify(which); }

    std::shared_ptr<AccountService> account_;
    std::unique_ptr<GameSettings> settings_;
    std::shared_ptr<GameSession> session_;
    Screen screen_ = Screen::menu;
    std::vector<ScoreEntry> results_;
    std::unordered_map<TankID, std::string> resultNames_;
    std::optional<TankID> winner_;
    GameSession::Config lastConfig_;
    std::optional<std::string> menuMessage_;
    std::int64_t rosterVersion_ = 0;
    std::uint64_t renderRevision_ = 0;
    bool isVisible_ = false;
    SceneActivity sceneActivity_ = SceneActivity::inactive;
    const std::vector<std::string> launchArguments_;
    bool didApplyLaunchArguments_ = false;
    std::vector<MainQueue::TimerID> launchTasks_;

    Services services_;
    ObserverList<Field> observers_;
    LanLobby lobby_;
    DiagnosticsActions diagnostics_;
    // Last: the collaborators stop telling the model before any of its members go.
    Subscription collaborators_;
};

}  // namespace rf
