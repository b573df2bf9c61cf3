/*
 * Builds each test's world around one AccountModel: environment() wires a new BackendClient to the
 * local AccountService, gives the model a WorkerTaskRunner whose outcomes are posted to MainQueue,
 * and adds ManualTimers, a BackendConnectivity over ManualPath, the WatchedStore and FakeBrowser's
 * opener. Nothing the model posts runs until the test thread pumps MainQueue with runUntil or
 * drain, and no timer fires until advance is called, so the test decides the order in which worker
 * outcomes, timer passes and connectivity reports reach the model. The usual order is launch, then
 * goOnline if needed, then the action under test followed by settle. Because connectivity and
 * channel are read when environment() runs, a test that replaces them does so before launch.
 */
#pragma once
// A model wired to a local HTTPS service whose answers are written per test, a main queue the
// test pumps, timers the test advances by hand, a connectivity source the test flips, a browser
// that answers the callback, and a keyring stand-in that can be made to fail.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include <gtest/gtest.h>

#include "RavoRovurar/Account/AccountModel.hpp"
#include "TestSupport.hpp"

namespace rf::test {

// The service, answering each "METHOD path" through a handler of the test's.
class AccountService final {
public:
    // With neither field set an answer is a 200 carrying an empty JSON object, which a handler can
    // return for any request the model only needs to see accepted.
    struct Answer {
        int status = 200;
        std::string body = "{}";
    };
    using Handler = std::function<Answer(const ReceivedRequest&)>;

    // The server takes any free loopback port, listens on a thread of its own and is polled until
    // it runs, so baseURL is usable and requests are served as soon as the constructor returns.
    explicit AccountService(const TestAuthority& authority)
        : server_(authority.serverCertificate(), authority.serverKey()) {
        // Every request is recorded before it is answered, so a test sees it in requests() even
        // when no handler exists and the answer is a 404.
        const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
            ReceivedRequest received{
                request.method, request.path, {}, request.body, request.body.size()};
            for (const auto& [name, value] : request.headers) received.headers.emplace(name, value);
            // The handler is copied out under the lock and called after it is released, so a
            // handler that blocks (as the gated check-in does) does not stop on() or requests() on
            // other threads.
            Handler handler;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(received);
                // The key is the method, one space and the path, as in "POST
                // /api/v1/devices/check-in", the same form on() and answer() are given.
                const auto found = handlers_.find(request.method + " " + request.path);
                if (found != handlers_.end()) handler = found->second;
            }
            const Answer answer = handler ? handler(received) : Answer{404, "{}"};
            response.status = answer.status;
            response.set_content(answer.body, "application/json");
        };
        // The ".*" pattern routes every path of these four methods to the one recording handler.
        server_.Post(".*", handle);
        server_.Delete(".*", handle);
        server_.Get(".*", handle);
        server_.Put(".*", handle);
        const int port = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
        // Paths the model asks for start with /api because the base address ends in it, which is
        // why the harness keys handlers by full /api/v1 paths.
        baseURL_ = "https://127.0.0.1:" + std::to_string(port) + "/api";
    }
    // stop must come first: listen_after_bind blocks the server thread until it is stopped, so
    // joining first would never return.
    ~AccountService() {
        server_.stop();
        thread_.join();
    }
    const std::string& baseURL() const { return baseURL_; }
    // A later call for the same key replaces the earlier handler, which lets one test turn a
    // failing endpoint into a succeeding one between timer passes.
    void on(const std::string& methodAndPath, Handler handler) {
        std::lock_guard lock(mutex_);
        handlers_[methodAndPath] = std::move(handler);
    }
    void answer(const std::string& methodAndPath, int status, std::string body) {
        on(methodAndPath, [status, body](const ReceivedRequest&) { return Answer{status, body}; });
    }
    // Returns a copy taken under the lock; an empty path matches every recorded request, in
    // arrival order.
    std::vector<ReceivedRequest> requests(const std::string& path = {}) const {
        std::lock_guard lock(mutex_);
        std::vector<ReceivedRequest> found;
        for (const auto& request : requests_) {
            if (path.empty() || request.path == path) found.push_back(request);
        }
        return found;
    }

private:
    httplib::SSLServer server_;
    std::thread thread_;
    std::string baseURL_;
    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
    std::vector<ReceivedRequest> requests_;
};

