/*
 * Keeps the last `capacity` frame samples in a ring buffer, with a parallel array of frame ids so
 * that a GPU time arriving later can find its slot. record adds each frame to the current window.
 * Once the window's intervals add up to the summary interval, summarize reduces the window to a
 * PerformanceSummary, keeps it as latest and in a bounded history, and logs it now and then. It
 * then starts a new window at the write head and hands the summary to onSummary.
 */
#include "TankDiagnostics/Core/PerformanceStats.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Logging/Log.hpp"

namespace rf {

std::string PerformanceSummary::description() const {
    // printf's fixed-point rounding is the format's own definition of these fields.
    char text[256];
    std::snprintf(text, sizeof text,
                  "fps %.0f frame %.2f/%.2f/%.2f ms gpu %.2f/%.2f ms tick %.3f/%.3f ms ticks "
                  "%.2f draws %lld",
                  fps, frameAverageMs, frameP99Ms, frameMaxMs, gpuAverageMs, gpuMaxMs,
                  tickAverageMs, tickMaxMs, ticksPerFrame, static_cast<long long>(drawCalls));
    return text;
}

PerformanceStats::PerformanceStats(std::int64_t capacity, std::int64_t historyLimit,
                                   double summaryInterval)
    : capacity_(static_cast<std::size_t>(std::max<std::int64_t>(capacity, 8))),
      summaryInterval_(summaryInterval),
      historyLimit_(static_cast<std::size_t>(std::max<std::int64_t>(historyLimit, 1))),
      samples_(capacity_),
      indices_(capacity_, unusedSlot),
      scratch_(capacity_, 0.0) {
    // One spare entry, since summarize appends before it trims.
    history_.reserve(historyLimit_ + 1);
}

void PerformanceStats::record(std::uint64_t frameID, const FrameSample& sample) {
    samples_[head_] = sample;
    indices_[head_] = frameID;
    head_ = (head_ + 1) % capacity_;
    // A full buffer drops its oldest frame from the window, so a summary covers at most `capacity`
    // frames. windowTime_ still counts the dropped frame's interval.
    if (windowCount_ >= capacity_) {
        windowStart_ = (windowStart_ + 1) % capacity_;
    } else {
        ++windowCount_;
    }
    windowTime_ += sample.interval;
    if (windowTime_ >= summaryInterval_) {
        summarize();
    }
}

void PerformanceStats::recordGPU(std::uint64_t frameID, double seconds) {
    // Slots never written hold unusedSlot, so they match no real frame id. A frame already
    // summarised lies outside the next window, so a GPU time that arrives for it reaches no
    // summary.
    const auto slot = std::find(indices_.begin(), indices_.end(), frameID);
    if (slot != indices_.end()) {
        samples_[static_cast<std::size_t>(slot - indices_.begin())].gpu = seconds;
    }
}

void PerformanceStats::summarize() {
    const std::size_t n = windowCount_;
    double intervalSum = 0, cpuSum = 0, tickSum = 0, gpuSum = 0;
    double cpuMax = 0, tickMax = 0, gpuMax = 0;
    std::int64_t ticksSum = 0, drawMax = 0, gpuCount = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const FrameSample& s = samples_[(windowStart_ + i) % capacity_];
        intervalSum += s.interval;
        cpuSum += s.cpuFrame;
        tickSum += s.tick;
        ticksSum += s.ticks;
        cpuMax = std::max(cpuMax, s.cpuFrame);
        tickMax = std::max(tickMax, s.tick);
        drawMax = std::max(drawMax, s.drawCalls);
        // Frames whose GPU time has not arrived still hold 0 and are left out of the GPU average
        // and maximum.
        if (s.gpu > 0) {
            gpuSum += s.gpu;
            ++gpuCount;
            gpuMax = std::max(gpuMax, s.gpu);
        }
        scratch_[i] = s.cpuFrame;
    }

    PerformanceSummary summary;
    summary.frames = static_cast<std::int64_t>(n);
    // For example, 120 frames whose intervals add up to 2.0 s give 60 fps.
    summary.fps = intervalSum > 0 ? static_cast<double>(n) / intervalSum : 0;
    if (n > 0) {
        // Only the p99 entry is needed: selecting it gives what a full sort would put there.
        const auto k = static_cast<std::size_t>(std::round(static_cast<double>(n - 1) * 0.99));
        const auto first = scratch_.begin();
        // Works on scratch_, a copy, so samples_ keeps its ring order.
        std::nth_element(first, first + static_cast<std::ptrdiff_t>(k),
                         first + static_cast<std::ptrdiff_t>(n));
        summary.frameP99Ms = scratch_[k] * 1000;
        summary.frameAverageMs = cpuSum / static_cast<double>(n) * 1000;
        summary.tickAverageMs = tickSum / static_cast<double>(n) * 1000;
        summary.ticksPerFrame = static_cast<double>(ticksSum) / static_cast<double>(n);
    }
    summary.frameMaxMs = cpuMax * 1000;
    summary.tickMaxMs = tickMax * 1000;
    if (gpuCount > 0) {
        summary.gpuAverageMs = gpuSum / static_cast<double>(gpuCount) * 1000;
        summary.gpuMaxMs = gpuMax * 1000;
    }
    summary.drawCalls = drawMax;

    latest_ = summary;
    history_.push_back(summary);
    if (history_.size() > historyLimit_) {
        history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(
                                                                history_.size() - historyLimit_));
    }

    timeSinceLog_ += windowTime_;
    // With 1 s windows and the default 30 s, about one summary in thirty is logged.
    if (timeSinceLog_ >= logInterval) {
        timeSinceLog_ = 0;
        Log::diagnostics().debug("perf: {}", summary.description());
    }

    windowStart_ = head_;
    windowCount_ = 0;
    windowTime_ = 0;

    // Called last, after the window is reset, so a callback sees the new summary in latest() and
    // history().
    if (onSummary) {
        onSummary(summary);
    }
}

}  // namespace rf
