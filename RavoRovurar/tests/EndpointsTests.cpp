// Every endpoint's method, path, headers and body as the service receives them, and the
// decoding of its answer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RavoRovurar/Client/AppleWebSignIn.hpp"
#include "RavoRovurar/Core/BackendToken.hpp"
#include "TestSupport.hpp"

namespace rf::test {
namespace {

const DeviceDescription endpointsDevice{"device-id-43", "ThinkPad X1", "Linux 6.1", "en_US"};

class EndpointsTest : public ::testing::Test {
protected:
    // The request as received, checked for the identification headers common to all.
    ReceivedRequest only() const {
        // The count is checked before back() is read: a test that made no request still fails
        // here, instead of reading past an empty list.
        const auto requests = service.requests();
        // Only one request per test fits this helper; a test that makes two, like the delete test,
        // reads service.requests() directly.
        EXPECT_EQ(requests.size(), 1u);
        const auto& request = requests.back();
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_EQ(request.header("X-Rumblefield-Bundle-ID"), "com.vellard.Rumblefield");
        EXPECT_EQ(request.header("X-Rumblefield-App-Version"), "1.4");
        EXPECT_EQ(request.header("X-Rumblefield-Build"), "52");
        EXPECT_EQ(request.header("X-Rumblefield-Distribution"), "direct");
        return request;
    }

    // Members are built in declaration order, so the authority exists before the service and
    // client take its address, and the service exists before the client reads its base URL.
    TestAuthority authority;
    TestService service{TestService::Scheme::https, &authority};
    BackendClient client = clientFor(service.baseURL(), &authority);
};

TEST_F(EndpointsTest, CheckInPostsTheDeviceWithTheSessionToken) {
    service.answerJson(200, R"({"accountConfigured":true,"diagnosticsEnabled":false,
        "productionVersion":"1.3","session":"valid",
        "account":{"accountID":"A1","email":"a@b.c","name":"Ann"}})");
    const auto& token = secret("session-token-check-in-0000000000000000000");
    const auto answer = client.checkIn(endpointsDevice, token);
    EXPECT_EQ(answer.session, CheckInResponse::Session::valid);
    // The answer gives "1.3" as the only string and no value for the second field, which therefore
    // decodes as empty beside the two flags.
    EXPECT_EQ(answer.status, (ServiceStatus{"1.3", std::nullopt, true, false}));
    EXPECT_EQ(answer.account, (AccountSummary{"A1", "a@b.c", "Ann"}));
    const auto request = only();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/v1/devices/check-in");
    // The session token travels only as a bearer header here, not inside the JSON body checked
    // below.
    EXPECT_EQ(request.header("Authorization"), "Bearer " + token);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(request.body), nlohmann::json({{"deviceID", "device-id-43"},
                                                                   {"model", "ThinkPad X1"},
                                                                   {"osVersion", "Linux 6.1"},
                                                                   {"locale", "en_US"}}));
}

TEST_F(EndpointsTest, CheckInWithoutATokenSendsNoAuthorization) {
    service.answerJson(200,
                       R"({"accountConfigured":true,"diagnosticsEnabled":true,"session":"none"})");
    // With no token the answer carries no "account" object, and the summary decodes as empty
    // rather than failing.
    const auto answer = client.checkIn(endpointsDevice, std::nullopt);
    EXPECT_EQ(answer.account, std::nullopt);
    EXPECT_EQ(only().header("Authorization"), std::nullopt);
}

TEST_F(EndpointsTest, CheckInAnsweredUnauthorisedIsAStatus) {
    // An empty object is enough because a 401 is reported by its status code before any field is
    // decoded.
    service.answerJson(401, "{}");
    EXPECT_THROW(
        {
            try {
                client.checkIn(endpointsDevice,
                               secret("expired-session-token-0000000000000000000"));
            } catch (const BackendError& error) {
                EXPECT_EQ(error, BackendError::status(401));
                throw;
            }
        },
        BackendError);
}

TEST_F(EndpointsTest, SignInPostsItsBody) {
    // The unknown key "x" is ignored when the summary is decoded.
    service.answerJson(200, R"({"accountID":"A1","email":"a@b.c","name":"Ann","x":1})");
    const BackendClient::SignInBody body{secret("identity-token-jwt"),
                                         secret("raw-nonce-value-1"),
                                         secret("session-token-sign-in-00000000000000000000"),
                                         "device-id-43",
                                         "",
                                         std::nullopt};
    EXPECT_EQ(client.signIn(body), (AccountSummary{"A1", "a@b.c", "Ann"}));
    const auto request = only();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/v1/account/sign-in");
    // Sign-in sends no bearer header; the session token goes inside the body instead.
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
    const auto sent = nlohmann::json::parse(request.body);
    EXPECT_EQ(sent, nlohmann::json({{"identityToken", "identity-token-jwt"},
                                    {"nonce", "raw-nonce-value-1"},
                                    {"sessionToken", "session-token-sign-in-00000000000000000000"},
                                    {"deviceID", "device-id-43"},
                                    {"name", ""}}));
    auto withCode = body;
    withCode.authorizationCode = "code";
    // Only once authorizationCode holds a value does toJson add that key.
    EXPECT_EQ(withCode.toJson().at("authorizationCode"), "code");
}

