#pragma once

// The game's six sound effects. They are computed sample by sample from a few oscillators,
// a seeded noise generator and envelopes, once when the audio is created; the game ships
// no sound files. Every value is single precision and the noise always starts from the
// same seed, so every run (and every machine) produces bit-identical buffers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rf {

enum class GameAudioSound { fire, impact, hit, destruction, respawn, roundEnd };

// In the order the buffers are made.
inline constexpr std::array<GameAudioSound, 6> allGameAudioSounds = {
    GameAudioSound::fire,        GameAudioSound::impact,  GameAudioSound::hit,
    GameAudioSound::destruction, GameAudioSound::respawn, GameAudioSound::roundEnd,
};

std::string_view soundName(GameAudioSound sound);

// Length in seconds.
float soundDuration(GameAudioSound sound);

// The one format the game plays in: 32-bit float samples, one buffer per channel.
struct AudioFormat {
    double sampleRate = 44100.0;
    std::uint32_t channelCount = 1;

    // The engine's own: 44 100 Hz, mono.
    static constexpr AudioFormat game() { return {}; }

    bool operator==(const AudioFormat&) const = default;
};

// Samples of the first channel; the capacity and the length are both the frame count.
struct PcmBuffer {
    AudioFormat format;
    std::vector<float> samples;

    std::size_t frameLength() const { return samples.size(); }
    bool operator==(const PcmBuffer&) const = default;
};

// trunc(duration x rate) computed in single precision: at 44 100 Hz, respawn's 0.35 s are
// exactly 15435 frames in float, where a double product would truncate to 15434.
std::uint32_t soundFrameCount(GameAudioSound sound, float sampleRate);

// Synthesises the sound at the format's rate. Stops the process on a frame count that is
// not finite, negative or beyond 32 bits (impossible for the game's format).
PcmBuffer makeBuffer(GameAudioSound sound, const AudioFormat& format);

// The noise source of the noisy sounds: a 32-bit linear congruential generator.
class NoiseGenerator final {
public:
    static constexpr std::uint32_t seed = 0x12345678u;

    std::uint32_t state() const { return state_; }
    // Steps the generator and returns white noise in [-1, 1).
    float next();

private:
    std::uint32_t state_ = seed;
};

}  // namespace rf
