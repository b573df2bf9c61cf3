/*
 * Tests the static CrashReporter facade against a RecordingClient that stores every call it
 * receives in a shared Calls record, so each test reads afterwards exactly what the facade sent.
 * The fixture builds configurations and a Platform whose makeClient counts the clients it makes
 * and whose postToMain defers jobs to a local queue that the test drains by hand with
 * runMainQueue. Because the facade's state is global, SetUp and TearDown reset it, so every test
 * starts with a stopped reporter. The tests cover the no-op behaviour before start, a start that
 * happens once, environment resolution, the scrubbing of error text, breadcrumbs, messages and the
 * test report.
 */
#include "TankDiagnostics/CrashReporting/CrashReporter.hpp"

#include <deque>
#include <system_error>

#include <gtest/gtest.h>

#include "Logging/Log.hpp"
#include "TankDiagnostics/Core/DiagnosticsError.hpp"

namespace rf {
namespace {

using Environment = CrashReporterConfiguration::Environment;

// Writes down every call the facade makes.
struct RecordingClient final : CrashReportClient {
    // Held through a shared_ptr because the facade takes ownership of the client made by
    // makeClient, while the fixture keeps calls_ so it can read the record after the client has
    // been handed over.
    struct Calls {
        std::vector<CrashReportOptions> starts;
        std::vector<std::pair<std::string, std::string>> tags;
        std::vector<std::string> environments;
        std::vector<CrashReportBreadcrumb> breadcrumbs;
        std::vector<std::pair<CrashReportError, CrashReportEventScope>> errors;
        std::vector<std::pair<std::string, CrashReportEventScope>> messages;
        std::vector<double> flushes;
        int hangTrackingStops = 0;
        bool crashed = false;
    };
    explicit RecordingClient(std::shared_ptr<Calls> c) : calls(std::move(c)) {}
    void start(const CrashReportOptions& options) override { calls->starts.push_back(options); }
    void setTag(const std::string& k, const std::string& v) override {
        calls->tags.emplace_back(k, v);
    }
    void setEnvironment(const std::string& e) override { calls->environments.push_back(e); }
    void addBreadcrumb(const CrashReportBreadcrumb& b) override { calls->breadcrumbs.push_back(b); }
    // The facade fills the event scope through the callback; running it on a fresh scope and
    // storing the result lets tests check the extras and level the facade set.
    void captureError(const CrashReportError& e, const CrashReportScopeCallback& f) override {
        CrashReportEventScope scope;
        f(scope);
        calls->errors.emplace_back(e, scope);
    }
    void captureMessage(const std::string& m, const CrashReportScopeCallback& f) override {
        CrashReportEventScope scope;
        f(scope);
        calls->messages.emplace_back(m, scope);
    }
    // Tests set calls->crashed directly, so the answer shows only whether the facade asks a
    // started client or answers on its own.
    bool lastRunCrashed() const override { return calls->crashed; }
    void flush(double seconds) override { calls->flushes.push_back(seconds); }
    void stopHangTracking() override { ++calls->hangTrackingStops; }
    std::shared_ptr<Calls> calls;
};

class CrashReporterTest : public ::testing::Test {
protected:
    // The reporter is static, so a start in one test would otherwise carry over into the next
    // test's expectations.
    void SetUp() override { CrashReporter::resetForTesting(); }
    void TearDown() override { CrashReporter::resetForTesting(); }

    // The bundle's short version "1.0" and build "9" are what the start test expects to see as
    // release "<bundle id>@1.0+9" and dist "9". The device id "0123456789abcdef" is expected back
    // as the "device" tag.
    CrashReporterConfiguration configuration(std::string dsn, bool debug = false,
                                             std::optional<Environment> environment = {}) {
        return CrashReporterConfiguration(
            std::move(dsn), environment,
            AppBundle{"com.vellard.Rumblefield",
                      std::map<std::string, std::string>{{"CFBundleShortVersionString", "1.0"},
                                                         {"CFBundleVersion", "9"}}},
            "0123456789abcdef", debug, defaults_);
    }

    // `info` becomes the main bundle's info map, so a test can supply keys such as the
    // distribution channel that the deferred environment lookup reads.
    CrashReporter::Platform platform(std::map<std::string, std::string> info = {}) {
        CrashReporter::Platform p;
        p.mainBundle = AppBundle{"com.vellard.Rumblefield", std::move(info)};
        // Jobs are queued rather than run, so a test can observe the reporter's state before the
        // main-queue work happens.
        p.postToMain = [this](std::function<void()> job) { mainQueue_.push_back(std::move(job)); };
        p.makeClient = [this](const CrashReporter::Platform&) {
            ++clientsMade_;
            return std::make_unique<RecordingClient>(calls_);
        };
        return p;
    }

    // The loop re-checks for emptiness after each job, so jobs posted by a running job are also
    // run.
    void runMainQueue() {
        while (!mainQueue_.empty()) {
            auto job = std::move(mainQueue_.front());
            mainQueue_.pop_front();
            job();
        }
    }

