/*
 * Tests AppModel together with its lobby, settings and diagnostics sub-models, driving it through
 * a session fixture, a hand-driven browser, an inline task runner and a main queue whose clock the
 * tests set. Each test builds the model with `make`, which supplies a temporary diagnostics
 * folder, in-memory settings, a clock fixed at 1000 seconds and a map that stands for the
 * environment. `show` then reports the window as visible and active, and only after that do launch
 * arguments and browsing take effect. `runFrames` and `settle` advance the simulation and drain
 * the queued work, after which the tests check screens, messages, observer notices and the
 * browser's state.
 */
#include "App/Model/AppModel.hpp"
#include "App/Model/tests/AppModelTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <variant>

#include "App/Session/tests/SessionTestSupport.hpp"
#include "App/Shell/SettingsStore.hpp"
#include "Logging/Log.hpp"
#include "TankDiagnostics/Core/DiagnosticsReport.hpp"

namespace rf {
namespace {

using namespace testing_support;
using Screen = AppModel::Screen;
using Activity = AppModel::SceneActivity;

// Calls the upload completion before returning and records the archive path, and whether the file
// existed at that moment, so a test can tell the model deleted the archive only after the upload.
class FakeAccount final : public AccountService {
public:
    void start() override { ++starts; }
    void stop() override {}
    void checkInSoon() override {}
    bool isOnline() const override { return online; }
    void uploadDiagnostics(const std::filesystem::path& archive, const std::string&,
                           const std::string&, UploadCompletion completion) override {
        uploaded = archive;
        archiveExistedAtUpload = std::filesystem::exists(archive);
        if (fail) {
            completion({}, std::make_exception_ptr(std::runtime_error("no route")));
        } else {
            // The test expects the second field, "REF-42", to appear in the model's support
            // message.
            completion({"id-1", "REF-42", "now"}, nullptr);
        }
    }
    bool online = true;
    bool fail = false;
    int starts = 0;
    std::filesystem::path uploaded;
    bool archiveExistedAtUpload = false;
};

class AppModelTest : public ::testing::Test {
protected:
    // Each test gets its own fresh folder, which serves as the model's diagnostics directory.
    void SetUp() override { folder = makeFolder(); }
    void TearDown() override {
        // The model is destroyed first, and only then is the folder removed.
        model.reset();
        std::filesystem::remove_all(folder);
    }

    static std::filesystem::path makeFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "rf-appmodel-XXXXXX").string();
        // `mkdtemp` replaces the X's in place, so it needs the mutable buffer of `pattern`.
        return mkdtemp(pattern.data());
    }

    // Prepends "rumblefield" as the program name and builds a new session fixture each call, so a
    // test that calls `make` twice resets `model` first.
    AppModel& make(std::vector<std::string> arguments = {},
                   std::function<std::shared_ptr<AccountService>()> makeAccount = {}) {
        arguments.insert(arguments.begin(), "rumblefield");
        fixture = std::make_unique<SessionFixture>(clock, network);
        auto settings = std::make_unique<GameSettings>(store, std::string("Tester"));
        AppModel::Services services;
        services.mainQueue = &queue;
        services.taskRunner = &runner;
        services.diagnosticsDirectory = folder;
        services.bundle = AppBundle{"com.vellard.Rumblefield", {{{"CFBundleVersion", "7"}}}};
        // A fixed wall clock of 1000 seconds; a match started from the menu uses it as its seed,
        // as the second test checks.
        services.now = [] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(1000));
        };
        // Reads the test's `environment` map on each call, so tests can change the map between
        // `launchTask` calls; a missing name gives nullopt.
        services.environment = [this](const std::string& name) -> std::optional<std::string> {
            const auto found = environment.find(name);
            if (found == environment.end()) return std::nullopt;
            return found->second;
        };
        services.makeAccount = std::move(makeAccount);
        model = std::make_unique<AppModel>(std::move(settings), fixture->session, browser,
                                           std::move(arguments), std::move(services));
        return *model;
    }

    // The window shows and the scene becomes active, as the root view reports it.
    void show(AppModel& app) {
        // Visibility comes first: activity reported while the window is hidden is ignored.
        app.setIsVisible(true);
        app.setSceneActivity(Activity::active);
    }

    void runFrames(int count) {
        for (int i = 0; i < count; ++i) {
            // One simulation step, followed by the main-queue work that the step posted.
            runFrame(clock, network.get(), {fixture->session.get()});
            queue.drain();
        }
    }

    void settle() {
        // Drains until a pass runs nothing, because a job may post further jobs, as the inline
        // runner does with its results.
        while (queue.drain() > 0) {
        }
    }

    // The main queue reads this clock, so a test that raises it makes timed launch tasks due.
    double mainClock = 0.0;
    MainQueue queue{[this] { return mainClock; }};
    InlineRunner runner{queue};
    TestClock clock;
    std::shared_ptr<MemoryNetwork> network = MemoryNetwork::make(1, {});
    InMemorySettingsStore store;
    std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>();
    std::map<std::string, std::string> environment;
    std::unique_ptr<SessionFixture> fixture;
    std::unique_ptr<AppModel> model;
    std::filesystem::path folder;
};

