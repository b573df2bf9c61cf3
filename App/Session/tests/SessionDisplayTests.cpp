// The heads-up display, performance lines, tank names, scoreboard and summary texts: the
// display on its own, given what it shows, and the session's own display as frames show it.

#include <gtest/gtest.h>

#include "App/Session/SessionDisplay.hpp"
#include "SessionTestSupport.hpp"
#include "WireframeRenderer/HUD/HUDGeometry.hpp"

namespace rf {
namespace {

using namespace testing_support;

// A display of its own over a world of two tanks, the player's (0) and a bot (1).
class Display : public ::testing::Test {
protected:
    // With hasMatch set, the display fills match content. Clearing it empties the labels further
    // down.
    Display() { shown.hasMatch = true; }

    HUDState hud(const World& drawn,
                 const std::optional<ClientSession::Quality>& quality = std::nullopt) {
        // A fresh state per call keeps fields from earlier calls from carrying over.
        HUDState filled;
        display.fillHUD(filled, drawn, shown, quality);
        return filled;
    }

    // The world with the player's tank changed by `change`.
    template <typename Change>
    World withPlayer(Change change) {
        // The fixture's world stays unchanged, so each case starts from the same two tanks.
        World changed = world;
        change(changed.tanks[0]);
        return changed;
    }

