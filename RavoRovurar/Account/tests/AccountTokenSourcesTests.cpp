// Where the tokens the model puts into request headers come from, each tried with the same
// hostile values against a listener on loopback that keeps every request's raw bytes: the
// keyring's stored account, and the service's sign-in and check-in answers, which carry no
// token the model uses even when they hold one.

#include "AccountHarness.hpp"
#include "RavoRovurar/Core/BackendToken.hpp"
#include "RawRequestChecks.hpp"

namespace rf::test {
namespace {

using testing_support::HostileToken;
using testing_support::hostileTokens;

nlohmann::json rawBodyOf(const std::string& request) {
    return nlohmann::json::parse(RawHttpRecorder::body(request));
}

class AccountTokenSources : public AccountHarness {
public:
    // A fresh service, keyring, connectivity and defaults for each row, and a model over them
    // that has restored what the keyring holds.
    void launchRow() {
        if (model) model->stop();
        queue.drain();
        model.reset();
        recorder = std::make_unique<RawHttpRecorder>();
        keyring = std::make_shared<ScriptedSecretStore>();
        connectivity = std::make_shared<BackendConnectivity>(path);
        defaults = std::make_shared<InMemoryServiceDefaults>();
    }
    void startModel() {
        auto environment = this->environment();
        environment.client = std::make_shared<BackendClient>(clientFor(
            recorder->baseURL(), nullptr,
            [connectivity = connectivity] { return connectivity->isOnline(); }, channel));
        environment.store =
            std::make_shared<KeychainAccountStore>(KeychainAccountStore::serviceName, keyring);
        model = AccountModel::create(environment);
        settle();
    }
    std::string& keyringItem() {
        return keyring
            ->items[std::string(KeychainAccountStore::serviceName) + "|session|data-protection"];
    }
    std::vector<std::string> requestsTo(const std::string& methodAndPath) const {
        std::vector<std::string> found;
        for (const auto& request : recorder->requests()) {
            if (RawHttpRecorder::isTo(request, methodAndPath)) found.push_back(request);
        }
        return found;
    }

    std::unique_ptr<RawHttpRecorder> recorder;
    std::shared_ptr<ScriptedSecretStore> keyring;
};

const std::string validCheckInAnswer = R"({"accountConfigured":true,"diagnosticsEnabled":true,)"
                                       R"("session":"valid"})";

// A stored token outside the shape of the tokens the app makes is an item that cannot be
// decoded: the player is signed out, the check-in goes without a session, there is nothing to
// delete, and the keyring keeps the item as it was.
TEST_F(AccountTokenSources, AStoredTokenOutsideTheShapeIsAnItemThatCannotBeDecoded) {
    const auto check = [&](const HostileToken& row) {
        launchRow();
        const auto& token = secret(row.value);
        keyringItem() = nlohmann::json{
            {"accountID", "ACCOUNT1-long-id"},
            {"token", token},
            {"appleUserID", "apple.user.1"},
            {"email", "a@example.com"},
            {"name", "Ann"}}.dump();
        const auto item = keyringItem();
        recorder->answer([](const std::string& request) {
            return RawHttpRecorder::Answer{
                200, RawHttpRecorder::isTo(request, "POST /api/v1/devices/check-in")
                         ? validCheckInAnswer
                         : std::string("{}")};
        });
        LogCapture capture;
        startModel();
        const auto restored = model->account();
        goOnline();
        bool deleted = false;
        model->deleteAccount([&] { deleted = true; });
        ASSERT_TRUE(queue.runUntil([&] { return deleted; }));
        settle();

        const auto requests = recorder->requests();
        expectNoLineStartsFrom(requests, row);
        expectCleanLog(capture, row);
        const auto checkIns = requestsTo("POST /api/v1/devices/check-in");
        ASSERT_FALSE(checkIns.empty());
        if (row.wellFormed) {
            ASSERT_TRUE(restored);
            EXPECT_EQ(restored->token, token);
            expectBearerLine(checkIns[0], token);
            const auto deletions = requestsTo("DELETE /api/v1/account");
            ASSERT_EQ(deletions.size(), 1u);
            expectBearerLine(deletions[0], token);
            return;
        }
        EXPECT_FALSE(restored);
        EXPECT_FALSE(model->account());
        EXPECT_FALSE(model->notice());
        for (const auto& request : requests) {
            EXPECT_TRUE(headerLinesNamed(request, "Authorization").empty()) << request;
            EXPECT_FALSE(RawHttpRecorder::isTo(request, "DELETE /api/v1/account"));
        }
        const auto lines = capture.messages("account");
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "The stored account could not be decoded and is ignored"),
                  1);
        EXPECT_EQ(keyringItem(), item);
        for (const auto& call : keyring->calls) {
            EXPECT_TRUE(call.starts_with("copy ")) << call << ": nothing is written";
        }
    };
    for (const auto& row : hostileTokens()) {
        SCOPED_TRACE(row.why);
        check(row);
    }
}

