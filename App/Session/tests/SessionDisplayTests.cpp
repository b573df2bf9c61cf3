// The heads-up display, performance lines, tank names, scoreboard and summary texts.

#include <gtest/gtest.h>

#include "App/Session/SessionDisplay.hpp"
#include "SessionTestSupport.hpp"

namespace rf {
namespace {

using namespace testing_support;

class Display : public ::testing::Test {
protected:
    Display() { session.start(botMatch(1)); }

    // The started match's world with the player's tank changed by `change`.
    template <typename Change>
    World withPlayer(Change change) {
        World world = session.world();
        change(world.tanks[0]);
        return world;
    }

    TestClock clock;
    SessionFixture fixture{clock, MemoryNetwork::make(1, {})};
    GameSession& session = *fixture.session;
    // A display of its own over the session, as the session's own reads it.
    SessionDisplay display{session};
};

TEST_F(Display, StatusTextsFollowThePlayersTankAndThePhase) {
    const HUDState destroyed = display.makeHUD(
        withPlayer([](Tank& t) { t.life = LifeState::destroyed(2.2f); }), std::nullopt);
    EXPECT_EQ(destroyed.headline, "DESTROYED");
    EXPECT_EQ(destroyed.subline, "RESPAWN IN 3");
    EXPECT_FALSE(destroyed.showReticle);
    EXPECT_TRUE(destroyed.showHullIndicator);

    const HUDState shielded =
        display.makeHUD(withPlayer([](Tank& t) { t.protection = 0.4f; }), std::nullopt);
    EXPECT_EQ(shielded.footnote, "SHIELD");
    EXPECT_TRUE(shielded.showReticle);

    World over = withPlayer([](Tank& t) { t.protection = 0.4f; });
    over.phase = MatchPhase::over(std::nullopt);
    const HUDState afterRound = display.makeHUD(over, std::nullopt);
    EXPECT_FALSE(afterRound.footnote || afterRound.headline || afterRound.subline);
    EXPECT_FALSE(afterRound.showHullIndicator);
    EXPECT_FALSE(afterRound.showReticle);
}

TEST_F(Display, TimerCountsDownWithALimitAndUpWithout) {
    const struct {
        float limit;
        float elapsed;
        const char* text;
    } cases[] = {
        {300.0f, 0.0f, "5:00"}, {300.0f, 0.5f, "5:00"},   {300.0f, 1.0f, "4:59"},
        {300.0f, 1.9f, "4:59"}, {300.0f, 300.0f, "0:00"}, {300.0f, 312.0f, "0:00"},
        {0.0f, 61.2f, "1:02"},  {-1.0f, 0.0f, "0:00"},
    };
    for (const auto& c : cases) {
        World world = session.world();
        world.rules.timeLimit = c.limit;
        world.elapsed = c.elapsed;
        EXPECT_EQ(display.makeHUD(world, std::nullopt).timerText, c.text)
            << c.limit << " / " << c.elapsed;
    }
}

TEST_F(Display, ReloadHealthAndHullYawComeFromThePlayersTank) {
    const HUDState justFired = display.makeHUD(withPlayer([](Tank& t) {
                                                   t.fireCooldown = 0.55f;
                                                   t.hullHeading = 3.0f;
                                                   t.turretHeading = -3.0f;
                                                   t.health = 2;
                                               }),
                                               std::nullopt);
    EXPECT_FLOAT_EQ(justFired.reloadProgress, 0.0f);
    EXPECT_FLOAT_EQ(justFired.hullRelativeYaw, Angle::delta(-3.0f, 3.0f));
    EXPECT_EQ(justFired.health, 2);
    EXPECT_EQ(justFired.maxHealth, 3);
    EXPECT_FLOAT_EQ(display.makeHUD(session.world(), std::nullopt).reloadProgress, 1.0f);
}

TEST_F(Display, ScoreLinesAreBestFirstWithYouForThePlayer) {
    World world = session.world();
    world.tanks[1].kills = 2;
    const HUDState hud = display.makeHUD(world, std::nullopt);
    ASSERT_EQ(hud.scoreLines.size(), 2u);
    EXPECT_EQ(hud.scoreLines[0].text, "BOT 1");
    EXPECT_EQ(hud.scoreLines[0].value, "2");
    EXPECT_EQ(hud.scoreLines[0].color, display.style().teamColor(1));
    EXPECT_EQ(hud.scoreLines[1].text, "YOU");
    EXPECT_EQ(hud.scoreLines[1].value, "0");
}

TEST_F(Display, WithoutAMatchOrATankOnlyThePerformanceLinesShow) {
    session.showPerformance = true;
    World empty = session.world();
    empty.tanks.clear();
    const HUDState hud = display.makeHUD(empty, ClientSession::Quality{12.4, 2.25, 3, 19.6});
    EXPECT_FALSE(hud.showReticle);
    EXPECT_FALSE(hud.showHullIndicator);
    EXPECT_TRUE(hud.scoreLines.empty());
    EXPECT_EQ(hud.performanceLines,
              (std::vector<std::string>{"RTT 12 MS LOSS 2.2", "SNAP 20/S MARGIN 3"}));
    session.showPerformance = false;
    EXPECT_TRUE(
        display.makeHUD(session.world(), ClientSession::Quality{}).performanceLines.empty());
}

TEST_F(Display, PerformanceLinesShowOnlyWhileFramesAreRecorded) {
    session.showPerformance = true;
    std::uint64_t index = 0;
    const auto drawn = [&](double delta) {
        clock.now += delta;
        const std::vector<std::string> lines = session.frame(delta, {}).hud.performanceLines;
        session.didRender({++index, 12});
        return lines;
    };
    for (int i = 0; i < 70; ++i) drawn(1.0 / 60);
    ASSERT_EQ(drawn(1.0 / 60).size(), 5u);
    EXPECT_EQ(drawn(1.0 / 60)[0], "FPS 60");

    // Drawn on demand (the main menu): nothing is recorded, so no figures show.
    EXPECT_TRUE(drawn(0.0).empty());
    clock.now += 5.0;
    EXPECT_TRUE(drawn(0.0).empty());

    // Drawing again: the lines are back with the next summary, not before.
    EXPECT_TRUE(drawn(1.0 / 60).empty());
    for (int i = 0; i < 70; ++i) drawn(1.0 / 60);
    EXPECT_EQ(drawn(1.0 / 60).size(), 5u);
}

TEST_F(Display, PerformanceSummaryLines) {
    PerformanceSummary summary;
    summary.fps = 59.6;
    summary.frameAverageMs = 16.666;
    summary.frameP99Ms = 20.0;
    summary.frameMaxMs = 33.3333;
    summary.gpuAverageMs = 1.5;
    summary.gpuMaxMs = 2.25;
    summary.tickAverageMs = 0.0456;
    summary.tickMaxMs = 0.1;
    summary.ticksPerFrame = 1.0;
    summary.drawCalls = 42;
    EXPECT_EQ(SessionDisplay::performanceSummaryLines(summary),
              (std::vector<std::string>{"FPS 60", "FRAME 16.67/20.00/33.33 MS", "GPU 1.50/2.25 MS",
                                        "TICK 0.046/0.100 MS X 1.00", "DRAWS 42"}));
}

TEST_F(Display, NamesComeFromTheRosterThenKnownNamesThenThePlayerThenTheRole) {
    EXPECT_EQ(display.displayName(TankID{0}), "PLAYER");
    EXPECT_EQ(display.displayName(TankID{1}), "BOT 1");
    const auto labels = display.tankLabels(session.world());
    EXPECT_EQ(labels.at(TankID{1}), "BOT 1");
    EXPECT_EQ(session.frame(0, {}).tankNames, labels);
    session.end();
    EXPECT_TRUE(display.tankLabels(session.world()).empty());
}

TEST_F(Display, ScoreboardOutcomeWordsAndSummaryLines) {
    World world = session.world();
    world.tanks[0].kills = 1;
    world.tanks[0].deaths = 2;
    world.tanks[1].kills = 3;
    world.tanks[1].deaths = 1;
    EXPECT_EQ(SessionDisplay::scoreboardText(world), "tank 1 3/1, tank 0 1/2");

    EXPECT_EQ(SessionDisplay::describe(MatchOutcome::ended()), "ended");
    EXPECT_EQ(SessionDisplay::describe(MatchOutcome::abandoned()), "abandoned");
    EXPECT_EQ(SessionDisplay::describe(MatchOutcome::left(ClientSession::State::declined("x"))),
              "left (declined)");
    EXPECT_EQ(SessionDisplay::describe(MatchOutcome::left(ClientSession::State::waiting("h"))),
              "left (waiting)");

    display.makeMatchSummary(MatchOutcome::ended(), 12.9);
    ASSERT_EQ(display.lastMatchSummary().size(), 4u);  // still playing: no winner line
    EXPECT_EQ(display.lastMatchSummary()[0],
              "Outcome: ended after 0 s (wall 12 s), role local, round 1");
    EXPECT_EQ(display.lastMatchSummary()[3], "Score: tank 0 0/0, tank 1 0/0");
    // The session's own summary counts the wall time on its clock.
    clock.now = 12.9;
    session.end();
    EXPECT_EQ(session.lastMatchSummary()[0],
              "Outcome: abandoned after 0 s (wall 12 s), role local, round 1");

    GameSessionTestAccess::world(session).phase = MatchPhase::over(std::nullopt);
    display.makeMatchSummary(MatchOutcome::ended(), 12.9);
    EXPECT_EQ(display.lastMatchSummary().back(), "Winner: draw");
}

TEST_F(Display, TheHitMarkerFadesOverAThirdOfASecond) {
    GameSession::Config config = botMatch(3, 3);
    config.spectate = true;  // tank 0 is a bot that fights, and the view follows it
    session.start(config);
    bool hit = false;
    for (int i = 0; i < 60 * 120 && !hit; ++i) {
        const RenderFrame& drawn = session.frame(1.0 / 60.0, {});
        for (const WorldEvent& event : drawn.events) {
            const auto* damaged = event.as<WorldEvent::TankDamaged>();
            hit = hit || (damaged && damaged->by == TankID{0});
        }
    }
    ASSERT_TRUE(hit);
    EXPECT_NEAR(session.hitMarker(), 1.0f - 3.0f / 60.0f, 1e-6);
    session.pause();  // frames still fade the marker while the world stands
    session.frame(0.05, {});
    EXPECT_NEAR(session.hitMarker(), 0.8f, 1e-3);
    session.frame(0.3, {});
    EXPECT_EQ(session.hitMarker(), 0.0f);
}

}  // namespace
}  // namespace rf