TEST_F(EndpointsTest, WebSignInStartChecksTheAuthorizationAddress) {
    // State and the two hashes are random on each run, so the check cannot pass by matching fixed
    // text.
    const auto& state = secret(BackendToken::random());
    const auto nonceHash = BackendToken::sha256Base64URL(secret(BackendToken::random()));
    const auto verifierHash = BackendToken::sha256Base64URL(secret(BackendToken::random()));
    const BackendClient::AppleStartBody body{state, nonceHash, verifierHash, "device-id-43"};
    const auto good = "https://appleid.apple.com/auth/authorize?client_id=x&state=" + state +
                      "&nonce=" + nonceHash;
    service.answerJson(200, nlohmann::json({{"authorizationURL", good}}).dump());
    EXPECT_EQ(client.startAppleSignIn(body).text(), good);
    const auto request = only();
    EXPECT_EQ(request.path, "/api/v1/auth/apple/start");
    EXPECT_EQ(nlohmann::json::parse(request.body), nlohmann::json({{"state", state},
                                                                   {"nonceHash", nonceHash},
                                                                   {"verifierHash", verifierHash},
                                                                   {"deviceID", "device-id-43"}}));

    // Four answers must each be refused as an invalid response: no URL key, a number, text that is
    // no URL, and a URL whose state differs from the one sent.
    for (const std::string& answer : std::vector<std::string>{
             R"({})", R"({"authorizationURL":5})", R"({"authorizationURL":"not a url"})",
             nlohmann::json(
                 {{"authorizationURL",
                   "https://appleid.apple.com/auth/authorize?state=other&nonce=" + nonceHash}})
                 .dump()}) {
        service.answerJson(200, answer);
        try {
            client.startAppleSignIn(body);
            // This is reached only if the call returned, and it prints the answer that was wrongly
            // accepted.
            ADD_FAILURE() << answer;
        } catch (const BackendError& error) {
            EXPECT_EQ(error, BackendError::invalidResponse());
        }
    }
}

TEST_F(EndpointsTest, WebSignInCompletionPostsTicketAndVerifier) {
    service.answerJson(200,
                       R"({"account":{"accountID":"A1","email":"","name":""},"appleUserID":"U1"})");
    const BackendClient::AppleCompleteBody body{
        secret("state-complete-0000000000000000000000000000"),
        secret("ticket-complete-000000000000000000000000000"),
        secret("verifier-complete-0000000000000000000000000"),
        secret("session-token-complete-00000000000000000000")};
    // Empty email and name strings are accepted in the nested account object.
    EXPECT_EQ(client.completeAppleSignIn(body), (AppleWebSignInResult{{"A1", "", ""}, "U1"}));
    const auto request = only();
    EXPECT_EQ(request.path, "/api/v1/auth/apple/complete");
    EXPECT_EQ(nlohmann::json::parse(request.body), body.toJson());
    // Four keys, one for each field of the body, so no field is dropped or added on the way out.
    EXPECT_EQ(body.toJson().size(), 4u);
}

TEST_F(EndpointsTest, DeletesCarryNoBodyAndNeedAJsonAnswer) {
    const auto& token = secret("session-token-delete-0000000000000000000000");
    client.endSession(token);
    auto request = only();
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.path, "/api/v1/account/session");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + token);
    // A delete has no body, so no Content-Type header is sent at all.
    EXPECT_EQ(request.header("Content-Type"), std::nullopt);
    EXPECT_TRUE(request.body.empty());

    // A 204 with an empty body is not JSON, and deleteAccount needs a JSON answer, so it fails
    // even though the delete was sent.
    service.answerJson(204, "");
    try {
        client.deleteAccount(token);
        ADD_FAILURE();
    } catch (const BackendError& error) {
        EXPECT_EQ(error, BackendError::invalidResponse());
    }
    // Two requests are now recorded, so only() would fail here; the last one is read directly
    // instead.
    request = service.requests().back();
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.path, "/api/v1/account");
}

TEST_F(EndpointsTest, AccountReadIsAGet) {
    service.answerJson(200, R"({"accountID":"A1","email":"a@b.c","name":"Ann"})");
    EXPECT_EQ(client.account(secret("session-token-read-00000000000000000000000")).accountID, "A1");
    // The account read is the one call in this file sent as a GET.
    EXPECT_EQ(only().method, "GET");
}

}  // namespace
}  // namespace rf::test
