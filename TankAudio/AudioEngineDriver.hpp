#pragma once

// The engine of the game's audio: the six synthesised sounds, a mixer of ten voices used
// round-robin, and an output device. Main thread only; the output renders the mixer on its
// own thread, fed through the mixer's lock-free command queue.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "TankAudio/AudioOutput.hpp"
#include "TankAudio/GameAudioDriving.hpp"
#include "TankAudio/VoiceMixer.hpp"

namespace rf {

class AudioEngineDriver final : public GameAudioDriving {
public:
    static constexpr std::size_t playerCount = VoiceMixer::voiceCount;

    // Plays through SDL.
    AudioEngineDriver();
    // Synthesises the sounds for the game's format; plays through the given output.
    explicit AudioEngineDriver(std::unique_ptr<AudioOutput> output);
    ~AudioEngineDriver() override;
    AudioEngineDriver(const AudioEngineDriver&) = delete;
    AudioEngineDriver& operator=(const AudioEngineDriver&) = delete;

    void setConfigurationChangeHandler(std::function<void()> handler) override;
    float outputVolume() const override { return mixer_.outputVolume(); }
    void setOutputVolume(float volume) override { mixer_.setOutputVolume(volume); }
    bool isRunning() const override { return output_->isRunning(); }
    void start() override;
    void stop() override;
    void play(GameAudioSound sound, float volume) override;

    // The voice the next sound takes.
    std::size_t nextPlayer() const { return nextPlayer_; }
    // Sounds dropped because the mixer's queue was full.
    std::uint64_t droppedSounds() const { return droppedSounds_; }
    const AudioFormat& format() const { return format_; }
    VoiceMixer& mixer() { return mixer_; }

private:
    AudioFormat format_ = AudioFormat::game();
    std::unique_ptr<AudioOutput> output_;
    VoiceMixer mixer_;
    std::size_t nextPlayer_ = 0;
    std::uint64_t droppedSounds_ = 0;
    bool dropping_ = false;
};

}  // namespace rf
