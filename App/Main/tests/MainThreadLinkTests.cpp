#include "App/Main/MainThreadLink.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <thread>

#include "App/Model/AppModel.hpp"
#include "App/Model/tests/AppModelTestSupport.hpp"
#include "App/Session/tests/SessionTestSupport.hpp"
#include "App/Shell/SettingsStore.hpp"
#include "TankDiagnostics/CrashReporting/CrashReporter.hpp"

namespace rf {
namespace {

using namespace testing_support;

struct UnsentTransport final : EventTransport {
    Outcome send(const CrashEndpoint&, const std::string&, const std::atomic<bool>&) override {
        return Outcome::failed;
    }
};

// The app's exit order, over and over: the model with an export under way, the task runner,
// and the crash reporter's hang watchdog probing the main thread, all shut down at once.
TEST(MainThreadLink, BackgroundWorkAndTheHangWatchdogStopBeforeTheMainQueueGoes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "rf-link-XXXXXX").string();
    const std::filesystem::path folder = ::mkdtemp(pattern.data());
    const auto pollInterval = std::chrono::milliseconds(20);
    for (int run = 0; run < 20; ++run) {
        // The reporter outlives the queue, as in the app: a watchdog left running would post
        // its next probe into the queue that went at the end of the last run.
        std::this_thread::sleep_for(2 * pollInterval);
        CrashReporter::resetForTesting();
        InMemoryUserDefaults defaults;
        MainThreadLink link;
        CrashReporter::Platform platform;
        platform.postToMain = link.poster();
        platform.clientSettings.directory = folder / "crash";
        platform.clientSettings.transport = std::make_shared<UnsentTransport>();
        platform.clientSettings.watchdogPollInterval = pollInterval;
        CrashReporter::start(
            CrashReporterConfiguration("https://0123456789abcdef0123456789abcdef@127.0.0.1:9/1",
                                       CrashReporterConfiguration::Environment::production,
                                       AppBundle{}, "feedfacefeedface", false, defaults),
            platform);
        ASSERT_TRUE(CrashReporter::isStarted());

        WorkerTaskRunner runner(link.poster());
        TestClock clock;
        SessionFixture fixture(clock, MemoryNetwork::make(1, {}));
        InMemorySettingsStore store;
        AppModel::Services services;
        services.mainQueue = &link.queue();
        services.taskRunner = &runner;
        services.diagnosticsDirectory = folder / "exports";
        services.now = [] { return std::chrono::system_clock::time_point{}; };
        services.environment = [](const std::string&) { return std::optional<std::string>(); };
        auto app = std::make_unique<AppModel>(std::make_unique<GameSettings>(store, "Tester"),
                                              fixture.session, std::make_shared<FakeBrowser>(),
                                              std::vector<std::string>{"rumblefield"}, services);
        app->diagnostics().exportLogs();
        // The main thread answers the first probe, so the watchdog sends another next poll.
        while (!link.queue().hasPendingJobs()) std::this_thread::yield();
        link.queue().drain();
        // What members in the app's order do on the way out.
        app.reset();
    }
    CrashReporter::resetForTesting();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace rf
