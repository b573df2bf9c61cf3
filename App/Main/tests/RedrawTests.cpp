// The menus sit idle between the player's own inputs: what they show of the LAN lobby and the
// diagnostics actions changes underneath them, and each such change must reach the screen
// with nothing else moving.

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
            content->runDisplay(now);
        }
        return content->frameSource().framesDrawn() - before;
    }
    void settle() {
        framesInHalfASecond();
        ASSERT_EQ(framesInHalfASecond(), 0u) << "the idle menu keeps drawing";
    }

    double now = 0.0;
};

TEST_F(MenuRedraws, EveryChangeOfTheLobbyOrTheDiagnosticsIsDrawn) {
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
    };
    for (const auto& row : changes) {
        SCOPED_TRACE(row.change);
        row.apply();
        EXPECT_GE(framesInHalfASecond(), 1u);
        settle();
    }
}

}  // namespace
}  // namespace rf