    InMemoryUserDefaults defaults_;
    std::shared_ptr<RecordingClient::Calls> calls_ = std::make_shared<RecordingClient::Calls>();
    std::deque<std::function<void()>> mainQueue_;
    int clientsMade_ = 0;
    const std::string dsn_ = "https://0123456789abcdef0123456789abcdef@127.0.0.1:9/1";
};

// calls_->crashed is true, yet lastRunCrashed is expected to be false: with no client, the facade
// answers on its own. sendTestReport still logs its "queued" line.
TEST_F(CrashReporterTest, BeforeStartEverythingIsANoOp) {
    LogCapture capture;
    calls_->crashed = true;
    CrashReporter::breadcrumb("app", "ignored");
    CrashReporter::capture(DiagnosticsError::busy(), {{"k", "v"}});
    CrashReporter::capture("ignored", CrashReporter::Level::error);
    CrashReporter::flush(5);
    EXPECT_FALSE(CrashReporter::lastRunCrashed());
    EXPECT_FALSE(CrashReporter::isStarted());
    EXPECT_EQ(CrashReporter::environment(), Environment::unknown);
    CrashReporter::sendTestReport();
    EXPECT_EQ(capture.messages("diagnostics"),
              std::vector<std::string>{"Crash reporter test report queued"});
}

// The first call comes before start and reaches no client, so the count is 1, not 2.
TEST_F(CrashReporterTest, StoppingHangTrackingReachesOnlyAStartedClient) {
    CrashReporter::stopHangTracking();
    CrashReporter::start(configuration(dsn_), platform());
    CrashReporter::stopHangTracking();
    EXPECT_EQ(calls_->hangTrackingStops, 1);
    EXPECT_TRUE(CrashReporter::isStarted()) << "crashes are still recorded";
}

// An empty DSN makes no client and does not count as the one allowed start, which is why the later
// start with an endpoint still takes effect.
TEST_F(CrashReporterTest, EmptyEndpointLeavesTheReporterOff) {
    CrashReporter::start(configuration(""), platform());
    EXPECT_FALSE(CrashReporter::isStarted());
    EXPECT_EQ(clientsMade_, 0);
    CrashReporter::breadcrumb("app", "ignored");
    CrashReporter::start(configuration(dsn_), platform());
    EXPECT_TRUE(CrashReporter::isStarted()) << "a later start with an endpoint still works";
}

// The second start is ignored: one client, one start call, one tag and one environment, and a
// single log line.
TEST_F(CrashReporterTest, StartPassesExactlyTheOptionsAndConfiguresTheScopeOnce) {
    LogCapture capture;
    CrashReporter::start(configuration(dsn_), platform());
    CrashReporter::start(configuration(dsn_), platform());
    EXPECT_EQ(clientsMade_, 1);
    ASSERT_EQ(calls_->starts.size(), 1u);
    CrashReportOptions expected;
    expected.dsn = dsn_;
    expected.environment = "unknown";
    expected.releaseName = "com.vellard.Rumblefield@1.0+9";
    expected.dist = "9";
    expected.sendDefaultPii = false;
    expected.enableCrashHandler = true;
    expected.enableAppHangTracking = true;
    expected.enableWatchdogTerminationTracking = true;
    expected.enableAutoPerformanceTracing = false;
    expected.tracesSampleRate = 0;
    expected.enableNetworkTracking = false;
    expected.enableNetworkBreadcrumbs = false;
    expected.enableCaptureFailedHTTPRequests = false;
    expected.enableAutoBreadcrumbTracking = false;
    expected.debug = false;
    expected.diagnosticLevel = std::nullopt;
    expected.enableMetricKit = true;
    EXPECT_EQ(calls_->starts[0], expected);
    EXPECT_EQ(calls_->tags,
              (std::vector<std::pair<std::string, std::string>>{{"device", "0123456789abcdef"}}));
    EXPECT_EQ(calls_->environments, std::vector<std::string>{"unknown"});
    EXPECT_TRUE(CrashReporter::isStarted());
    EXPECT_EQ(capture.messages("diagnostics"),
              std::vector<std::string>{"Crash reporter started: environment unknown release "
                                       "com.vellard.Rumblefield@1.0+9"});
}

// Passing debug = true is the second argument of configuration().
TEST_F(CrashReporterTest, DebugFlagAlsoSetsTheClientsDiagnosticLevel) {
    CrashReporter::start(configuration(dsn_, true), platform());
    ASSERT_EQ(calls_->starts.size(), 1u);
    EXPECT_TRUE(calls_->starts[0].debug);
    EXPECT_EQ(calls_->starts[0].diagnosticLevel, CrashReportLevel::debug);
}

// With no stated environment, start sets "unknown" at once and posts exactly one job. Running that
// job maps the "direct" channel to production and calls setEnvironment a second time.
TEST_F(CrashReporterTest, UnstatedEnvironmentIsResolvedOnTheMainQueueAfterStart) {
    LogCapture capture;
    CrashReporter::start(configuration(dsn_),
                         platform({{"RumblefieldDistributionChannel", "direct"}}));
    EXPECT_EQ(CrashReporter::environment(), Environment::unknown) << "start does not wait";
    ASSERT_EQ(mainQueue_.size(), 1u);
    runMainQueue();
    EXPECT_EQ(CrashReporter::environment(), Environment::production);
    EXPECT_EQ(calls_->environments, (std::vector<std::string>{"unknown", "production"}));
    EXPECT_EQ(capture.messages("diagnostics").back(), "Crash reporter environment: production");
}

// A stated environment skips the deferred lookup, so nothing is posted and the start options
// already carry "development".
TEST_F(CrashReporterTest, StatedEnvironmentIsNotResolved) {
    CrashReporter::start(configuration(dsn_, false, Environment::development), platform());
    EXPECT_TRUE(mainQueue_.empty());
    EXPECT_EQ(CrashReporter::environment(), Environment::development);
    EXPECT_EQ(calls_->starts[0].environment, "development");
}

// ENOENT gives code 2. The description keeps only the type and category with the code, so the path
// given as the system_error's message is not sent. The extras map passes through to the scope
// unchanged.
TEST_F(CrashReporterTest, ErrorsAreSentAsTypeCodeAndLogSafeTextOnly) {
    CrashReporter::start(configuration(dsn_), platform());
    CrashReporter::capture(std::system_error(ENOENT, std::generic_category(), "/home/alice/x"),
                           {{"operation", "exportLogs"}});
    CrashReporter::capture(DiagnosticsError::archiveWriteFailed(), {});
    ASSERT_EQ(calls_->errors.size(), 2u);
    const auto& [system, scope] = calls_->errors[0];
    EXPECT_EQ(system.domain, "std::system_error");
    EXPECT_EQ(system.code, 2);
    EXPECT_EQ(system.userInfo,
              (std::map<std::string, std::string>{
                  {"NSLocalizedDescription", "std::system_error (NSPOSIXErrorDomain 2)"}}));
    EXPECT_EQ(scope.extras, (std::map<std::string, std::string>{{"operation", "exportLogs"}}));
    EXPECT_EQ(calls_->errors[1].first.domain, "rf::DiagnosticsError");
    EXPECT_EQ(calls_->errors[1].first.code, 0);
}

// A breadcrumb with no level is sent at info, and one with no data carries an empty map.
TEST_F(CrashReporterTest, BreadcrumbsAndMessagesCarryTheirLevel) {
    CrashReporter::start(configuration(dsn_), platform());
    CrashReporter::breadcrumb("network", "join accepted");
    CrashReporter::breadcrumb("match", "started", {{"bots", "3"}});
    CrashReporter::capture("hello", CrashReporter::Level::warning);
    ASSERT_EQ(calls_->breadcrumbs.size(), 2u);
    EXPECT_EQ(calls_->breadcrumbs[0],
              (CrashReportBreadcrumb{CrashReportLevel::info, "network", "join accepted", {}}));
    EXPECT_EQ(calls_->breadcrumbs[1].data, (std::map<std::string, std::string>{{"bots", "3"}}));
    ASSERT_EQ(calls_->messages.size(), 1u);
    EXPECT_EQ(calls_->messages[0].first, "hello");
    EXPECT_EQ(calls_->messages[0].second.level, CrashReportLevel::warning);
}

// The test report sends, in this order of kinds, a "test" breadcrumb, an info message and a
// testError error tagged with origin "sendTestReport". flush receives the 5 seconds unchanged.
TEST_F(CrashReporterTest, TestReportLeavesABreadcrumbAMessageAndAnError) {
    LogCapture capture;
    CrashReporter::start(configuration(dsn_), platform());
    calls_->crashed = true;
    EXPECT_TRUE(CrashReporter::lastRunCrashed());
    CrashReporter::sendTestReport();
    CrashReporter::flush(5);
    ASSERT_EQ(calls_->breadcrumbs.size(), 1u);
    EXPECT_EQ(calls_->breadcrumbs[0].category, "test");
    EXPECT_EQ(calls_->breadcrumbs[0].message, "Sending test report");
    ASSERT_EQ(calls_->messages.size(), 1u);
    EXPECT_EQ(calls_->messages[0].first, "Rumblefield test report");
    EXPECT_EQ(calls_->messages[0].second.level, CrashReportLevel::info);
    ASSERT_EQ(calls_->errors.size(), 1u);
    EXPECT_EQ(calls_->errors[0].first.userInfo.at("NSLocalizedDescription"),
              "DiagnosticsError.testError");
    EXPECT_EQ(calls_->errors[0].second.extras.at("origin"), "sendTestReport");
    EXPECT_EQ(calls_->flushes, std::vector<double>{5});
    EXPECT_EQ(capture.messages("diagnostics").back(), "Crash reporter test report queued");
}

}  // namespace
}  // namespace rf
