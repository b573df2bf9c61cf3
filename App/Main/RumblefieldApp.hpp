#pragma once

// The process: crash reporting first of all, then the app model with its default
// collaborators, the one window with its content, and the main loop, which drains the main
// queue on every iteration and runs the arena view's display in its render mode.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Accessibility/AccessibilityBridge.hpp"
#include "App/Main/AccessibleKeys.hpp"
#include "App/Main/ContentView.hpp"
#include "App/Main/MainThreadLink.hpp"
#include "App/Main/SettingsStoreDefaults.hpp"
#include "App/Model/AppModel.hpp"
#include "App/Shell/MainQueue.hpp"
#include "App/Shell/SettingsStore.hpp"
#include "RavoRovurar/Platform/CallbackHandoff.hpp"
#include "TankDiagnostics/Core/AppBundle.hpp"
#include "TankDiagnostics/Core/TaskRunner.hpp"
#include "WireframeRenderer/GPU/GLWindow.hpp"

namespace rf {

// Defined with the sockets; kept out of this header so the sources that include it need not
// parse the socket library.
class NetworkTransportFactory;
class SdlInputPlatform;

class RumblefieldApp final {
public:
    static constexpr const char* windowIdentifier = "game";
    static constexpr const char* windowTitle = "Rumblefield";
    // How long an exit waits for a network match's last message to leave.
    static constexpr double networkFlushLimit = 1.0;
    // The smallest window the game asks for, in points: there five join requests' cards at
    // their full size and the whole hint below them fit. A window manager may ignore the
    // request, and without one an X client can make the window smaller all the same: the
    // cards then shrink to fit and the hint shows only what of it fits whole.
    static constexpr int smallestWindowWidth = 800;
    static constexpr int smallestWindowHeight = 600;
    // Asks the window manager, and SDL's own resizing, to keep the window at least that large.
    static void keepSmallestWindow(SDL_Window* window);
    // The game's window as `run` opens it, asking to be kept no smaller than the smallest
    // window; null when it cannot be opened.
    static std::unique_ptr<GLWindow> openWindow();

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
                                    std::function<void(MainQueue::Job)> postToMain);

    AppModel& app() { return *app_; }

    // Hands every waiting event of the window on, one whole event after the other: a key
    // first to the screen readers listening for keys (with both `accessibility` and `keys`),
    // then, unless a reader consumed it, to the input platform and to the content unless a key
    // monitor swallowed it, and what it changed in the menus is told to the readers before the
    // next event. False once the window has closed or the player quit.
    static bool takeEvents(SdlInputPlatform& input, ContentView& content,
                           access::AccessibilityBridge* accessibility = nullptr,
                           AccessibleKeys* keys = nullptr);

private:
    void waitForNetworkFlush();
    // The launch task's account: the account model over the settings file, the service and
    // the keyring, with the browser's sign-in callbacks routed to it.
    std::shared_ptr<AccountService> makeAccount();

    // First: everything below may post to the main queue, so it goes last.
    MainThreadLink link_;
    MainQueue& mainQueue_;
    AppBundle bundle_;
    double launchTime_;
    JsonFileSettingsStore store_;
    SettingsStoreDefaults diagnosticsDefaults_;
    WorkerTaskRunner taskRunner_;
    std::shared_ptr<NetworkTransportFactory> transports_;
    std::unique_ptr<AppModel> app_;
    std::unique_ptr<CallbackHandoff> callbackHandoff_;
};

}  // namespace rf
