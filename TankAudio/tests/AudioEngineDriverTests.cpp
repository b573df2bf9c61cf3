/*
 * Tests the engine driver over a fake output that renders only when a test pulls a block,
 * comparing every pulled sample bit for bit with expectedMix. They cover the format the output is
 * started in, the round-robin pool of ten players and the cutting off of a reused one, silence and
 * a fresh pool after stop and start, counting and logging of sounds dropped on a full queue, and
 * passing on a start failure. The last test runs GameAudio over the real driver for attenuated
 * event volumes, muting and the restart posted to the main thread after a device change.
 */
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioTestSupport.hpp"
#include "Logging/Log.hpp"
#include "TankAudio/AudioEngineDriver.hpp"
#include "TankAudio/GameAudio.hpp"

namespace rf {
namespace {

using test::expectedMix;
using test::FakeAudioOutput;
using test::firstDifference;
using test::pull;
using test::VoiceAt;

// The fake output's state is shared so the test can still read it after the driver has taken
// ownership of the output.
struct DriverFixture : ::testing::Test {
    std::shared_ptr<FakeAudioOutput::State> output = std::make_shared<FakeAudioOutput::State>();
    AudioEngineDriver driver{std::make_unique<FakeAudioOutput>(output)};

    // Expected mixes use the very buffers the mixer plays, from its own bank.
    const PcmBuffer* buffer(GameAudioSound sound) { return &driver.mixer().sounds()[sound]; }
};

TEST_F(DriverFixture, StartsTheOutputInTheGameFormatAndPlaysThroughTheMixer) {
    driver.setOutputVolume(0.8f);
    driver.start();
    ASSERT_EQ(1u, output->starts.size());
    // The game format is 44100 Hz with one channel.
    EXPECT_EQ((AudioFormat{44100.0, 1}), output->starts[0]);
    EXPECT_TRUE(driver.isRunning());

    driver.play(GameAudioSound::hit, 0.3f);
    pull(*output, 512);
    pull(*output, 512);
    // Two pulls give 1024 frames: hit at 0.3 from frame 0, scaled by the 0.8 output volume.
    const VoiceAt voices[] = {{buffer(GameAudioSound::hit), 0, 0.3f}};
    EXPECT_EQ(-1, firstDifference(expectedMix(voices, 1024, 0.8f), output->rendered));
}

TEST_F(DriverFixture, PlaysNothingWhileTheOutputIsNotRunning) {
    driver.play(GameAudioSound::fire, 1.0f);
    driver.start();
    // Clearing the flag makes the driver see a lost device, so this play is neither queued nor
    // given a player.
    output->running = false;  // the device was lost
    driver.play(GameAudioSound::fire, 1.0f);
    output->running = true;
    EXPECT_EQ(0u, driver.nextPlayer());
    // Both plays were made while the output was not running, so the block is silent and the pool
    // still starts at player 0.
    EXPECT_EQ(std::vector<float>(512, 0.0f), pull(*output, 512));
}

TEST_F(DriverFixture, AnEleventhSoundReusesTheFirstPlayerAndCutsItsSoundOff) {
    driver.setOutputVolume(1.0f);
    driver.start();
    std::vector<VoiceAt> voices;
    // Ten plays take players 0 to 9 at volumes 0.05 to 0.5, all starting in the first block.
    for (int i = 0; i < 10; ++i) {
        const float volume = 0.05f * static_cast<float>(i + 1);
        driver.play(GameAudioSound::destruction, volume);
        voices.push_back({buffer(GameAudioSound::destruction), 0, volume});
    }
    pull(*output, 512);
    // After ten sounds the pool has wrapped round to player 0.
    EXPECT_EQ(0u, driver.nextPlayer());
    driver.play(GameAudioSound::respawn, 0.9f);
    EXPECT_EQ(1u, driver.nextPlayer());
    pull(*output, 512);

    // Player 0 was playing destruction at 0.05; from the second block it plays respawn.
    auto expected = expectedMix(voices, 512, 1.0f);
    // Player 0 keeps its place in the summing order but now plays respawn from frame 512; the
    // expected output is the first block of the old mix followed by frames 512 to 1023 of the new
    // one.
    voices[0] = {buffer(GameAudioSound::respawn), 512, 0.9f};
    const auto second = expectedMix(voices, 1024, 1.0f);
    expected.insert(expected.end(), second.begin() + 512, second.end());
    EXPECT_EQ(-1, firstDifference(expected, output->rendered));
}

TEST_F(DriverFixture, StopAndStartAgainBeginWithTheFirstPlayerAndSilence) {
    driver.start();
    driver.play(GameAudioSound::destruction, 1.0f);
    driver.play(GameAudioSound::destruction, 1.0f);
    pull(*output, 512);
    driver.stop();
    EXPECT_FALSE(driver.isRunning());
    EXPECT_EQ(0u, driver.nextPlayer());
    driver.start();
    EXPECT_EQ(2u, output->starts.size());
    // Stopping reset the voices, so the destruction sounds still playing at stop are not heard
    // after the restart.
    EXPECT_EQ(std::vector<float>(512, 0.0f), pull(*output, 512));
}

TEST_F(DriverFixture, AFullQueueDropsTheNewestSoundWithOneWarningPerRunOfDrops) {
    LogCapture log;
    driver.start();
    // The output pulls nothing, so the queue fills.
    for (std::size_t i = 0; i < VoiceMixer::queueCapacity + 3; ++i) {
        // Nothing is pulled, so 256 commands fit and the last 3 are dropped; players advance only
        // for accepted sounds, so nextPlayer is 256 % 10 = 6, and the run of drops logs a single
        // warning at its first drop.
        driver.play(GameAudioSound::impact, 0.5f);
    }
    EXPECT_EQ(3u, driver.droppedSounds());
    EXPECT_EQ(VoiceMixer::queueCapacity % AudioEngineDriver::playerCount, driver.nextPlayer());
    EXPECT_EQ(std::vector<std::string>{"Audio queue full: dropped sound impact (1 dropped in all)"},
              log.messages("audio"));

    pull(*output, 512);  // drains the queue
    // After draining, 1 impact and 256 hits make 257 commands, so one hit is dropped: 4 in all and
    // a second warning for this new run.
    driver.play(GameAudioSound::impact, 0.5f);
    for (std::size_t i = 1; i < VoiceMixer::queueCapacity + 1; ++i) {
        driver.play(GameAudioSound::hit, 0.5f);
    }
    EXPECT_EQ(4u, driver.droppedSounds());
    EXPECT_EQ(2u, log.messages("audio").size());
    EXPECT_EQ("Audio queue full: dropped sound hit (4 dropped in all)", log.messages("audio")[1]);
}

TEST_F(DriverFixture, AStartFailureIsPassedOnAndLeavesTheEngineStopped) {
    output->failNextStart = true;
    // The fake throws on this start only, after recording the format.
    EXPECT_THROW(driver.start(), AudioOutputError);
    EXPECT_FALSE(driver.isRunning());
}

// The whole audio object over the real engine: a step's events come out of the output as
// the sounds at their attenuated volumes, under the master volume.
TEST(GameAudioOverTheEngine, EventsComeOutAsAttenuatedSoundsAndRecoverAfterADeviceChange) {
    auto output = std::make_shared<FakeAudioOutput::State>();
    test::MainQueue mainQueue;
    auto engine = std::make_unique<AudioEngineDriver>(std::make_unique<FakeAudioOutput>(output));
    const SoundBank& sounds = engine->mixer().sounds();
    GameAudio audio(mainQueue.poster(), std::move(engine));
    World world(Arena::standard(), TankTuning::standard, MatchRules::standard, 2);
    world.tanks[0].position = {0.0f, 0.0f};
    // With the listener at the origin, tank 1 is 20 away, which gives the 0.75 named here.
    world.tanks[1].position = {0.0f, 20.0f};  // attenuation 0.75
    const std::vector<WorldEvent> events = {
        WorldEvent::ShellFired{{1}, TankID{1}},
        WorldEvent::ShellHitTank{{1}, TankID{0}, {}},
        WorldEvent::TankDamaged{TankID{0}, TankID{1}, 2},
    };

    // Before requestPlayback the engine has not started, so these events make no sound.
    audio.play(events, world, TankID{0});  // not requested yet: nothing
    audio.requestPlayback();
    audio.play(events, world, TankID{0});
    pull(*output, 1024);
    const VoiceAt voices[] = {{&sounds[GameAudioSound::fire], 0, 0.6f * 0.75f},
                              {&sounds[GameAudioSound::hit], 0, 1.0f}};
    EXPECT_EQ(-1, firstDifference(expectedMix(voices, 1024, 0.8f), output->rendered));

    audio.setMuted(true);
    // Muting sets the output volume to zero while the engine keeps rendering.
    EXPECT_EQ(std::vector<float>(512, 0.0f), pull(*output, 512));

    // The device goes away; the change reported on another thread restarts the engine on
    // the main thread, with every voice silent and the pool from its first player.
    output->running = false;
    // The change handler only posts a job, so the output is not started again until the main queue
    // is drained.
    std::thread(output->onChange).join();
    EXPECT_EQ(1u, output->starts.size());
    mainQueue.drain();
    EXPECT_EQ(2u, output->starts.size());
    audio.setMuted(false);
    // The restarted engine begins with every voice silent, so even unmuted the block holds only
    // zeros.
    EXPECT_EQ(std::vector<float>(512, 0.0f), pull(*output, 512));
}

}  // namespace
}  // namespace rf
