/*
 * Builds the sound bank and mixes it on the real-time thread. The game thread pushes Play commands
 * into the bounded queue and stores the output volume; each render() first drains the queue into
 * the ten voice slots, then adds each slot's remaining samples into the block and scales the sum
 * by the output volume. Voices hold raw pointers into the bank's buffers, which stay valid while
 * the mixer keeps its shared pointer to the bank.
 */
#include "TankAudio/VoiceMixer.hpp"

#include <algorithm>
#include <utility>

namespace rf {

// render() must never lock, so the build fails on any target where these atomics would need a
// lock.
static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

SoundBank SoundBank::synthesise(const AudioFormat& format) {
    SoundBank bank;
    // Buffers are stored at the sound's enum value, the same index SoundBank::operator[] reads.
    for (GameAudioSound sound : allGameAudioSounds) {
        bank.buffers[static_cast<std::size_t>(sound)] = makeBuffer(sound, format);
    }
    return bank;
}

VoiceMixer::VoiceMixer(std::shared_ptr<const SoundBank> sounds) : sounds_(std::move(sounds)) {}

bool VoiceMixer::submit(const Play& command) noexcept { return commands_.push(command); }

void VoiceMixer::setOutputVolume(float volume) noexcept {
    outputVolume_.store(volume, std::memory_order_relaxed);
}

float VoiceMixer::outputVolume() const noexcept {
    return outputVolume_.load(std::memory_order_relaxed);
}

void VoiceMixer::reset() noexcept {
    commands_.clear();
    voices_.fill(Voice{});
}

void VoiceMixer::render(std::span<float> out) noexcept {
    while (const auto command = commands_.pop()) {
        // A voice index of ten or more is discarded rather than written past the voice array.
        if (command->voice >= voiceCount) {
            continue;
        }
        const PcmBuffer& buffer = (*sounds_)[command->sound];
        // Overwriting the slot cuts off whatever it was playing and restarts at sample 0.
        voices_[command->voice] =
            Voice{buffer.samples.data(), buffer.samples.size(), 0, command->volume};
    }

    // Voices add into the block, so it starts from zero.
    std::fill(out.begin(), out.end(), 0.0f);
    for (Voice& voice : voices_) {
        if (voice.position >= voice.length) {
            continue;
        }
        // With 300 samples left and a 512-frame block, count is 300: the rest of the block gets
        // nothing from this voice, and its position reaches its length, so the voice is idle from
        // then on.
        const std::size_t count = std::min(out.size(), voice.length - voice.position);
        const float* source = voice.samples + voice.position;
        const float volume = voice.volume;
        for (std::size_t i = 0; i < count; ++i) {
            out[i] += source[i] * volume;
        }
        voice.position += count;
    }
    // Read once per block, after summing, so a volume change takes effect at the next block.
    const float gain = outputVolume_.load(std::memory_order_relaxed);
    for (float& sample : out) {
        sample *= gain;
    }
    // The release pairs with the acquire in framesRendered(), so a reader that sees the new count
    // also sees this block written.
    framesRendered_.fetch_add(out.size(), std::memory_order_release);
}

std::size_t VoiceMixer::activeVoices() const noexcept {
    return static_cast<std::size_t>(std::count_if(
        voices_.begin(), voices_.end(), [](const Voice& v) { return v.position < v.length; }));
}

}  // namespace rf
