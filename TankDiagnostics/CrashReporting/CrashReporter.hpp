#pragma once

// The one door to crash reporting. Any part of the app leaves breadcrumbs and captures errors
// here; until a start with a non-empty endpoint every operation does nothing, so call sites
// need no guards. Main thread only.

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "TankDiagnostics/Core/AppBundle.hpp"
#include "TankDiagnostics/Core/CrashReporterConfiguration.hpp"
#include "TankDiagnostics/CrashReporting/CrashReportClient.hpp"
#include "TankDiagnostics/CrashReporting/OutboxSettings.hpp"

namespace rf {

class CrashReporter final {
public:
    enum class Level { debug, info, warning, error };

    // What the reporter needs of the app besides the configuration.
    struct Platform {
        // Read when the environment must be resolved.
        AppBundle mainBundle;
        // The main thread's queue: the environment resolution and the hang watchdog's probe
        // run there. Required.
        std::function<void(std::function<void()>)> postToMain;
        // Where the client keeps its files and whom it trusts when sending.
        OutboxSettings clientSettings;
        // Makes the client; tests hand in their own.
        std::function<std::unique_ptr<CrashReportClient>(const Platform&)> makeClient;
    };

    CrashReporter() = delete;

    static bool isStarted();
    static CrashReporterConfiguration::Environment environment();

    // Starts the client once; an empty endpoint leaves the reporter off for the whole run.
    static void start(const CrashReporterConfiguration& configuration, Platform platform);

    static void breadcrumb(const std::string& category, const std::string& message,
                           const std::map<std::string, std::string>& data = {});
    // Sends the error's type name, code and log-safe text, never its message.
    static void capture(const std::exception& error,
                        const std::map<std::string, std::string>& context);
    static void capture(const std::string& message, Level level);
    static bool lastRunCrashed();
    static void flush(double timeoutSeconds);
    static void sendTestReport();
    // Before the main queue goes: no hang probe is posted to it once this returns. Crashes are
    // still recorded until the process ends.
    static void stopHangTracking();

    // The options the client is started with.
    static CrashReportOptions options(const CrashReporterConfiguration& configuration);

    // Tests only: forgets the started client, as if the process had just begun.
    static void resetForTesting();
};

}  // namespace rf
