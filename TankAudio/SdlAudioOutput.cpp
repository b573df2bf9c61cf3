/*
 * Drives one SDL audio device. start initialises the audio subsystem and installs the event watch
 * the first time, then opens a device whose callback hands each block to the render source; stop
 * closes it. device_ is atomic because the event watch reads it on SDL's event thread to tell
 * whether a removal concerns the open device. source_ is set before the device opens and cleared
 * after it closes or fails to open.
 */
#include "TankAudio/SdlAudioOutput.hpp"

#include <cstddef>
#include <span>

namespace rf {

SdlAudioOutput::~SdlAudioOutput() {
    // Closing the device first guarantees no render call runs during teardown.
    stop();
    if (subsystemReady_) {
        // Removing the watch waits for a watch call in progress, so none runs after this.
        SDL_DelEventWatch(&SdlAudioOutput::eventWatch, this);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void SdlAudioOutput::start(const AudioFormat& format, AudioRenderSource& source) {
    // Starting again first closes any open device, so at most one is open.
    stop();
    if (!subsystemReady_) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            throw AudioOutputError(AudioOutputError::Case::driverUnavailable);
        }
        subsystemReady_ = true;
        // The watch is added only once, together with the subsystem, and removed with it.
        SDL_AddEventWatch(&SdlAudioOutput::eventWatch, this);
    }
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(format.sampleRate);
    wanted.format = AUDIO_F32SYS;
    wanted.channels = static_cast<Uint8>(format.channelCount);
    wanted.samples = framesPerCallback;
    wanted.callback = &SdlAudioOutput::renderCallback;
    wanted.userdata = this;
    source_ = &source;
    SDL_AudioSpec obtained{};
    // No allowed changes: SDL converts our format to the device's, so the callback always
    // sees mono float at our rate.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        source_ = nullptr;
        throw AudioOutputError(AudioOutputError::Case::deviceUnavailable);
    }
    // Published only after a successful open; SDL opens devices paused, so the next call unpauses
    // it.
    device_.store(device, std::memory_order_release);
    SDL_PauseAudioDevice(device, 0);
}

void SdlAudioOutput::stop() {
    const SDL_AudioDeviceID device = device_.load(std::memory_order_acquire);
    if (device == 0) {
        return;
    }
    // Closing joins SDL's audio thread: no render call runs after this.
    SDL_CloseAudioDevice(device);
    device_.store(0, std::memory_order_release);
    source_ = nullptr;
}

bool SdlAudioOutput::isRunning() const {
    const SDL_AudioDeviceID device = device_.load(std::memory_order_acquire);
    // A device SDL has paused or stopped counts as not running, so GameAudio may start again.
    return device != 0 && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_PLAYING;
}

void SdlAudioOutput::renderCallback(void* userdata, Uint8* stream, int length) {
    auto* self = static_cast<SdlAudioOutput*>(userdata);
    // The length is in bytes; with mono float samples, 2048 bytes are 512 frames.
    const auto frames = static_cast<std::size_t>(length) / sizeof(float);
    self->source_->render(std::span<float>(reinterpret_cast<float*>(stream), frames));
}

int SdlAudioOutput::eventWatch(void* userdata, SDL_Event* event) {
    auto* self = static_cast<SdlAudioOutput*>(userdata);
    if (event->type != SDL_AUDIODEVICEADDED && event->type != SDL_AUDIODEVICEREMOVED) {
        return 1;
    }
    // Any added device matters; a removal matters only for the device this output has open.
    const bool concernsUs = event->type == SDL_AUDIODEVICEADDED ||
                            event->adevice.which == self->device_.load(std::memory_order_acquire);
    // Capture devices are ignored, and nothing is called before a handler is set.
    if (event->adevice.iscapture == 0 && concernsUs && self->onConfigurationChange_) {
        self->onConfigurationChange_();
    }
    return 1;
}

}  // namespace rf