// The main thread's queue; the test runs its jobs until what it waits for has happened.
class MainQueue final {
public:
    // Callable from any worker thread; the waiter is woken after the lock is released.
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        arrived_.notify_all();
    }
    // False when nothing more arrived for ten seconds while the condition still failed.
    bool runUntil(const std::function<bool()>& condition) {
        while (!condition()) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                if (!arrived_.wait_for(lock, std::chrono::seconds(10),
                                       [this] { return !jobs_.empty(); })) {
                    return false;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
        return true;
    }
    // Runs what is queued now, without waiting.
    void drain() {
        // Jobs posted by the jobs it runs are run too; it returns only once the queue is found
        // empty.
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(mutex_);
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> jobs_;
};

// Time here is a counter that starts at 0 and moves only through advance, so a test reads a wait
// as a number and makes it elapse exactly.
class ManualTimers final : public MainTimers {
public:
    std::uint64_t after(double seconds, std::function<void()> job) override {
        // Identifiers start at 1 and are never reused; a due time is the current counter plus the
        // delay.
        timers_[++next_] = {now_ + seconds, std::move(job)};
        return next_;
    }
    // Cancelling an identifier that already fired or never existed erases nothing.
    void cancel(std::uint64_t timer) override { timers_.erase(timer); }
    // The time left on each pending timer.
    std::vector<double> pending() const {
        std::vector<double> left;
        for (const auto& [id, timer] : timers_) left.push_back(timer.due - now_);
        return left;
    }
    // Runs due timers one at a time, earliest due first and, on a tie, the lowest identifier.
    // Example: with a timer due at 300, advance(300) sets the time to 300 and runs it; if that job
    // calls after(600) the new timer is due at 900, stays pending and pending() shows 600.
    void advance(double seconds) {
        now_ += seconds;
        for (;;) {
            auto due = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                if (it->second.due <= now_ &&
                    (due == timers_.end() || it->second.due < due->second.due)) {
                    due = it;
                }
            }
            if (due == timers_.end()) return;
            // The entry is taken out before its job runs, so a job that adds or cancels timers
            // never sees its own entry, and a timer it adds that is already due runs in this same
            // advance.
            auto job = std::move(due->second.job);
            timers_.erase(due);
            job();
        }
    }

private:
    struct Timer {
        double due;
        std::function<void()> job;
    };
    double now_ = 0;
    std::uint64_t next_ = 0;
    std::map<std::uint64_t, Timer> timers_;
};

// start counts its calls and keeps only the newest update function; after cancel, report reaches
// nobody.
class ManualPath final : public PathMonitor {
public:
    void start(std::function<void(bool)> onUpdate) override {
        ++starts;
        onUpdate_ = std::move(onUpdate);
    }
    void cancel() override { onUpdate_ = nullptr; }
    void report(bool satisfied) {
        if (onUpdate_) onUpdate_(satisfied);
    }
    int starts = 0;

private:
    std::function<void(bool)> onUpdate_;
};

// The keyring stand-in: it can fail, and it notes whether the suppress flag was on disk at
// each write.
class WatchedStore final : public AccountStore {
public:
    // Holds the defaults so each write can note whether the suppress flag was set at that moment.
    explicit WatchedStore(std::shared_ptr<ServiceDefaults> defaults)
        : defaults_(std::move(defaults)) {}
    std::optional<StoredAccount> load() override {
        // A failing load throws before any stored account is read, so the model gets no account
        // from it.
        if (failLoads) throw KeychainFailure(-25308);
        std::lock_guard lock(mutex_);
        return account_;
    }
    void save(const std::optional<StoredAccount>& account) override {
        {
            std::lock_guard lock(mutex_);
            // The flag is recorded before failSaves is checked, so failed writes also appear in
            // writes().
            flagAtWrite_.push_back(defaults_->boolean(AccountModel::suppressRestoreKey));
        }
        if (failSaves) throw KeychainFailure(-25308);
        std::lock_guard lock(mutex_);
        account_ = account;
    }
    // held and hold read and set the item directly, without recording a write, for seeding before
    // launch and checking afterwards.
    std::optional<StoredAccount> held() {
        std::lock_guard lock(mutex_);
        return account_;
    }
    void hold(std::optional<StoredAccount> account) {
        std::lock_guard lock(mutex_);
        account_ = std::move(account);
    }
    // Atomic because loads and saves run on the model's worker threads while the test thread sets
    // these.
    std::atomic<bool> failLoads = false;
    std::atomic<bool> failSaves = false;
    std::vector<bool> writes() {
        std::lock_guard lock(mutex_);
        return flagAtWrite_;
    }

private:
    std::vector<bool> flagAtWrite_;
    std::shared_ptr<ServiceDefaults> defaults_;
    std::mutex mutex_;
    std::optional<StoredAccount> account_;
};

