// The account model against a local HTTPS service: launch and storage, check-ins and their
// timing, the web sign-in, sign-out, deletion and the support upload.

#include <fstream>
#include <future>

#include "AccountHarness.hpp"
#include "RavoRovurar/Core/BackendToken.hpp"
#include "TankSimulation/Text/UnicodeText.hpp"

namespace rf::test {
namespace {

using Property = AccountModel::Property;
using Activity = AccountModel::Activity;

// Only lines of the "account" category are searched, and a line must match in full.
bool hasLine(const LogCapture& capture, const std::string& line) {
    const auto lines = capture.messages("account");
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// rfind with start position 0 succeeds only when the prefix sits at the very beginning of a line.
bool startsLine(const LogCapture& capture, const std::string& prefix) {
    const auto lines = capture.messages("account");
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// Throws when a body is not JSON, which fails the calling test.
nlohmann::json bodyOf(const ReceivedRequest& request) {
    return nlohmann::json::parse(request.body);
}

// An account identifier as a hostile service or keyring item may carry it: an escape sequence
// that clears a terminal, a line break that starts a forged line, an override that turns what
// follows. Eight bytes end inside the override as sent and inside the first ideograph once
// cleaned; the e and its accent are one character.
const std::string hostileAccountID = "\x1B[2J\r\n\u202Ee\u0301\u738B\u5C0F\u660E-0001";
// Its first eight characters once cleaned, as a log line names the account.
const std::string hostileAccountTag = "[2J e\u0301\u738B\u5C0F\u660E";

// A log line that holds no control character (C0, DEL, C1), no control of text direction and
// only whole UTF-8 sequences.
bool accountLogLineIsClean(const std::string& line) {
    // UTF-8 validity is checked first so the byte scan below can treat 0xC2 as a lead byte; bytes
    // below 0x20 include tab and line breaks, so a message spanning lines fails.
    if (!text::isValidUtf8(line)) return false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte < 0x20 || byte == 0x7F) return false;
        const auto next = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
        // C1 controls, U+0080 to U+009F, are encoded in UTF-8 as 0xC2 followed by a byte from 0x80
        // to 0x9F.
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) return false;
    }
    // The text-direction controls are searched as UTF-8 substrings of the line.
    for (const char* control : {"\u061C", "\u200E", "\u200F", "\u202A", "\u202B", "\u202C",
                                "\u202D", "\u202E", "\u2066", "\u2067", "\u2068", "\u2069"}) {
        if (line.find(control) != std::string::npos) return false;
    }
    return true;
}

// Every captured entry is checked, not only those of the account category.
void expectEveryLogLineClean(const LogCapture& capture) {
    for (const LogEntry& entry : capture.entries()) {
        EXPECT_TRUE(accountLogLineIsClean(entry.message)) << entry.message;
    }
}

// ---- Launch and storage ----------------------------------------------------------------------

using AccountLaunch = AccountHarness;

TEST_F(AccountLaunch, RestoresTheStoredAccountAndTheCachedStatusOfThisApp) {
    store->hold(signedIn());
    // The snapshot's bundle, version and channel match this run's direct channel, so it is used;
    // the restored status refuses diagnostic uploads, as the assertion below shows.
    ServiceSnapshot{{std::nullopt, std::nullopt, true, false},
                    "com.vellard.Rumblefield",
                    "1.4",
                    1,
                    DistributionChannel::direct}
        .write(*defaults);
    launch();
    EXPECT_EQ(model->account(), signedIn());
    ASSERT_TRUE(model->status());
    EXPECT_FALSE(model->canUploadDiagnostics());
    EXPECT_TRUE(model->isSignedIn());
    // Restoring an account does not count as a change of session.
    EXPECT_EQ(model->sessionGeneration(), 0u);
    EXPECT_TRUE(service.requests().empty());  // construction starts nothing
}

// The keyring can hold an account an older build or another program wrote: its name and address
// reach the model cleaned, its identifier and token stay as stored (the check-in carries the
// token back), and its identifier reaches a log line only as its tag.
TEST_F(AccountLaunch, AnAccountFromTheKeyringIsExposedCleaned) {
    // The item sits under the key the keychain store reads, so the real KeychainAccountStore does
    // the cleaning, not WatchedStore.
    auto keyring = std::make_shared<ScriptedSecretStore>();
    const std::string token = secret("session-token-keyring-item-0000000000000000");
    keyring->items[std::string(KeychainAccountStore::serviceName) + "|session|data-protection"] =
        nlohmann::json{{"accountID", hostileAccountID},
                       {"token", token},
                       {"appleUserID", "apple.user.1"},
                       {"email", "\u202Emoc.elpmaxe@a\r\n"},
                       {"name", "\x1B[2J\u202EnnA\r\nSECOND LINE"}}
            .dump();
    auto environment = this->environment();
    environment.store =
        std::make_shared<KeychainAccountStore>(KeychainAccountStore::serviceName, keyring);
    model = AccountModel::create(environment);
    settle();
    // The identifier and token must come back byte for byte as stored, while name and address lose
    // their control characters.
    EXPECT_EQ(model->account(), (StoredAccount{hostileAccountID, token, "apple.user.1",
                                               "moc.elpmaxe@a", "[2JnnA SECOND LINE"}));

    // Set before goOnline so the very first check-in reports the session expired.
    answerCheckIn("expired");
    LogCapture capture;
    goOnline();
    // The token reaches the service exactly as read from the keyring.
    EXPECT_EQ(service.requests(checkInPath).at(0).header("Authorization"), "Bearer " + token);
    EXPECT_TRUE(model->needsSignInAgain());
    EXPECT_TRUE(hasLine(capture, "The session for account " + hostileAccountTag + " expired"));
    expectEveryLogLineClean(capture);
}

TEST_F(AccountLaunch, ASnapshotOfAnotherChannelIsNotUsed) {
    // An App Store snapshot while the harness runs the direct channel, so the restore ignores it.
    ServiceSnapshot{{}, "com.vellard.Rumblefield", "1.4", 1, DistributionChannel::appStore}.write(
        *defaults);
    launch();
    EXPECT_FALSE(model->status());
    // With no status at all, uploads are allowed.
    EXPECT_TRUE(model->canUploadDiagnostics());
}

TEST_F(AccountLaunch, WithTheSuppressFlagSetTheStoredAccountIsRemoved) {
    store->hold(signedIn());
    defaults->setBoolean(AccountModel::suppressRestoreKey, true);
    launch();
    // The confirmed removal also clears the flag; the generation stays 0 because the account never
    // became current.
    EXPECT_FALSE(model->account());
    EXPECT_FALSE(store->held());
    EXPECT_FALSE(defaults->boolean(AccountModel::suppressRestoreKey));
    EXPECT_EQ(model->sessionGeneration(), 0u);
}

TEST_F(AccountLaunch, WithTheSuppressFlagSetAndAFailingKeyringTheFlagStays) {
    store->hold(signedIn());
    store->failSaves = true;
    defaults->setBoolean(AccountModel::suppressRestoreKey, true);
    launch();
    EXPECT_FALSE(model->account());
    EXPECT_EQ(model->notice(), AccountModel::storageFailureNotice());
    // The write failed, so the flag stays set and the next launch removes the item again.
    EXPECT_TRUE(defaults->boolean(AccountModel::suppressRestoreKey));
}

TEST_F(AccountLaunch, AnUnreadableKeyringShowsTheStorageNotice) {
    store->hold(signedIn());
    store->failLoads = true;
    // Waits for the notice rather than calling launch, whose settle looks only at storing.
    model = AccountModel::create(environment());
    ASSERT_TRUE(queue.runUntil([this] { return model->notice().has_value(); }));
    EXPECT_FALSE(model->account());
    EXPECT_EQ(model->notice(), AccountModel::storageFailureNotice());
}

using AccountPersist = AccountHarness;

// Each step gives the expected rise: none to none 0, none to base 1, base to renamed 0 (only email
// and name differ), then 1 for the new token, 1 for the new identifier and 1 for removal, 4 in
// all.
TEST_F(AccountPersist, TheSessionGenerationCountsChangesOfIdOrToken) {
    launch();
    const auto base = signedIn(secret("session-token-generation-a-00000000000000000"));
    auto renamed = base;
    renamed.email = "b@example.com";
    renamed.name = "Bea";
    auto otherToken = base;
    otherToken.token = secret("session-token-generation-b-00000000000000000");
    auto otherID = otherToken;
    otherID.accountID = "ACCOUNT2";
    struct Step {
        std::optional<StoredAccount> account;
        std::uint64_t rise;
    };
    const std::vector<Step> steps{{std::nullopt, 0}, {base, 1},    {renamed, 0},
                                  {otherToken, 1},   {otherID, 1}, {std::nullopt, 1}};
    for (const auto& step : steps) {
        const auto before = model->sessionGeneration();
        model->persist(step.account);
        settle();
        EXPECT_EQ(model->sessionGeneration(), before + step.rise);
        EXPECT_EQ(store->held(), step.account);
    }
    // Every write found the flag already on disk, and the last confirmed one removed it.
    EXPECT_EQ(store->writes(), std::vector<bool>(steps.size(), true));
    EXPECT_FALSE(defaults->boolean(AccountModel::suppressRestoreKey));
}

// A failed write keeps the account in memory, shows the storage notice and leaves the flag set;
// the next successful write clears both.
TEST_F(AccountPersist, AFailedWriteKeepsTheFlagAndASuccessClearsOnlyTheStorageNotice) {
    launch();
    LogCapture capture;
    store->failSaves = true;
    bool confirmed = true;
    model->persist(signedIn(), [&](bool stored) { confirmed = stored; });
    settle();
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(model->account(), signedIn());  // kept in memory for this run
    EXPECT_EQ(model->notice(), AccountModel::storageFailureNotice());
    EXPECT_TRUE(defaults->boolean(AccountModel::suppressRestoreKey));
    EXPECT_TRUE(
        startsLine(capture, "The stored account could not be updated; restoration is disabled "));

    store->failSaves = false;
    model->persist(signedIn());
    settle();
    EXPECT_FALSE(model->notice());
    EXPECT_FALSE(defaults->boolean(AccountModel::suppressRestoreKey));

    const AccountModel::Notice other{"Other", "text"};
    // A notice other than the storage one survives a successful write.
    model->setNotice(other);
    model->persist(std::nullopt);
    settle();
    EXPECT_EQ(model->notice(), other);
}

// Repeated equal values notify once; one persist of a new account reports the generation before
// the account.
TEST_F(AccountPersist, ObserversHearOnlyRealChanges) {
    launch();
    std::vector<Property> heard;
    const Subscription observing =
        model->subscribe([&](Property property) { heard.push_back(property); });
    const AccountModel::Notice notice{"T", "x"};
    model->setNotice(notice);
    model->setNotice(notice);
    model->persist(signedIn());
    model->persist(signedIn());
    settle();
    EXPECT_EQ(heard, (std::vector<Property>{Property::notice, Property::sessionGeneration,
                                            Property::account}));
}

// ---- Check-ins -------------------------------------------------------------------------------

using AccountCheckIn = AccountHarness;

TEST_F(AccountCheckIn, AValidAnswerRefreshesStatusSnapshotAndSummary) {
    store->hold(signedIn());
    launch();
    // The summary names the stored account, so its new email and name replace the old ones in
    // memory and in the keyring; diagnostics are turned off.
    answerCheckIn(
        "valid", R"({"accountID":"ACCOUNT1-long-id","email":"new@example.com","name":"N"})", false);
    goOnline();
    const auto requests = service.requests(checkInPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + signedIn().token);
    EXPECT_EQ(model->account()->email, "new@example.com");
    EXPECT_EQ(store->held()->name, "N");
    // Only email and name changed, so the generation stays 0.
    EXPECT_EQ(model->sessionGeneration(), 0u);
    EXPECT_FALSE(model->canUploadDiagnostics());
    const auto snapshot = ServiceSnapshot::read(*defaults);
    ASSERT_TRUE(snapshot);
    // The snapshot carries the clock value the harness returns.
    EXPECT_EQ(snapshot->checkedAt, 800000000.0);
    EXPECT_FALSE(snapshot->status.diagnosticsEnabled);
}

// An expired answer clears the token, keeps it as the expired token and raises the generation by
// one, since the token changed.
TEST_F(AccountCheckIn, AnExpiredSessionKeepsTheAccountWithoutAToken) {
    store->hold(signedIn());
    launch();
    LogCapture capture;
    answerCheckIn("expired");
    goOnline();
    ASSERT_TRUE(model->account());
    EXPECT_TRUE(model->needsSignInAgain());
    EXPECT_FALSE(model->isSignedIn());
    EXPECT_EQ(model->expiredSessionToken(), signedIn().token);
    EXPECT_EQ(model->sessionGeneration(), 1u);
    EXPECT_EQ(store->held()->token, "");
    // ACCOUNT1 is the first eight characters of ACCOUNT1-long-id, the tag a log line uses.
    EXPECT_TRUE(hasLine(capture, "The session for account ACCOUNT1 expired"));
}

// Each case answers a check-in that must leave the stored account untouched; the last one repeats
// the stored summary exactly.
TEST_F(AccountCheckIn, AnswersThatDoNotConcernTheStoredSessionChangeOnlyTheStatus) {
    struct Case {
        const char* why;
        bool stored;
        std::string session;
        std::string account;
    };
    const std::vector<Case> cases{
        {"expired without a token sent", false, "expired", ""},
        {"valid without a token sent", false, "valid", R"({"accountID":"X","email":"","name":""})"},
        {"valid for another account", true, "valid", R"({"accountID":"X","email":"","name":""})"},
        {"the same summary", true, "valid",
         R"({"accountID":"ACCOUNT1-long-id","email":"a@example.com","name":"Ann"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // New path and connectivity per case so each model gets a monitor of its own; the previous
        // model was stopped and its path reported offline.
        path = std::make_shared<ManualPath>();
        connectivity = std::make_shared<BackendConnectivity>(path);
        store->hold(c.stored ? std::optional(signedIn()) : std::nullopt);
        launch();
        model->start();
        path->report(true);
        ASSERT_TRUE(queue.runUntil([this] { return model->isOnline(); }));
        answerCheckIn(c.session, c.account);
        // Counted before the check-in ends, so any persist caused by the answer would raise it.
        const auto writes = store->writes().size();
        ASSERT_TRUE(queue.runUntil([this] { return !model->isCheckingIn(); }));
        settle();
        EXPECT_TRUE(model->status());
        EXPECT_EQ(model->account(), c.stored ? std::optional(signedIn()) : std::nullopt);
        EXPECT_EQ(store->writes().size(), writes);  // persist was never asked
        model->stop();
        path->report(false);
    }
}

// Two checkIn calls and a checkInSoon while one check-in runs share it: one more request, and each
// waiter hears true.
TEST_F(AccountCheckIn, ConcurrentRequestsShareOneRequest) {
    launch();
    answerCheckIn("none");
    goOnline();
    const auto before = service.requests(checkInPath).size();
    std::vector<bool> results;
    model->checkIn([&](bool applied) { results.push_back(applied); });
    model->checkIn([&](bool applied) { results.push_back(applied); });
    model->checkInSoon();
    ASSERT_TRUE(queue.runUntil([&] { return results.size() == 2 && !model->isCheckingIn(); }));
    EXPECT_EQ(results, (std::vector<bool>{true, true}));
    EXPECT_EQ(service.requests(checkInPath).size(), before + 1);
}

TEST_F(AccountCheckIn, ASignInDuringACheckInDropsItsAnswerAndTheNextCallerSendsTheNewToken) {
    store->hold(signedIn());
    launch();
    answerCheckIn("valid");
    goOnline();
    const auto before = service.requests(checkInPath).size();
    std::optional<bool> first, second;
    model->checkIn([&](bool applied) { first = applied; });
    const auto newToken = secret("session-token-new-sign-in-0000000000000000");
    // The token changes while the first check-in is in flight, so its answer is dropped and it
    // reports false; the second caller cannot join it and starts a new request with the new token,
    // two requests in all.
    model->persist(signedIn(newToken));
    model->checkIn([&](bool applied) { second = applied; });
    ASSERT_TRUE(queue.runUntil([&] { return first && second; }));
    settle();
    EXPECT_FALSE(*first);
    EXPECT_TRUE(*second);
    const auto requests = service.requests(checkInPath);
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests.back().header("Authorization"), "Bearer " + newToken);
}

TEST_F(AccountCheckIn, GoingOfflineCancelsTheRunningCheckIn) {
    store->hold(signedIn());
    launch();
    // The service holds its answer until the app has gone offline.
    std::promise<void> offline;
    // The gate holds the service thread until the test releases it, so the answer arrives only
    // after the model has gone offline.
    service.on("POST " + std::string(checkInPath), [gate = offline.get_future().share()](
                                                       const ReceivedRequest&) {
        gate.wait();
        return AccountService::Answer{
            200, R"({"accountConfigured":true,"diagnosticsEnabled":true,"session":"expired"})"};
    });
    model->start();
    path->report(true);
    ASSERT_TRUE(queue.runUntil([this] { return model->isCheckingIn(); }));
    path->report(false);
    ASSERT_TRUE(queue.runUntil([this] { return !model->isOnline(); }));
    offline.set_value();
    ASSERT_TRUE(queue.runUntil([this] { return !model->isCheckingIn(); }));
    settle();
    EXPECT_FALSE(model->isOnline());
    EXPECT_TRUE(model->isSignedIn());  // the expiry was not applied
    // No status arrived, because the cancelled check-in's answer was discarded.
    EXPECT_FALSE(model->status());
    EXPECT_FALSE(checkInNow());  // offline: no request at all
}

// Failed passes wait 300, 600, 1200, 2400 seconds, then 3600 each time; a success waits 86400, and
// a failure after it starts again at 300.
TEST_F(AccountCheckIn, TheLoopWaitsLongerAfterEachFailureAndADayAfterASuccess) {
    launch();
    service.answer("POST " + std::string(checkInPath), 503, "{}");
    LogCapture capture;
    model->start();
    // The first pass ran before any online report: no request, a five-minute wait.
    EXPECT_EQ(timers->pending(), std::vector<double>{300});
    path->report(true);
    ASSERT_TRUE(queue.runUntil([this] { return model->isOnline() && !model->isCheckingIn(); }));
    std::vector<double> waits{timers->pending().at(0)};
    for (int pass = 0; pass < 6; ++pass) {
        // Advancing by exactly the time left fires the loop's timer; the next wait exists only
        // once the posted check-in outcome has been run.
        timers->advance(timers->pending().at(0));
        ASSERT_TRUE(queue.runUntil([this] { return !timers->pending().empty(); }));
        waits.push_back(timers->pending().at(0));
    }
    EXPECT_EQ(waits, (std::vector<double>{300, 600, 1200, 2400, 3600, 3600, 3600}));
    EXPECT_TRUE(hasLine(capture, "Check-in unavailable; cached account state retained"));

    answerCheckIn("none");
    timers->advance(3600);
    ASSERT_TRUE(queue.runUntil([this] { return !timers->pending().empty(); }));
    EXPECT_EQ(timers->pending(), std::vector<double>{86400});
    service.answer("POST " + std::string(checkInPath), 500, "{}");
    timers->advance(86400);
    ASSERT_TRUE(queue.runUntil([this] { return !timers->pending().empty(); }));
    EXPECT_EQ(timers->pending(), std::vector<double>{300});

    // stop cancels the pending loop timer.
    model->stop();
    EXPECT_TRUE(timers->pending().empty());
}

TEST_F(AccountCheckIn, StartTwiceStartsOneMonitorAndOneLoop) {
    launch();
    model->start();
    model->start();
    // The second start creates no second monitor and no second timer; the second stop below is
    // also allowed.
    EXPECT_EQ(path->starts, 1);
    EXPECT_EQ(timers->pending().size(), 1u);
    model->stop();
    model->stop();
}

// The App Store channel asks for the credential state; the check below runs synchronously inside
// the question.
TEST_F(AccountCheckIn, ARevokedCredentialSignsOutOnThisDeviceOnly) {
    channel = DistributionChannel::appStore;
    store->hold(signedIn());
    launch();
    answerCheckIn("none");
    goOnline();
    int asked = 0;
    std::function<void()> meanwhile;
    credentialState = [&](const std::string& user, auto completion) {
        ++asked;
        EXPECT_EQ(user, "apple.user.1");
        if (meanwhile) meanwhile();
        completion(BackendResult<AppleCredentialState>(AppleCredentialState::revoked));
    };
    meanwhile = [&] {
        // Changing the session while the question is open makes the revoked answer stale, so it is
        // ignored.
        model->persist(signedIn(secret("session-token-changed-00000000000000000000")));
    };
    model->refreshAppleCredential();
    settle();
    EXPECT_TRUE(model->isSignedIn());  // the token changed while the question was open

    meanwhile = nullptr;
    const auto requests = service.requests().size();
    model->refreshAppleCredential();
    settle();
    // Revoked with an unchanged session clears the account locally and sends nothing to the
    // service.
    EXPECT_FALSE(model->account());
    EXPECT_EQ(service.requests().size(), requests);
    EXPECT_EQ(asked, 2);
}

// In the direct channel the question is never asked, even with a session.
TEST_F(AccountCheckIn, TheCredentialIsNotAskedInDirectDistributionOrWithoutASession) {
    store->hold(signedIn());
    launch();
    answerCheckIn("none");
    goOnline();
    int asked = 0;
    credentialState = [&](const std::string&, auto) { ++asked; };
    model->refreshAppleCredential();
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(model->isDirectDistribution());
}

// ---- Web sign-in -----------------------------------------------------------------------------

class AccountWebSignIn : public AccountHarness {
public:
    // Set by the start handler, read by the complete handler; a complete without a start finds it
    // empty.
    std::string verifierHash;
    // The account the service describes once the ticket is traded.
    std::string webAccount = R"({"accountID":"WEBACCT1-id","email":"w@example.com","name":"Web"})";

