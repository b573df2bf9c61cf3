// One full frame at 1280 x 800 with four samples: 10 tanks with name tags, 50 shells, 128
// bursts and the whole display, drawn by the renderer into a real window (Mesa's software
// rasteriser under Xvfb). Reports, per frame:
// - encode_cpu: the renderer's own processor time to encode the frame, that is the draw
//   without the presentation and without the time the driver spends inside its draw calls
//   (a software rasteriser runs its vertex stage there, on the calling thread: GPU work);
// - draw_cpu: the same with that vertex stage included; draw_wall: its wall time;
// - frames per second including presentation, the GPU time from the timer queries, draw
//   calls, and heap allocations per frame once the frame is steady.
// A second benchmark splits the same frame into its passes (below).

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/Scenes.hpp"
#include "Logging/Log.hpp"
#include "WireframeRenderer/GPU/GLWindow.hpp"
#include "WireframeRenderer/GPU/RenderView.hpp"
#include "WireframeRenderer/GPU/WireframeRenderer.hpp"
#include "bench/AllocationCounting.hpp"

namespace rf {
namespace {

using Clock = std::chrono::steady_clock;

class WindowView final : public RenderView {
public:
    WindowView(GLWindow& window, GLDevice& device, int samples)
        : window_(window), target_(device, samples) {}

    ViewSize drawableSize() const override {
        const PixelSize size = window_.drawableSize();
        return {static_cast<double>(size.width), static_cast<double>(size.height)};
    }
    ViewSize bounds() const override { return window_.boundsSize(); }
    bool isPaused() const override { return false; }
    bool hasCurrentDrawable() override { return true; }
    std::optional<RenderPass> currentRenderPass() override {
        if (!target_.prepare(window_.drawableSize())) return std::nullopt;
        return RenderPass{&target_, Float4{0.0f, 0.0f, 0.0f, 1.0f}};
    }
    void present(RenderTarget& target) override {
        const Clock::time_point start = Clock::now();
        const double cpuStart = threadProcessorSeconds();
        target.resolveToWindow();
        window_.swap();
        presentSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        presentCPUSeconds = threadProcessorSeconds() - cpuStart;
    }

