#include "TankAudio/AudioEngineDriver.hpp"

#include <utility>

#include "Logging/Log.hpp"
#include "TankAudio/SdlAudioOutput.hpp"

namespace rf {

AudioEngineDriver::AudioEngineDriver() : AudioEngineDriver(std::make_unique<SdlAudioOutput>()) {}

AudioEngineDriver::AudioEngineDriver(std::unique_ptr<AudioOutput> output)
    : output_(std::move(output)),
      mixer_(std::make_shared<const SoundBank>(SoundBank::synthesise(format_))) {}

AudioEngineDriver::~AudioEngineDriver() { stop(); }

void AudioEngineDriver::setConfigurationChangeHandler(std::function<void()> handler) {
    output_->setConfigurationChangeHandler(std::move(handler));
}

void AudioEngineDriver::start() {
    // A device lost under us is still open; close it before the mixer is touched, so no
    // render runs while the voices are reset.
    output_->stop();
    mixer_.reset();
    nextPlayer_ = 0;
    dropping_ = false;
    output_->start(format_, mixer_);
}

void AudioEngineDriver::stop() {
    output_->stop();
    mixer_.reset();
    nextPlayer_ = 0;
}

void AudioEngineDriver::play(GameAudioSound sound, float volume) {
    if (!output_->isRunning() || mixer_.sounds()[sound].samples.empty()) {
        return;
    }
    const VoiceMixer::Play command{static_cast<std::uint32_t>(nextPlayer_), sound, volume};
    if (!mixer_.submit(command)) {
        // The output has stopped pulling (or fell far behind): drop this sound rather than
        // wait for it. Logged once per run of drops so a stalled device cannot flood the log.
        ++droppedSounds_;
        if (!dropping_) {
            Log::audio().notice("Audio queue full: dropped sound {} ({} dropped in all)",
                                soundName(sound), droppedSounds_);
        }
        dropping_ = true;
        return;
    }
    dropping_ = false;
    nextPlayer_ = (nextPlayer_ + 1) % playerCount;
}

}  // namespace rf
