// Decoding a check-in answer, and a 50 MiB diagnostics archive streamed from disk to a loopback
// service with the growth of the process's peak resident memory as a counter.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>

#include "../tests/TestSupport.hpp"
#include "RavoRovurar/Core/BackendRecords.hpp"
#include "RavoRovurar/Core/StrictJson.hpp"

namespace rf {
namespace {

// The same answer text is decoded on every iteration. The raw string keeps its quotes and line
// breaks as written.
const std::string checkInAnswer = R"({"productionVersion":"1.4.2","isPrerelease":false,
"accountConfigured":true,"diagnosticsEnabled":true,"session":"valid",
"account":{"accountID":"acct_01HZX3K9Q2","email":"player@example.com","name":"Ann Player"},
"serverTime":"2026-12-14T09:00:00Z"})";

// Each iteration times both the strict parse and the record decode. DoNotOptimize keeps the
// result, so the compiler cannot drop the work.
void CheckInAnswerDecoded(benchmark::State& state) {
    for (auto _ : state) {
        auto answer = CheckInResponse::fromJson(StrictJson::parse(checkInAnswer));
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(CheckInAnswerDecoded);

// The second field of statm is the resident size in pages. For example, 12800 pages of 4096 bytes
// is 50 MiB. If the file cannot be read, both fields stay 0 and the result is 0.
double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    double size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The largest resident size seen while `work` runs, sampled every millisecond.
template <typename Work>
double peakResidentDuring(Work work) {
    std::atomic<bool> done = false;
    // The peak starts at the current size, so work too short for any sample still has a value. The
    // final max after the join also catches growth after the last sample.
    std::atomic<double> peak = residentMiB();
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), residentMiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    work();
    done = true;
    sampler.join();
    return std::max(peak.load(), residentMiB());
}

// Writes the file in 1 MiB chunks and cuts the last chunk to what remains. For example, 1024 *
// 1024 bytes is exactly one chunk.
std::filesystem::path writeArchive(const std::filesystem::path& folder, std::uint64_t bytes) {
    const auto file = folder / ("archive-" + std::to_string(bytes) + ".zip");
    std::ofstream out(file, std::ios::binary);
    const std::string chunk(1024 * 1024, 'Z');
    for (std::uint64_t written = 0; written < bytes; written += chunk.size()) {
        out.write(chunk.data(), static_cast<std::streamsize>(
                                    std::min<std::uint64_t>(chunk.size(), bytes - written)));
    }
    return file;
}

// Reports the worst growth across iterations, each measured as peak minus the resident size just
// before that upload. It does not report the average.
void ArchiveUpload50MiB(benchmark::State& state) {
    test::TemporaryDirectory folder;
    test::TestService service(test::TestService::Scheme::http);
    const test::ScriptedAnswer ticket{
        200, R"({"id":"r1","reference":"RF-1","uploadToken":"u"})", {}, false};
    const test::ScriptedAnswer receipt{
        200, R"({"id":"r1","reference":"RF-1","receivedAt":"now"})", {}, false};
    const auto client = test::clientFor(service.baseURL(), nullptr);
    const DeviceDescription device{"device", "model", "Linux 6.1", "en_US"};
    const auto small = writeArchive(folder.path(), 1024 * 1024);
    const auto large = writeArchive(folder.path(), BackendClient::maxArchiveBytes);
    // One small upload first, so libraries and buffers are in place before measuring.
    service.script({ticket, receipt});
    client.uploadDiagnostics(small, "warm-up", "", device, std::nullopt);
    double growth = 0;
    for (auto _ : state) {
        // The same ticket and receipt are scripted again before every upload, so each iteration
        // finds its answers waiting.
        service.script({ticket, receipt});
        const double before = residentMiB();
        const double peak = peakResidentDuring([&] {
            auto receiptValue = client.uploadDiagnostics(large, "bench", "", device, std::nullopt);
            benchmark::DoNotOptimize(receiptValue);
        });
        growth = std::max(growth, peak - before);
    }
    state.counters["resident_growth_MiB"] = growth;
    // Counts the full archive size once per iteration, matching the file that is actually
    // uploaded.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(BackendClient::maxArchiveBytes));
}
// Three iterations are enough, because each one streams the whole archive over loopback.
BENCHMARK(ArchiveUpload50MiB)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rf

BENCHMARK_MAIN();