    World world{Arena::standard(), TankTuning::standard, MatchRules::standard, 2};
    DisplayedSession shown;
    SessionDisplay display;
};

TEST_F(Display, StatusTextsFollowThePlayersTankAndThePhase) {
    const HUDState destroyed =
        hud(withPlayer([](Tank& t) { t.life = LifeState::destroyed(2.2f); }));
    EXPECT_EQ(destroyed.headline, "DESTROYED");
    EXPECT_EQ(destroyed.subline, "RESPAWN IN 3");
    EXPECT_FALSE(destroyed.showReticle);
    EXPECT_TRUE(destroyed.showHullIndicator);

    const HUDState shielded = hud(withPlayer([](Tank& t) { t.protection = 0.4f; }));
    EXPECT_EQ(shielded.footnote, "SHIELD");
    EXPECT_TRUE(shielded.showReticle);

    // Once the phase is over, the shield footnote and both indicators go, and no headline or
    // subline is set.
    World over = withPlayer([](Tank& t) { t.protection = 0.4f; });
    over.phase = MatchPhase::over(std::nullopt);
    const HUDState afterRound = hud(over);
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
        World timed = world;
        timed.rules.timeLimit = c.limit;
        timed.elapsed = c.elapsed;
        EXPECT_EQ(hud(timed).timerText, c.text) << c.limit << " / " << c.elapsed;
    }
}

TEST_F(Display, ReloadHealthAndHullYawComeFromThePlayersTank) {
    const HUDState justFired = hud(withPlayer([](Tank& t) {
        t.fireCooldown = 0.55f;
        t.hullHeading = 3.0f;
        t.turretHeading = -3.0f;
        t.health = 2;
    }));
    // A cooldown of 0.55 shows as no reload progress, and the fresh world's tank shows a full
    // reload. The standard tuning gives a maximum health of 3.
    EXPECT_FLOAT_EQ(justFired.reloadProgress, 0.0f);
    // The yaw is Angle::delta from the turret heading to the hull heading.
    EXPECT_FLOAT_EQ(justFired.hullRelativeYaw, Angle::delta(-3.0f, 3.0f));
    EXPECT_EQ(justFired.health, 2);
    EXPECT_EQ(justFired.maxHealth, 3);
    EXPECT_FLOAT_EQ(hud(world).reloadProgress, 1.0f);
}

TEST_F(Display, ScoreLinesAreBestFirstWithYouForThePlayer) {
    world.tanks[1].kills = 2;
    const HUDState lines = hud(world);
    // The bot with two kills comes first in its team color, and the player's line reads YOU.
    ASSERT_EQ(lines.scoreLines.size(), 2u);
    EXPECT_EQ(lines.scoreLines[0].text, "BOT 1");
    EXPECT_EQ(lines.scoreLines[0].value, "2");
    EXPECT_EQ(lines.scoreLines[0].color, display.style().teamColor(1));
    EXPECT_EQ(lines.scoreLines[1].text, "YOU");
    EXPECT_EQ(lines.scoreLines[1].value, "0");
}

TEST_F(Display, AScoreLineTakesATanksNewNameAsSoonAsItIsShown) {
    std::vector<Player> roster{Player{TankID{1}, "ann", 1, Player::Kind::remote}};
    shown.role = DisplayedSession::Role::hosting;
    shown.roster = roster;
    EXPECT_EQ(hud(world).scoreLines[1].text, "ANN");
    // The test changes only the local vector after handing it over, so it expects the roster shown
    // to refer to that vector rather than a copy. Names come in capitals with the combining accent
    // dropped.
    roster[0].name = "Bo\u0301b";  // the font draws capitals without the accent
    EXPECT_EQ(hud(world).scoreLines[1].text, "BOB");
    shown.roster = {};
    // Without the roster, a hosting display falls back to TANK and the id.
    EXPECT_EQ(hud(world).scoreLines[1].text, "TANK 1");
}

TEST_F(Display, PerformanceLinesAreTheSummarysThenTheLinksWhileShown) {
    const std::vector<std::string> summary{"FPS 60", "DRAWS 12"};
    shown.performanceLines = summary;
    // With performance hidden, no lines show, even with a summary and link quality present.
    EXPECT_TRUE(hud(world, ClientSession::Quality{12.4, 2.25, 3, 19.6}).performanceLines.empty());

    shown.showPerformance = true;
    EXPECT_EQ(hud(world).performanceLines, summary);
    World empty = world;
    empty.tanks.clear();
    // The link lines come after the summary and only when quality is given. Quality{12.4, 2.25, 3,
    // 19.6} gives RTT 12, LOSS 2.2, MARGIN 3 and SNAP 20/S. An empty world shows no reticle,
    // indicator or score lines.
    const HUDState withLink = hud(empty, ClientSession::Quality{12.4, 2.25, 3, 19.6});
    EXPECT_FALSE(withLink.showReticle);
    EXPECT_FALSE(withLink.showHullIndicator);
    EXPECT_TRUE(withLink.scoreLines.empty());
    EXPECT_EQ(withLink.performanceLines,
              (std::vector<std::string>{"FPS 60", "DRAWS 12", "RTT 12 MS LOSS 2.2",
                                        "SNAP 20/S MARGIN 3"}));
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
    // FPS 59.6 is rounded to 60. Frame and GPU times show two decimals, tick times three, and
    // ticks per frame two.
    EXPECT_EQ(SessionDisplay::performanceSummaryLines(summary),
              (std::vector<std::string>{"FPS 60", "FRAME 16.67/20.00/33.33 MS", "GPU 1.50/2.25 MS",
                                        "TICK 0.046/0.100 MS X 1.00", "DRAWS 42"}));
}

TEST_F(Display, NamesComeFromTheRosterThenKnownNamesThenThePlayerThenTheRole) {
    const std::vector<Player> roster{Player{TankID{1}, "ANN", 1, Player::Kind::remote}};
    const std::map<TankID, std::string> known{{TankID{1}, "OLD"}, {TankID{2}, "BEA"}};
    shown.roster = roster;
    shown.knownNames = &known;
    shown.playerName = "ME";
    struct Case {
        DisplayedSession::Role role;
        std::int64_t id;
        const char* name;
    };
    // The order is the roster, then known names, then the player's own name for tank 0, then the
    // role. Hosting and client show TANK n; local shows BOT n. The roster's ANN wins over the
    // known OLD.
    const Case cases[] = {
        {DisplayedSession::Role::hosting, 1, "ANN"},
        {DisplayedSession::Role::hosting, 2, "BEA"},
        {DisplayedSession::Role::hosting, 0, "ME"},
        {DisplayedSession::Role::hosting, 3, "TANK 3"},
        {DisplayedSession::Role::client, 3, "TANK 3"},
        {DisplayedSession::Role::local, 3, "BOT 3"},
    };
    for (const Case& c : cases) {
        shown.role = c.role;
        EXPECT_EQ(SessionDisplay::displayName(TankID{c.id}, shown), c.name) << c.id;
    }

    std::unordered_map<TankID, std::string> labels{{TankID{7}, "GONE"}};
    // The stale entry for tank 7 is dropped, and the labels end up holding just the world's two
    // tanks.
    display.fillTankLabels(labels, world, shown);
    EXPECT_EQ(labels,
              (std::unordered_map<TankID, std::string>{{TankID{0}, "ME"}, {TankID{1}, "ANN"}}));
    shown.hasMatch = false;
    display.fillTankLabels(labels, world, shown);
    EXPECT_TRUE(labels.empty());
}

TEST_F(Display, ScoreboardOutcomeWordsAndSummaryLines) {
    world.tanks[0].kills = 1;
    world.tanks[0].deaths = 2;
    world.tanks[1].kills = 3;
    world.tanks[1].deaths = 1;
    // Best first by kills, each written as id kills/deaths.
    EXPECT_EQ(SessionDisplay::scoreboardText(world), "tank 1 3/1, tank 0 1/2");

    EXPECT_EQ(SessionDisplay::describe(MatchOutcome::ended()), "ended");
    EXPECT_EQ(SessionDisplay::describe(MatchOutcome::abandoned()), "abandoned");
    // A left outcome names the client state's kind in parentheses.
    EXPECT_EQ(SessionDisplay::describe(MatchOutcome::left(ClientSession::State::declined("x"))),
              "left (declined)");
    EXPECT_EQ(SessionDisplay::describe(MatchOutcome::left(ClientSession::State::waiting("h"))),
              "left (waiting)");

    // With elapsed 61.7 and wall 12.9, the outcome line reads 61 s and wall 12 s. The standard
    // rules read 10 kills or 300 s. There are four lines while the phase is still playing.
    const MatchFacts facts{DisplayedSession::Role::hosting, 1, "Normal", 7, false, 12.9};
    world.elapsed = 61.7f;
    const auto playing = SessionDisplay::matchSummary(MatchOutcome::ended(), world, facts);
    EXPECT_EQ(playing, (std::vector<std::string>{
                           "Outcome: ended after 61 s (wall 12 s), role host, round 1",
                           "Bots: 1 Normal, seed 7, spectate false",
                           "Rules: first to 10 kills or 300 s", "Score: tank 1 3/1, tank 0 1/2"}));
    world.phase = MatchPhase::over(std::nullopt);
    EXPECT_EQ(SessionDisplay::matchSummary(MatchOutcome::ended(), world, facts).back(),
              "Winner: draw");
    world.phase = MatchPhase::over(TankID{1});
    EXPECT_EQ(SessionDisplay::matchSummary(MatchOutcome::ended(), world, facts).back(),
              "Winner: tank 1");
}

// The session's own display, as its frames show it.
class SessionsDisplay : public ::testing::Test {
protected:
    // Each test starts with a one-bot local match.
    SessionsDisplay() { session.start(botMatch(1)); }

