#pragma once

// The web sign-in's browser hand-off. The authorization address opens in the user's browser
// (xdg-open, never a shell); the browser's trip back to the app's callback scheme reaches this
// process through the callback router (a second `rumblefield` started by the desktop's URL
// handler hands it over the local socket). Main thread only, one sign-in at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Logging/Lifetime.hpp"
#include "RavoRovurar/Client/BackendCalls.hpp"
#include "RavoRovurar/Core/Url.hpp"

namespace rf {

// Opens an address in the user's browser. `onFailed` runs (on any thread) when the opener
// reports that it could not.
class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;
    // False when the opener could not even be started.
    virtual bool open(const std::string& url, std::function<void()> onFailed) = 0;
};

// xdg-open through posix_spawnp with an argument array.
std::shared_ptr<BrowserOpener> makeXdgBrowserOpener();

// Timers of the main thread.
class MainTimers {
public:
    virtual ~MainTimers() = default;
    virtual std::uint64_t after(double seconds, std::function<void()> job) = 0;
    virtual void cancel(std::uint64_t timer) = 0;
};

class BrowserSession;

// Hands callback addresses to the one sign-in that waits for them. Only a pending sign-in
// accepts one; any other arrival is dropped.
class SignInCallbackRouter final {
public:
    // True when a pending sign-in took the address.
    bool deliver(const std::string& url);

private:
    friend class BrowserSession;
    BrowserSession* pending_ = nullptr;
};

class BrowserSession final {
public:
    using WindowAnchor = void*;  // the window the sign-in belongs to (an SDL window)
    using Completion = std::function<void(BackendResult<std::optional<std::string>>)>;

    struct Environment {
        std::shared_ptr<BrowserOpener> opener;
        std::shared_ptr<SignInCallbackRouter> router;
        std::shared_ptr<MainTimers> timers;
        // Posts a job to the main thread from any thread.
        std::function<void(std::function<void()>)> postToMain;
        double timeLimit = 600;  // a browser that never comes back ends the sign-in
    };

    BrowserSession(std::optional<WindowAnchor> anchor, Environment environment);
    ~BrowserSession();
    BrowserSession(const BrowserSession&) = delete;
    BrowserSession& operator=(const BrowserSession&) = delete;

    // Completes with the callback address, with none when the user cancelled or the time ran
    // out, or with BackendError::invalidResponse when the browser could not be opened.
    void open(const Url& url, std::string_view callbackScheme, Completion completion);
    // The user's cancel in the app: the sign-in ends as if the browser had been closed.
    void cancel();
    bool isRunning() const { return completion_ != nullptr; }

private:
    friend class SignInCallbackRouter;
    bool accept(const std::string& url);
    void finish(BackendResult<std::optional<std::string>> result);

    std::optional<WindowAnchor> anchor_;
    Environment environment_;
    std::string scheme_;
    Completion completion_;
    std::optional<std::uint64_t> timer_;
    // The time limit's timer and the browser's exit, forwarded from the opener's watcher
    // thread, may come after the session has gone: both read this on the main thread.
    Lifetime lifetime_;
};

}  // namespace rf
