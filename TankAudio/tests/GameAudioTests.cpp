/*
 * Tests GameAudio over a recording driver that notes volume settings, starts, stops and the sounds
 * it is asked to play, together with eventSound, which maps one world event to a sound and a
 * volume from its place relative to the listener. The table rows pin base volumes, a falloff that
 * is linear over the 80-unit range and full volume for the listener's own events. The fixture
 * tests cover starting only on request, the default volume, the audibility floor and the cap at
 * 1.0, muting, logging of failed starts, and configuration changes that can arrive on any thread
 * but act only when the main queue is drained.
 */
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioTestSupport.hpp"
#include "Logging/Log.hpp"
#include "TankAudio/GameAudio.hpp"

namespace rf {
namespace {

using Sound = GameAudio::Sound;

// Records what the audio object asks of its engine.
class RecordingDriver final : public GameAudioDriving {
public:
    // Shared with the test so it stays readable after GameAudio owns the driver; outputVolume
    // starts at -1 so a test can see that GameAudio sets a volume at creation.
    struct State {
        std::function<void()> onChange;
        float outputVolume = -1.0f;
        bool running = false;
        int starts = 0;
        int stops = 0;
        bool failStart = false;
        std::vector<EventSound> played;
    };

    explicit RecordingDriver(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void setConfigurationChangeHandler(std::function<void()> handler) override {
        state_->onChange = std::move(handler);
    }
    float outputVolume() const override { return state_->outputVolume; }
    void setOutputVolume(float volume) override { state_->outputVolume = volume; }
    bool isRunning() const override { return state_->running; }
    void start() override {
        // Counted before the failure check, so failed attempts show in starts as well.
        ++state_->starts;
        if (state_->failStart) {
            throw AudioOutputError(AudioOutputError::Case::deviceUnavailable);
        }
        state_->running = true;
    }
    void stop() override {
        ++state_->stops;
        state_->running = false;
    }
    void play(GameAudioSound sound, float volume) override {
        state_->played.push_back({sound, volume});
    }

private:
    std::shared_ptr<State> state_;
};

// Tanks 0 and 1 at the given places; the listener is usually tank 0.
World worldWith(Vec2 tank0, Vec2 tank1) {
    // Two tanks, so tank IDs 0 and 1 exist and any other ID names no tank.
    World world(Arena::standard(), TankTuning::standard, MatchRules::standard, 2);
    world.tanks[0].position = tank0;
    world.tanks[1].position = tank1;
    return world;
}

constexpr TankID listener{0};
constexpr TankID other{1};

TEST(EventSound, VolumesByEventAndDistance) {
    struct Row {
        const char* name;
        WorldEvent event;
        Vec2 otherAt;
        std::optional<EventSound> expected;
    };
    // A 3-4-5 triangle, so this tank is 5 units from the listener.
    const Vec2 near{3.0f, 4.0f};  // 5 units from the listener at the origin
    // Falloff examples at range 80: a shot 40 away is fire's 0.6 times (1 - 40/80) = 0.3; at 80 it
    // is 0; an impact at 79 keeps 0.8 times 1/80 = 0.01. The destruction rows give 0.5 at 200 and
    // 0.9 at 8, the respawn rows 0.5 for another tank.
    const Row rows[] = {
        {"own shot at full volume", WorldEvent::ShellFired{{1}, listener}, near,
         EventSound{Sound::fire, 1.0f}},
        {"a shot 40 away at 0.6 x 0.5",
         WorldEvent::ShellFired{{1}, other},
         {0.0f, 40.0f},
         EventSound{Sound::fire, 0.3f}},
        {"a shot 80 away is out of range",
         WorldEvent::ShellFired{{1}, other},
         {80.0f, 0.0f},
         EventSound{Sound::fire, 0.0f}},
        {"an impact at 79 is below hearing", WorldEvent::ShellImpact{{1}, {79.0f, 0.0f}, {1, 0}},
         near, EventSound{Sound::impact, 0.8f * (1.0f - 79.0f / 80.0f)}},
        {"a shell hitting a tank is silent", WorldEvent::ShellHitTank{{1}, other, near}, near,
         std::nullopt},
        {"an expiring shell is silent", WorldEvent::ShellExpired{{1}}, near, std::nullopt},
        {"own damage at full volume", WorldEvent::TankDamaged{listener, other, 2}, near,
         EventSound{Sound::hit, 1.0f}},
        {"damage is heard where the damaged tank is",
         WorldEvent::TankDamaged{other, listener, 2},
         {0.0f, 40.0f},
         EventSound{Sound::hit, 0.9f * 0.5f}},
        {"own destruction at full volume", WorldEvent::TankDestroyed{listener, other}, near,
         EventSound{Sound::destruction, 1.0f}},
        {"a destruction 200 away at half volume",
         WorldEvent::TankDestroyed{other, listener},
         {200.0f, 0.0f},
         EventSound{Sound::destruction, 0.5f}},
        {"a near destruction louder than half",
         WorldEvent::TankDestroyed{other, listener},
         {8.0f, 0.0f},
         EventSound{Sound::destruction, 0.9f}},
        {"own respawn at 0.9", WorldEvent::TankRespawned{listener}, near,
         EventSound{Sound::respawn, 0.9f}},
        {"a respawn at distance 0 at 0.5",
         WorldEvent::TankRespawned{other},
         {0.0f, 0.0f},
         EventSound{Sound::respawn, 0.5f}},
        {"an unknown tank counts as at the listener",
         WorldEvent::TankRespawned{TankID{9}},
         {60.0f, 0.0f},
         EventSound{Sound::respawn, 0.5f}},
        {"the match end whatever the places", WorldEvent::MatchEnded{std::nullopt}, near,
         EventSound{Sound::roundEnd, 1.0f}},
    };
    for (const Row& row : rows) {
        // Names the failing row in the test output.
        SCOPED_TRACE(row.name);
        // The listener, tank 0, is always at the origin; only the other tank moves from row to
        // row.
        const World world = worldWith({0.0f, 0.0f}, row.otherAt);
        EXPECT_EQ(row.expected, eventSound(row.event, world, listener, 80.0f));
    }
}

TEST(EventSound, WithoutATankTheListenerHearsFromTheOrigin) {
    const World world = worldWith({50.0f, 0.0f}, {0.0f, 40.0f});
    // Tank 7 does not exist, so the listener is taken to be at the origin: the impact 40 away gets
    // 0.8 times 0.5.
    EXPECT_EQ(
        (EventSound{Sound::impact, 0.8f * 0.5f}),
        eventSound(WorldEvent::ShellImpact{{1}, {-40.0f, 0.0f}, {1, 0}}, world, TankID{7}, 80.0f));
}

struct GameAudioFixture : ::testing::Test {
    std::shared_ptr<RecordingDriver::State> driver = std::make_shared<RecordingDriver::State>();
    test::MainQueue mainQueue;
    // GameAudio posts its main-thread work through the test's queue, which runs jobs only when
    // drained.
    std::unique_ptr<GameAudio> audio =
        std::make_unique<GameAudio>(mainQueue.poster(), std::make_unique<RecordingDriver>(driver));
    World world = worldWith({0.0f, 0.0f}, {0.0f, 40.0f});
    std::vector<WorldEvent> shots = {WorldEvent::ShellFired{{1}, listener},
                                     WorldEvent::ShellFired{{2}, other}};
};

TEST_F(GameAudioFixture, CreatedStoppedAtTheDefaultVolume) {
    // GameAudio applies the default volume of 0.8 to the driver at creation, before any request to
    // play.
    EXPECT_EQ(0.8f, driver->outputVolume);
    EXPECT_FALSE(audio->isPlaybackRequested());
    audio->play(shots, world, listener);
    audio->play(Sound::fire, 1.0f);
    // Without a request, neither event sounds nor direct plays start the engine or reach it.
    EXPECT_EQ(0, driver->starts);
    EXPECT_TRUE(driver->played.empty());
}

TEST_F(GameAudioFixture, PlaysEventSoundsOnceRequestedAndNothingAfterStop) {
    LogCapture log;
    audio->requestPlayback();
    EXPECT_TRUE(driver->running);
    EXPECT_EQ(std::vector<std::string>{"Audio engine started"}, log.messages("audio"));
    // isRunning is true, so a second request does not start the engine again.
    audio->requestPlayback();  // already running: no second start
    EXPECT_EQ(1, driver->starts);

    audio->play(shots, world, listener);
    // The listener's own shot plays at 1.0; the other tank's shot 40 away plays at 0.3.
    EXPECT_EQ((std::vector<EventSound>{{Sound::fire, 1.0f}, {Sound::fire, 0.3f}}), driver->played);

    audio->stop();
    EXPECT_FALSE(driver->running);
    EXPECT_FALSE(audio->isPlaybackRequested());
    audio->play(shots, world, listener);
    // After stop, the two played sounds from before are all the driver has received.
    EXPECT_EQ(2u, driver->played.size());
}

TEST_F(GameAudioFixture, OnlyAudibleSoundsPlayAndLoudOnesAreCapped) {
    audio->requestPlayback();
    const std::vector<WorldEvent> events = {
        WorldEvent::ShellImpact{{1}, {79.0f, 0.0f}, {1, 0}},  // 0.01: not above 0.02
        WorldEvent::ShellHitTank{{1}, other, {}},
        WorldEvent::MatchEnded{listener},
    };
    // The impact's 0.01 is not above the 0.02 floor and ShellHitTank makes no sound, so only
    // roundEnd plays.
    audio->play(events, world, listener);
    audio->play(Sound::hit, 0.02f);
    // The 0.02 play is not above the floor and is dropped; 3.0 is capped to 1.0.
    audio->play(Sound::hit, 3.0f);
    EXPECT_EQ((std::vector<EventSound>{{Sound::roundEnd, 1.0f}, {Sound::hit, 1.0f}}),
              driver->played);
}

TEST_F(GameAudioFixture, ElevenSoundsInOneStepAllReachTheEngine) {
    audio->requestPlayback();
    const std::vector<WorldEvent> events(11, WorldEvent::ShellFired{{1}, listener});
    audio->play(events, world, listener);
    // GameAudio forwards every sound; choosing players and dropping on overflow are left to the
    // engine.
    EXPECT_EQ(11u, driver->played.size());
}

TEST_F(GameAudioFixture, MutingSilencesTheMixerAndSchedulesNothing) {
    audio->requestPlayback();
    audio->setMuted(true);
    // Muting writes 0 to the driver but leaves the engine running and stops sounds from being sent
    // at all.
    EXPECT_EQ(0.0f, driver->outputVolume);
    audio->play(shots, world, listener);
    audio->play(Sound::fire, 1.0f);
    EXPECT_TRUE(driver->played.empty());
    EXPECT_TRUE(driver->running);  // muting keeps the engine running

    audio->setMasterVolume(0.5f);
    // A master volume set while muted is kept and only applied when muting ends.
    EXPECT_EQ(0.0f, driver->outputVolume);
    audio->setMuted(false);
    EXPECT_EQ(0.5f, driver->outputVolume);
    audio->setMasterVolume(0.8f);
    EXPECT_EQ(0.8f, driver->outputVolume);
    // Every assignment applies the volume, also an unchanged one.
    driver->outputVolume = 0.3f;
    // The driver's volume was overwritten behind GameAudio's back, so only a fresh write restores
    // 0.8.
    audio->setMuted(false);
    EXPECT_EQ(0.8f, driver->outputVolume);
}

TEST_F(GameAudioFixture, AFailedStartIsLoggedByCaseAndRetriedAtTheNextRequest) {
    LogCapture log;
    driver->failStart = true;
    audio->requestPlayback();
    // The start threw, so the engine is not running, yet the request stays recorded for the next
    // attempt.
    EXPECT_FALSE(driver->running);
    EXPECT_TRUE(audio->isPlaybackRequested());
    EXPECT_EQ(
        std::vector<std::string>{
            "Audio engine failed to start: AudioOutputError.deviceUnavailable"},
        log.messages("audio"));
    audio->play(shots, world, listener);
    // The engine is not running, so nothing is sent to it.
    EXPECT_TRUE(driver->played.empty());

    driver->failStart = false;
    audio->requestPlayback();
    EXPECT_TRUE(driver->running);
}

TEST_F(GameAudioFixture, AForeignErrorIsLoggedByItsTypeOnly) {
    struct Driver final : GameAudioDriving {
        void setConfigurationChangeHandler(std::function<void()>) override {}
        float outputVolume() const override { return 0.0f; }
        void setOutputVolume(float) override {}
        bool isRunning() const override { return false; }
        // Not an AudioOutputError: the log line gives only the exception type, never its message.
        void start() override { throw std::runtime_error("device hw:1,0 of /home/someone"); }
        void stop() override {}
        void play(GameAudioSound, float) override {}
    };
    LogCapture log;
    GameAudio failing(mainQueue.poster(), std::make_unique<Driver>());
    failing.requestPlayback();
    ASSERT_EQ(1u, log.messages("audio").size());
    EXPECT_EQ("Audio engine failed to start: std::runtime_error", log.messages("audio")[0]);
}

TEST_F(GameAudioFixture, AConfigurationChangeFromAnotherThreadRestartsOnTheMainThread) {
    audio->requestPlayback();
    driver->running = false;  // the device went away
    // The handler runs on another thread and only posts a job; the restart waits until the queue
    // is drained.
    std::thread([&] { driver->onChange(); }).join();
    EXPECT_EQ(1, driver->starts);  // nothing happens off the main thread
    ASSERT_EQ(1u, mainQueue.pending());
    mainQueue.drain();
    EXPECT_EQ(2, driver->starts);
    EXPECT_TRUE(driver->running);

    // Running already: the change does nothing.
    driver->onChange();
    mainQueue.drain();
    EXPECT_EQ(2, driver->starts);
}

TEST_F(GameAudioFixture, AConfigurationChangeRestartsOnlyWhilePlaybackIsRequested) {
    audio->requestPlayback();
    audio->stop();
    // Playback is no longer requested, so the posted job starts nothing.
    driver->onChange();
    mainQueue.drain();
    EXPECT_EQ(1, driver->starts);
    EXPECT_FALSE(driver->running);
}

TEST_F(GameAudioFixture, AChangeForwardedBeforeTheObjectWentAwayDoesNothing) {
    audio->requestPlayback();
    driver->running = false;
    driver->onChange();
    const int stopsBefore = driver->stops;
    // Destroying GameAudio stops the engine; the job posted before it went away must start nothing
    // when drained.
    audio.reset();  // going away stops the engine
    EXPECT_EQ(stopsBefore + 1, driver->stops);
    mainQueue.drain();
    EXPECT_EQ(1, driver->starts);
}

}  // namespace
}  // namespace rf