// The browser: it opens the authorization address and comes back as the test says, or stays
// open until the user cancels the sign-in.
struct FakeBrowser {
    // ticket, cancelledInCallback, deniedInCallback and otherState come back with a callback
    // address; closed comes back with none; fails and staysOpen without a window come back with an
    // error; staysOpen with a window never comes back on its own.
    enum class Answer {
        ticket,
        cancelledInCallback,
        closed,
        fails,
        otherState,
        deniedInCallback,
        staysOpen
    };
    Answer answer = Answer::ticket;
    std::vector<std::string> opened;
    std::function<void()> whileOpen;  // runs on the main thread before the browser answers
    std::string ticket = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_x";

    // The returned function keeps pointers to this browser and to the queue, so both must outlive
    // every sign-in the model runs with it.
    AccountModel::OpenBrowser function(MainQueue& queue) {
        return [this, &queue](
                   const Url& url, const std::string& scheme,
                   std::optional<BrowserSession::WindowAnchor> window,
                   std::function<void(BackendResult<std::optional<std::string>>)> completion) {
            opened.push_back(url.text());
            std::string state;
            // The state is read from the authorization address the model opens; when it is missing
            // the callback echoes an empty state.
            for (const auto& item : url.queryItems().value_or(std::vector<UrlQueryItem>{})) {
                if (item.name == "state") state = item.value.value_or("");
            }
            // Echoing the model's state lets it match the callback to its request; otherState
            // sends the fixed value "another" so the match fails.
            const std::string back = scheme + "://callback?state=";
            std::optional<std::string> callback;
            switch (answer) {
            case Answer::ticket:
                callback = back + state + "&ticket=" + ticket;
                break;
            case Answer::cancelledInCallback:
                callback = back + state + "&error=cancelled";
                break;
            case Answer::deniedInCallback:
                callback = back + state + "&error=denied";
                break;
            case Answer::otherState:
                callback = back + "another&ticket=" + ticket;
                break;
            case Answer::closed:
            case Answer::fails:
            case Answer::staysOpen:
                break;
            }
            // The cancel it returns completes the sign-in once with no address; exchange empties
            // the shared slot, so a second cancel does nothing.
            if (answer == Answer::staysOpen && window) {
                auto waiting = std::make_shared<decltype(completion)>(std::move(completion));
                return std::function<void()>([waiting] {
                    if (auto answer = std::exchange(*waiting, nullptr)) {
                        answer(BackendResult<std::optional<std::string>>(std::nullopt));
                    }
                });
            }
            // With no window every answer fails, which is why the no-window case still counts one
            // opened browser.
            const bool fails = answer == Answer::fails || !window;
            // The answer arrives through the main queue, after whileOpen, so a test can change the
            // session between the browser opening and its callback.
            queue.post([this, callback, fails, completion = std::move(completion)] {
                if (whileOpen) whileOpen();
                if (fails) {
                    completion(BackendResult<std::optional<std::string>>(
                        std::make_exception_ptr(BackendError::invalidResponse())));
                } else {
                    completion(BackendResult<std::optional<std::string>>(callback));
                }
            });
            // An empty function tells the model this sign-in cannot be cancelled.
            return std::function<void()>();
        };
    }
};

