/*
 * A static front over one process-wide State that holds whether reporting has started, the current
 * environment and the client. start() builds the client, either with the platform's makeClient or
 * as an OutboxCrashReportClient, and starts it with options() derived from the configuration. It
 * then sets the device tag and the initial environment, and may post a main-queue job that later
 * replaces the environment with a resolved one in both the client and State. Every other entry
 * point first checks isStarted, so before start, or after resetForTesting, each does nothing.
 */
#include "TankDiagnostics/CrashReporting/CrashReporter.hpp"

#include <typeinfo>

#include "Logging/Log.hpp"
#include "TankDiagnostics/Core/DiagnosticsError.hpp"
#include "TankDiagnostics/CrashReporting/CrashEvent.hpp"
#include "TankDiagnostics/CrashReporting/OutboxCrashReportClient.hpp"

namespace rf {
namespace {

using Environment = CrashReporterConfiguration::Environment;

// Main-thread state: no lock.
struct State {
    // The logger is made first so that it is torn down after the client, whose threads may
    // still log while they stop at exit.
    State() { Log::diagnostics(); }

    bool isStarted = false;
    Environment environment = Environment::unknown;
    std::unique_ptr<CrashReportClient> client;
};

// Created on the first call. Because State's constructor touches the logger, the logger is fully
// built before State and so is destroyed after it.
State& state() {
    static State instance;
    return instance;
}

CrashReportLevel clientLevel(CrashReporter::Level level) {
    switch (level) {
    case CrashReporter::Level::debug:
        return CrashReportLevel::debug;
    case CrashReporter::Level::info:
        return CrashReportLevel::info;
    case CrashReporter::Level::warning:
        return CrashReportLevel::warning;
    case CrashReporter::Level::error:
        return CrashReportLevel::error;
    }
    // Reached only when `level` holds a value outside the four enumerators, such as one cast from
    // an integer; that value reports as info.
    return CrashReportLevel::info;
}

}  // namespace

bool CrashReporter::isStarted() { return state().isStarted; }

CrashReporterConfiguration::Environment CrashReporter::environment() { return state().environment; }

// Privacy and traffic defaults are fixed here, not configurable: no PII, a trace sample rate of 0,
// and no network or automatic breadcrumbs. Crash, hang and killed-process tracking are on.
// diagnosticLevel is raised to debug only with debugLogging; otherwise it keeps the
// CrashReportOptions default.
CrashReportOptions CrashReporter::options(const CrashReporterConfiguration& configuration) {
    CrashReportOptions options;
    options.dsn = configuration.dsn;
    options.environment =
        std::string(CrashReporterConfiguration::rawValue(configuration.environment()));
    options.releaseName = configuration.releaseName;
    options.dist = configuration.dist;
    options.sendDefaultPii = false;
    options.enableCrashHandler = true;
    options.enableAppHangTracking = true;
    options.enableWatchdogTerminationTracking = true;
    options.enableAutoPerformanceTracing = false;
    options.tracesSampleRate = 0;
    options.enableNetworkTracking = false;
    options.enableNetworkBreadcrumbs = false;
    options.enableCaptureFailedHTTPRequests = false;
    options.enableAutoBreadcrumbTracking = false;
    options.debug = configuration.debugLogging;
    if (configuration.debugLogging) {
        options.diagnosticLevel = CrashReportLevel::debug;
    }
    options.enableMetricKit = true;
    return options;
}

void CrashReporter::start(const CrashReporterConfiguration& configuration, Platform platform) {
    auto& s = state();
    // Either case returns before any state changes, so a repeated start is ignored even if its
    // configuration differs.
    if (s.isStarted || configuration.dsn.empty()) {
        return;
    }
    // `platform` is a by-value copy, so this patch stays local; makeClient below receives the
    // patched copy.
    if (!platform.clientSettings.postToMain) {
        // The hang watchdog probes the same main queue.
        platform.clientSettings.postToMain = platform.postToMain;
    }
    s.client = platform.makeClient
                   ? platform.makeClient(platform)
                   : std::make_unique<OutboxCrashReportClient>(platform.clientSettings);
    s.client->start(options(configuration));
    const auto initial = configuration.environment();
    s.environment = initial;
    s.client->setTag("device", configuration.deviceTag);
    s.client->setEnvironment(std::string(CrashReporterConfiguration::rawValue(initial)));
    // Set only after the client exists and has started, which lets every guarded method
    // dereference s.client without a null check.
    s.isStarted = true;
    Log::diagnostics().info("Crash reporter started: environment {} release {}",
                            CrashReporterConfiguration::rawValue(initial),
                            configuration.releaseName);
    // Until this job runs, environment() returns the initial value. Without postToMain, the
    // initial environment stays for the whole run.
    if (configuration.environmentResolver.needsResolution && platform.postToMain) {
        platform.postToMain([bundle = platform.mainBundle] {
            auto& current = state();
            if (!current.client) {
                return;  // reset by a test before the job ran
            }
            const auto resolved = CrashReporterEnvironmentResolver::resolve(bundle);
            current.client->setEnvironment(
                std::string(CrashReporterConfiguration::rawValue(resolved)));
            current.environment = resolved;
            Log::diagnostics().info("Crash reporter environment: {}",
                                    CrashReporterConfiguration::rawValue(resolved));
        });
    }
}

void CrashReporter::breadcrumb(const std::string& category, const std::string& message,
                               const std::map<std::string, std::string>& data) {
    auto& s = state();
    if (!s.isStarted) {
        return;
    }
    s.client->addBreadcrumb(CrashReportBreadcrumb{CrashReportLevel::info, category, message, data});
}

void CrashReporter::capture(const std::exception& error,
                            const std::map<std::string, std::string>& context) {
    auto& s = state();
    if (!s.isStarted) {
        return;
    }
    // A missing pair gives code 0. The domain is the demangled name of the error's dynamic type.
    const auto pair = Log::domainAndCode(error);
    CrashReportError value{CrashEvent::demangle(typeid(error).name()),
                           pair ? pair->code : 0,
                           {{localizedDescriptionKey, Log::describe(error)}}};
    // `context` is captured by reference; the outbox client runs this callback before captureError
    // returns.
    s.client->captureError(value, [&context](CrashReportEventScope& scope) {
        for (const auto& [key, text] : context) {
            scope.extras[key] = text;
        }
    });
}

void CrashReporter::capture(const std::string& message, Level level) {
    auto& s = state();
    if (!s.isStarted) {
        return;
    }
    s.client->captureMessage(
        message, [level](CrashReportEventScope& scope) { scope.level = clientLevel(level); });
}

bool CrashReporter::lastRunCrashed() {
    const auto& s = state();
    // The short-circuit keeps a null client from being dereferenced before start.
    return s.isStarted && s.client->lastRunCrashed();
}

void CrashReporter::flush(double timeoutSeconds) {
    auto& s = state();
    if (s.isStarted) {
        s.client->flush(timeoutSeconds);
    }
}

void CrashReporter::stopHangTracking() {
    auto& s = state();
    if (s.isStarted) {
        s.client->stopHangTracking();
    }
}

void CrashReporter::sendTestReport() {
    // Left first so that it appears in the scope of both events below. The final log line is
    // written even when nothing was sent.
    breadcrumb("test", "Sending test report");
    if (isStarted()) {
        capture("Rumblefield test report", Level::info);
    }
    capture(DiagnosticsError::testError(), {{"origin", "sendTestReport"}});
    Log::diagnostics().info("Crash reporter test report queued");
}

void CrashReporter::resetForTesting() {
    auto& s = state();
    // Destroying the client runs its destructor; for the outbox client, that joins its threads and
    // removes this run's record.
    s.client.reset();
    s.isStarted = false;
    s.environment = Environment::unknown;
}

}  // namespace rf
