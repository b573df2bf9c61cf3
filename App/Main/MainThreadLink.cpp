#include "App/Main/MainThreadLink.hpp"

#include "TankDiagnostics/CrashReporting/CrashReporter.hpp"

namespace rf {

MainThreadLink::MainThreadLink() : handle_(std::make_shared<MainQueueHandle>(queue_)) {}

MainThreadLink::~MainThreadLink() {
    // The crash reporter lives on to record crashes until the process ends, but its watchdog
    // probes the main thread every poll: it stops first, so nothing is left posting.
    CrashReporter::stopHangTracking();
    handle_->close();
}

}  // namespace rf