    // A service that keeps the rules of the exchange: the authorization address carries the
    // state and nonce hash it was sent, and the ticket is traded only for the matching verifier.
    void serveSignIn(int completeStatus = 200) {
        // The authorization address echoes the state and nonce hash the model sent, so the browser
        // and callback carry the same state.
        service.on("POST /api/v1/auth/apple/start", [this](const ReceivedRequest& request) {
            const auto body = bodyOf(request);
            verifierHash = body.at("verifierHash");
            return AccountService::Answer{
                200, nlohmann::json{{"authorizationURL",
                                     "https://appleid.apple.com/auth/authorize?state=" +
                                         body.at("state").get<std::string>() +
                                         "&nonce=" + body.at("nonceHash").get<std::string>()}}
                         .dump()};
        });
        service.on("POST /api/v1/auth/apple/complete", [this, completeStatus](
                                                           const ReceivedRequest& request) {
            const auto body = bodyOf(request);
            // The ticket is traded only when the SHA-256 of the verifier, in base64url, equals the
            // hash sent at start.
            const bool proven = BackendToken::sha256Base64URL(
                                    body.at("verifier").get<std::string>()) == verifierHash;
            // An unproven verifier gets 400; a proven one gets completeStatus when that is not
            // 200.
            if (!proven || completeStatus != 200) {
                return AccountService::Answer{proven ? completeStatus : 400, "{}"};
            }
            return AccountService::Answer{
                200, R"({"account":)" + webAccount + R"(,"appleUserID":"apple.web.user"})"};
        });
        // A valid check-in answer for the check-in that follows a sign-in.
        answerCheckIn("valid");
    }
    // Online with the service ready, each sign-in in a BrowserSession over this opener and
    // router, as the app runs them.
    void launchWithBrowserSessions(std::shared_ptr<BrowserOpener> opener,
                                   std::shared_ptr<SignInCallbackRouter> router) {
        // The model runs each sign-in through browserSessionOpener, on the harness's timers and
        // main queue, instead of FakeBrowser.
        auto environment = this->environment();
        environment.openBrowser =
            AccountModel::browserSessionOpener({std::move(opener), std::move(router), timers,
                                                [this](auto job) { queue.post(std::move(job)); }});
        model = AccountModel::create(environment);
        settle();
        serveSignIn();
        goOnline();
    }
    // Waits for done, then registers every value the exchange sent except deviceID, so log checks
    // look for them.
    void signIn(std::optional<BrowserSession::WindowAnchor> anchor) {
        bool done = false;
        model->signInWithAppleOnWeb(anchor, [&] { done = true; });
        ASSERT_TRUE(queue.runUntil([&] { return done; }));
        settle();
        EXPECT_EQ(model->activity(), Activity::idle);
        // Whatever the exchange carried is a secret the log check must look for.
        for (const auto& request : service.requests()) {
            if (request.path.find("/auth/apple/") == std::string::npos) continue;
            const auto body = bodyOf(request);
            for (const auto& [key, value] : body.items()) {
                if (key != "deviceID") secret(value.get<std::string>());
            }
        }
    }
};

TEST_F(AccountWebSignIn, EndToEndStoresTheAccountAndChecksIn) {
    launch();
    serveSignIn();
    goOnline();
    LogCapture capture;
    std::vector<Property> heard;
    const Subscription observing =
        model->subscribe([&](Property property) { heard.push_back(property); });
    signIn(window);
    ASSERT_EQ(browser.opened.size(), 1u);
    const auto complete = service.requests("/api/v1/auth/apple/complete");
    ASSERT_EQ(complete.size(), 1u);
    // The session token is chosen by the model and sent in the complete request, which itself has
    // no Authorization header.
    const auto sessionToken = bodyOf(complete[0]).at("sessionToken").get<std::string>();
    EXPECT_EQ(bodyOf(complete[0]).at("ticket"), browser.ticket);
    EXPECT_FALSE(complete[0].header("Authorization"));
    const auto expected =
        StoredAccount{"WEBACCT1-id", sessionToken, "apple.web.user", "w@example.com", "Web"};
    EXPECT_EQ(model->account(), expected);
    EXPECT_EQ(store->held(), expected);
    EXPECT_FALSE(model->notice());
    EXPECT_FALSE(defaults->boolean(AccountModel::suppressRestoreKey));
    // The check-in after the sign-in carried the new session, before the model was idle again.
    const auto checkIns = service.requests(checkInPath);
    EXPECT_EQ(checkIns.back().header("Authorization"), "Bearer " + sessionToken);
    // The last change heard is the activity returning to idle, after the account and the check-in.
    EXPECT_EQ(heard.back(), Property::activity);
    EXPECT_TRUE(hasLine(capture, "Web Sign in with Apple requested"));
    EXPECT_TRUE(hasLine(capture, "Web Apple sign-in returned; asking the service for a session"));
    EXPECT_TRUE(hasLine(capture, "Signed in: account WEBACCT1"));
}

// What a hostile service sends as the account's identifier reaches the log only as its tag,
// at sign-in, deletion and the session's expiry; the model keeps the identifier as sent.
TEST_F(AccountWebSignIn, TheAccountIdentifierIsLoggedOnlyAsItsCleanedTag) {
    // The service names the account by the hostile identifier; the model keeps it unchanged.
    webAccount =
        nlohmann::json{{"accountID", hostileAccountID}, {"email", "w@example.com"}, {"name", "Web"}}
            .dump();
    launch();
    serveSignIn();
    goOnline();
    LogCapture capture;
    signIn(window);
    ASSERT_TRUE(model->isSignedIn());
    EXPECT_EQ(model->account()->accountID, hostileAccountID);
    EXPECT_EQ(store->held()->accountID, hostileAccountID);

    // The deletion fails with 500, so the account stays and the expiry below can still be logged.
    service.answer("DELETE /api/v1/account", 500, "{}");
    bool done = false;
    model->deleteAccount([&] { done = true; });
    ASSERT_TRUE(queue.runUntil([&] { return done; }));
    settle();
    answerCheckIn("expired");
    EXPECT_TRUE(checkInNow());
    EXPECT_TRUE(model->needsSignInAgain());

    EXPECT_TRUE(hasLine(capture, "Signed in: account " + hostileAccountTag));
    EXPECT_TRUE(
        hasLine(capture, "Deleting account " + hostileAccountTag + " at the user's request"));
    EXPECT_TRUE(hasLine(capture, "The session for account " + hostileAccountTag + " expired"));
    expectEveryLogLineClean(capture);
}

// The system browser stand-in: it "visits" the address and the desktop hands the callback to
// the running app, which gives it to the router, as the second instance does over the socket.
class CallbackBrowser final : public BrowserOpener {
public:
    // open posts the callback to the main queue as the desktop would deliver it, and records
    // whether the router accepted it.
    CallbackBrowser(MainQueue& queue, std::shared_ptr<SignInCallbackRouter> router)
        : queue_(queue), router_(std::move(router)) {}
    bool open(const std::string& url, std::function<void()>) override {
        const auto parsed = Url::parse(url);
        std::string state;
        for (const auto& item : parsed->queryItems().value_or(std::vector<UrlQueryItem>{})) {
            if (item.name == "state") state = item.value.value_or("");
        }
        queue_.post([router = router_, state, this] {
            delivered.push_back(router->deliver(
                "com.vellard.rumblefield.auth://callback?state=" + state + "&ticket=" + ticket));
        });
        return true;
    }
    std::string ticket = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_x";
    std::vector<bool> delivered;

private:
    MainQueue& queue_;
    std::shared_ptr<SignInCallbackRouter> router_;
};

// The whole BrowserSession path: the router hands the callback to the waiting session.
TEST_F(AccountWebSignIn, EndToEndThroughTheBrowserSessionAndTheCallbackRouter) {
    auto router = std::make_shared<SignInCallbackRouter>();
    auto opener = std::make_shared<CallbackBrowser>(queue, router);
    launchWithBrowserSessions(opener, router);
    signIn(window);
    EXPECT_EQ(opener->delivered, std::vector<bool>{true});
    ASSERT_TRUE(model->isSignedIn());
    EXPECT_EQ(model->account()->appleUserID, "apple.web.user");
    // A second delivery is refused because the session ended with the first.
    EXPECT_FALSE(router->deliver("com.vellard.rumblefield.auth://callback?state=x&ticket=" +
                                 opener->ticket));  // nobody waits any more
    EXPECT_EQ(timers->pending().size(), 1u);        // the loop's; the session's time limit is gone
}

// A browser that opens and never comes back, as when its window is left alone or closed.
class SilentBrowser final : public BrowserOpener {
public:
    // open succeeds but never delivers a callback.
    bool open(const std::string&, std::function<void()>) override {
        ++opened;
        return true;
    }
    int opened = 0;
};

TEST_F(AccountWebSignIn, CancelWhileTheBrowserIsOpenEndsItAsAClosedBrowserDoes) {
    auto router = std::make_shared<SignInCallbackRouter>();
    auto opener = std::make_shared<SilentBrowser>();
    launchWithBrowserSessions(opener, router);
    // Without a waiting sign-in, cancel changes nothing.
    model->cancelWebSignIn();  // nothing waits: nothing happens
    EXPECT_EQ(model->activity(), Activity::idle);

    bool done = false;
    model->signInWithAppleOnWeb(window, [&] { done = true; });
    ASSERT_TRUE(queue.runUntil([&] { return model->isWaitingForBrowser(); }));
    EXPECT_EQ(opener->opened, 1);
    EXPECT_EQ(model->activity(), Activity::signingIn);
    std::vector<Property> heard;
    Subscription listening =
        model->subscribe([&](Property property) { heard.push_back(property); });
    LogCapture capture;
    // The cancel completes the sign-in at once: done is true before any queued job runs,
    // waitingForBrowser changes before activity, and one log line is written.
    model->cancelWebSignIn();
    listening.cancel();
    EXPECT_TRUE(done);
    EXPECT_EQ(model->activity(), Activity::idle);
    EXPECT_FALSE(model->isWaitingForBrowser());
    EXPECT_FALSE(model->notice());
    EXPECT_EQ(heard, (std::vector<Property>{Property::waitingForBrowser, Property::activity}));
    EXPECT_EQ(capture.messages("account"),
              std::vector<std::string>{"Web Apple sign-in closed without returning"});
    EXPECT_EQ(timers->pending().size(), 1u);  // the loop's; the browser's time limit is gone

    // The browser comes back after all, with a good ticket: nobody takes it.
    const auto start = service.requests("/api/v1/auth/apple/start");
    ASSERT_EQ(start.size(), 1u);
    const auto state = bodyOf(start[0]).at("state").get<std::string>();
    // The late callback carries the right state and a valid ticket, yet the router refuses it and
    // no complete request is sent.
    EXPECT_FALSE(router->deliver("com.vellard.rumblefield.auth://callback?state=" + state +
                                 "&ticket=abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_x"));
    queue.drain();
    EXPECT_TRUE(service.requests("/api/v1/auth/apple/complete").empty());
    EXPECT_FALSE(model->account());
    EXPECT_EQ(model->activity(), Activity::idle);
    // The refused callback added no log line.
    EXPECT_EQ(capture.messages("account").size(), 1u);

    // The account is free at once: the next sign-in opens the browser again.
    model->signInWithAppleOnWeb(window);
    ASSERT_TRUE(queue.runUntil([&] { return model->isWaitingForBrowser(); }));
    EXPECT_EQ(opener->opened, 2);
    model->cancelWebSignIn();
    EXPECT_EQ(model->activity(), Activity::idle);
}

// Each case sets connectivity, the service's answers, the browser's answer and the window, and
// expects the number of browsers opened, the notice (none for a close or cancel) and the first
// words of a log line.
TEST_F(AccountWebSignIn, FailuresAndCancelsEndIdleWithTheirNotice) {
    using Answer = FakeBrowser::Answer;
    // The notice text for failures that are neither offline nor a close or cancel.
    const std::string generic = "Apple sign-in could not be completed. Try again.";
    struct Case {
        const char* why;
        bool online;
        std::function<void(AccountWebSignIn&)> serve;
        Answer browserAnswer;
        bool withWindow;
        std::optional<std::string> notice;
        std::string logLine;
        std::size_t browsersOpened;
    };
    const auto standard = [](AccountWebSignIn& self) { self.serveSignIn(); };
    const std::vector<Case> cases{
        {"offline", false, standard, Answer::ticket, true,
         "The service cannot be reached. You can continue to play offline.", "Web sign-in failed",
         0},
        {"the start fails", true,
         [](AccountWebSignIn& self) {
             self.service.answer("POST /api/v1/auth/apple/start", 500, "{}");
         },
         Answer::ticket, true, generic, "Web sign-in failed", 0},
        {"an address for another host", true,
         [](AccountWebSignIn& self) {
             self.service.answer("POST /api/v1/auth/apple/start", 200,
                                 R"({"authorizationURL":"https://evil.example/auth/authorize"})");
         },
         Answer::ticket, true, generic, "Web sign-in failed", 0},
        {"no window", true, standard, Answer::ticket, false, generic, "Web sign-in failed", 1},
        {"the browser fails", true, standard, Answer::fails, true, generic, "Web sign-in failed",
         1},
        {"a callback with another state", true, standard, Answer::otherState, true, generic,
         "Web sign-in failed", 1},
        {"a callback with another error", true, standard, Answer::deniedInCallback, true, generic,
         "Web sign-in failed", 1},
        {"the completion answers 401", true, [](AccountWebSignIn& self) { self.serveSignIn(401); },
         Answer::ticket, true, generic, "Web sign-in failed", 1},
        {"the user closed the browser", true, standard, Answer::closed, true, std::nullopt,
         "Web Apple sign-in closed without returning", 1},
        {"the callback says cancelled", true, standard, Answer::cancelledInCallback, true,
         std::nullopt, "Web Apple sign-in cancelled", 1},
    };
    // Fresh path and connectivity per case, and the opened list cleared, so counts start at zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        path = std::make_shared<ManualPath>();
        connectivity = std::make_shared<BackendConnectivity>(path);
        browser.opened.clear();
        browser.answer = c.browserAnswer;
        launch();
        c.serve(*this);
        if (c.online) goOnline();
        // Set before each sign-in; the expectations below show that starting a sign-in clears it.
        model->setNotice(AccountModel::Notice{"Earlier", "cleared at the start"});
        LogCapture capture;
        signIn(c.withWindow ? std::optional(window) : std::nullopt);
        // Offline, a failed start and an address for another host fail before any browser opens;
        // every later case opens one.
        EXPECT_EQ(browser.opened.size(), c.browsersOpened);
        EXPECT_FALSE(model->account());
        if (c.notice) {
            EXPECT_EQ(model->notice(), (AccountModel::Notice{"Sign In Failed", *c.notice}));
        } else {
            EXPECT_FALSE(model->notice());
        }
        EXPECT_TRUE(startsLine(capture, c.logLine)) << c.logLine;
        model->stop();
    }
}

// whileOpen expires the stored session between the browser opening and its callback, so the model
// drops the callback: no complete request and no notice.
TEST_F(AccountWebSignIn, ASessionThatChangesWhileTheBrowserIsOpenEndsItQuietly) {
    store->hold(signedIn());
    launch();
    serveSignIn();
    goOnline();
    browser.whileOpen = [this] { model->expireSession(signedIn().token); };
    signIn(window);
    EXPECT_TRUE(service.requests("/api/v1/auth/apple/complete").empty());
    EXPECT_TRUE(model->needsSignInAgain());
    EXPECT_FALSE(model->notice());
}

// While deleting, signInWithAppleOnWeb calls done at once without starting, and signOut leaves the
// activity unchanged.
TEST_F(AccountWebSignIn, ABusyModelRefusesToStart) {
    store->hold(signedIn());
    launch();
    serveSignIn();
    goOnline();
    service.answer("DELETE /api/v1/account", 200, "{}");
    model->deleteAccount();
    EXPECT_EQ(model->activity(), Activity::deleting);
    bool done = false;
    model->signInWithAppleOnWeb(window, [&] { done = true; });
    EXPECT_TRUE(done);
    model->signOut();
    EXPECT_EQ(model->activity(), Activity::deleting);
    ASSERT_TRUE(queue.runUntil([this] { return !model->isBusy(); }));
    EXPECT_TRUE(service.requests("/api/v1/auth/apple/start").empty());
}

// ---- Sign-out and deletion -------------------------------------------------------------------

using AccountSignOut = AccountHarness;

// The account goes at once; the session's end is sent in the background with the old token, and
// its 500 answer shows no notice.
TEST_F(AccountSignOut, OnlineTellsTheServiceInTheBackground) {
    store->hold(signedIn());
    launch();
    answerCheckIn("none");
    service.answer("DELETE /api/v1/account/session", 500, "{}");
    goOnline();
    model->signOut();
    EXPECT_FALSE(model->account());
    EXPECT_EQ(model->signOutTaskCount(), 1u);
    // With no account left, the second sign-out starts no task.
    model->signOut();  // nothing left to sign out of
    ASSERT_TRUE(queue.runUntil([this] { return model->signOutTaskCount() == 0; }));
    settle();
    const auto ends = service.requests("/api/v1/account/session");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].header("Authorization"), "Bearer " + signedIn().token);
    EXPECT_FALSE(model->notice());
    EXPECT_FALSE(store->held());
}