TEST_F(AppModelTest, SceneActivityCountsOnlyOnceTheWindowIsVisible) {
    AppModel& app = make({"--play"});
    // Before the window is visible, activity stays inactive, launch arguments wait and the browser
    // never starts.
    EXPECT_FALSE(app.session().sceneIsActive());
    app.setSceneActivity(Activity::active);
    EXPECT_EQ(app.sceneActivity(), Activity::inactive);
    EXPECT_FALSE(app.didApplyLaunchArguments());
    EXPECT_EQ(app.screen(), Screen::menu);
    EXPECT_EQ(browser->starts, 0);
    EXPECT_EQ(app.arenaRenderMode(), ArenaRenderMode::suspended);

    show(app);
    EXPECT_TRUE(app.didApplyLaunchArguments());
    EXPECT_EQ(app.screen(), Screen::playing);
    EXPECT_EQ(app.arenaRenderMode(), ArenaRenderMode::continuous);
    // Launch options apply once per model, even across a closed and reopened window.
    app.windowClosed();
    // A reopened window lands on the menu with the browser running, rather than replaying
    // `--play`.
    show(app);
    EXPECT_EQ(app.screen(), Screen::menu);
    EXPECT_EQ(app.arenaRenderMode(), ArenaRenderMode::onDemand);
    EXPECT_TRUE(browser->browsing);
}

TEST_F(AppModelTest, InactiveAndBackgroundPauseALocalMatch) {
    // Sharing is off, so the match is local and can be paused instead of ended.
    store.set("shareOnLocalNetwork", false);
    AppModel& app = make();
    show(app);
    app.play();
    runFrames(2);
    EXPECT_EQ(app.screen(), Screen::playing);
    EXPECT_EQ(app.lastConfig().seed, 1000u);
    EXPECT_TRUE(fixture->audio->playing);

    app.setSceneActivity(Activity::inactive);
    EXPECT_EQ(app.screen(), Screen::paused);
    EXPECT_FALSE(fixture->audio->playing);
    // While inactive the arena keeps rendering continuously; only background suspends it, and the
    // match survives both.
    EXPECT_EQ(app.arenaRenderMode(), ArenaRenderMode::continuous);
    app.setSceneActivity(Activity::background);
    EXPECT_EQ(app.screen(), Screen::paused);
    EXPECT_TRUE(app.session().hasMatch());
    EXPECT_EQ(app.arenaRenderMode(), ArenaRenderMode::suspended);

    app.setSceneActivity(Activity::active);
    app.resume();
    EXPECT_EQ(app.screen(), Screen::playing);
    EXPECT_FALSE(app.session().isPaused());
}

TEST_F(AppModelTest, BackgroundEndsAHostedMatchAndReturnsToTheMenu) {
    AppModel& app = make();
    show(app);
    GameSession::Config config = botMatch(1);
    config.share = true;
    app.startMatch(config);
    ASSERT_TRUE(app.session().role().isHosting());
    // The hosted match's own session ID is hidden from the browser while it hosts, and the test
    // checks the hiding is lifted when the match ends.
    EXPECT_EQ(browser->ignored, app.session().role().host()->configuration().sessionID);

    app.setSceneActivity(Activity::background);
    EXPECT_EQ(app.screen(), Screen::menu);
    EXPECT_EQ(app.menuMessage(), "You left the game because the app entered the background.");
    EXPECT_FALSE(app.session().hasMatch());
    EXPECT_EQ(browser->ignored, std::nullopt);
    // Not active: the menu does not browse.
    EXPECT_FALSE(browser->browsing);
}

