#pragma once

// Shared by the audio tests: bit-exact comparison, the mixer's arithmetic for one block,
// a fake output that records, a main-thread queue and a wait for real audio threads.

#include <bit>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TankAudio/AudioOutput.hpp"
#include "TankAudio/SoundSet.hpp"

namespace rf::test {

inline std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

// Index of the first sample whose bits differ, or -1 when both are bit-identical.
inline long firstDifference(std::span<const float> expected, std::span<const float> actual) {
    if (expected.size() != actual.size()) {
        return static_cast<long>(std::min(expected.size(), actual.size()));
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (bitsOf(expected[i]) != bitsOf(actual[i])) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// One sounding voice as the mixer computes it: sum, then output gain.
struct VoiceAt {
    const PcmBuffer* buffer;
    std::size_t startFrame;  // output frame of the sound's sample 0
    float volume;
};

// What the mixer must produce for `frames` output frames with these voices, summed in the
// order given (the mixer sums in voice order) and scaled by the gain.
inline std::vector<float> expectedMix(std::span<const VoiceAt> voices, std::size_t frames,
                                      float gain) {
    std::vector<float> out(frames, 0.0f);
    for (const VoiceAt& voice : voices) {
        const auto& samples = voice.buffer->samples;
        for (std::size_t i = voice.startFrame; i < frames && i - voice.startFrame < samples.size();
             ++i) {
            out[i] += samples[i - voice.startFrame] * voice.volume;
        }
    }
    for (float& sample : out) {
        sample *= gain;
    }
    return out;
}

// Records what it was given and renders only when the test pulls.
class FakeAudioOutput final : public AudioOutput {
public:
    struct State {
        std::vector<AudioFormat> starts;
        int stops = 0;
        bool running = false;
        bool failNextStart = false;
        AudioRenderSource* source = nullptr;
        ConfigurationChangeHandler onChange;
        std::vector<float> rendered;  // every sample pulled, in order
    };

    explicit FakeAudioOutput(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void start(const AudioFormat& format, AudioRenderSource& source) override {
        stop();
        state_->starts.push_back(format);
        if (state_->failNextStart) {
            state_->failNextStart = false;
            throw AudioOutputError(AudioOutputError::Case::deviceUnavailable);
        }
        state_->source = &source;
        state_->running = true;
    }
    void stop() override {
        ++state_->stops;
        state_->running = false;
        state_->source = nullptr;
    }
    bool isRunning() const override { return state_->running; }
    void setConfigurationChangeHandler(ConfigurationChangeHandler handler) override {
        state_->onChange = std::move(handler);
    }

private:
    std::shared_ptr<State> state_;
};

// Pulls one block from the fake output's source, as the device thread would.
inline std::vector<float> pull(FakeAudioOutput::State& state, std::size_t frames) {
    std::vector<float> block(frames, -9.0f);
    if (state.source != nullptr) {
        state.source->render(block);
    }
    state.rendered.insert(state.rendered.end(), block.begin(), block.end());
    return block;
}

// Jobs posted from any thread, run when the test drains them on its own thread.
class MainQueue final {
public:
    void post(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    std::function<void(std::function<void()>)> poster() {
        return [this](std::function<void()> job) { post(std::move(job)); };
    }
    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return jobs_.size();
    }
    void drain() {
        std::vector<std::function<void()>> jobs;
        {
            std::lock_guard lock(mutex_);
            jobs.swap(jobs_);
        }
        for (auto& job : jobs) {
            job();
        }
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> jobs_;
};

// For real audio threads only: polls until the condition holds, giving up after a bound
// far beyond anything a working device needs.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace rf::test
