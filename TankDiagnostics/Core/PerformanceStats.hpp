#pragma once

// Frame timing statistics: one sample per drawn frame, summarised once per interval of
// recorded frame time. Everything is allocated at creation; recording writes in place.
// Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rf {

// The timings of one frame, in seconds.
struct FrameSample {
    double interval = 0;
    double cpuFrame = 0;
    double gpu = 0;  // 0 until the GPU time arrives
    double tick = 0;
    std::int64_t ticks = 0;
    std::int64_t drawCalls = 0;

    bool operator==(const FrameSample&) const = default;
};

// A window of frames, times in milliseconds.
struct PerformanceSummary {
    std::int64_t frames = 0;
    double fps = 0;
    double frameAverageMs = 0;
    double frameMaxMs = 0;
    double frameP99Ms = 0;
    double gpuAverageMs = 0;
    double gpuMaxMs = 0;
    double tickAverageMs = 0;
    double tickMaxMs = 0;
    double ticksPerFrame = 0;
    std::int64_t drawCalls = 0;

    // One line; the frame triple is average / p99 / maximum.
    std::string description() const;

    bool operator==(const PerformanceSummary&) const = default;
};

class PerformanceStats final {
public:
    PerformanceStats(std::int64_t capacity, std::int64_t historyLimit, double summaryInterval);

    void record(std::uint64_t frameID, const FrameSample& sample);
    // Sets the GPU time of the slot that still holds `frameID`; nothing when none does.
    void recordGPU(std::uint64_t frameID, double seconds);

    const std::optional<PerformanceSummary>& latest() const { return latest_; }
    // Newest last.
    const std::vector<PerformanceSummary>& history() const { return history_; }

    // Seconds of summarised frame time between two log lines.
    double logInterval = 30.0;
    std::function<void(const PerformanceSummary&)> onSummary;

private:
    void summarize();

    static constexpr std::uint64_t unusedSlot = ~std::uint64_t{0};

    std::size_t capacity_;
    double summaryInterval_;
    std::size_t historyLimit_;
    std::optional<PerformanceSummary> latest_;
    std::vector<PerformanceSummary> history_;
    std::vector<FrameSample> samples_;
    std::vector<std::uint64_t> indices_;
    std::size_t head_ = 0;
    std::size_t windowStart_ = 0;
    std::size_t windowCount_ = 0;
    double windowTime_ = 0;
    double timeSinceLog_ = 0;
    std::vector<double> scratch_;
};

}  // namespace rf
