#pragma once

// What our own crash-report client (OutboxCrashReportClient) is made with: where it keeps its
// files, whom it trusts when sending, and how it watches for hangs. A header of its own, so
// that the crash reporter's door, which every part of the app includes for breadcrumbs,
// carries these settings without the client and its JSON.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TankDiagnostics/CrashReporting/EventTransport.hpp"

namespace rf {

struct OutboxSettings {
    // Empty: the standard folder in the user's state directory.
    std::filesystem::path directory;
    // Absent: the build's setting (itself empty for the system's authorities).
    std::optional<std::string> caBundlePath;
    std::chrono::milliseconds hangThreshold{2000};
    // The main thread's queue, for the hang watchdog's probes; without it no hang is seen.
    std::function<void(std::function<void()>)> postToMain;
    // Absent: HTTPS through libcurl.
    std::shared_ptr<EventTransport> transport;
    // Tests drive the watchdog through pollHangWatchdog() instead of its thread.
    bool runWatchdogThread = true;
    std::chrono::milliseconds watchdogPollInterval{250};
    std::size_t maxBreadcrumbs = 100;
    std::size_t maxOutboxEvents = 50;
};

}  // namespace rf
