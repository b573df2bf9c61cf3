#pragma once

// The game's own mixer: ten voices, each playing one prepared sound buffer at its own
// volume, summed and scaled by the output volume.
//
// Two threads meet here. The game thread submits play commands and sets the output volume;
// the output's real-time thread calls render(). Commands cross through a bounded lock-free
// queue and the volume through an atomic, so render() never locks, waits or allocates: it
// reads only the sound bank (immutable once built) and its own voices.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "TankAudio/AudioOutput.hpp"
#include "TankAudio/SoundSet.hpp"
#include "TankAudio/SpscQueue.hpp"

namespace rf {

// One synthesised buffer per sound, built once.
struct SoundBank {
    std::array<PcmBuffer, allGameAudioSounds.size()> buffers;

    static SoundBank synthesise(const AudioFormat& format);
    const PcmBuffer& operator[](GameAudioSound sound) const {
        return buffers[static_cast<std::size_t>(sound)];
    }
};

class VoiceMixer final : public AudioRenderSource {
public:
    static constexpr std::size_t voiceCount = 10;
    // Far more than a burst of one frame's events can fill between two callbacks.
    static constexpr std::size_t queueCapacity = 256;

    // Starts the sound on the voice from its first sample, cutting off whatever the voice
    // was playing.
    struct Play {
        std::uint32_t voice = 0;
        GameAudioSound sound = GameAudioSound::fire;
        float volume = 0.0f;
    };

    explicit VoiceMixer(std::shared_ptr<const SoundBank> sounds);

    // Game thread. False when the queue is full: the command is dropped.
    bool submit(const Play& command) noexcept;
    void setOutputVolume(float volume) noexcept;
    float outputVolume() const noexcept;

    // Only while nothing renders (the output is stopped): silences every voice and drops
    // the queued commands.
    void reset() noexcept;

    // Real-time thread: applies the queued commands, then fills `out` with the mix.
    void render(std::span<float> out) noexcept override;

    // Frames rendered since creation; readable from any thread.
    std::uint64_t framesRendered() const noexcept {
        return framesRendered_.load(std::memory_order_acquire);
    }
    // Voices still sounding after the last render (for the thread that renders).
    std::size_t activeVoices() const noexcept;

    const SoundBank& sounds() const { return *sounds_; }

private:
    struct Voice {
        const float* samples = nullptr;
        std::size_t length = 0;
        std::size_t position = 0;
        float volume = 0.0f;
    };

    std::shared_ptr<const SoundBank> sounds_;
    std::array<Voice, voiceCount> voices_{};
    SpscQueue<Play, queueCapacity> commands_;
    std::atomic<float> outputVolume_{1.0f};
    std::atomic<std::uint64_t> framesRendered_{0};
};

}  // namespace rf
