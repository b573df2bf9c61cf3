#pragma once

// Our own crash-report client. Events (crashes, errors, messages, hangs) wait as JSON files in
// an outbox folder and a sender thread posts them to the endpoint over HTTPS, deleting each one
// the service took. A crash is written by the signal handler into this run's record file; the
// next start turns that record into an event and reports that the last run crashed.
//
// Files, under the folder given (by default $XDG_STATE_HOME/rumblefield/CrashReports), folders
// 0700 and files 0600:
//   runs/<UUID>.record   one per running process, locked (flock) while it runs, empty unless
//                        it crashed, removed on a clean shutdown
//   outbox/<time>-<event id>.json

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "TankDiagnostics/CrashReporting/CrashEndpoint.hpp"
#include "TankDiagnostics/CrashReporting/CrashReportClient.hpp"
#include "TankDiagnostics/CrashReporting/EventTransport.hpp"
#include "TankDiagnostics/CrashReporting/HangWatchdog.hpp"
#include "TankDiagnostics/CrashReporting/OutboxSettings.hpp"

namespace rf {

class OutboxCrashReportClient final : public CrashReportClient {
public:
    using Settings = OutboxSettings;

    explicit OutboxCrashReportClient(Settings settings);
    ~OutboxCrashReportClient() override;
    OutboxCrashReportClient(const OutboxCrashReportClient&) = delete;
    OutboxCrashReportClient& operator=(const OutboxCrashReportClient&) = delete;

    void start(const CrashReportOptions& options) override;
    void setTag(const std::string& key, const std::string& value) override;
    void setEnvironment(const std::string& environment) override;
    void addBreadcrumb(const CrashReportBreadcrumb& breadcrumb) override;
    void captureError(const CrashReportError& error,
                      const CrashReportScopeCallback& configure) override;
    void captureMessage(const std::string& message,
                        const CrashReportScopeCallback& configure) override;
    bool lastRunCrashed() const override;
    void flush(double timeoutSeconds) override;
    void stopHangTracking() override;

    // Queued event files, oldest first.
    std::vector<std::filesystem::path> pendingEvents() const;
    void pollHangWatchdog(HangWatchdog::Clock::time_point now);

private:
    nlohmann::json scopeLocked() const;
    void publishScopeLocked();
    nlohmann::json eventWithScope(const char* kind, CrashReportLevel defaultLevel,
                                  const CrashReportScopeCallback& configure);
    void queueEvent(nlohmann::json event);
    void collectPreviousRuns();
    void openRunRecord();
    void sendLoop();
    void watchdogLoop();
    void debugLog(const std::string& message) const;

    Settings settings_;
    std::filesystem::path runsDirectory_;
    std::filesystem::path outboxDirectory_;
    CrashReportOptions options_;
    std::optional<CrashEndpoint> endpoint_;
    bool started_ = false;
    bool lastRunCrashed_ = false;
    int recordFd_ = -1;
    std::filesystem::path recordPath_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::string environment_;
    std::map<std::string, std::string> tags_;
    std::vector<nlohmann::json> breadcrumbs_;
    std::uint64_t requestedPasses_ = 0;
    std::uint64_t completedPasses_ = 0;
    std::optional<std::chrono::steady_clock::time_point> retryAt_;
    std::chrono::seconds backoff_{30};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> watchdogStopping_{false};
    std::thread sender_;
    std::thread watchdogThread_;
    std::unique_ptr<HangWatchdog> watchdog_;
};

}  // namespace rf