    TestClock clock;
    SessionFixture fixture{clock, MemoryNetwork::make(1, {})};
    GameSession& session = *fixture.session;
};

TEST_F(SessionsDisplay, PerformanceLinesShowOnlyWhileFramesAreRecorded) {
    session.showPerformance = true;
    std::uint64_t index = 0;
    // Each draw moves the session's clock by its delta, takes the frame's lines, then reports a
    // render with a rising index.
    const auto drawn = [&](double delta) {
        clock.now += delta;
        const std::vector<std::string> lines = session.frame(delta, {}).hud.performanceLines;
        session.didRender({++index, 12});
        return lines;
    };
    // Seventy frames are about 1.17 s, enough for the first summary of five lines.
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

// A display made outside the session, shown what the session shows, draws the same: the
// performance lines and the names included.
TEST_F(SessionsDisplay, AnOutsideDisplayShowsWhatTheSessionsOwnShows) {
    session.showPerformance = true;
    for (std::uint64_t i = 1; i <= 70; ++i) {
        clock.now += 1.0 / 60;
        session.frame(1.0 / 60, {});
        session.didRender({i, 12});
    }
    ASSERT_EQ(session.displayed().performanceLines.size(), 5u);
    const RenderFrame& own = session.frame(1.0 / 60, {});
    SessionDisplay outside;
    HUDState hud;
    std::unordered_map<TankID, std::string> labels;
    // The outside display gets the frame's own world and the session's displayed state, so the HUD
    // and names must match exactly.
    outside.fillHUD(hud, own.world, session.displayed(), std::nullopt);
    outside.fillTankLabels(labels, own.world, session.displayed());
    EXPECT_EQ(hud, own.hud);
    EXPECT_EQ(labels, own.tankNames);
    EXPECT_EQ(labels.at(TankID{1}), "BOT 1");
    // Tank 0 in a local match is named PLAYER.
    EXPECT_EQ(session.displayName(TankID{0}), "PLAYER");
}

// The parts of the display each frame shows, for what is laid over the match to keep clear of:
// with Show performance on, its lines below the score list; off, none from the next frame on.
TEST_F(SessionsDisplay, TheDisplaysPartsAreThoseOfItsFrame) {
    using Part = HUDGeometry::Part;
    session.showPerformance = true;
    for (std::uint64_t i = 1; i <= 70; ++i) {
        clock.now += 1.0 / 60;
        session.frame(1.0 / 60, {});
        session.didRender({i, 12});
    }
    const ViewSize size{800, 600};
    const RenderFrame& drawn = session.frame(1.0 / 60, size);
    const auto parts = [&] {
        std::vector<EdgeSegment> segments;
        std::vector<HUDGeometry::PartArea> areas;
        HUDGeometry::appendSegments(segments, drawn.hud, RenderStyle(), size, nullptr, &areas);
        std::vector<Part> shown;
        for (const auto& [part, area] : areas) shown.push_back(part);
        return shown;
    };
    // The areas appear in the order the geometry lays the parts out, with the performance lines
    // after the score list.
    EXPECT_EQ(parts(), (std::vector<Part>{Part::reticle, Part::hullIndicator, Part::scoreboard,
                                          Part::performanceLines, Part::timer}));

    session.showPerformance = false;
    // Turning the lines off changes nothing in the frame already drawn.
    EXPECT_EQ(parts().size(), 5u) << "ahead of the frame";
    // The next frame overwrites the frame that drawn refers to, so parts() now sees it without the
    // performance lines.
    session.frame(1.0 / 60, size);
    EXPECT_EQ(parts(), (std::vector<Part>{Part::reticle, Part::hullIndicator, Part::scoreboard,
                                          Part::timer}));
}

TEST_F(SessionsDisplay, TheSummaryCountsTheWallTimeOnTheSessionsClock) {
    // No frames have run, so play time is 0 s while the wall time is taken from the session's
    // clock: 12.9 shows as 12 s.
    clock.now = 12.9;
    session.end();
    EXPECT_EQ(session.lastMatchSummary()[0],
              "Outcome: abandoned after 0 s (wall 12 s), role local, round 1");
}

TEST_F(SessionsDisplay, TheHitMarkerFadesOverAThirdOfASecond) {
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
    // A hit sets the marker to 1, and the frame reporting it already fades it by (1/60)/(1/3) =
    // 0.05, leaving 0.95.
    EXPECT_NEAR(session.hitMarker(), 1.0f - 3.0f / 60.0f, 1e-6);
    session.pause();  // frames still fade the marker while the world stands
    session.frame(0.05, {});
    // 0.05 s fades another 0.15: 0.95 - 0.15 = 0.8.
    EXPECT_NEAR(session.hitMarker(), 0.8f, 1e-3);
    session.frame(0.3, {});
    // 0.3 s would fade 0.9, more than is left, so the marker stops at 0.
    EXPECT_EQ(session.hitMarker(), 0.0f);
}

}  // namespace
}  // namespace rf
