/*
 * Tests PerformanceStats, which keeps a ring of recent frame samples. Once the recorded frame
 * intervals add up to the summary interval, it turns the window into a PerformanceSummary and
 * clears the window. Each summary goes to onSummary, into a bounded history and, for some of them,
 * to a debug log line. GPU times arrive later by frame number through recordGPU and count only if
 * their frame is still in the open window.
 */
#include "TankDiagnostics/Core/PerformanceStats.hpp"

#include <gtest/gtest.h>

#include "Logging/Log.hpp"

namespace rf {
namespace {

// Times are given in seconds, while summaries report milliseconds, so a cpuFrame of 0.002 appears
// as 2.00 ms.
FrameSample frame(double interval, double cpuFrame, double gpu = 0, double tick = 0,
                  std::int64_t ticks = 1, std::int64_t drawCalls = 0) {
    return FrameSample{interval, cpuFrame, gpu, tick, ticks, drawCalls};
}

// Only the last frame has a nonzero interval, so the sum reaches 1.0 s at frame 100 and gives
// exactly one summary of 100 frames. Ticks i % 3 add up to 100 over 100 frames, giving 1.00 per
// frame. Draws report 100, not the sum of 5050.
TEST(PerformanceStats, HundredFramesOfOneToHundredMilliseconds) {
    PerformanceStats stats(256, 8, 1.0);
    std::vector<PerformanceSummary> seen;
    stats.onSummary = [&](const PerformanceSummary& s) { seen.push_back(s); };
    for (int i = 1; i <= 100; ++i) {
        stats.record(static_cast<std::uint64_t>(i),
                     frame(i == 100 ? 1.0 : 0.0, i / 1000.0, 0, 0.0005 * (i % 2), i % 3, i));
    }
    ASSERT_EQ(seen.size(), 1u);
    const auto& s = *stats.latest();
    EXPECT_EQ(s, seen.front());
    EXPECT_EQ(s.frames, 100);
    EXPECT_NEAR(s.fps, 100.0, 1e-9);
    EXPECT_NEAR(s.frameP99Ms, 99.0, 1e-9) << "the second largest";
    EXPECT_NEAR(s.frameMaxMs, 100.0, 1e-9);
    EXPECT_NEAR(s.frameAverageMs, 50.5, 1e-9);
    EXPECT_NEAR(s.tickMaxMs, 0.5, 1e-12);
    EXPECT_NEAR(s.tickAverageMs, 0.25, 1e-12);
    EXPECT_NEAR(s.ticksPerFrame, 1.0, 1e-12);
    EXPECT_EQ(s.drawCalls, 100);
    EXPECT_EQ(s.gpuAverageMs, 0) << "no frame had a GPU time";
    EXPECT_EQ(s.gpuMaxMs, 0);
    EXPECT_EQ(s.description(),
              "fps 100 frame 50.50/99.00/100.00 ms gpu 0.00/0.00 ms tick 0.250/0.500 ms ticks "
              "1.00 draws 100");
}

// The expected ranks fit round(0.99 × (n − 1)) with halves rounded away from zero: n = 51 gives
// 49.5, so rank 50. Since frame times are n..1 ms, rank r holds r + 1 ms.
TEST(PerformanceStats, P99IndexRoundsHalfAwayFromZero) {
    const struct {
        int n;
        int expectedRank;  // 0-based position in ascending order
    } cases[] = {{1, 0}, {2, 1}, {51, 50}, {60, 58}, {100, 98}, {256, 252}};
    for (const auto& c : cases) {
        PerformanceStats stats(256, 1, 0.5);
        // Descending times so the ring order differs from the sorted order.
        for (int i = 0; i < c.n; ++i) {
            const double interval = i == c.n - 1 ? 1.0 : 0.0;
            stats.record(static_cast<std::uint64_t>(i), frame(interval, (c.n - i) / 1000.0));
        }
        ASSERT_TRUE(stats.latest()) << c.n;
        EXPECT_NEAR(stats.latest()->frameP99Ms, c.expectedRank + 1.0, 1e-9) << "n = " << c.n;
    }
}

// An interval of 0 is reached by every frame, so each of the 12 frames is a summary of its own,
// and the history keeps only the newest.
TEST(PerformanceStats, LimitsBelowTheirMinimumAreRaised) {
    PerformanceStats stats(-3, 0, 0);
    for (std::uint64_t i = 0; i < 12; ++i) {
        stats.record(i, frame(0.016, 0.004));
    }
    EXPECT_EQ(stats.history().size(), 1u) << "history limit 0 acts as 1";
    EXPECT_EQ(stats.latest()->frames, 1) << "an interval of 0 summarises every frame";
}

// Four frames of 0.1875 s plus eight of 0.03125 s reach 1.0 s at frame 12. The window keeps frames
// 5..12 ms, averaging 8.5 ms. fps is 8 / 0.25 = 32, taken from the intervals of the kept frames
// only.
TEST(PerformanceStats, FullWindowKeepsTheNewestCapacitySamples) {
    PerformanceStats stats(8, 4, 1.0);
    // 12 frames in one interval: the first four are dropped, but their time still counts.
    for (int i = 0; i < 12; ++i) {
        stats.record(static_cast<std::uint64_t>(i),
                     frame(i < 4 ? 0.1875 : 0.03125, (i + 1) / 1000.0));
    }
    ASSERT_TRUE(stats.latest());
    EXPECT_EQ(stats.latest()->frames, 8);
    EXPECT_NEAR(stats.latest()->fps, 8 / 0.25, 1e-9) << "from the intervals still in the window";
    EXPECT_NEAR(stats.latest()->frameMaxMs, 12.0, 1e-9);
    EXPECT_NEAR(stats.latest()->frameAverageMs, 8.5, 1e-9);
}

// Intervals of 0.3 s reach the 1.0 s interval only at frame 13. Frames 10 and 12 carry 4 ms and 2
// ms, while 11 and 13 carry none, so the average is 3 ms.
TEST(PerformanceStats, GpuTimesCountOnlyWhereTheyArrivedInTime) {
    PerformanceStats stats(16, 8, 1.0);
    stats.record(10, frame(0.3, 0.001));
    stats.record(11, frame(0.3, 0.001));
    stats.record(12, frame(0.3, 0.001));
    stats.recordGPU(10, 0.004);
    stats.recordGPU(12, 0.002);
    stats.recordGPU(99, 0.5);  // no slot holds it
    stats.record(13, frame(0.3, 0.001));
    ASSERT_TRUE(stats.latest());
    EXPECT_NEAR(stats.latest()->gpuAverageMs, 3.0, 1e-9) << "frames without GPU time left out";
    EXPECT_NEAR(stats.latest()->gpuMaxMs, 4.0, 1e-9);

    // The window was cleared by the summary at frame 13, so this time has no slot, and the next
    // summary, of frame 14 alone, has no GPU time.
    stats.recordGPU(13, 0.009);  // after its window was summarised: counts nowhere
    stats.record(14, frame(1.0, 0.001));
    EXPECT_EQ(stats.latest()->gpuMaxMs, 0);
}

// Every frame fills the 1.0 s interval, so nine summaries come out and the oldest one, with a
// maximum of 1 ms, is dropped from the limit of 8.
TEST(PerformanceStats, HistoryKeepsTheNewestInOrder) {
    PerformanceStats stats(8, 8, 1.0);
    for (int i = 1; i <= 9; ++i) {
        stats.record(static_cast<std::uint64_t>(i), frame(1.0, i / 1000.0));
    }
    ASSERT_EQ(stats.history().size(), 8u);
    EXPECT_NEAR(stats.history().front().frameMaxMs, 2.0, 1e-9) << "the first was removed";
    EXPECT_NEAR(stats.history().back().frameMaxMs, 9.0, 1e-9);
}

// Each frame is a one-second summary, and 61 of them produce exactly two log lines at debug level.
TEST(PerformanceStats, LogsOneLineEveryLogIntervalOfFrameTime) {
    LogCapture capture;
    PerformanceStats stats(8, 2, 1.0);
    for (int i = 0; i < 61; ++i) {
        stats.record(static_cast<std::uint64_t>(i), frame(1.0, 0.002, 0, 0, 1, 3));
    }
    const auto lines = capture.messages("diagnostics");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "perf: fps 1 frame 2.00/2.00/2.00 ms gpu 0.00/0.00 ms tick 0.000/0.000 ms ticks "
              "1.00 draws 3");
    EXPECT_EQ(capture.entries().front().level, LogLevel::debug);
}

}  // namespace
}  // namespace rf