TEST_F(AccountSignOut, OfflineOrWithoutASessionNothingIsSent) {
    // Not expired: never online, so nothing is sent; expired: online but the stored token is
    // empty, so nothing is sent either.
    for (const bool expired : {false, true}) {
        store->hold(expired ? signedIn("") : signedIn());
        launch();
        if (expired) {
            answerCheckIn("none");
            goOnline();
        }
        model->signOut();
        settle();
        EXPECT_FALSE(model->account());
        EXPECT_EQ(model->signOutTaskCount(), 0u);
        EXPECT_TRUE(service.requests("/api/v1/account/session").empty());
        model->stop();
    }
}

// The local sign-out still clears the account; the failed removal shows the notice and keeps the
// flag.
TEST_F(AccountSignOut, AKeyringThatCannotForgetShowsTheStorageNotice) {
    store->hold(signedIn());
    launch();
    store->failSaves = true;
    model->signOut();
    settle();
    EXPECT_FALSE(model->account());
    EXPECT_EQ(model->notice(), AccountModel::storageFailureNotice());
    EXPECT_TRUE(defaults->boolean(AccountModel::suppressRestoreKey));
}

// Each case expects the notice, whether the account and its token survive, and whether the
// suppress flag is left set.
TEST_F(AccountSignOut, DeletionReportsEveryAnswer) {
    const std::string storage =
        "The account change could not be saved on this device. Sign in again after the next "
        "launch.";
    struct Case {
        const char* why;
        bool online;
        int status;
        bool keyringFails;
        bool flagAlreadySet;
        AccountModel::Notice notice;
        bool accountKept;
        bool tokenKept;
    };
    const std::vector<Case> cases{
        {"confirmed",
         true,
         200,
         false,
         false,
         {"Account Deleted", "Your Rumblefield account has been deleted."},
         false,
         false},
        {"confirmed, the keyring keeps the item",
         true,
         200,
         true,
         false,
         {"Account Deleted",
          "Your Rumblefield account has been deleted. The saved sign-in could not be removed from "
          "this device. Rumblefield will ignore it at launch."},
         false,
         false},
        {"401",
         true,
         401,
         false,
         false,
         {"Could Not Delete Account", "Your sign-in expired. Sign in with Apple again."},
         true,
         false},
        {"500",
         true,
         500,
         false,
         false,
         {"Could Not Delete Account",
          "The Rumblefield service could not complete the request (HTTP 500)."},
         true,
         true},
        {"500 after an earlier failed write",
         true,
         500,
         false,
         true,
         {"Could Not Delete Account",
          "The Rumblefield service could not complete the request (HTTP 500).\n\n" + storage},
         true,
         true},
        {"offline",
         false,
         200,
         false,
         false,
         {"Could Not Delete Account",
          "The service cannot be reached. You can continue to play offline."},
         true,
         true},
    };
    // Each case resets the keyring, the flag and the connectivity, so cases do not carry state
    // into each other.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        path = std::make_shared<ManualPath>();
        connectivity = std::make_shared<BackendConnectivity>(path);
        store->failSaves = false;
        store->hold(signedIn());
        defaults->remove(AccountModel::suppressRestoreKey);
        launch();
        answerCheckIn("none");
        service.answer("DELETE /api/v1/account", c.status, "{}");
        if (c.online) goOnline();
        // Set after going online so it looks like an earlier failed write; the storage text is
        // then appended after a blank line.
        if (c.flagAlreadySet) defaults->setBoolean(AccountModel::suppressRestoreKey, true);
        // Set after launch and going online, so only the deletion's own writes fail.
        store->failSaves = c.keyringFails;
        LogCapture capture;
        bool done = false;
        model->deleteAccount([&] { done = true; });
        EXPECT_EQ(model->activity(), Activity::deleting);
        ASSERT_TRUE(queue.runUntil([&] { return done; }));
        settle();
        EXPECT_EQ(model->activity(), Activity::idle);
        EXPECT_EQ(model->notice(), c.notice);
        EXPECT_EQ(model->account().has_value(), c.accountKept);
        if (c.accountKept) {
            EXPECT_EQ(model->isSignedIn(), c.tokenKept);
        }
        if (!c.accountKept) {
            EXPECT_TRUE(hasLine(capture, "Account deleted"));
            // After a confirmed deletion the flag is left set exactly when the keyring could not
            // remove the item.
            EXPECT_EQ(defaults->boolean(AccountModel::suppressRestoreKey), c.keyringFails);
        } else {
            EXPECT_TRUE(hasLine(capture, "Deleting account ACCOUNT1 at the user's request"));
        }
        // A 401 keeps the account but takes its token, which becomes the expired token.
        if (c.status == 401) {
            EXPECT_EQ(model->expiredSessionToken(), signedIn().token);
        }
        model->stop();
    }
}

