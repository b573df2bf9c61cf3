// The menus sit idle between the player's own inputs: what they show of the LAN lobby, the
// diagnostics actions and the settings changes underneath them, and each such change must
// reach the screen with nothing else moving. A match is drawn frame after frame, each timed by
// the main loop's clock alone.

#include <gtest/gtest.h>

#include "App/Main/tests/WindowedApp.hpp"

namespace rf {
namespace {

using namespace testing_support;

class MenuRedraws : public WindowedApp {
protected:
    void SetUp() override {
        open(320, 200);
        if (IsSkipped()) return;
        app->setSceneActivity(AppModel::SceneActivity::active);
        ASSERT_TRUE(browser->browsing);
        browser->report(GameBrowserStatus::scanning);
        browser->publish({discoveredGame("Ana", 2, 1)});
        settle();
    }

    // Half a second of the main loop's display runs with nothing else happening; the frames it
    // drew.
    std::uint64_t framesInHalfASecond() {
        const std::uint64_t before = content->frameSource().framesDrawn();
        for (int step = 0; step < 50; ++step) {
            queue.drain();
            now += 0.01;
            content->runDisplay();
        }
        return content->frameSource().framesDrawn() - before;
    }
    void settle() {
        framesInHalfASecond();
        ASSERT_EQ(framesInHalfASecond(), 0u) << "the idle menu keeps drawing";
    }
};

TEST_F(MenuRedraws, EveryChangeOfTheLobbyTheDiagnosticsOrTheSettingsIsDrawn) {
    HostSession::JoinRequest request;
    request.id = 7;
    request.playerName = "Bo";
    const struct {
        const char* change;
        std::function<void()> apply;
    } changes[] = {
        {"a second game is found",
         [&] {
             browser->publish({discoveredGame("Ana", 2, 1), discoveredGame("Bo", 2, 1)});
         }},
        {"a player count changes",
         [&] {
             browser->publish({discoveredGame("Ana", 2, 3), discoveredGame("Bo", 2, 1)});
         }},
        {"the listed game vanishes", [&] { browser->publish({discoveredGame("Bo", 2, 1)}); }},
        {"the local network is denied",
         [&] { browser->report(GameBrowserStatus::localNetworkDenied); }},
        {"a join request arrives", [&] { app->lobby().setJoinRequests({request}); }},
        {"a log export ends", [&] { app->diagnostics().exportLogs(); }},
        {"a setting changes outside the menus",
         [&] { app->settings().setBotCount(app->settings().botCount() + 1); }},
    };
    for (const auto& row : changes) {
        SCOPED_TRACE(row.change);
        row.apply();
        EXPECT_GE(framesInHalfASecond(), 1u);
        settle();
    }
}

using MatchFrames = WindowedApp;

// Each frame's time is the main loop's clock, the one the content view was given, never
// another: the frame's delta, which steps the match and sums up the performance figures, is
// what that clock moved since the last frame.
TEST_F(MatchFrames, AreTimedByTheMainLoopsClock) {
    open(320, 200);
    if (IsSkipped()) return;
    app->setSceneActivity(AppModel::SceneActivity::active);
    app->play();
    ASSERT_EQ(app->arenaRenderMode(), ArenaRenderMode::continuous);
    for (int frame = 0; frame < 3; ++frame) {
        now += 0.05;
        content->runDisplay();
        queue.drain();
        EXPECT_EQ(content->arenaView()->frameClock().previousTime, now) << "frame " << frame;
    }
}

}  // namespace
}  // namespace rf
