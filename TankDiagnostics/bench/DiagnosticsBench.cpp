// Speed of the two diagnostics paths with a budget: exporting the archive (20,000 log lines and
// the report: read the log ring, build the ZIP, write it atomically, prune) and summarising a
// window of 10,000 frame samples.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Logging/Log.hpp"
#include "TankDiagnostics/Core/PerformanceStats.hpp"
#include "TankDiagnostics/Export/DiagnosticsExporter.hpp"
#include "TankDiagnostics/Export/ZipWriter.hpp"

namespace rf {
namespace {

// Every job runs at once on the calling thread, so one iteration is one whole export.
struct InlineTaskRunner final : TaskRunner {
    // Runs the job on the calling thread before returning and reports it as accepted, so every
    // step of an export happens inside the timed call.
    bool runInBackground(Job job) override {
        job();
        return true;
    }
    void postToMain(Job job) override { job(); }
};

// Writes Log::ringCapacity debug lines so that the ring the exporter reads is full.
void fillLogRing() {
    for (std::size_t i = 0; i < Log::ringCapacity; ++i) {
        Log::app().debug("Frame {} host snapshot tick {} tanks {} shells {} rtt {:.1f} ms", i,
                         i * 2, 8, i % 13, 12.5 + static_cast<double>(i % 7));
    }
}

// The report is the same on every iteration: two settings, eight identical performance lines and
// one match line.
DiagnosticsReport sampleReport() {
    auto report = DiagnosticsReport::current(
        AppBundle{"com.vellard.Rumblefield",
                  std::map<std::string, std::string>{{"CFBundleShortVersionString", "1.0"},
                                                     {"CFBundleVersion", "1"}}},
        CrashReporterConfiguration::Environment::production);
    report.settings = {{"Bots", "3"}, {"Show performance", "yes"}};
    for (int i = 0; i < 8; ++i) {
        report.performance.push_back(
            "fps 120 frame 2.10/3.80/4.20 ms gpu 1.20/1.90 ms tick 0.210/0.400 ms ticks 0.50 "
            "draws 42");
    }
    report.match = {"Arena standard, 4 tanks, 3 bots"};
    return report;
}

void ExportArchive(benchmark::State& state) {
    fillLogRing();
    // mkdtemp fills in the trailing XXXXXX in place, which is why the pattern is a writable array
    // and not a literal.
    char pattern[] = "/tmp/rf-diag-bench-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    InlineTaskRunner runner;
    DiagnosticsExporter exporter(folder / "Diagnostics",
                                 std::make_shared<OSLogSource>(std::string(Log::subsystem), 20000),
                                 5, runner);
    const auto report = sampleReport();
    std::uintmax_t bytes = 0;
    // Each iteration is one export. The callback keeps the archive's size, or marks the benchmark
    // failed if an exception came back.
    for (auto _ : state) {
        exporter.exportArchive(report, [&](std::filesystem::path archive, std::exception_ptr e) {
            if (e) {
                state.SkipWithError("export failed");
                return;
            }
            bytes = std::filesystem::file_size(archive);
        });
    }
    // bytes is overwritten on each iteration, so this counter is the last archive's size.
    state.counters["archiveBytes"] = static_cast<double>(bytes);
    // Deletes the temporary folder together with every archive the exports wrote into it.
    std::filesystem::remove_all(folder);
}
BENCHMARK(ExportArchive)->Unit(benchmark::kMillisecond);

void ZipOfTwentyThousandLines(benchmark::State& state) {
    // The log text is built once, before timing starts, so only the zip work is measured.
    std::string log;
    for (int i = 0; i < 20000; ++i) {
        log += "2026-12-13T13:45:18.123Z [debug] app: Frame " + std::to_string(i) +
               " host snapshot tick " + std::to_string(i * 2) + " tanks 8 shells 3 rtt 12.5 ms\n";
    }
    const auto report = sampleReport().text();
    const auto when = std::chrono::system_clock::now();
    for (auto _ : state) {
        // A new writer for each iteration, since finish leaves the writer unchanged and a reused
        // one would keep growing.
        ZipWriter zip;
        zip.add("report.txt",
                {reinterpret_cast<const unsigned char*>(report.data()), report.size()}, when);
        zip.add("log.txt", {reinterpret_cast<const unsigned char*>(log.data()), log.size()}, when);
        benchmark::DoNotOptimize(zip.finish());
    }
    // The throughput counts only the log's bytes; the report is not included.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(log.size()));
}
BENCHMARK(ZipOfTwentyThousandLines)->Unit(benchmark::kMillisecond);

// The frame that closes a window of 10,000 samples pays for the whole summary.
void SummariseTenThousandFrames(benchmark::State& state) {
    constexpr int frames = 10000;
    PerformanceStats stats(frames, 8, 1.0);
    std::uint64_t id = 0;
    const auto sample = [&](double interval) {
        // (id·7919 mod 1000)/1e6 adds between 0 and 0.000999. For example, id 1 gives 919/1e6, so
        // the second field is 0.004919.
        const double jitter = static_cast<double>((id * 7919) % 1000) / 1e6;
        return FrameSample{interval, 0.004 + jitter, 0.002, 0.0005, 1, 40};
    };
    for (auto _ : state) {
        state.PauseTiming();
        // Records 9,999 samples without timing. id keeps rising across iterations, so the jitter
        // pattern does not repeat exactly.
        for (int i = 0; i < frames - 1; ++i) {
            stats.record(id++, sample(0));
        }
        state.ResumeTiming();
        stats.record(id++, sample(1.0));
    }
    benchmark::DoNotOptimize(stats.latest());
}
BENCHMARK(SummariseTenThousandFrames)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rf

// Supplies main, which reads the benchmark flags and runs the three registered benchmarks.
BENCHMARK_MAIN();