// An empty token is no session: deletion starts nothing and the account stays.
TEST_F(AccountSignOut, DeletionWithoutASessionDoesNothing) {
    store->hold(signedIn(""));
    launch();
    model->deleteAccount();
    EXPECT_EQ(model->activity(), Activity::idle);
    EXPECT_TRUE(model->account());
}

TEST_F(AccountSignOut, AModelGoneWhileWorkRunsIsNotKeptAlive) {
    store->hold(signedIn());
    launch();
    answerCheckIn("expired");
    service.answer("DELETE /api/v1/account", 200, "{}");
    goOnline();
    // The deletion and a check-in are still running when the model is released.
    model->deleteAccount();
    model->checkInSoon();
    std::weak_ptr<AccountModel> watched = model;
    model->stop();
    model.reset();
    // Late outcomes find no model and change nothing.
    ASSERT_TRUE(queue.runUntil([&] { return watched.expired(); }));
}

// ---- Support upload --------------------------------------------------------------------------

class AccountUpload : public AccountHarness {
public:
    TemporaryDirectory directory;
    std::filesystem::path archive = directory.path() / "logs.zip";
    std::string uploadToken = secret("upload-token-account-000000000000000000000");

    // Upload takes two requests: the POST returns the id d1 and an upload token, and the PUT sends
    // the 100-byte archive to that id.
    void SetUp() override {
        std::ofstream(archive) << std::string(100, 'z');
        service.answer(
            "POST /api/v1/diagnostics", 200,
            nlohmann::json{{"id", "d1"}, {"reference", "RF-7"}, {"uploadToken", uploadToken}}
                .dump());
        service.answer("PUT /api/v1/diagnostics/d1/archive", 200,
                       R"({"id":"d1","reference":"RF-7","receivedAt":"2026-12-14T10:00:00Z"})");
    }
    BackendResult<DiagnosticReceipt> upload(const std::string& email) {
        std::optional<BackendResult<DiagnosticReceipt>> outcome;
        model->uploadDiagnostics(
            archive, "It crashed", email,
            [&](BackendResult<DiagnosticReceipt> result) { outcome = result; });
        EXPECT_TRUE(queue.runUntil([&] { return outcome.has_value(); }));
        return *outcome;
    }
};

