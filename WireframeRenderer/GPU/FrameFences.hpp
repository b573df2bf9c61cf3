#pragma once

// Frames in flight on the GPU: at most three, each with a fence that signals when the GPU has
// finished it and a timer query that measures its GPU time. The driver has no completion
// callbacks, so completed frames are collected when the next draw starts; their times are read
// only once the driver has them, never by stalling for them.
//
// Every wait is bounded. When all three slots are busy and the oldest frame does not finish
// within the time-out, acquiring fails and the caller drops its frame instead of hanging.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include <epoxy/gl.h>

#include "WireframeRenderer/GPU/GLDevice.hpp"

namespace rf {

class FrameFences final {
public:
    static constexpr std::size_t capacity = 3;

    // True when the fence signalled within the time-out.
    using FenceWait = std::function<bool(GLsync fence, std::chrono::nanoseconds timeout)>;
    // A finished frame and its GPU seconds, when the timer had a result.
    using Completion = std::function<void(std::uint64_t frameIndex, std::optional<double> seconds)>;

    FrameFences(const GLDevice& device, std::chrono::nanoseconds timeout);
    ~FrameFences();
    FrameFences(const FrameFences&) = delete;
    FrameFences& operator=(const FrameFences&) = delete;

    // Completes, oldest first, every in-flight frame whose fence has signalled. Never waits.
    void collect(const Completion& completion);
    // Reserves a slot for the next frame, waiting at most the time-out for the oldest frame
    // when all are busy. False when none became free.
    bool acquire(const Completion& completion);
    // Gives the reserved slot back unused.
    void release();
    // Starts timing the reserved slot's GPU work.
    void beginTimer();
    // Ends the timing and fences the frame's commands; the slot is in flight from here.
    void commit(std::uint64_t frameIndex);

    std::size_t inFlight() const { return count_; }
    // Tests replace the wait to make the GPU look stuck.
    void setFenceWait(FenceWait wait) { wait_ = std::move(wait); }
    static bool waitOnDriver(GLsync fence, std::chrono::nanoseconds timeout);

private:
    struct Slot {
        GLsync fence = nullptr;
        GLuint query = 0;
        bool timing = false;
        std::uint64_t frameIndex = 0;
    };

    void completeOldest(const Completion& completion);

    std::array<Slot, capacity> slots_{};
    std::size_t oldest_ = 0;
    std::size_t count_ = 0;
    bool reserved_ = false;
    bool timerQueries_ = false;
    std::chrono::nanoseconds timeout_;
    FenceWait wait_ = &FrameFences::waitOnDriver;
};

}  // namespace rf
