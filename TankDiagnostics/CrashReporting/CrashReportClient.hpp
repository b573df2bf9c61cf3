#pragma once

// The crash-report client as the facade sees it: start with options, scope tags and
// environment, breadcrumbs, error and message events with a per-event scope, the last run's
// crash status and flush. CrashReporter is its only caller.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace rf {

enum class CrashReportLevel { debug, info, warning, error, fatal };

const char* crashReportLevelName(CrashReportLevel level);

struct CrashReportOptions {
    std::string dsn;
    std::string environment;
    std::string releaseName;
    std::string dist;
    bool sendDefaultPii = false;
    bool enableCrashHandler = true;
    bool enableAppHangTracking = true;
    bool enableWatchdogTerminationTracking = true;
    bool enableAutoPerformanceTracing = false;
    double tracesSampleRate = 0;
    bool enableNetworkTracking = false;
    bool enableNetworkBreadcrumbs = false;
    bool enableCaptureFailedHTTPRequests = false;
    bool enableAutoBreadcrumbTracking = false;
    bool debug = false;
    std::optional<CrashReportLevel> diagnosticLevel;
    bool enableMetricKit = true;

    bool operator==(const CrashReportOptions&) const = default;
};

struct CrashReportBreadcrumb {
    CrashReportLevel level = CrashReportLevel::info;
    std::string category;
    std::string message;
    std::map<std::string, std::string> data;

    bool operator==(const CrashReportBreadcrumb&) const = default;
};

// An error as the client records it: a domain, a code and user information.
struct CrashReportError {
    std::string domain;
    std::int64_t code = 0;
    std::map<std::string, std::string> userInfo;

    bool operator==(const CrashReportError&) const = default;
};

// The scope of one event only. The callback that fills it runs on the calling thread before
// the capture returns.
struct CrashReportEventScope {
    std::optional<CrashReportLevel> level;
    std::map<std::string, std::string> extras;
};

using CrashReportScopeCallback = std::function<void(CrashReportEventScope&)>;

inline constexpr const char* localizedDescriptionKey = "NSLocalizedDescription";

class CrashReportClient {
public:
    virtual ~CrashReportClient() = default;
    virtual void start(const CrashReportOptions& options) = 0;
    virtual void setTag(const std::string& key, const std::string& value) = 0;
    virtual void setEnvironment(const std::string& environment) = 0;
    virtual void addBreadcrumb(const CrashReportBreadcrumb& breadcrumb) = 0;
    virtual void captureError(const CrashReportError& error,
                              const CrashReportScopeCallback& configure) = 0;
    virtual void captureMessage(const std::string& message,
                                const CrashReportScopeCallback& configure) = 0;
    virtual bool lastRunCrashed() const = 0;
    // Waits until pending reports are sent, at most `timeoutSeconds`.
    virtual void flush(double timeoutSeconds) = 0;
    // Stops probing the main thread for hangs and waits for a probe under way, so the main
    // queue may go once it returns. A client without a hang watchdog has nothing to stop.
    virtual void stopHangTracking() {}
};

}  // namespace rf