TEST_F(AccountUpload, SignedInCarriesTheSessionToken) {
    store->hold(signedIn());
    launch();
    answerCheckIn("none");
    goOnline();
    LogCapture capture;
    const auto receipt = upload("me@example.com");
    // get returns the receipt because the upload succeeded.
    EXPECT_EQ(receipt.get().reference, "RF-7");
    const auto announced = service.requests("/api/v1/diagnostics");
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].header("Authorization"), "Bearer " + signedIn().token);
    EXPECT_EQ(bodyOf(announced[0]).at("email"), "me@example.com");
    // DEVICEID is the first eight characters of the harness's device identifier, the tag the
    // support line uses.
    EXPECT_TRUE(hasLine(capture,
                        "Sending a diagnostic archive: device DEVICEID, signed in = true, "
                        "reply address given = true"));
    EXPECT_TRUE(hasLine(capture, "Diagnostic archive received by the service: reference RF-7"));
}

// A device identifier read back from the keyring is any 43 bytes of UTF-8: the service gets it
// as it was, and the support line names the device only by its cleaned tag.
TEST_F(AccountUpload, AStoredDeviceIdentifierIsLoggedOnlyAsItsCleanedTag) {
    auto environment = this->environment();
    environment.device.id = "\x1B[2J\r\nAB\u202E" + std::string(32, 'x');
    model = AccountModel::create(environment);
    settle();
    answerCheckIn("none");
    goOnline();
    LogCapture capture;
    EXPECT_TRUE(upload("").succeeded());
    // The service receives the identifier unchanged; only the log line is cleaned.
    EXPECT_EQ(bodyOf(service.requests("/api/v1/diagnostics").at(0)).at("deviceID"),
              environment.device.id);
    EXPECT_TRUE(hasLine(capture,
                        "Sending a diagnostic archive: device [2J ABxx, signed in = false, "
                        "reply address given = false"));
    expectEveryLogLineClean(capture);
}

