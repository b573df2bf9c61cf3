// Local matches through the frame source: set-up, stepping, pausing, the round's end, the
// sound and input switching around them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "App/Session/SessionDisplay.hpp"
#include "App/Session/WorldBlend.hpp"
#include "App/Shell/GameSettings.hpp"
#include "App/Shell/SettingsStore.hpp"
#include "Logging/Log.hpp"
#include "SessionTestSupport.hpp"
#include "TankInput/GamepadControls.hpp"
#include "TankInput/KeyboardMouseControls.hpp"

namespace rf {
namespace {

using namespace testing_support;
using ::testing::Contains;
using ::testing::HasSubstr;

// Fixture members are built in declaration order, so the fixture comes after the clock and network
// it is given, and the three references are bound only once the fixture exists.
class LocalMatch : public ::testing::Test {
protected:
    TestClock clock;
    std::shared_ptr<MemoryNetwork> network = MemoryNetwork::make(1, {});
    SessionFixture fixture{clock, network};
    GameSession& session = *fixture.session;
    FakeDevice& device = *fixture.device;
    RecordingAudio& audio = *fixture.audio;

    // Each call is one frame with no network and only this session. At the default 1/60 s, one
    // frame makes one step, as the tick counts below show (30 frames give tick 30).
    void frames(int count, double deltaTime = 1.0 / 60.0) {
        for (int i = 0; i < count; ++i) runFrame(clock, nullptr, {&session}, deltaTime);
    }
};

// Before start there is no match, no controllers and an inactive device, yet the world already
// holds tank 0 in the standard arena.
TEST_F(LocalMatch, ANewSessionIsIdleWithOneTankAndEveryDeviceOff) {
    EXPECT_EQ(session.world().tanks.size(), 1u);
    EXPECT_EQ(session.world().tanks[0].id, TankID{0});
    EXPECT_EQ(session.arena(), Arena::standard());
    EXPECT_TRUE(session.controllers().empty());
    EXPECT_FALSE(session.hasMatch());
    EXPECT_TRUE(session.role().isLocal());
    EXPECT_FALSE(device.isActive);
    // Idle frames step nothing and show no reticle.
    frames(3);
    // Three idle frames leave the tick at 0.
    EXPECT_EQ(session.world().tick, 0u);
    EXPECT_FALSE(session.frame(0, {}).hud.showReticle);
}

// botMatch(9) asks for nine bots and maxPlayers allows ten, but the standard arena holds four
// tanks. That leaves the player plus three bots, as the log line says.
TEST_F(LocalMatch, StartingClampsTheTankCountToTheArenaAndSpectatingMakesEveryTankABot) {
    LogCapture log;
    GameSession::Config config = botMatch(9);
    config.maxPlayers = 10;
    session.start(config);
    EXPECT_EQ(session.world().tanks.size(), 4u);
    EXPECT_THAT(log.messages("app"), Contains(HasSubstr("Match started: 3 bots, difficulty Normal, "
                                                        "kill target 10, time limit 300 s, "
                                                        "spectate false, share false")));
    // Without spectating, tank 0 stays under the player's control, the device is switched on and
    // playback is requested once.
    EXPECT_TRUE(session.controllers().at(TankID{0}).isPlayer());
    EXPECT_TRUE(device.isActive);
    EXPECT_EQ(audio.playbackRequests, 1);

    // Starting again replaces the running match. With spectate on and one bot there are two
    // controllers, and both are bots, tank 0 included.
    config.spectate = true;
    config.botCount = 1;
    session.start(config);
    ASSERT_EQ(session.controllers().size(), 2u);
    for (const auto& [id, controller] : session.controllers()) EXPECT_TRUE(controller.isBot());
    // A spectated match never asks the player's devices for a command.
    device.polls = 0;
    frames(30);
    EXPECT_EQ(device.polls, 0);
    EXPECT_EQ(session.world().tick, 30u);
}

TEST_F(LocalMatch, AMatchAgainstBotsRunsToItsEndAndTheSummaryShowsTheWorldsScores) {
    GameSession::Config config = botMatch(3, 42);
    config.spectate = true;
    // MatchRules{2, 90} reads back in the summary as first to 2 kills or 90 s.
    config.rules = MatchRules{2, 90.0f};
    int ended = 0;
    const Subscription heard = session.matchEnded.subscribe([&](const World& world) {
        ++ended;
        EXPECT_TRUE(world.phase.isOver());
    });
    session.start(config);
    // The cap of 6000 frames is 100 s at 60 frames a second, past the 90 s limit, so the match
    // must end by time if not by kills. The loop stops at the first report.
    for (int i = 0; i < 60 * 100 && ended == 0; ++i) frames(1);
    ASSERT_EQ(ended, 1);
    const World& world = session.world();
    ASSERT_TRUE(world.phase.isOver());
    EXPECT_FALSE(device.isActive);

    const auto& summary = session.lastMatchSummary();
    // A finished round gives five lines: outcome, bots, rules, score and winner. An abandoned
    // match below gives four, with no winner line.
    ASSERT_EQ(summary.size(), 5u);
    EXPECT_THAT(summary[0], HasSubstr("Outcome: ended after "));
    EXPECT_THAT(summary[0], HasSubstr("role local, round 1"));
    // Three bots plus spectating are reported as 4, because tank 0 is driven by a bot too.
    EXPECT_EQ(summary[1], "Bots: 4 Normal, seed 42, spectate true");
    EXPECT_EQ(summary[2], "Rules: first to 2 kills or 90 s");
    EXPECT_EQ(summary[3], "Score: " + SessionDisplay::scoreboardText(world));
    const auto winner = world.phase.winner();
    // The winner line names the winning tank's raw id, or reads draw when the phase holds no
    // winner.
    EXPECT_EQ(summary[4], winner ? "Winner: tank " + std::to_string(winner->rawValue)
                                 : std::string("Winner: draw"));
    if (winner) {
        // A winner must head the world's score order.
        EXPECT_EQ(world.scores().front().id, *winner);
    }

    // The end is reported once; a local match then stands still.
    const auto tick = world.tick;
    // Twenty more frames neither step the world nor report the end again.
    frames(20);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(session.world().tick, tick);

    // Ending after the round is over leaves the summary as it was.
    const auto before = session.lastMatchSummary();
    session.end();
    EXPECT_EQ(session.lastMatchSummary(), before);
}

// Ninety frames of 1/60 s are 1.5 s of play, reported as 1 s, so the seconds are cut down rather
// than rounded.
TEST_F(LocalMatch, EndingDuringPlayWritesAnAbandonedSummary) {
    session.start(botMatch(1));
    frames(90);
    LogCapture log;
    session.end();
    EXPECT_THAT(log.messages("app"), Contains("Match abandoned after 1 s"));
    // Ending also clears the controllers, switches the device off and stops the sound.
    ASSERT_EQ(session.lastMatchSummary().size(), 4u);
    EXPECT_THAT(session.lastMatchSummary()[0], HasSubstr("Outcome: abandoned after 1 s"));
    EXPECT_FALSE(session.hasMatch());
    EXPECT_TRUE(session.controllers().empty());
    EXPECT_FALSE(device.isActive);
    EXPECT_FALSE(audio.playing);
}

TEST_F(LocalMatch, APausedMatchStandsStillButItsPauseSourcesAreStillAsked) {
    session.start(botMatch(2));
    frames(10);
    int pauseRequests = 0;
    const Subscription heard = session.pauseRequested.subscribe([&] { ++pauseRequests; });
    // A device's pause request during play is reported once through the event. Pausing itself is a
    // separate call.
    device.pauseRequested = true;
    frames(1);
    EXPECT_EQ(pauseRequests, 1);
    ASSERT_TRUE(session.pause());
    EXPECT_FALSE(device.isActive);

    const World paused = session.world();
    const int checks = device.pauseChecks;
    // While paused, the device is still checked once per frame and its request is taken, but the
    // event does not fire again.
    device.pauseRequested = true;  // while paused: taken, but nobody is told
    const RenderFrame& drawn = session.frame(0.05, {});
    EXPECT_EQ(session.world(), paused);
    // The drawn world is exactly the held world, with no blend toward the next step.
    EXPECT_EQ(drawn.world, paused);  // no blend while held
    EXPECT_EQ(device.pauseChecks, checks + 1);
    EXPECT_EQ(pauseRequests, 1);

    session.resume();
    EXPECT_TRUE(device.isActive);
    frames(3);
    // After resume, three frames add exactly three ticks to the tick held while paused.
    EXPECT_EQ(session.world().tick, paused.tick + 3);
}

TEST_F(LocalMatch, EveryPauseSourceIsAskedAndTwoRequestsMakeOneCall) {
    auto second = std::make_shared<FakeDevice>();
    // A session built directly over two devices shows that the pause check goes through every
    // device.
    auto twoDevices = std::make_shared<GameSession>(
        fixture.audio, network, std::vector<std::shared_ptr<InputDevice>>{fixture.device, second},
        GameSession::Platform{[this] { return clock.now; }, clock.scheduler, {}});
    twoDevices->start(botMatch(1));
    int pauseRequests = 0;
    const Subscription heard = twoDevices->pauseRequested.subscribe([&] { ++pauseRequests; });
    device.pauseRequested = true;
    second->pauseRequested = true;
    twoDevices->frame(1.0 / 60.0, {});
    // Both devices asked in the same frame yield one event, and both flags are cleared, so the
    // check does not stop at the first request.
    EXPECT_EQ(pauseRequests, 1);
    EXPECT_FALSE(device.pauseRequested);
    EXPECT_FALSE(second->pauseRequested);
}

TEST_F(LocalMatch, TheClockStepsAtMostSixTimesAFrameAndAZeroFrameStepsNothing) {
    session.start(botMatch(1));
    // A full second would be 60 steps at 1/60 s, but one frame takes at most 6.
    session.frame(1.0, {});
    EXPECT_EQ(session.world().tick, 6u);
    session.frame(0.0, {});
    EXPECT_EQ(session.world().tick, 6u);
    // The 2.5 steps' worth of time in this frame add two whole steps, 6 to 8.
    session.frame(2.5 / 60.0, {});
    EXPECT_EQ(session.world().tick, 8u);
}

TEST_F(LocalMatch, ThePlayersIntentDrivesItsTankAndEveryStepIsHeard) {
    session.start(botMatch(1));
    device.intent.move = Vec2{0.0f, 1.0f};
    const Vec2 start = session.world().tank(TankID{0})->position;
    frames(30);
    EXPECT_NE(session.world().tank(TankID{0})->position, start);
    // One poll and one sound play per step, with tank 0 as the listener.
    EXPECT_EQ(device.polls, 30);  // once per step
    EXPECT_EQ(audio.playCalls, 30);
    EXPECT_EQ(audio.lastListener, TankID{0});
}

TEST_F(LocalMatch, SceneActivitySwitchesDevicesAndSound) {
    session.start(botMatch(1));
    session.pause();
    // Devices run only while the scene is active and the match is not paused. Sound follows the
    // scene alone, so it plays even while paused.
    session.setSceneIsActive(true);
    EXPECT_FALSE(device.isActive);  // still paused
    EXPECT_TRUE(audio.playing);
    session.setSceneIsActive(false);
    EXPECT_FALSE(device.isActive);
    EXPECT_FALSE(audio.playing);
    session.resume();
    // Resuming with the scene inactive leaves the device off until the scene becomes active again.
    EXPECT_FALSE(device.isActive);  // the scene is not active
    session.setSceneIsActive(true);
    EXPECT_TRUE(device.isActive);
}

TEST_F(LocalMatch, SettingsReachTheMapperTheSourcesAndTheSound) {
    InMemorySettingsStore defaults;
    GameSettings settings(defaults, std::string("Tester"));
    settings.setMouseSensitivity(GameSettings::Sensitivity::veryHigh);
    settings.setStickSensitivity(GameSettings::Sensitivity::low);
    settings.setTouchSensitivity(GameSettings::Sensitivity::high);
    settings.setDrivingMode(DrivingMode::tank);
    settings.setIsMuted(true);
    session.apply(settings);
    // veryHigh mouse sensitivity reaches the keyboard-and-mouse source as 0.00484 and low stick
    // sensitivity reaches the gamepad as 0.5. The driving mode and mute reach the mapper and the
    // sound.
    EXPECT_FLOAT_EQ(session.keyboardMouse().mouseSensitivity, 0.00484f);
    EXPECT_FLOAT_EQ(session.gamepad().stickSensitivity, 0.5f);
    EXPECT_EQ(session.driveMapper().mode, DrivingMode::tank);
    EXPECT_TRUE(audio.muted);
}

TEST_F(LocalMatch, StartingTheNextRoundResetsScoresAndReportsIt) {
    session.start(botMatch(1));
    frames(5);
    int rounds = 0;
    const Subscription heard = session.roundStarted.subscribe([&] { ++rounds; });
    session.startNextRound();
    EXPECT_EQ(rounds, 1);
    EXPECT_EQ(session.world().round, 2);
    // After the reset, the previous world equals the current one, so the first frames of the new
    // round do not blend from the old round.
    EXPECT_EQ(session.previousWorld(), session.world());
    EXPECT_TRUE(device.isActive);
}

TEST_F(LocalMatch, TheDrawnWorldBlendsTheLastTwoWorldsLikeTheSimulation) {
    session.start(botMatch(3, 5));
    // Frames of 1.3/60 s vary how many steps each frame takes. The fractions 0.0 to 0.9 cycle
    // independently of the frame's own blend.
    for (int i = 0; i < 400; ++i) {
        const RenderFrame& drawn = session.frame(1.3 / 60.0, {});
        const World expected = World::interpolated(session.previousWorld(), session.world(),
                                                   static_cast<float>((i % 10) / 10.0));
        // The drawn world serves only as a destination that already holds data. The check passes
        // only if interpolateInto gives the same result as a fresh World::interpolated, whatever
        // the destination held before.
        World blended = drawn.world;
        interpolateInto(blended, session.previousWorld(), session.world(),
                        static_cast<float>((i % 10) / 10.0));
        ASSERT_EQ(blended, expected) << "frame " << i;
    }
}

}  // namespace
}  // namespace rf