TEST_F(AppModelTest, ClientStatesLeadToTheirScreens) {
    AppModel& app = make();
    show(app);
    app.join(SessionEndpoint::memory("nobody"), "Lobby");
    EXPECT_EQ(app.screen(), Screen::joining);
    EXPECT_EQ(app.lobby().joinStatus(), "Connecting to Lobby\u2026");
    // A join under way stops browsing.
    EXPECT_FALSE(browser->browsing);

    const auto report = [&](const ClientSession::State& state) {
        app.session().clientStateChanged.notify(state);
    };
    report(ClientSession::State::waiting("Ann"));
    EXPECT_EQ(app.lobby().joinStatus(), "Waiting for Ann to accept\u2026");
    const auto roster = app.rosterVersion();
    report(ClientSession::State::joined());
    EXPECT_EQ(app.screen(), Screen::playing);
    // Joining bumps the roster version by exactly one.
    EXPECT_EQ(app.rosterVersion(), roster + 1);

    report(ClientSession::State::ended("The host closed the game"));
    EXPECT_EQ(app.screen(), Screen::menu);
    EXPECT_EQ(app.menuMessage(), "The host closed the game");
    // An ended state returns to the menu and starts browsing again.
    EXPECT_TRUE(browser->browsing);

    // Already on the menu: an end keeps the message; a refusal always shows its reason.
    report(ClientSession::State::failed("Connection lost"));
    EXPECT_EQ(app.menuMessage(), "The host closed the game");
    report(ClientSession::State::declined("The game is full"));
    EXPECT_EQ(app.menuMessage(), "The game is full");
}

TEST_F(AppModelTest, TheEndOfAMatchShowsResultsAndPlayAgainStartsTheNextRound) {
    AppModel& app = make();
    show(app);
    app.startMatch(botMatch(2));
    World ended = app.session().world();
    ended.phase = MatchPhase::over(TankID{1});
    app.session().matchEnded.notify(ended);
    EXPECT_EQ(app.screen(), Screen::roundOver);
    // Three results: the player and the two bots.
    ASSERT_EQ(app.results().size(), 3u);
    EXPECT_EQ(app.winner(), TankID{1});
    // The player's own tank is shown as "YOU", and other tanks use the names in `resultNames`.
    EXPECT_EQ(app.displayName(app.session().playerID()), "YOU");
    EXPECT_EQ(app.displayName(TankID{1}), app.resultNames().at(TankID{1}));
    EXPECT_EQ(app.arenaRenderMode(), ArenaRenderMode::continuous);

    app.playAgain();
    EXPECT_EQ(app.screen(), Screen::playing);
    EXPECT_EQ(app.lastConfig().seed, 7u);

    // On the menu an end of match changes nothing.
    app.returnToMenu(std::nullopt);
    app.session().end();
    app.session().matchEnded.notify(ended);
    EXPECT_EQ(app.screen(), Screen::menu);
    // Without a match, play again starts a new one with the next seed.
    app.playAgain();
    EXPECT_EQ(app.screen(), Screen::playing);
    EXPECT_EQ(app.lastConfig().seed, 8u);
}

