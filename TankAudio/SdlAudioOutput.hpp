#pragma once

// The real output: an SDL audio device in the requested format (SDL converts to whatever
// the hardware takes), pulling from the render source in blocks of 512 frames.
//
// Configuration changes: the open device removed (SDL_AUDIODEVICEREMOVED), and any output
// device added (SDL_AUDIODEVICEADDED), so that playback lost with its device, or never
// started for want of one, comes back when a device appears.
//
// start() and stop() run on the main thread; the render source runs on SDL's audio
// thread; the configuration change arrives on whichever thread SDL posts the event from.
// The audio subsystem is initialised at the first successful start and released with the
// output; a device is opened at every start and closed at every stop.

#include <SDL2/SDL.h>

#include <atomic>

#include "TankAudio/AudioOutput.hpp"

namespace rf {

class SdlAudioOutput final : public AudioOutput {
public:
    static constexpr int framesPerCallback = 512;

    SdlAudioOutput() = default;
    ~SdlAudioOutput() override;
    SdlAudioOutput(const SdlAudioOutput&) = delete;
    SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

    void start(const AudioFormat& format, AudioRenderSource& source) override;
    void stop() override;
    bool isRunning() const override;
    void setConfigurationChangeHandler(ConfigurationChangeHandler handler) override {
        onConfigurationChange_ = std::move(handler);
    }

    // The open device, or 0.
    SDL_AudioDeviceID device() const { return device_.load(std::memory_order_acquire); }

private:
    static void renderCallback(void* userdata, Uint8* stream, int length);
    static int eventWatch(void* userdata, SDL_Event* event);

    AudioRenderSource* source_ = nullptr;
    bool subsystemReady_ = false;
    std::atomic<SDL_AudioDeviceID> device_{0};
    ConfigurationChangeHandler onConfigurationChange_;
};

}  // namespace rf