// Members are built in declaration order: the authority before the service that needs its
// certificate, path before connectivity, defaults before the store that reads them.
class AccountHarness : public ::testing::Test {
public:
    TestAuthority authority;
    AccountService service{authority};
    MainQueue queue;
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    std::shared_ptr<ManualPath> path = std::make_shared<ManualPath>();
    std::shared_ptr<BackendConnectivity> connectivity = std::make_shared<BackendConnectivity>(path);
    std::shared_ptr<InMemoryServiceDefaults> defaults = std::make_shared<InMemoryServiceDefaults>();
    std::shared_ptr<WatchedStore> store = std::make_shared<WatchedStore>(defaults);
    FakeBrowser browser;
    // Reached through a lambda in environment(), so a test may set or replace it after launch and
    // the model calls the newest one.
    std::function<void(const std::string&,
                       std::function<void(BackendResult<AppleCredentialState>)>)>
        credentialState;
    // Read only in environment(), so a test that needs another channel sets it before launch.
    DistributionChannel channel = DistributionChannel::direct;
    std::shared_ptr<AccountModel> model;
    // Any non-empty anchor counts as a window for FakeBrowser; the value is only tested for
    // presence.
    BrowserSession::WindowAnchor window = reinterpret_cast<BrowserSession::WindowAnchor>(0x1);

    static constexpr const char* checkInPath = "/api/v1/devices/check-in";

    // Each call builds a new client whose online check reads the connectivity held at this call, a
    // runner whose outcomes go to the main queue, and a clock fixed at 800000000, the time stamp
    // snapshot tests expect.
    AccountModel::Environment environment() {
        AccountModel::Environment environment;
        environment.client = std::make_shared<BackendClient>(clientFor(
            service.baseURL(), &authority,
            [connectivity = connectivity] { return connectivity->isOnline(); }, channel));
        environment.store = store;
        environment.defaults = defaults;
        environment.connectivity = connectivity;
        environment.runner =
            std::make_shared<WorkerTaskRunner>([this](auto job) { queue.post(std::move(job)); });
        environment.timers = timers;
        environment.now = [] { return 800000000.0; };
        environment.device = DeviceDescription{"DEVICEID-0123456789abcdefghijklmnopqrstuvw",
                                               "Test Machine", "Linux 6.1", "en_US"};
        environment.appleCredentialState =
            [this](const std::string& user,
                   std::function<void(BackendResult<AppleCredentialState>)> completion) {
                credentialState(user, std::move(completion));
            };
        environment.openBrowser = browser.function(queue);
        return environment;
    }

    // A model after its launch restore has landed.
    void launch() {
        // A new model each call; tests that loop over cases call launch again after replacing path
        // and connectivity.
        model = AccountModel::create(environment());
        settle();
    }
    // An assertion failure here returns from settle only; the drain then runs what the landed
    // restore or write posted without waiting.
    void settle() {
        ASSERT_TRUE(queue.runUntil([this] { return !model->isStoring(); }));
        queue.drain();
    }
    // start comes before the report so the monitor already listens; the function then waits for
    // the model to go online and for the first check-in to end, answered or not.
    void goOnline() {
        model->start();
        path->report(true);
        ASSERT_TRUE(queue.runUntil([this] { return model->isOnline(); }));
        ASSERT_TRUE(queue.runUntil([this] { return !model->isCheckingIn(); }));
        settle();
    }
    // Returns false both when the model applied nothing and when no answer arrived before the
    // queue went quiet.
    bool checkInNow() {
        std::optional<bool> result;
        model->checkIn([&](bool applied) { result = applied; });
        EXPECT_TRUE(queue.runUntil([&] { return result.has_value(); }));
        settle();
        return result.value_or(false);
    }
    // For example answerCheckIn("valid") serves
    // {"accountConfigured":true,"diagnosticsEnabled":true,"session":"valid"}; a non-empty account
    // is appended as raw JSON and the session text is inserted unescaped.
    void answerCheckIn(const std::string& session, const std::string& account = {},
                       bool diagnostics = true) {
        std::string body = R"({"accountConfigured":true,"diagnosticsEnabled":)" +
                           std::string(diagnostics ? "true" : "false") + R"(,"session":")" +
                           session + "\"";
        if (!account.empty()) body += R"(,"account":)" + account;
        service.answer("POST " + std::string(checkInPath), 200, body + "}");
    }
    // Every call returns equal fields for the same token, so tests compare whole accounts with ==.
    StoredAccount signedIn(
        const std::string& token = secret("session-token-stored-00000000000000000000000")) {
        return StoredAccount{"ACCOUNT1-long-id", token, "apple.user.1", "a@example.com", "Ann"};
    }
};

}  // namespace rf::test