// A hosted match with a guest goes on while the host is paused, so it can end there.
TEST_F(AppModelTest, AHostedMatchWithAGuestThatEndsWhileThePlayerIsPausedShowsRoundOver) {
    AppModel& app = make();
    show(app);
    GameSession::Config config = botMatch(1);
    config.share = true;
    config.autoAccept = true;
    config.playerName = "HOST";
    app.startMatch(config);
    SessionFixture guest(clock, network);
    guest.session->join(SessionEndpoint::memory("HOST"), "GUEST");
    const auto runBoth = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            runFrame(clock, network.get(), {fixture->session.get(), guest.session.get()});
            settle();
        }
    };
    // Up to 300 frames for the guest to join; the bound keeps a stuck handshake from hanging the
    // test.
    for (int i = 0; i < 300 && !guest.session->hasMatch(); ++i) runBoth(1);
    ASSERT_TRUE(guest.session->hasMatch());

    app.pause();
    ASSERT_EQ(app.screen(), Screen::paused);
    // Ends the host's world directly while the host is paused; the frames that follow must still
    // run and report the end.
    GameSessionTestAccess::world(*fixture->session).phase = MatchPhase::over(TankID{1});
    runBoth(2);
    EXPECT_EQ(app.screen(), Screen::roundOver);
    EXPECT_EQ(app.winner(), TankID{1});
}

TEST_F(AppModelTest, JoinRequestsPendingWhenTheHostQuitsDoNotShowInItsNextMatch) {
    AppModel& app = make();
    show(app);
    GameSession::Config config = botMatch(1);
    config.share = true;
    config.playerName = "HOST";
    app.startMatch(config);
    SessionFixture guest(clock, network);
    guest.session->join(SessionEndpoint::memory("HOST"), "GUEST");
    // Runs frames until the guest's request reaches the lobby, again capped at 300.
    for (int i = 0; i < 300 && app.lobby().joinRequests().empty(); ++i) {
        runFrame(clock, network.get(), {fixture->session.get(), guest.session.get()});
        settle();
    }
    ASSERT_EQ(app.lobby().joinRequests().size(), 1u);

    // What the menu's quit does.
    app.session().end(std::nullopt);
    app.returnToMenu(std::nullopt);
    app.startMatch(config);
    // Starting the next match must clear the stale request at once, and the five frames that
    // follow must not bring it back.
    EXPECT_TRUE(app.lobby().joinRequests().empty());
    EXPECT_TRUE(app.session().pendingJoins().empty());
    runFrames(5);
    EXPECT_TRUE(app.lobby().joinRequests().empty());
}

TEST_F(AppModelTest, LaunchOptionsBuildTheLaunchMatch) {
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        Screen screen;
        std::int64_t bots;
        bool spectate;
        MatchRules rules;
    };
    // Bots clamp to the range 0 to 3, a value that is not a number keeps the stored 2, a join
    // target without a valid port starts nothing, and `--autojoin` stays on the menu.
    const Row rows[] = {
        {"bots above the range clamp",
         {"--play", "--bots", "7"},
         Screen::playing,
         3,
         false,
         MatchRules::standard},
        {"negative bots clamp to none",
         {"--play", "--bots", "-2"},
         Screen::playing,
         0,
         false,
         MatchRules::standard},
        {"bots that are no number keep the setting",
         {"--play", "--bots", "x"},
         Screen::playing,
         2,
         false,
         MatchRules::standard},
        {"autoplay spectates a quick round",
         {"--autoplay", "--quick-round"},
         Screen::playing,
         2,
         true,
         MatchRules{3, 20.0f}},
        {"a join without a port starts nothing",
         {"--join", "host", "--play"},
         Screen::menu,
         2,
         false,
         MatchRules::standard},
        {"a port above 65535 starts nothing",
         {"--join", "h:65536", "--play"},
         Screen::menu,
         2,
         false,
         MatchRules::standard},
        {"autojoin only waits",
         {"--autojoin", "--play"},
         Screen::menu,
         2,
         false,
         MatchRules::standard},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The stored arena size is large, yet every launch match is expected to use small.
        store.set("arenaSize", "large");
        // A fresh model for each row; the reset at the end of the loop comes before the next
        // `make`.
        AppModel& app = make(row.arguments);
        show(app);
        EXPECT_EQ(app.screen(), row.screen);
        if (row.screen == Screen::playing) {
            EXPECT_EQ(app.lastConfig().botCount, row.bots);
            EXPECT_EQ(app.lastConfig().spectate, row.spectate);
            EXPECT_EQ(app.lastConfig().rules, row.rules);
            EXPECT_EQ(app.lastConfig().seed, 1u);
            EXPECT_EQ(app.lastConfig().arenaSize, ArenaSize::small);
            // Spectating matches use the hard difficulty; the others use "Normal".
            EXPECT_EQ(app.lastConfig().difficulty.name,
                      row.spectate ? BotDifficulty::hard().name : "Normal");
        }
        model.reset();
    }
}