// The stored account has an empty token, so no Authorization header is sent and the line says not
// signed in.
TEST_F(AccountUpload, WithoutASessionNoTokenAndTheServicesRefusalPassesThrough) {
    store->hold(signedIn(""));
    launch();
    answerCheckIn("none", {}, false);
    goOnline();
    EXPECT_FALSE(model->canUploadDiagnostics());
    LogCapture capture;
    // The status forbids uploads, but the model sends anyway.
    EXPECT_TRUE(upload("").succeeded());  // only the panel enforces the status
    const auto announced = service.requests("/api/v1/diagnostics");
    EXPECT_FALSE(announced.at(0).header("Authorization"));
    EXPECT_EQ(bodyOf(announced.at(0)).at("email"), "");
    EXPECT_TRUE(hasLine(capture,
                        "Sending a diagnostic archive: device DEVICEID, signed in = false, "
                        "reply address given = false"));

    // The archive step now refuses, and the refusal reaches the completion as a failed result.
    service.answer("PUT /api/v1/diagnostics/d1/archive", 413, "{}");
    const auto refused = upload("");
    ASSERT_FALSE(refused.succeeded());
    // The assertion above proves the result failed, so get throws and the status code is checked.
    try {
        refused.get();
    } catch (const BackendError& error) {
        EXPECT_EQ(error.statusCode(), 413);
    }
}

}  // namespace
}  // namespace rf::test
