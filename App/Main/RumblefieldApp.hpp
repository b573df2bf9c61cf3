#pragma once

// The process: crash reporting first of all, then the app model with its default
// collaborators, the one window with its content, and the main loop, which drains the main
// queue on every iteration and runs the arena view's display in its render mode.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Main/ContentView.hpp"
#include "App/Main/SettingsStoreDefaults.hpp"
#include "App/Model/AppModel.hpp"
#include "App/Shell/MainQueue.hpp"
#include "App/Shell/SettingsStore.hpp"
#include "TankDiagnostics/Core/AppBundle.hpp"
#include "TankDiagnostics/Core/TaskRunner.hpp"
#include "TankNetworking/Sockets/NetworkTransportFactory.hpp"
#include "WireframeRenderer/GPU/GLWindow.hpp"

namespace rf {

class RumblefieldApp final {
public:
    static constexpr const char* windowIdentifier = "game";
    // How long an exit waits for a network match's last message to leave.
    static constexpr double networkFlushLimit = 1.0;

    // Starts crash reporting and builds the app model. `launchTime` is when the process
    // started, on the main queue's clock.
    RumblefieldApp(std::vector<std::string> arguments, AppBundle bundle, double launchTime);
    ~RumblefieldApp();
    RumblefieldApp(const RumblefieldApp&) = delete;
    RumblefieldApp& operator=(const RumblefieldApp&) = delete;

    // Opens the window and runs until it closes or the process is asked to quit. Returns the
    // process's exit status.
    int run();

    // Crash reporting's start and the launch line.
    static void startCrashReporting(const std::vector<std::string>& arguments,
                                    const AppBundle& bundle, UserDefaults& defaults,
                                    MainQueue& mainQueue);

    AppModel& app() { return *app_; }

private:
    void waitForNetworkFlush();

    AppBundle bundle_;
    double launchTime_;
    MainQueue mainQueue_;
    JsonFileSettingsStore store_;
    SettingsStoreDefaults diagnosticsDefaults_;
    WorkerTaskRunner taskRunner_;
    std::shared_ptr<NetworkTransportFactory> transports_;
    std::unique_ptr<AppModel> app_;
};

}  // namespace rf
