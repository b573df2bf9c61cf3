// Real SDL audio, headless: the dummy driver (a device that pulls in real time and plays
// nowhere) and the disk driver (a device that writes every pulled sample to a file).

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioTestSupport.hpp"
#include "Logging/Log.hpp"
#include "TankAudio/AudioEngineDriver.hpp"
#include "TankAudio/GameAudio.hpp"
#include "TankAudio/SdlAudioOutput.hpp"

namespace rf {
namespace {

using Sound = GameAudio::Sound;
using test::eventually;
using test::expectedMix;
using test::firstDifference;
using test::VoiceAt;

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnvironment final {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::vector<float> readSamples(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

std::filesystem::path scratchFile(const std::string& name) {
    const auto path = std::filesystem::path(::testing::TempDir()) / name;
    std::filesystem::remove(path);
    return path;
}

// A GameAudio over the real SDL engine, with the engine's mixer in reach.
struct SdlAudio {
    test::MainQueue mainQueue;
    AudioEngineDriver* driver = nullptr;
    std::unique_ptr<GameAudio> audio;

    SdlAudio() {
        auto engine = std::make_unique<AudioEngineDriver>();
        driver = engine.get();
        audio = std::make_unique<GameAudio>(mainQueue.poster(), std::move(engine));
    }
    std::uint64_t frames() const { return driver->mixer().framesRendered(); }
    bool waitFrames(std::uint64_t count) {
        return eventually([&] { return frames() >= count; });
    }
};

// Every sound a sound starts with has sample 0 exactly zero, so a sound started at frame s
// first shows at s + 1.
long firstSound(std::span<const float> samples) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0.0f) {
            return static_cast<long>(i) - 1;
        }
    }
    return -1;
}

TEST(SdlAudio, TheDummyDeviceRunsAndPullsFromTheMixer) {
    ScopedEnvironment driverName("SDL_AUDIODRIVER", "dummy");
    LogCapture log;
    SdlAudio sdl;
    sdl.audio->requestPlayback();
    ASSERT_TRUE(sdl.driver->isRunning());
    EXPECT_EQ(std::vector<std::string>{"Audio engine started"}, log.messages("audio"));

    sdl.audio->play(Sound::fire, 1.0f);
    EXPECT_EQ(1u, sdl.driver->nextPlayer());
    // The device pulls on its own thread: the whole sound and more go through the mixer.
    ASSERT_TRUE(sdl.waitFrames(13230 + 2048));
    sdl.audio->stop();
    EXPECT_FALSE(sdl.driver->isRunning());
    EXPECT_EQ(0u, sdl.driver->droppedSounds());
}

TEST(SdlAudio, TheDiskDeviceWritesTheExpectedSoundsAtTheExpectedTimes) {
    const auto path = scratchFile("rumblefield-audio-disk.raw");
    ScopedEnvironment driverName("SDL_AUDIODRIVER", "disk");
    ScopedEnvironment file("SDL_DISKAUDIOFILE", path.string());
    SdlAudio sdl;
    sdl.audio->requestPlayback();
    ASSERT_TRUE(sdl.driver->isRunning());

    // impact, then hit well after impact has begun, overlapping it.
    const std::uint64_t before = sdl.frames();
    sdl.audio->play(Sound::impact, 0.6f);
    ASSERT_TRUE(sdl.waitFrames(before + 2048));
    sdl.audio->play(Sound::hit, 0.4f);
    ASSERT_TRUE(sdl.waitFrames(sdl.frames() + 11025 + 2048));
    sdl.audio->stop();  // closes the file

    const std::vector<float> written = readSamples(path);

    // The device pulls 512 frames at a time and a sound starts with the block after it was
    // asked for, so both starts fall on block boundaries.
    const long impactAt = firstSound(written);
    ASSERT_GE(impactAt, 0);
    EXPECT_EQ(0, impactAt % SdlAudioOutput::framesPerCallback);
    const PcmBuffer& impact = sdl.driver->mixer().sounds()[Sound::impact];
    const PcmBuffer& hit = sdl.driver->mixer().sounds()[Sound::hit];
    const VoiceAt impactOnly[] = {{&impact, static_cast<std::size_t>(impactAt), 0.6f}};
    const long hitShows = firstDifference(expectedMix(impactOnly, written.size(), 0.8f), written);
    ASSERT_GT(hitShows, impactAt);
    const long hitAt = hitShows - 1;
    EXPECT_EQ(0, (hitAt - impactAt) % SdlAudioOutput::framesPerCallback);
    EXPECT_GE(hitAt - impactAt, 2048 - SdlAudioOutput::framesPerCallback);
    ASSERT_GE(written.size(), static_cast<std::size_t>(hitAt) + hit.frameLength());

    // Everything written, silence included, is the mixer's rendering of those two starts.
    const VoiceAt both[] = {{&impact, static_cast<std::size_t>(impactAt), 0.6f},
                            {&hit, static_cast<std::size_t>(hitAt), 0.4f}};
    EXPECT_EQ(-1, firstDifference(expectedMix(both, written.size(), 0.8f), written));
    std::filesystem::remove(path);
}

TEST(SdlAudio, ALostDeviceIsReportedAndPlaybackRecoversOnTheMainThread) {
    const auto path = scratchFile("rumblefield-audio-recovered.raw");
    ScopedEnvironment driverName("SDL_AUDIODRIVER", "disk");
    // Writes to /dev/full fail, and SDL then reports the device removed.
    std::optional<ScopedEnvironment> file;
    file.emplace("SDL_DISKAUDIOFILE", "/dev/full");
    LogCapture log;
    SdlAudio sdl;
    sdl.audio->requestPlayback();
    ASSERT_TRUE(eventually([&] { return sdl.mainQueue.pending() > 0; }));
    EXPECT_FALSE(sdl.driver->isRunning());
    sdl.audio->play(Sound::fire, 1.0f);
    EXPECT_EQ(0u, sdl.driver->nextPlayer());

    // The next device works; the forwarded change restarts the engine on the main thread.
    file.reset();
    file.emplace("SDL_DISKAUDIOFILE", path.string());
    sdl.mainQueue.drain();
    ASSERT_TRUE(sdl.driver->isRunning());
    EXPECT_EQ((std::vector<std::string>{"Audio engine started", "Audio engine started"}),
              log.messages("audio"));
    sdl.audio->play(Sound::respawn, 0.9f);
    ASSERT_TRUE(sdl.waitFrames(sdl.frames() + 15435 + 1024));
    sdl.audio->stop();

    const std::vector<float> written = readSamples(path);
    const long respawnAt = firstSound(written);
    ASSERT_GE(respawnAt, 0);
    const VoiceAt respawn[] = {
        {&sdl.driver->mixer().sounds()[Sound::respawn], static_cast<std::size_t>(respawnAt), 0.9f}};
    EXPECT_EQ(-1, firstDifference(expectedMix(respawn, written.size(), 0.8f), written));
    std::filesystem::remove(path);
}

TEST(SdlAudio, AnOutputDeviceAddedAfterAFailedStartBringsPlaybackBack) {
    const auto path = scratchFile("rumblefield-audio-added.raw");
    ScopedEnvironment driverName("SDL_AUDIODRIVER", "disk");
    std::optional<ScopedEnvironment> file;
    file.emplace("SDL_DISKAUDIOFILE", "/nonexistent-folder/audio.raw");
    LogCapture log;
    SdlAudio sdl;
    sdl.audio->requestPlayback();
    EXPECT_FALSE(sdl.driver->isRunning());
    EXPECT_EQ(
        std::vector<std::string>{
            "Audio engine failed to start: AudioOutputError.deviceUnavailable"},
        log.messages("audio"));

    // The disk driver has no hot-plug of its own; post what SDL posts when one appears,
    // from another thread as its hot-plug thread would.
    file.reset();
    file.emplace("SDL_DISKAUDIOFILE", path.string());
    std::thread([] {
        SDL_Event added{};
        added.adevice.type = SDL_AUDIODEVICEADDED;
        added.adevice.which = 0;
        added.adevice.iscapture = 0;
        SDL_PushEvent(&added);
    }).join();
    ASSERT_EQ(1u, sdl.mainQueue.pending());
    sdl.mainQueue.drain();
    EXPECT_TRUE(sdl.driver->isRunning());
    EXPECT_EQ("Audio engine started", log.messages("audio").back());
    sdl.audio->stop();
    std::filesystem::remove(path);
}

TEST(SdlAudio, AStartFailureIsLoggedByItsCaseAndLeavesPlaybackRequested) {
    ScopedEnvironment driverName("SDL_AUDIODRIVER", "no-such-driver");
    LogCapture log;
    SdlAudio sdl;
    sdl.audio->requestPlayback();
    EXPECT_FALSE(sdl.driver->isRunning());
    EXPECT_TRUE(sdl.audio->isPlaybackRequested());
    EXPECT_EQ(
        std::vector<std::string>{
            "Audio engine failed to start: AudioOutputError.driverUnavailable"},
        log.messages("audio"));
}

}  // namespace
}  // namespace rf
