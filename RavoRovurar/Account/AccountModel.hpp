#pragma once
// The account side of the app in one main-thread object: the signed-in account, the service's
// last known status, whether the service is reachable, the running account operation and the
// message the user is to see. Service calls and keyring writes run on worker threads; their
// outcomes come back through the posting function, and every one of them re-checks the session
// it started under before it touches anything. The model is always held by a shared_ptr; its
// loop, callbacks and jobs keep only a weak_ptr, so none of them keeps it alive.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Logging/ObserverList.hpp"
#include "RavoRovurar/Client/BackendCalls.hpp"
#include "RavoRovurar/Client/BackendClient.hpp"
#include "RavoRovurar/Core/ServiceDefaults.hpp"
#include "RavoRovurar/Identity/AccountStore.hpp"
#include "RavoRovurar/Platform/BackendConnectivity.hpp"
#include "RavoRovurar/Platform/BrowserSession.hpp"

namespace rf {

enum class AppleCredentialState { revoked, authorized, notFound, transferred };

class AccountModel final : public std::enable_shared_from_this<AccountModel> {
public:
    enum class Activity { idle, signingIn, deleting };

    struct Notice {
        std::string title;
        std::string text;
        bool operator==(const Notice&) const = default;
    };

    // The observed properties; an observer hears each one once per actual change.
    enum class Property {
        status,
        account,
        activity,
        isOnline,
        notice,
        checkIn,
        sessionGeneration,
        signOutTasks,
        expiredSessionToken,
        waitingForBrowser,
    };

    using Post = std::function<void(std::function<void()>)>;
    using CredentialState = std::function<void(
        const std::string& appleUserID, std::function<void(BackendResult<AppleCredentialState>)>)>;
    // Opens the address in a browser and completes with the callback address, or with none
    // when the user closed the browser. It returns the user's cancel, which makes it complete
    // with none (if it has not completed yet), or no function when it cannot be cancelled.
    using OpenBrowser = std::function<std::function<void()>(
        const Url& url, const std::string& callbackScheme,
        std::optional<BrowserSession::WindowAnchor> window,
        std::function<void(BackendResult<std::optional<std::string>>)>)>;

    struct Environment {
        std::shared_ptr<BackendClient> client;
        std::shared_ptr<AccountStore> store;
        std::shared_ptr<ServiceDefaults> defaults;
        std::shared_ptr<BackendConnectivity> connectivity;  // may be null
        // Blocking work on workers, outcomes posted to the main thread.
        std::shared_ptr<TaskRunner> runner;
        // Main-thread timers of the retry waits and the daily check-in.
        std::shared_ptr<MainTimers> timers;
        // Seconds since 2001-01-01 00:00:00 UTC, the snapshot's time stamp.
        std::function<double()> now;
        DeviceDescription device;
        CredentialState appleCredentialState;
        OpenBrowser openBrowser;
    };

    static constexpr const char* suppressRestoreKey = "Rumblefield.suppressAccountRestore";
    static const Notice& storageFailureNotice();

    // The app's environment: the service the run talks to (BackendConfiguration::forRun), the
    // keyring, the netlink path monitor, the channel's credential check and the system browser.
    static Environment standardEnvironment(const BackendConfiguration& service,
                                           const AppBundle& mainBundle,
                                           std::shared_ptr<ServiceDefaults> defaults, Post post,
                                           std::shared_ptr<MainTimers> timers,
                                           BrowserSession::Environment browser);
    // Runs each web sign-in in a BrowserSession of its own on the given window.
    static OpenBrowser browserSessionOpener(BrowserSession::Environment browser);
    // Restores the account (or, with the suppress flag set, removes it) and the cached status.
    // Starts nothing.
    static std::shared_ptr<AccountModel> create(Environment environment);

    ~AccountModel();
    AccountModel(const AccountModel&) = delete;
    AccountModel& operator=(const AccountModel&) = delete;

    [[nodiscard]] Subscription subscribe(std::function<void(Property)> observer) {
        return observers_.subscribe(std::move(observer));
    }

    const std::optional<ServiceStatus>& status() const { return status_; }
    const std::optional<StoredAccount>& account() const { return account_; }
    Activity activity() const { return activity_; }
    bool isOnline() const { return isOnline_; }
    const std::optional<Notice>& notice() const { return notice_; }
    void setNotice(std::optional<Notice> notice);
    const DeviceDescription& device() const { return environment_.device; }
    std::uint64_t sessionGeneration() const { return sessionGeneration_; }
    const std::optional<std::string>& expiredSessionToken() const { return expiredSessionToken_; }
    std::size_t signOutTaskCount() const { return signOutTasks_.size(); }
    bool isCheckingIn() const { return checkIn_.has_value(); }
    // A web sign-in waits for the browser to come back, and the user may cancel it.
    bool isWaitingForBrowser() const { return static_cast<bool>(cancelBrowser_); }
    // True while the launch's read or a change of the stored account is with the keyring.
    bool isStoring() const { return restoring_ || pendingWrites_ > 0; }