    double presentSeconds = 0.0;
    double presentCPUSeconds = 0.0;

private:
    GLWindow& window_;
    RenderTarget target_;
};

class GPUTimes final : public RenderObserver {
public:
    void didRender(const FrameReport& report) override { drawCalls = report.drawCalls; }
    void didMeasureGPU(const GPUReport& report) override {
        seconds += report.gpuSeconds;
        ++count;
    }
    double seconds = 0.0;
    std::uint64_t count = 0;
    std::int64_t drawCalls = 0;
};

// The game's default window size; skips the benchmark when no window opens.
std::unique_ptr<GLWindow> openWindow(benchmark::State& state) {
    GLWindow::Options options;
    options.width = 1280;
    options.height = 800;
    options.resizable = false;
    std::unique_ptr<GLWindow> window = GLWindow::open(options);
    if (window == nullptr) state.SkipWithError("no OpenGL 3.3 window (no display?)");
    return window;
}

void BM_FullSceneFrame(benchmark::State& state) {
    std::unique_ptr<GLWindow> window = openWindow(state);
    if (window == nullptr) return;
    GLDevice device;
    const int samples = RenderTarget::preferredSampleCount(device);
    double mediaNow = 0.0;
    WireframeRenderer::Options rendererOptions;
    rendererOptions.clock = [&mediaNow] { return mediaNow; };
    WireframeRenderer renderer(device, RenderTarget::colorFormat, RenderTarget::depthFormat,
                               samples, RenderStyle(), std::move(rendererOptions));
    auto times = std::make_shared<GPUTimes>();
    renderer.setObserver(times);
    WindowView view(*window, device, samples);
    const RenderFrame frame = test::fullScene();

    // Warm-up: buffers grow to their steady size, the effects fill up to 128 bursts.
    for (int i = 0; i < 60; ++i) {
        mediaNow += 1.0 / 120.0;
        renderer.draw(frame, view);
    }
    times->seconds = 0.0;
    times->count = 0;

    std::vector<double> encode;
    std::vector<double> encodeWall;
    encode.reserve(100000);
    encodeWall.reserve(100000);
    std::vector<double> drawCPU;
    drawCPU.reserve(100000);
    device.setTimesDrawCalls(true);
    std::uint64_t frames = 0;
    const Clock::time_point wallStart = Clock::now();
    const long long allocationsBefore = rf::bench::allocationCount();
    for (auto _ : state) {
        mediaNow += 1.0 / 120.0;
        const Clock::time_point start = Clock::now();
        const double cpuStart = threadProcessorSeconds();
        const double driverStart = device.drawCallSeconds();
        renderer.draw(frame, view);
        const double drawSeconds = threadProcessorSeconds() - cpuStart - view.presentCPUSeconds;
        const double driverSeconds = device.drawCallSeconds() - driverStart;
        const double cpuSeconds = drawSeconds - driverSeconds;
        const double frameWallSeconds =
            std::chrono::duration<double>(Clock::now() - start).count() - view.presentSeconds;
        state.SetIterationTime(cpuSeconds);
        if (encode.size() < encode.capacity()) {
            encode.push_back(cpuSeconds);
            encodeWall.push_back(frameWallSeconds);
            drawCPU.push_back(drawSeconds);
        }
        ++frames;
    }
    const long long allocated = rf::bench::allocationCount() - allocationsBefore;
    const double wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count();

    const auto percentile = [](std::vector<double>& values, double p) {
        if (values.empty()) return 0.0;
        std::sort(values.begin(), values.end());
        const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size()));
        return values[std::min(values.size() - 1, at)];
    };
    state.counters["encode_cpu_median_ms"] = percentile(encode, 0.5) * 1e3;
    state.counters["encode_cpu_p99_ms"] = percentile(encode, 0.99) * 1e3;
    state.counters["draw_cpu_median_ms"] = percentile(drawCPU, 0.5) * 1e3;
    state.counters["draw_wall_median_ms"] = percentile(encodeWall, 0.5) * 1e3;
    state.counters["fps"] = static_cast<double>(frames) / wallSeconds;
    state.counters["gpu_ms"] =
        times->count > 0 ? times->seconds / static_cast<double>(times->count) * 1e3 : 0.0;
    state.counters["gpu_reports"] = static_cast<double>(times->count);
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocated) / static_cast<double>(std::max<std::uint64_t>(frames, 1));
    state.counters["draw_calls"] = static_cast<double>(times->drawCalls);
    state.counters["samples"] = samples;
    state.counters["bursts"] = static_cast<double>(renderer.effects().bursts().size());
}
BENCHMARK(BM_FullSceneFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

// The same frame, pass by pass: at every boundary the work so far is finished (a software
// rasteriser only rasterises when flushed) and a GPU timestamp is taken, so each pass's
// wall time and GPU time stand alone. The finishing costs the passes their overlap: the sum is
// somewhat above a normal frame's time.
constexpr std::array<const char*, 6> framePassNames{"clear", "faces",   "sky",
                                                    "edges", "display", "present"};

double processProcessorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

class PassClock final {
public:
    PassClock() { glGenQueries(static_cast<GLsizei>(queries_.size()), queries_.data()); }
    ~PassClock() { glDeleteQueries(static_cast<GLsizei>(queries_.size()), queries_.data()); }
    PassClock(const PassClock&) = delete;
    PassClock& operator=(const PassClock&) = delete;

    void boundary(FramePass pass) {
        glFinish();
        const auto index = static_cast<std::size_t>(pass);
        wall_[index] = Clock::now();
        cpu_[index] = processProcessorSeconds();
        glQueryCounter(queries_[index], GL_TIMESTAMP);
        if (pass != FramePass::end) return;
        std::array<GLuint64, 7> stamps{};
        for (std::size_t i = 0; i < stamps.size(); ++i) {
            glGetQueryObjectui64v(queries_[i], GL_QUERY_RESULT, &stamps[i]);
        }
        for (std::size_t i = 0; i + 1 < stamps.size(); ++i) {
            wallSeconds[i] += std::chrono::duration<double>(wall_[i + 1] - wall_[i]).count();
            gpuSeconds[i] += static_cast<double>(stamps[i + 1] - stamps[i]) * 1e-9;
            cpuSeconds[i] += cpu_[i + 1] - cpu_[i];
        }
        ++frames;
    }
    void reset() {
        wallSeconds.fill(0.0);
        gpuSeconds.fill(0.0);
        cpuSeconds.fill(0.0);
        frames = 0;
    }

    std::array<double, 6> wallSeconds{};
    std::array<double, 6> gpuSeconds{};
    // The whole process's, the rasteriser's threads included: less swayed by a busy machine
    // than wall time.
    std::array<double, 6> cpuSeconds{};
    std::uint64_t frames = 0;

private:
    std::array<GLuint, 7> queries_{};
    std::array<Clock::time_point, 7> wall_{};
    std::array<double, 7> cpu_{};
};

void BM_FramePasses(benchmark::State& state) {
    std::unique_ptr<GLWindow> window = openWindow(state);
    if (window == nullptr) return;
    GLDevice device;
    if (!device.supportsTimerQueries()) {
        state.SkipWithError("no timer queries");
        return;
    }
    const int samples = RenderTarget::preferredSampleCount(device);
    double mediaNow = 0.0;
    PassClock passes;
    WireframeRenderer::Options rendererOptions;
    rendererOptions.clock = [&mediaNow] { return mediaNow; };
    rendererOptions.passBoundary = [&passes](FramePass pass) { passes.boundary(pass); };
    WireframeRenderer renderer(device, RenderTarget::colorFormat, RenderTarget::depthFormat,
                               samples, RenderStyle(), std::move(rendererOptions));
    WindowView view(*window, device, samples);
    const RenderFrame frame = test::fullScene();
    for (int i = 0; i < 30; ++i) {
        mediaNow += 1.0 / 120.0;
        renderer.draw(frame, view);
    }
    passes.reset();
    for (auto _ : state) {
        mediaNow += 1.0 / 120.0;
        renderer.draw(frame, view);
    }
    const double frames = static_cast<double>(std::max<std::uint64_t>(passes.frames, 1));
    for (std::size_t i = 0; i < framePassNames.size(); ++i) {
        state.counters[std::string(framePassNames[i]) + "_wall_ms"] =
            passes.wallSeconds[i] / frames * 1e3;
        state.counters[std::string(framePassNames[i]) + "_gpu_ms"] =
            passes.gpuSeconds[i] / frames * 1e3;
        state.counters[std::string(framePassNames[i]) + "_cpu_ms"] =
            passes.cpuSeconds[i] / frames * 1e3;
    }
    state.counters["samples"] = samples;
}
BENCHMARK(BM_FramePasses)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
}  // namespace rf

int main(int argc, char** argv) {
    // Needs a display: without one, run again under the project's private Xvfb.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("RF_BENCH_NO_XVFB") == nullptr) {
        std::vector<char*> arguments{const_cast<char*>(RF_WITH_XVFB_PATH)};
        char self[4096] = {};
        if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
        arguments.push_back(self);
        for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
        arguments.push_back(nullptr);
        setenv("RF_BENCH_NO_XVFB", "1", 1);
        execv(RF_WITH_XVFB_PATH, arguments.data());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