// No answer of the service carries the session token: the app makes it, registers it with the
// web sign-in and stores it. An answer that holds a token anyway, under any key, changes
// neither what is stored nor what a request carries.
TEST_F(AccountTokenSources, ATokenInASignInOrCheckInAnswerChangesNothing) {
    const auto check = [&](const HostileToken& row) {
        launchRow();
        const auto& token = secret(row.value);
        const nlohmann::json account{{"accountID", "WEBACCT1-id"},
                                     {"email", "w@example.com"},
                                     {"name", "Web"},
                                     {"token", token}};
        recorder->answer([&](const std::string& request) {
            if (RawHttpRecorder::isTo(request, "POST /api/v1/auth/apple/start")) {
                const auto body = rawBodyOf(request);
                return RawHttpRecorder::Answer{
                    200, nlohmann::json{{"authorizationURL",
                                         "https://appleid.apple.com/auth/authorize?state=" +
                                             body.at("state").get<std::string>() +
                                             "&nonce=" + body.at("nonceHash").get<std::string>()}}
                             .dump()};
            }
            if (RawHttpRecorder::isTo(request, "POST /api/v1/auth/apple/complete")) {
                return RawHttpRecorder::Answer{200, nlohmann::json{{"account", account},
                                                                   {"appleUserID", "apple.web"},
                                                                   {"token", token},
                                                                   {"sessionToken", token},
                                                                   {"uploadToken", token}}
                                                        .dump()};
            }
            auto checkIn = nlohmann::json::parse(validCheckInAnswer);
            checkIn["account"] = account;
            checkIn["token"] = token;
            return RawHttpRecorder::Answer{200, checkIn.dump()};
        });
        LogCapture capture;
        startModel();
        goOnline();
        bool done = false;
        model->signInWithAppleOnWeb(window, [&] { done = true; });
        ASSERT_TRUE(queue.runUntil([&] { return done; }));
        settle();
        ASSERT_TRUE(checkInNow());

        const auto complete = requestsTo("POST /api/v1/auth/apple/complete");
        ASSERT_EQ(complete.size(), 1u);
        const auto made = rawBodyOf(complete[0]).at("sessionToken").get<std::string>();
        secret(made);
        EXPECT_TRUE(BackendToken::isBearerToken(made, BackendToken::maxSessionTokenLength));
        EXPECT_EQ(made.size(), BackendToken::length);
        const StoredAccount expected{"WEBACCT1-id", made, "apple.web", "w@example.com", "Web"};
        EXPECT_EQ(model->account(), expected);
        EXPECT_EQ(StoredAccount::fromJson(nlohmann::json::parse(keyringItem())), expected);

        const auto requests = recorder->requests();
        expectNoLineStartsFrom(requests, row);
        expectCleanLog(capture, row);
        for (const auto& request : requests) {
            EXPECT_EQ(request.find(row.value), std::string::npos) << "nothing of it is sent";
        }
        const auto checkIns = requestsTo("POST /api/v1/devices/check-in");
        ASSERT_GE(checkIns.size(), 3u) << "before, after the sign-in, and once more";
        for (std::size_t i = 1; i < checkIns.size(); ++i) {
            expectBearerLine(checkIns[i], made);
        }
    };
    for (const auto& row : hostileTokens()) {
        SCOPED_TRACE(row.why);
        check(row);
    }
}

}  // namespace
}  // namespace rf::test
