#pragma once

// Where the mix goes: an output device that pulls samples from a render source on its own
// real-time thread. The game uses the SDL device; tests use a fake that records.

#include <exception>
#include <functional>
#include <span>
#include <string>

#include "Logging/ErrorDescription.hpp"
#include "TankAudio/SoundSet.hpp"

namespace rf {

// Fills one buffer of mono samples. Called on the output's real-time thread: it must not
// lock, wait, allocate or log.
class AudioRenderSource {
public:
    virtual ~AudioRenderSource() = default;
    virtual void render(std::span<float> out) noexcept = 0;
};

// Why an output could not start. Only the case is ever logged: the driver's own message
// may name devices of the user's machine.
class AudioOutputError final : public std::exception, public SafeLoggable {
public:
    enum class Case {
        driverUnavailable,  // the audio subsystem has no working driver
        deviceUnavailable,  // no output device could be opened in the format
    };

    explicit AudioOutputError(Case value) : case_(value) {}

    Case value() const { return case_; }
    std::string safeDescription() const override { return what(); }
    const char* what() const noexcept override {
        return case_ == Case::driverUnavailable ? "AudioOutputError.driverUnavailable"
                                                : "AudioOutputError.deviceUnavailable";
    }
    bool operator==(const AudioOutputError& other) const { return case_ == other.case_; }

private:
    Case case_;
};

class AudioOutput {
public:
    using ConfigurationChangeHandler = std::function<void()>;

    virtual ~AudioOutput() = default;

    // Opens the device in the format and starts pulling from the source, which must outlive
    // the run. Throws AudioOutputError; a running output is stopped first.
    virtual void start(const AudioFormat& format, AudioRenderSource& source) = 0;
    // Closes the device. Once it returns, the source is no longer called.
    virtual void stop() = 0;
    // True while the device is open and pulling: false once the device has been lost.
    virtual bool isRunning() const = 0;
    // Called on any thread when the open device is removed or changed. Set it while the
    // output is stopped.
    virtual void setConfigurationChangeHandler(ConfigurationChangeHandler handler) = 0;
};

}  // namespace rf
