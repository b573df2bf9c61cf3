#include "TankAudio/SoundSet.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

#include "TankAudio/SynthesisMath.hpp"
#include "TankSimulation/DeterministicMath.hpp"
#include "TankSimulation/Precondition.hpp"

// Every sample is written in single precision in the order the formulas read, left to
// right, because the buffers are compared bit for bit: a reordered product or a double
// intermediate would change last bits. sin and exp are the correctly rounded float ones.
namespace rf {
namespace {

// One step below the nearest float of 2 pi, the same constant the simulation's angles use.
constexpr float kTwoPi = std::bit_cast<float>(0x40C90FDAu);

constexpr float angular(float hertz) { return kTwoPi * hertz; }

constexpr float kOmega75 = angular(75.0f);
constexpr float kOmega220 = angular(220.0f);
constexpr float kOmega620 = angular(620.0f);
constexpr float kOmega930 = angular(930.0f);
constexpr float kOmega1380 = angular(1380.0f);
constexpr float kOmega523 = angular(523.25f);
constexpr float kOmega784 = angular(783.99f);

// Fades at both ends: 4 ms, so a sound never starts or stops with a click.
constexpr float kFadeSeconds = 0.004f;

float sine(float x) { return dmath::sin(x); }
float expo(float x) { return synth::exp(x); }

// A one-pole low-pass over the noise; y is the filtered value after this sample's update.
struct FilteredNoise {
    NoiseGenerator noise;
    float y = 0.0f;
    float k = 0.0f;

    float next() {
        const float w = noise.next();
        y = y + (w - y) * k;
        return y;
    }
};

// Per sound, in the order of the enumeration: name, length in seconds and the low-pass
// factor of its noise (0: the sound has no noise).
struct SoundTraits {
    std::string_view name;
    float duration;
    float lowPass;
};
constexpr std::array<SoundTraits, allGameAudioSounds.size()> kTraits = {{
    {"fire", 0.30f, 0.25f},
    {"impact", 0.18f, 0.5f},
    {"hit", 0.25f, 0.0f},
    {"destruction", 1.0f, 0.12f},
    {"respawn", 0.35f, 0.0f},
    {"roundEnd", 0.90f, 0.0f},
}};

const SoundTraits& traits(GameAudioSound sound) { return kTraits[static_cast<std::size_t>(sound)]; }

// The raw value at time t (seconds) and progress p (0 toward 1).
float rawValue(GameAudioSound sound, float t, float p, FilteredNoise& noise) {
    switch (sound) {
    case GameAudioSound::fire: {
        const float y = noise.next();
        return 0.9f * y * expo(-14.0f * t) + 0.6f * sine(kOmega75 * t) * expo(-9.0f * t);
    }
    case GameAudioSound::impact: {
        const float y = noise.next();
        return 0.7f * y * expo(-30.0f * t) + 0.4f * sine(kOmega220 * t) * expo(-40.0f * t);
    }
    case GameAudioSound::hit:
        return 0.35f * expo(-12.0f * t) *
               (sine(kOmega620 * t) + 0.6f * sine(kOmega930 * t) + 0.4f * sine(kOmega1380 * t));
    case GameAudioSound::destruction: {
        const float y = noise.next();
        // Phase as time times the current frequency, not a running sum: the heard sweep
        // moves faster than the nominal 140 -> 40 Hz, and that is the sound.
        return 0.8f * y * expo(-3.5f * t) +
               0.5f * sine(t * kTwoPi * (140.0f - 100.0f * p)) * expo(-2.5f * t);
    }
    case GameAudioSound::respawn:
        return 0.4f * (1.0f - p) * sine(t * kTwoPi * (380.0f + 520.0f * p));
    case GameAudioSound::roundEnd: {
        // Two notes, each with an octave partial.
        float omega = kOmega523;
        float a = 1.0f - 0.3f * p / 0.45f;
        if (!(p < 0.45f)) {
            omega = kOmega784;
            a = std::max(0.0f, 1.0f - (p - 0.45f) / 0.55f);
        }
        return 0.35f * a * (sine(omega * t) + 0.3f * sine(2.0f * omega * t));
    }
    }
    return 0.0f;
}

}  // namespace

std::string_view soundName(GameAudioSound sound) { return traits(sound).name; }

float soundDuration(GameAudioSound sound) { return traits(sound).duration; }

std::uint32_t soundFrameCount(GameAudioSound sound, float sampleRate) {
    const float product = soundDuration(sound) * sampleRate;
    RF_PRECONDITION(std::isfinite(product) && product >= 0.0f && product < 4294967296.0f,
                    "sound frame count out of range");
    return static_cast<std::uint32_t>(product);
}

float NoiseGenerator::next() {
    state_ = state_ * 1664525u + 1013904223u;  // wraps modulo 2^32
    const float u = static_cast<float>(state_ >> 8) / 16777216.0f;
    return 2.0f * u - 1.0f;
}

PcmBuffer makeBuffer(GameAudioSound sound, const AudioFormat& format) {
    const auto rate = static_cast<float>(format.sampleRate);
    const std::uint32_t n = soundFrameCount(sound, rate);
    PcmBuffer buffer{format, std::vector<float>(n)};
    if (n == 0) {
        return buffer;
    }
    const float duration = soundDuration(sound);
    const float fade = rate * kFadeSeconds;
    FilteredNoise noise{NoiseGenerator{}, 0.0f, traits(sound).lowPass};
    for (std::uint32_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / rate;
        const float p = t / duration;
        float v = rawValue(sound, t, p, noise);
        const float g = static_cast<float>(std::min(i, n - i)) / fade;
        if (g < 1.0f) {
            v *= g;
        }
        v = v >= 1.0f ? 1.0f : std::max(v, -1.0f);
        buffer.samples[i] = v;
    }
    return buffer;
}

}  // namespace rf