    bool isSignedIn() const { return account_ && account_->hasToken(); }
    bool needsSignInAgain() const { return account_ && !account_->hasToken(); }
    bool isDirectDistribution() const;
    bool isBusy() const { return activity_ != Activity::idle; }
    bool canUploadDiagnostics() const { return !status_ || status_->diagnosticsEnabled; }

    // Stores the account (none removes it) and makes it current; `stored` hears whether the
    // keyring confirmed the change.
    void persist(std::optional<StoredAccount> account, std::function<void(bool)> stored = {});

    void start();
    void stop();
    void checkInSoon();
    // One coalesced check-in: true when the service answered and the answer was applied.
    void checkIn(std::function<void(bool)> done);
    void refresh(std::function<void()> done = {});
    void refreshAppleCredential(std::function<void()> done = {});
    void expireSession(const std::string& token);

    void signInWithAppleOnWeb(std::optional<BrowserSession::WindowAnchor> window,
                              std::function<void()> done = {});
    // The user cancels the web sign-in while it waits for the browser: it ends as when the
    // browser is closed without returning. A callback that arrives later changes nothing.
    void cancelWebSignIn();
    void signOut();
    void deleteAccount(std::function<void()> done = {});
    void uploadDiagnostics(const std::filesystem::path& archive, const std::string& description,
                           const std::string& email,
                           std::function<void(BackendResult<DiagnosticReceipt>)> completion);

private:
    explicit AccountModel(Environment environment);
    void restore();

    void changed(Property property);

    std::optional<std::string> currentToken() const;
    bool isCurrentSession(const std::string& token) const;
    void storeWritten(bool succeeded, const std::exception_ptr& error);
    void applyConnectivity(bool online);
    // Runs the job once every keyring write asked for so far has been answered.
    void afterWrites(std::function<void()> job);
    void runWriteWaiters();
    void startCheckIn();
    bool applyCheckIn(const BackendResult<CheckInResponse>& result,
                      const std::optional<std::string>& token, std::uint64_t generation,
                      const Cancellation& cancellation);
    void saveSnapshot(const ServiceStatus& status);
    void loopPass(std::uint64_t loop);
    void applySignIn(const AccountSummary& summary, const std::string& token,
                     const std::string& appleUserID);
    void webSignInFailed(const std::exception_ptr& error, const std::optional<std::string>& before,
                         const std::function<void()>& done);
    // True when a step's outcome ended the sign-in: it failed, or the session changed meanwhile.
    bool webSignInEnded(const std::exception_ptr& error, const std::optional<std::string>& before,
                        const std::function<void()>& done);
    void endQuietly(const std::function<void()>& done);
    void setCancelBrowser(std::function<void()> cancel);
    void setActivity(Activity activity) {
        observers_.assign(activity_, activity, Property::activity);
    }
    std::weak_ptr<AccountModel> weak() { return weak_from_this(); }

    struct RunningCheckIn {
        Cancellation cancellation;
        std::vector<std::function<void(bool)>> waiters;
    };
    class StoreWriter;

    Environment environment_;
    BackendCalls calls_;
    std::shared_ptr<StoreWriter> writer_;

    std::optional<ServiceStatus> status_;
    std::optional<StoredAccount> account_;
    Activity activity_ = Activity::idle;
    bool isOnline_ = false;
    std::optional<Notice> notice_;
    std::optional<RunningCheckIn> checkIn_;
    std::optional<std::string> checkInToken_;
    std::uint64_t sessionGeneration_ = 0;
    std::map<std::uint64_t, Cancellation> signOutTasks_;
    std::uint64_t nextSignOutTask_ = 0;
    std::optional<std::string> expiredSessionToken_;
    // Set while a web sign-in waits for the browser.
    std::function<void()> cancelBrowser_;

    // The loop is a chain of timers; a stopped loop's late callbacks see another number.
    std::optional<std::uint64_t> loop_;
    std::uint64_t nextLoop_ = 0;
    std::optional<std::uint64_t> loopTimer_;
    int loopFailures_ = 0;

    int pendingWrites_ = 0;
    std::uint64_t persistCalls_ = 0;
    bool restoring_ = false;
    std::vector<std::function<void()>> writeWaiters_;

    ObserverList<Property> observers_;
};

}  // namespace rf
