/*
 * Holds the signed-in account, the service status, the user-facing notice and the current
 * activity, and publishes each change through observers_ by Property. persist() updates the model
 * at once and queues the keyring write on a StoreWriter thread; each result is posted back to the
 * main runner, where pendingWrites_ counts outstanding writes and afterWrites() jobs wait for
 * them. Check-ins are coalesced: one runs at a time in checkIn_, later callers join it as waiters,
 * and a loop reschedules passes through the timers with retry delays. Web sign-in chains four
 * steps: start request, browser, ticket, completion call. Callbacks hold weak references, so
 * results that arrive after the model is gone are dropped.
 */
#include "RavoRovurar/Account/AccountModel.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "RavoRovurar/Client/AppleWebSignIn.hpp"
#include "RavoRovurar/Core/BackendToken.hpp"
#include "RavoRovurar/Core/ServiceText.hpp"

namespace rf {
namespace {

// Every log line in this file goes to the account logger.
const BackendLogger& logger() { return BackendLogger::account(); }

// One error line with the message and the log-safe description of what was thrown.
void logError(const std::string& message, const std::exception_ptr& error) {
    // Rethrowing recovers the std::exception so the logger can describe it; anything else is
    // logged with the message alone.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        logger().error(message, &caught);
    } catch (...) {
        logger().error(message, nullptr);
    }
}

// The caught error is copied into caller-owned storage so the returned pointer outlives the catch
// block; any other exception yields null.
const BackendError* asBackendError(const std::exception_ptr& error, BackendError& storage) {
    try {
        std::rethrow_exception(error);
    } catch (const BackendError& caught) {
        storage = caught;
        return &storage;
    } catch (...) {
        return nullptr;
    }
}

// Sign-in failure title and fallback text; deleteAccount also uses the text when its error is not
// a BackendError.
constexpr const char* signInFailedTitle = "Sign In Failed";
constexpr const char* signInFailedText = "Apple sign-in could not be completed. Try again.";

}  // namespace