TEST_F(AppModelTest, NameAndJoinOptions) {
    AppModel& app =
        make({"--name", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", "--join", "10.0.0.9:4000", "--autoplay"});
    show(app);
    EXPECT_EQ(app.settings().playerName(), "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(store.string("playerName"), "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(app.screen(), Screen::joining);
    EXPECT_EQ(app.lobby().joinStatus(), "Connecting to 10.0.0.9:4000\u2026");
    EXPECT_TRUE(app.session().autoplayOnClient);
    EXPECT_TRUE(app.session().role().isClient());
    model.reset();

    // As the last argument the option has no value: the stored name stays.
    AppModel& last = make({"--name"});
    show(last);
    EXPECT_EQ(last.settings().playerName(), "ABCDEFGHIJKLMNOPQRSTUVWX");
}

TEST_F(AppModelTest, AutoJoinTakesTheFirstCompatibleMatchWithASeatOnce) {
    AppModel& app = make({"--autojoin"});
    // Dropped while the window is not visible.
    browser->publish({DiscoveredSession{}});
    show(app);
    EXPECT_TRUE(app.lobby().autoJoinPending());
    // Neither of these two games is joined, yet both still appear in `discovered`.
    browser->publish({discoveredGame("old", 1, 1), discoveredGame("full", 2, 4)});
    EXPECT_EQ(app.screen(), Screen::menu);
    EXPECT_EQ(app.lobby().discovered().size(), 2u);
    browser->publish(
        {discoveredGame("old", 1, 1), discoveredGame("open", 2, 3), discoveredGame("later", 2, 0)});
    EXPECT_EQ(app.screen(), Screen::joining);
    EXPECT_EQ(app.lobby().joinStatus(), "Connecting to open\u2026");
    EXPECT_FALSE(app.lobby().autoJoinPending());
}

TEST_F(AppModelTest, PauseAtPausesUnlessTheWindowClosedFirst) {
    AppModel& app = make({"--play", "--pause-at", "5"});
    show(app);
    // With the pause at 5 seconds on the main clock, 4.9 leaves the match running and 5.0 pauses
    // it.
    mainClock = 4.9;
    settle();
    EXPECT_EQ(app.screen(), Screen::playing);
    mainClock = 5.0;
    settle();
    EXPECT_EQ(app.screen(), Screen::paused);
    model.reset();

    mainClock = 0.0;
    AppModel& closed = make({"--play", "--pause-at", "5"});
    show(closed);
    closed.windowClosed();
    // Closing the window cancels the pending pause task, so reaching 10 seconds changes nothing.
    EXPECT_TRUE(closed.launchTasks().empty());
    mainClock = 10.0;
    settle();
    EXPECT_EQ(closed.screen(), Screen::menu);
    EXPECT_FALSE(closed.isVisible());
    EXPECT_FALSE(closed.session().hasMatch());
    // Closed: activity is ignored until the window shows again.
    closed.setSceneActivity(Activity::active);
    // After closing, activity is ignored again until the window shows.
    EXPECT_EQ(closed.sceneActivity(), Activity::inactive);
}

TEST_F(AppModelTest, ExportWritesAnArchiveAndRefusesASecondExportMeanwhile) {
    AppModel& app = make();
    Log::app().info("a line for the archive");
    int finished = 0;
    app.diagnostics().exportLogs([&] { ++finished; });
    EXPECT_TRUE(app.diagnostics().isExporting());
    // A second export during the first one fails immediately and calls its completion at once, so
    // `finished` is 1 before `settle` runs the first export's completion.
    app.diagnostics().exportLogs([&] { ++finished; });  // refused at once
    EXPECT_EQ(finished, 1);
    settle();
    EXPECT_EQ(finished, 2);
    EXPECT_FALSE(app.diagnostics().isExporting());
    ASSERT_TRUE(app.diagnostics().exportedArchive().has_value());
    EXPECT_TRUE(std::filesystem::exists(*app.diagnostics().exportedArchive()));
    // The message names the archive's file name, not its full path.
    EXPECT_EQ(app.diagnostics().exportMessage(),
              "Saved " + app.diagnostics().exportedArchive()->filename().string());
}

TEST_F(AppModelTest, ExportFailureIsReportedByItsLogSafeText) {
    AppModel& app = make();
    // A file where the folder should be: the archive cannot be written.
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "x";
    app.diagnostics().exportLogs();
    settle();
    std::filesystem::remove(folder);
    ASSERT_TRUE(app.diagnostics().exportMessage().has_value());
    // Only the prefix of the message is checked: "Export failed: DiagnosticsError.".
    EXPECT_EQ(app.diagnostics().exportMessage()->rfind("Export failed: DiagnosticsError.", 0), 0u)
        << *app.diagnostics().exportMessage();
    EXPECT_FALSE(app.diagnostics().exportedArchive().has_value());
}

TEST_F(AppModelTest, SupportReportNeedsAnOnlineAccountAndRemovesItsArchive) {
    auto account = std::make_shared<FakeAccount>();
    int made = 0;
    AppModel& app = make({}, [&] {
        ++made;
        return account;
    });
    // No account exists before `launchTask`, so the request leaves no message.
    app.diagnostics().sendSupportReport("it broke", "a@b.c");
    EXPECT_FALSE(app.diagnostics().supportMessage().has_value());  // no account yet

    // Neither under a test harness nor in a preview.
    environment["XCTestConfigurationFilePath"] = "";
    app.launchTask();
    environment.erase("XCTestConfigurationFilePath");
    // The preview variable blocks the account when it is "1", but not when it is "0".
    environment["XCODE_RUNNING_FOR_PREVIEWS"] = "1";
    app.launchTask();
    EXPECT_EQ(app.account(), nullptr);
    EXPECT_EQ(made, 0);
    environment["XCODE_RUNNING_FOR_PREVIEWS"] = "0";
    app.launchTask();
    // A second `launchTask` reuses the account: it is made once and started once.
    app.launchTask();
    ASSERT_EQ(app.account(), account);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(account->starts, 1);

    account->online = false;
    // Offline, the request neither starts sending nor leaves a message.
    app.diagnostics().sendSupportReport("it broke", "a@b.c");
    EXPECT_FALSE(app.diagnostics().isSendingSupport());
    EXPECT_FALSE(app.diagnostics().supportMessage().has_value());

    account->online = true;
    app.diagnostics().sendSupportReport("it broke", "a@b.c");
    settle();
    EXPECT_EQ(app.diagnostics().supportMessage(), "Sent. Reference: REF-42");
    // The archive existed during the upload and is deleted afterwards, and the model then holds no
    // exported archive.
    EXPECT_TRUE(account->archiveExistedAtUpload);
    EXPECT_FALSE(std::filesystem::exists(account->uploaded));
    EXPECT_FALSE(app.diagnostics().exportedArchive().has_value());

    account->fail = true;
    app.diagnostics().sendSupportReport("again", "");
    settle();
    EXPECT_EQ(app.diagnostics().supportMessage(),
              "Could not send the report. Try again when online, or export the logs.");
    // A failed upload also deletes its archive and ends the sending state.
    EXPECT_FALSE(std::filesystem::exists(account->uploaded));
    EXPECT_FALSE(app.diagnostics().isSendingSupport());
}

TEST_F(AppModelTest, ReportListsTheFourteenSettingsInOrder) {
    // `--peer-to-peer` makes that setting read "forced" in the report.
    AppModel& app = make({"--peer-to-peer"});
    const DiagnosticsReport report = app.makeDiagnosticsReport();
    std::vector<std::string> names;
    for (const auto& item : report.settings) names.push_back(item.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Bots", "Arena size", "Difficulty", "Driving",
                                               "Mouse sensitivity", "Touch sensitivity",
                                               "Stick sensitivity", "Mute", "Show performance",
                                               "Share on local network", "Auto-accept players",
                                               "Peer-to-peer Wi-Fi", "Game browser", "Screen"}));
    // The stored arena size appears here as "Small".
    EXPECT_EQ(report.settings[1].value, "Small");
    EXPECT_EQ(report.settings[4].value, "Normal");
    EXPECT_EQ(report.settings[9].value, "yes");
    EXPECT_EQ(report.settings[11].value, "forced");
    EXPECT_EQ(report.settings[13].value, "menu");
    // With no match running, the match section of the report is empty.
    EXPECT_TRUE(report.match.empty());
}

TEST_F(AppModelTest, ObserversHearOnlyChanges) {
    AppModel& app = make();
    std::vector<AppModel::Field> heard;
    const Subscription observing = app.observe([&](const AppModel::Change& change) {
        if (const auto* field = std::get_if<AppModel::Field>(&change)) heard.push_back(*field);
    });
    app.setIsVisible(true);
    // Setting the same value again produces no second notice.
    app.setIsVisible(true);
    // A settings change bumps the render revision from 0 to 1 and reports it.
    app.settingsDidChange();
    EXPECT_EQ(heard, (std::vector<AppModel::Field>{AppModel::Field::isVisible,
                                                   AppModel::Field::renderRevision}));
    EXPECT_EQ(app.renderRevision(), 1u);
}

// A view follows the model through one call, and no sub-model can be left out of it: a change
// in each model the views show reaches that one subscription, and none once it has gone.
TEST_F(AppModelTest, EveryModelAViewShowsReachesItsOneSubscription) {
    AppModel& app = make();
    show(app);
    std::vector<AppModel::Change> heard;
    std::optional<Subscription> observing =
        app.observe([&](const AppModel::Change& change) { heard.push_back(change); });
    HostSession::JoinRequest request;
    request.id = 3;
    request.playerName = "Bo";
    const struct {
        const char* model;
        std::function<void()> change;
        AppModel::Change expected;
    } cases[] = {
        {"the app model", [&] { app.returnToMenu("Back"); }, AppModel::Field::menuMessage},
        {"the settings", [&] { app.settings().setIsMuted(!app.settings().isMuted()); },
         GameSettings::Property::isMuted},
        {"the lobby, by its browser", [&] { browser->report(GameBrowserStatus::failed); },
         LanLobby::Field::browserStatus},
        {"the lobby, by the session", [&] { app.session().joinRequestsChanged.notify({request}); },
         LanLobby::Field::joinRequests},
        {"the diagnostics actions", [&] { app.diagnostics().exportLogs(); },
         DiagnosticsActions::Field::isExporting},
    };
    // Collects the variant index of each expected change; comparing the count with
    // `variant_size_v` makes the test fail when `Change` gains a model that no row covers.
    std::set<std::size_t> models;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.model);
        heard.clear();
        row.change();
        // Draining is needed because a change such as an export may reach observers only through
        // queued work.
        settle();
        EXPECT_NE(std::find(heard.begin(), heard.end(), row.expected), heard.end());
        models.insert(row.expected.index());
    }
    EXPECT_EQ(models.size(), std::variant_size_v<AppModel::Change>) << "a model no row changes";

    // Once the subscription is dropped, none of the same changes is heard.
    observing.reset();
    heard.clear();
    for (const auto& row : cases) row.change();
    settle();
    EXPECT_TRUE(heard.empty());
}

// The model follows its collaborators' notices only while it lives: a session that outlives
// it (the window's arena view may still hold it) tells nobody.
TEST_F(AppModelTest, ASessionOutlivingTheModelTellsItNothing) {
    AppModel& app = make();
    show(app);
    app.startMatch(botMatch(1));
    const std::shared_ptr<GameSession> session = app.sessionPointer();
    // The model subscribed to the session while it lived; after the reset, each of these lists
    // must be empty.
    EXPECT_GT(session->matchEnded.size(), 0u);
    model.reset();
    EXPECT_EQ(session->matchEnded.size(), 0u);
    EXPECT_EQ(session->clientStateChanged.size(), 0u);
    EXPECT_EQ(session->keyboardMouse().captureChanged.size(), 0u);
    EXPECT_EQ(session->gamepad().connectionChanged.size(), 0u);
    World ended = session->world();
    ended.phase = MatchPhase::over(TankID{1});
    // These notices must reach no one, because the model they once reached has been destroyed.
    session->matchEnded.notify(ended);
    session->pauseRequested.notify();
}

}  // namespace
}  // namespace rf