// Keyring writes and reads, one after another on their own thread, in the order they were
// asked for: a removal can never overtake the save before it.
class AccountModel::StoreWriter final {
public:
    // The thread starts in the initializer, and thread_ is the last member declared, so the mutex,
    // condition variable, queue and flag exist before run() touches them.
    StoreWriter() : thread_([this] { run(); }) {}
    // run() drains the queue before it returns, so destroying the writer blocks until every queued
    // keyring job has finished.
    ~StoreWriter() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    void enqueue(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                // The predicate covers spurious wakeups and a notify that came before the wait
                // began.
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                // The loop ends only when stopping_ is set and the queue is empty.
                if (jobs_.empty()) return;  // only once everything asked for is written
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // The job runs outside the lock, so an enqueue from the main thread is never held up
            // by slow keyring work.
            job();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

// Built once and returned by reference; storeWritten and deleteAccount compare against its value
// to tell the storage notice from others.
const AccountModel::Notice& AccountModel::storageFailureNotice() {
    static const Notice notice{"Account Storage Failed",
                               "The account change could not be saved on this device. Sign in "
                               "again after the next launch."};
    return notice;
}

// Wires the production dependencies. The client asks the shared connectivity object whether it is
// online, and the store, runner and timers are shared with the model's callbacks.
AccountModel::Environment AccountModel::standardEnvironment(
    const BackendConfiguration& service, const AppBundle& mainBundle,
    std::shared_ptr<ServiceDefaults> defaults, Post post, std::shared_ptr<MainTimers> timers,
    BrowserSession::Environment browser) {
    Environment environment;
    environment.connectivity = std::make_shared<BackendConnectivity>();
    const auto identity = ClientIdentity::current(mainBundle);
    environment.client = std::make_shared<BackendClient>(
        service, identity,
        [connectivity = environment.connectivity] { return connectivity->isOnline(); },
        [] { return SessionConfiguration::ephemeral(); });
    environment.store = std::make_shared<KeychainAccountStore>(KeychainAccountStore::serviceName);
    environment.defaults = std::move(defaults);
    environment.runner = std::make_shared<WorkerTaskRunner>(std::move(post));
    environment.timers = std::move(timers);
    // Seconds since the reference date as a double: at Unix time 978307260 it returns 60.0.
    environment.now = [] {
        constexpr double referenceDate = 978307200;  // 2001-01-01 in Unix seconds
        const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration<double>(since1970).count() - referenceDate;
    };
    environment.device = DeviceDescription::current(identity.bundleID);
    // Direct builds trust the account's Apple ID; the system credential service of the other
    // channel has no counterpart here, so its check never gets an answer and changes nothing.
    if (identity.channel == DistributionChannel::direct) {
        environment.appleCredentialState = [](const std::string&, auto completion) {
            completion(BackendResult<AppleCredentialState>(AppleCredentialState::authorized));
        };
    } else {
        environment.appleCredentialState = [](const std::string&, auto completion) {
            completion(BackendResult<AppleCredentialState>(
                std::make_exception_ptr(BackendError::invalidResponse())));
        };
    }
    environment.openBrowser = browserSessionOpener(std::move(browser));
    return environment;
}

// Each call makes a session that keeps itself alive through its own completion, and returns a
// cancel function that holds it only weakly.
AccountModel::OpenBrowser AccountModel::browserSessionOpener(BrowserSession::Environment browser) {
    return [browser = std::move(browser)](const Url& url, const std::string& scheme,
                                          std::optional<BrowserSession::WindowAnchor> window,
                                          auto completion) {
        auto session = std::make_shared<BrowserSession>(window, browser);
        const std::weak_ptr<BrowserSession> running = session;
        session->open(url, scheme,
                      [session, post = browser.postToMain,
                       completion = std::move(completion)](auto result) mutable {
                          completion(std::move(result));
                          // Released later: this runs inside the session's own call.
                          post([session = std::move(session)] {});
                      });
        // Once the completion has released the session, lock() fails and cancelling does nothing.
        return std::function<void()>([running] {
            if (const auto session = running.lock()) session->cancel();
        });
    };
}

// calls_ shares the runner held in the environment; writer_ starts its keyring thread here.
AccountModel::AccountModel(Environment environment)
    : environment_(std::move(environment)),
      calls_(environment_.runner),
      writer_(std::make_shared<StoreWriter>()) {}

// Dropping the last reference to writer_ waits for queued keyring jobs to finish.
AccountModel::~AccountModel() = default;

// The model is owned by a shared_ptr before restore() runs, because the work restore queues
// captures weak().
std::shared_ptr<AccountModel> AccountModel::create(Environment environment) {
    std::shared_ptr<AccountModel> model(new AccountModel(std::move(environment)));
    model->restore();
    return model;
}

// If the flag is still set, a write never completed or failed, so the keyring is distrusted and
// cleared through persist(nullopt). That write sets the flag again and removes it once it
// succeeds. Otherwise the keyring is read on the writer thread, and restoring_ stays true until
// the answer reaches the main thread.
void AccountModel::restore() {
    if (environment_.defaults->boolean(suppressRestoreKey)) {
        persist(std::nullopt);
    } else {
        restoring_ = true;
        auto store = environment_.store;
        auto runner = environment_.runner;
        writer_->enqueue([store, runner, model = weak()] {
            // The immediately invoked lambda turns a throwing load into a failed result, so the
            // writer thread never sees the exception.
            BackendResult<std::optional<StoredAccount>> result = [&] {
                try {
                    return BackendResult<std::optional<StoredAccount>>(store->load());
                } catch (...) {
                    return BackendResult<std::optional<StoredAccount>>(std::current_exception());
                }
            }();
            // The result is applied on the main thread, where all model state is touched.
            runner->postToMain([model, result = std::move(result)] {
                auto self = model.lock();
                if (!self) return;
                self->restoring_ = false;
                // A change made while the keyring was read is newer than what it held.
                if (self->persistCalls_ > 0) return;
                if (!result.succeeded()) {
                    self->setNotice(storageFailureNotice());
                } else {
                    // An empty keyring assigns no account.
                    self->observers_.assign(self->account_, result.get(), Property::account);
                }
            });
        });
    }
    // The cached status is applied whichever path was taken above; it is looked up for the current
    // client identity, and nothing is assigned when none is returned.
    if (const auto snapshot = ServiceSnapshot::read(*environment_.defaults)) {
        if (auto status = snapshot->statusFor(environment_.client->identity())) {
            observers_.assign(status_, std::move(status), Property::status);
        }
    }
}

void AccountModel::changed(Property property) { observers_.notify(property); }

void AccountModel::setNotice(std::optional<Notice> notice) {
    observers_.assign(notice_, std::move(notice), Property::notice);
}

bool AccountModel::isDirectDistribution() const {
    return environment_.client->identity().channel == DistributionChannel::direct;
}

// An expired account keeps an empty token, so it gives an engaged empty string, not nullopt: the
// two states compare unequal.
std::optional<std::string> AccountModel::currentToken() const {
    return account_ ? std::optional(account_->token) : std::nullopt;
}

// Matches the live token, or, after expiry cleared it, the token that expired: with token "" and
// expiredSessionToken_ "abc", isCurrentSession("abc") is true.
bool AccountModel::isCurrentSession(const std::string& token) const {
    if (!account_) return false;
    return account_->token == token || (account_->token.empty() && expiredSessionToken_ == token);
}

// Steps, in order: the flag is set, the call is counted for restore, the generation is bumped on a
// session change, the model is assigned, and the write is counted and queued. stored, if given, is
// told on the main thread whether the write succeeded.
void AccountModel::persist(std::optional<StoredAccount> account, std::function<void(bool)> stored) {
    // The flag is on disk before the keyring sees the secret: a crash in between leaves a
    // launch that discards whatever the keyring holds.
    environment_.defaults->setBoolean(suppressRestoreKey, true);
    ++persistCalls_;
    const auto oldToken = currentToken();
    const auto newToken = account ? std::optional(account->token) : std::nullopt;
    const auto oldID = account_ ? std::optional(account_->accountID) : std::nullopt;
    const auto newID = account ? std::optional(account->accountID) : std::nullopt;
    // A different token or account ID bumps the generation, which makes check-ins already under
    // way stale. Expiry ("abc" to "") bumps it; a name-only update from a check-in does not.
    if (oldToken != newToken || oldID != newID) {
        ++sessionGeneration_;
        changed(Property::sessionGeneration);
    }
    observers_.assign(account_, account, Property::account);
    // Incremented here on the main thread and decremented in storeWritten, also on the main
    // thread, so the count needs no lock.
    ++pendingWrites_;
    auto store = environment_.store;
    auto runner = environment_.runner;
    writer_->enqueue([store, runner, account = std::move(account), model = weak(),
                      stored = std::move(stored)]() mutable {
        std::exception_ptr error;
        try {
            store->save(account);
        } catch (...) {
            error = std::current_exception();
        }
        // Order on the main thread: the count and flag are updated first, then stored, then the
        // waiters. Waiters therefore see the flag as this write left it.
        runner->postToMain([model, error, stored = std::move(stored)] {
            auto self = model.lock();
            if (!self) return;
            self->storeWritten(!error, error);
            if (stored) stored(!error);
            self->runWriteWaiters();
        });
    });
}

// A failure leaves the flag set, so the next launch discards the keyring. A later write that
// succeeds and brings the count to zero removes the flag and clears the notice, because the
// keyring then matches the model again.
void AccountModel::storeWritten(bool succeeded, const std::exception_ptr& error) {
    --pendingWrites_;
    if (!succeeded) {
        logError("The stored account could not be updated; restoration is disabled", error);
        setNotice(storageFailureNotice());
        return;
    }
    // Writes land in order, so once the last one asked for is stored the keyring holds what
    // the model holds and the next launch may trust it.
    if (pendingWrites_ == 0) environment_.defaults->remove(suppressRestoreKey);
    // Only the storage failure notice is cleared; any other notice stays.
    if (notice_ == storageFailureNotice()) setNotice(std::nullopt);
}

// Runs the job at once when no write is pending; otherwise it waits for the write that brings
// pendingWrites_ to zero.
void AccountModel::afterWrites(std::function<void()> job) {
    if (pendingWrites_ == 0) {
        job();
    } else {
        writeWaiters_.push_back(std::move(job));
    }
}

void AccountModel::runWriteWaiters() {
    if (pendingWrites_ > 0) return;
    // The waiters are moved into a local list and the member is cleared, so a waiter that calls
    // afterWrites adds to a fresh list, not the one being walked.
    auto waiters = std::move(writeWaiters_);
    writeWaiters_.clear();
    for (auto& waiter : waiters) waiter();
}

// Does nothing while a loop runs. Each start takes a new loop number, so callbacks from a stopped
// loop are ignored: start (1), stop, start (2), and a late answer tagged 1 returns early in
// loopPass.
void AccountModel::start() {
    if (loop_) return;
    if (environment_.connectivity) {
        auto runner = environment_.runner;
        environment_.connectivity->start([runner, model = weak()](bool online) {
            runner->postToMain([model, online] {
                if (auto self = model.lock()) self->applyConnectivity(online);
            });
        });
    }
    loop_ = ++nextLoop_;
    loopFailures_ = 0;
    loopPass(*loop_);
}

// Going online checks in at once; going offline cancels the check-in under way.
void AccountModel::applyConnectivity(bool online) {
    observers_.assign(isOnline_, online, Property::isOnline);
    if (online) {
        checkIn([](bool) {});
    } else if (checkIn_) {
        checkIn_->cancellation.cancel();
    }
}

// The timer that led here has fired, so its id is dropped. An offline check-in answers false at
// once and counts as a failure, so the delay keeps growing through retryDelay while offline; a
// success resets the failure count and waits successInterval.
void AccountModel::loopPass(std::uint64_t loop) {
    loopTimer_.reset();
    checkIn([model = weak(), loop](bool succeeded) {
        auto self = model.lock();
        if (!self || self->loop_ != loop) return;
        double delay = CheckInSchedule::successInterval;
        if (succeeded) {
            self->loopFailures_ = 0;
        } else {
            delay = CheckInSchedule::retryDelay(++self->loopFailures_);
        }
        self->loopTimer_ = self->environment_.timers->after(delay, [model, loop] {
            auto again = model.lock();
            if (again && again->loop_ == loop) again->loopPass(loop);
        });
    });
}

// Cancels the loop timer, the check-in under way and every sign-out call, then stops connectivity.
// checkIn_ itself is cleared only when its call answers. Sign-out completions that arrive later
// find no key to erase and notify nothing.
void AccountModel::stop() {
    if (loop_) {
        loop_.reset();
        if (loopTimer_) environment_.timers->cancel(*loopTimer_);
        loopTimer_.reset();
    }
    if (checkIn_) checkIn_->cancellation.cancel();
    for (const auto& [key, cancellation] : signOutTasks_) cancellation.cancel();
    signOutTasks_.clear();
    changed(Property::signOutTasks);
    if (environment_.connectivity) environment_.connectivity->stop();
}

// The waiter holds a strong reference inside the model's own checkIn_, so the model stays alive
// until that check-in's result is delivered.
void AccountModel::checkInSoon() {
    checkIn([model = shared_from_this()](bool) {});
}

void AccountModel::refresh(std::function<void()> done) {
    checkIn([done = std::move(done)](bool) {
        if (done) done();
    });
}

// Offline callers get false at once. While a check-in runs, a caller shares its result if it was
// started with the current token; otherwise the caller reruns once it ends. Example: a check-in
// started signed out while the user signs in as "t" leads to a second check-in with "t".
void AccountModel::checkIn(std::function<void(bool)> done) {
    if (!isOnline_) {
        done(false);
        return;
    }
    if (checkIn_) {
        const bool sameSession = checkInToken_ == currentToken();
        checkIn_->waiters.push_back(
            [model = weak(), sameSession, done = std::move(done)](bool result) mutable {
                auto self = model.lock();
                if (sameSession || !self) {
                    // A model that is gone answers false to a caller whose session changed.
                    done(sameSession && result);
                } else {
                    self->checkIn(std::move(done));
                }
            });
        return;
    }
    // checkIn_ must be engaged before startCheckIn, which reads its cancellation.
    checkIn_.emplace();
    checkIn_->waiters.push_back(std::move(done));
    startCheckIn();
}

void AccountModel::startCheckIn() {
    const auto token = currentToken();
    const auto generation = sessionGeneration_;
    checkInToken_ = token;
    changed(Property::checkIn);
    const auto cancellation = checkIn_->cancellation;
    // An expired session's empty token is sent as no token at all.
    const std::optional<std::string> sent =
        token && !token->empty() ? token : std::optional<std::string>();
    calls_.run<CheckInResponse>(
        [client = environment_.client, device = environment_.device, sent, cancellation] {
            return client->checkIn(device, sent, cancellation);
        },
        [model = weak(), token, generation, cancellation](BackendResult<CheckInResponse> result) {
            auto self = model.lock();
            if (!self) return;
            const bool applied = self->applyCheckIn(result, token, generation, cancellation);
            auto waiters = std::move(self->checkIn_->waiters);
            self->checkIn_.reset();
            self->changed(Property::checkIn);
            for (auto& waiter : waiters) waiter(applied);
        });
}

// Returns false for a failed or stale answer and true otherwise, including when signed out or
// expired. A valid session refreshes only the email and name of the same account, persisting only
// on a real change; an expired one goes to expireSession.
bool AccountModel::applyCheckIn(const BackendResult<CheckInResponse>& result,
                                const std::optional<std::string>& token, std::uint64_t generation,
                                const Cancellation& cancellation) {
    if (!result.succeeded()) {
        logger().debug("Check-in unavailable; cached account state retained");
        return false;
    }
    // The answer is stale if it was cancelled, if the session changed since it was sent
    // (generation), or if the token now differs.
    if (cancellation.isCancelled() || sessionGeneration_ != generation || currentToken() != token) {
        return false;
    }
    const auto& answer = result.get();
    observers_.assign(status_, std::optional(answer.status), Property::status);
    saveSnapshot(answer.status);
    if (!token || token->empty()) return true;
    if (answer.session == CheckInResponse::Session::valid && answer.account) {
        if (account_ && account_->token == *token &&
            account_->accountID == answer.account->accountID) {
            auto updated = *account_;
            updated.email = answer.account->email;
            updated.name = answer.account->name;
            if (updated != *account_) persist(updated);
        }
    } else if (answer.session == CheckInResponse::Session::expired) {
        expireSession(*token);
    }
    return true;
}

// Stores the status with the identity, time and channel it belongs to, so restore() can show it on
// the next launch before any check-in answers.
void AccountModel::saveSnapshot(const ServiceStatus& status) {
    const auto& identity = environment_.client->identity();
    ServiceSnapshot{status, identity.bundleID, identity.version, environment_.now(),
                    identity.channel}
        .write(*environment_.defaults);
}

// Keeps the account but clears its token, and remembers the old token so isCurrentSession still
// recognises it. The empty-token guard stops an expired session from being expired again.
void AccountModel::expireSession(const std::string& token) {
    if (!account_ || account_->token != token || token.empty()) return;
    logger().notice("The session for account " + ServiceText::identifierTag(account_->accountID) +
                    " expired");
    observers_.assign(expiredSessionToken_, std::optional(token), Property::expiredSessionToken);
    auto expired = *account_;
    expired.token.clear();
    persist(expired);
}

// Runs only for a live session outside direct distribution and while online. A successful answer
// of revoked for the same token signs out locally without telling the service; any other answer
// changes nothing, and done always runs.
void AccountModel::refreshAppleCredential(std::function<void()> done) {
    const auto finish = [done] {
        if (done) done();
    };
    if (!isOnline_ || isDirectDistribution() || !account_ || account_->token.empty()) {
        finish();
        return;
    }
    const auto token = account_->token;
    environment_.appleCredentialState(
        account_->appleUserID,
        [model = weak(), token, finish](BackendResult<AppleCredentialState> state) {
            auto self = model.lock();
            if (self && state.succeeded() && state.get() == AppleCredentialState::revoked &&
                self->account_ && self->account_->token == token) {
                self->observers_.assign(self->expiredSessionToken_, std::nullopt,
                                        Property::expiredSessionToken);
                self->persist(std::nullopt);
            }
            finish();
        });
}

// The sign-in clears any notice, persists the new account and forgets an earlier expired token.
void AccountModel::applySignIn(const AccountSummary& summary, const std::string& token,
                               const std::string& appleUserID) {
    setNotice(std::nullopt);
    persist(StoredAccount{summary.accountID, token, appleUserID, summary.email, summary.name});
    observers_.assign(expiredSessionToken_, std::nullopt, Property::expiredSessionToken);
    logger().notice("Signed in: account " + ServiceText::identifierTag(summary.accountID));
}

// Observers hear of waitingForBrowser only when isWaitingForBrowser() differs across the
// assignment.
void AccountModel::setCancelBrowser(std::function<void()> cancel) {
    const bool was = isWaitingForBrowser();
    cancelBrowser_ = std::move(cancel);
    if (was != isWaitingForBrowser()) changed(Property::waitingForBrowser);
}

void AccountModel::cancelWebSignIn() {
    if (!cancelBrowser_) return;
    // The browser then answers none, and the sign-in ends on that path.
    const auto cancel = cancelBrowser_;
    cancel();
}

void AccountModel::endQuietly(const std::function<void()>& done) {
    setActivity(Activity::idle);
    if (done) done();
}

// If the session changed since the sign-in began, the error is not shown. Transport errors show
// their own description; every other error shows the fallback text.
void AccountModel::webSignInFailed(const std::exception_ptr& error,
                                   const std::optional<std::string>& before,
                                   const std::function<void()>& done) {
    if (currentToken() != before) {
        endQuietly(done);
        return;
    }
    logError("Web sign-in failed", error);
    BackendError storage = BackendError::invalidResponse();
    const auto* backend = asBackendError(error, storage);
    const bool transport = backend && backend->kind() == BackendError::Case::transport;
    setNotice(
        Notice{signInFailedTitle, transport ? backend->errorDescription() : signInFailedText});
    endQuietly(done);
}

// Returns true when the flow has been ended here, either by an error or by a session change; false
// means the caller carries on.
bool AccountModel::webSignInEnded(const std::exception_ptr& error,
                                  const std::optional<std::string>& before,
                                  const std::function<void()>& done) {
    if (error) {
        webSignInFailed(error, before, done);
        return true;
    }
    if (currentToken() != before) {
        endQuietly(done);
        return true;
    }
    return false;
}

// Starts only from idle. The start body carries the state, the nonce's hash and the verifier's
// hash; the plain verifier is sent only in the completion call, with a session token made here.
void AccountModel::signInWithAppleOnWeb(std::optional<BrowserSession::WindowAnchor> window,
                                        std::function<void()> done) {
    if (activity_ != Activity::idle) {
        if (done) done();
        return;
    }
    const auto before = currentToken();
    setActivity(Activity::signingIn);
    setNotice(std::nullopt);
    const auto state = BackendToken::random();
    const auto nonce = BackendToken::random();
    const auto verifier = BackendToken::random();
    logger().info("Web Sign in with Apple requested");
    const BackendClient::AppleStartBody body{state, BackendToken::sha256Hex(nonce),
                                             BackendToken::sha256Base64URL(verifier),
                                             environment_.device.id};
    const auto completeStep = [model = weak(), before, state, verifier,
                               done](const std::string& ticket) {
        auto self = model.lock();
        if (!self) return;
        logger().notice("Web Apple sign-in returned; asking the service for a session");
        // The token is made on this side, sent with the completion and stored as the account's
        // token by applySignIn on success.
        const auto sessionToken = BackendToken::random();
        self->calls_.run<AppleWebSignInResult>(
            [client = self->environment_.client,
             body = BackendClient::AppleCompleteBody{state, ticket, verifier, sessionToken}] {
                return client->completeAppleSignIn(body);
            },
            [model, before, sessionToken, done](BackendResult<AppleWebSignInResult> result) {
                auto self = model.lock();
                if (!self) return;
                if (self->webSignInEnded(result.error(), before, done)) return;
                self->applySignIn(result.get().account, sessionToken, result.get().appleUserID);
                // The activity returns to idle only after the first check-in for the new session
                // has answered.
                self->checkIn([model, done](bool) {
                    if (auto again = model.lock()) again->endQuietly(done);
                });
            });
    };
    const auto browserReturned = [model = weak(), before, state, done,
                                  completeStep](BackendResult<std::optional<std::string>> result) {
        auto self = model.lock();
        if (!self) return;
        // The browser has answered, so its cancel is no longer valid.
        self->setCancelBrowser(nullptr);
        if (!result.succeeded()) {
            self->webSignInFailed(result.error(), before, done);
            return;
        }
        // No callback address means the window was closed without returning.
        if (!result.get()) {
            logger().info("Web Apple sign-in closed without returning");
            self->endQuietly(done);
            return;
        }
        if (self->currentToken() != before) {
            self->endQuietly(done);
            return;
        }
        std::optional<std::string> ticket;
        try {
            // A callback that fails to parse against the state ends as a failure; no ticket means
            // the user cancelled.
            ticket = AppleWebSignIn::ticket(*result.get(), state);
        } catch (...) {
            self->webSignInFailed(std::current_exception(), before, done);
            return;
        }
        if (!ticket) {
            logger().info("Web Apple sign-in cancelled");
            self->endQuietly(done);
            return;
        }
        completeStep(*ticket);
    };
    // The client checks the authorization address against the state and nonce hash before it
    // hands it back.
    calls_.run<Url>(
        [client = environment_.client, body] { return client->startAppleSignIn(body); },
        [model = weak(), before, window, done, browserReturned](BackendResult<Url> result) {
            auto self = model.lock();
            if (!self) return;
            if (self->webSignInEnded(result.error(), before, done)) return;
            // A browser that fails at once answers before its cancel is handed back.
            auto answered = std::make_shared<bool>(false);
            auto cancel = self->environment_.openBrowser(
                result.get(), std::string(AppleWebSignIn::callbackScheme), window,
                [answered, browserReturned](BackendResult<std::optional<std::string>> result) {
                    *answered = true;
                    browserReturned(std::move(result));
                });
            // If the browser already answered, setCancelBrowser(nullptr) has run; storing the
            // cancel now would leave a stale one behind.
            if (!*answered && cancel) self->setCancelBrowser(std::move(cancel));
        });
}

// The device is signed out first. The service is told only for a live token while online, and the
// result of that call is ignored. Each call is tracked by key so stop() can cancel it.
void AccountModel::signOut() {
    if (activity_ != Activity::idle || !account_) return;
    const auto signedOut = *account_;
    observers_.assign(expiredSessionToken_, std::nullopt, Property::expiredSessionToken);
    persist(std::nullopt);
    if (signedOut.token.empty() || !isOnline_) return;
    const auto key = ++nextSignOutTask_;
    // The same cancellation goes into the map, where stop() cancels it, and into the call.
    const Cancellation cancellation;
    signOutTasks_.emplace(key, cancellation);
    changed(Property::signOutTasks);
    calls_.run<bool>(
        [client = environment_.client, token = signedOut.token, cancellation] {
            client->endSession(token, cancellation);
            return true;
        },
        [model = weak(), key](BackendResult<bool>) {
            auto self = model.lock();
            if (self && self->signOutTasks_.erase(key) > 0) self->changed(Property::signOutTasks);
        });
}

// Runs only from idle with a live token. On success, the local sign-in is cleared, unless the
// session has already changed. On failure in the same session, a 401 expires the session and the
// notice waits for the keyring writes. On failure after the session changed, it ends without a
// notice.
void AccountModel::deleteAccount(std::function<void()> done) {
    const auto finish = [done] {
        if (done) done();
    };
    if (activity_ != Activity::idle || !account_ || account_->token.empty()) {
        finish();
        return;
    }
    const auto token = account_->token;
    setActivity(Activity::deleting);
    logger().notice("Deleting account " + ServiceText::identifierTag(account_->accountID) +
                    " at the user's request");
    calls_.run<bool>(
        [client = environment_.client, token] {
            client->deleteAccount(token);
            return true;
        },
        [model = weak(), token, finish](BackendResult<bool> result) {
            auto self = model.lock();
            if (!self) return;
            if (result.succeeded()) {
                if (!self->isCurrentSession(token)) {
                    self->setActivity(Activity::idle);
                    finish();
                    return;
                }
                self->observers_.assign(self->expiredSessionToken_, std::nullopt,
                                        Property::expiredSessionToken);
                // Busy until the keyring has answered, so the notice can tell what it did.
                self->persist(std::nullopt, [model, finish](bool stored) {
                    auto self = model.lock();
                    if (!self) return;
                    logger().notice("Account deleted");
                    std::string text = "Your Rumblefield account has been deleted.";
                    if (!stored) {
                        text +=
                            " The saved sign-in could not be removed from this device. "
                            "Rumblefield will ignore it at launch.";
                    }
                    self->setNotice(Notice{"Account Deleted", text});
                    self->setActivity(Activity::idle);
                    finish();
                });
                return;
            }
            if (self->isCurrentSession(token)) {
                logError("The account deletion failed", result.error());
                BackendError storage = BackendError::invalidResponse();
                const auto* backend = asBackendError(result.error(), storage);
                // A 401 means the service rejected the token, so the session is treated as
                // expired.
                if (backend && backend->kind() == BackendError::Case::status &&
                    backend->statusCode() == 401) {
                    self->expireSession(token);
                }
                // A BackendError shows its own description; any other error shows the fallback
                // text.
                std::string text = backend ? backend->errorDescription() : signInFailedText;
                // The flag is read once the keyring has answered the expiry's write, so it
                // tells of a write that failed, not of one still under way.
                self->afterWrites([model, text, finish] {
                    auto self = model.lock();
                    if (!self) return;
                    auto shown = text;
                    if (self->environment_.defaults->boolean(suppressRestoreKey)) {
                        shown += "\n\n" + storageFailureNotice().text;
                    }
                    self->setNotice(Notice{"Could Not Delete Account", shown});
                    self->setActivity(Activity::idle);
                    finish();
                });
                return;
            }
            self->setActivity(Activity::idle);
            finish();
        });
}

void AccountModel::uploadDiagnostics(
    const std::filesystem::path& archive, const std::string& description, const std::string& email,
    std::function<void(BackendResult<DiagnosticReceipt>)> completion) {
    // The log line records only the device's short ID and two yes/no facts; the description and
    // the address are left out.
    logger().notice("Sending a diagnostic archive: device " + environment_.device.shortID() +
                    ", signed in = " + (isSignedIn() ? "true" : "false") +
                    ", reply address given = " + (email.empty() ? "false" : "true"));
    // The token is sent only while signed in.
    const auto token = isSignedIn() ? std::optional(account_->token) : std::nullopt;
    calls_.run<DiagnosticReceipt>(
        [client = environment_.client, device = environment_.device, archive, description, email,
         token] { return client->uploadDiagnostics(archive, description, email, device, token); },
        [completion = std::move(completion)](BackendResult<DiagnosticReceipt> result) {
            // Successes are logged with their reference; the completion always receives the result
            // unchanged.
            if (result.succeeded()) {
                logger().notice("Diagnostic archive received by the service: reference " +
                                result.get().reference);
            }
            completion(std::move(result));
        });
}

}  // namespace rf
