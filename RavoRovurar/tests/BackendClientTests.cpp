// The request client against a local test service over real HTTPS (an authority made at run
// time) and plain HTTP on loopback: request shape, every outcome and its log line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "Logging/Log.hpp"
#include "TestSupport.hpp"
#include "tests/support/LoopbackSpellings.hpp"
#include "tests/support/ProxyEnvironment.hpp"
#include "tests/support/RawHttpRecorder.hpp"

namespace rf::test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// A minimal answer type with one required string key, "answer". Any body lacking that key as a
// string fails to decode.
struct Probe {
    std::string answer;
    static Probe fromJson(const nlohmann::json& value) {
        return Probe{StrictJson::requiredString(StrictJson::object(value), "answer")};
    }
};

// Each test gets a fresh authority, an HTTPS service signed by it, and a capture of the log lines
// in the "backend" category.
class BackendClientTest : public ::testing::Test {
protected:
    std::vector<std::string> backendLines() const { return capture.messages("backend"); }

    TestAuthority authority;
    TestService service{TestService::Scheme::https, &authority};
    LogCapture capture;
};

TEST_F(BackendClientTest, BuildsRequestsWithIdentificationHeaders) {
    // The base is tried with and without a trailing slash, and both must give the same address, so
    // joining adds exactly one slash.
    for (const auto* base : {"https://service.example/api", "https://service.example/api/"}) {
        const auto client = clientFor(
            base, nullptr, [] { return true; }, DistributionChannel::appStore);
        const auto request = client.makeRequest("v1/account", "GET", std::nullopt);
        EXPECT_EQ(request.url, "https://service.example/api/v1/account");
        // The account call waits 12 seconds, while the check-in call below waits only 3.
        EXPECT_EQ(request.timeoutInterval, 12);
        const std::vector<std::pair<std::string, std::string>> expected{
            {"Accept", "application/json"},
            {"X-Rumblefield-Bundle-ID", "com.vellard.Rumblefield"},
            {"X-Rumblefield-App-Version", "1.4"},
            {"X-Rumblefield-Build", "52"},
            {"X-Rumblefield-Distribution", "app-store"}};
        EXPECT_EQ(request.headers().fields(), expected);
    }
    const auto client = clientFor("https://service.example", nullptr);
    EXPECT_EQ(client.makeRequest("v1/devices/check-in", "POST", std::nullopt).timeoutInterval, 3);
    // A token that is present but empty still produces an Authorization header. Only nullopt
    // leaves the header out.
    EXPECT_EQ(client.makeRequest("v1/account", "GET", "").header("Authorization"), "Bearer ");
    EXPECT_EQ(client.makeRequest("v1/account", "GET", std::nullopt).header("Authorization"),
              std::nullopt);
    // A single path string keeps its slashes and encodes only the space, giving %20.
    EXPECT_EQ(client.makeRequest("v1/a b", "GET", std::nullopt).url,
              "https://service.example/v1/a%20b");
    // In a list, each segment is encoded on its own, so "/", "?", "#" and "%" become %2F, %3F, %23
    // and %25 instead of splitting the path.
    EXPECT_EQ(client.makeRequest({"v1", "diagnostics", "a/b?c#d%e", "archive"}, "PUT", "x").url,
              "https://service.example/v1/diagnostics/a%2Fb%3Fc%23d%25e/archive");
}

// An empty segment in first, middle or last place is refused while the request is being built,
// before anything is sent.
TEST_F(BackendClientTest, AnEmptyIdentifierInAPathIsAnInvalidAnswer) {
    const auto client = clientFor("https://service.example", nullptr);
    const std::vector<std::vector<std::string>> paths{
        {"", "diagnostics", "r1", "archive"},
        {"v1", "diagnostics", "", "archive"},
        {"v1", "diagnostics", "r1", ""},
    };
    for (const auto& segments : paths) {
        try {
            client.makeRequest(segments, "PUT", "x");
            ADD_FAILURE() << ::testing::PrintToString(segments);
        } catch (const BackendError& error) {
            EXPECT_EQ(error, BackendError::invalidResponse());
        }
    }
}

TEST_F(BackendClientTest, DecodesAnAnswerAndLogsStartAndFinish) {
    // The extra key is ignored. The body is 30 bytes, which is the count the finish line reports.
    service.answerJson(200, R"({"answer":"yes","extra":[1,2]})");
    const auto client = clientFor(service.baseURL(), &authority);
    const auto probe =
        client.send<Probe>(client.makeRequest("v1/probe", "GET", secret("bearer-token-abc")));
    EXPECT_EQ(probe.answer, "yes");
    const auto lines = backendLines();
    ASSERT_EQ(lines.size(), 2u);
    // The logged path includes the service's /api base, and the line never contains the token.
    EXPECT_EQ(lines[0], "GET /api/v1/probe started");
    EXPECT_THAT(lines[1], MatchesRegex("GET /api/v1/probe finished: HTTP 200, 30 bytes, 0s"));
    const auto received = service.requests().at(0);
    EXPECT_EQ(received.header("Authorization"), "Bearer bearer-token-abc");
    EXPECT_EQ(received.header("Cookie"), std::nullopt);
}

// Every status outside 200 to 299, including 300, throws `status` with that same code and logs a
// "refused" line.
TEST_F(BackendClientTest, StatusesOutsideTwoHundredsAreRefusedWithTheirCode) {
    const auto client = clientFor(service.baseURL(), &authority);
    for (const int status : {300, 400, 401, 403, 404, 413, 429, 500, 503}) {
        service.answerJson(status, "{}");
        try {
            client.send<BackendClient::Empty>(client.makeRequest("v1/account", "GET", "t"));
            ADD_FAILURE() << status;
        } catch (const BackendError& error) {
            EXPECT_EQ(error, BackendError::status(status));
        }
        EXPECT_EQ(backendLines().back(),
                  "GET /api/v1/account refused: HTTP " + std::to_string(status) + " after 0s");
    }
}

// Each outcome's line counts the seconds from the request's start to its outcome on the
// client's clock, here one that moves on 2.5 s when the service receives the request.
TEST_F(BackendClientTest, EachOutcomesSecondsRunFromTheRequestsStartOnTheClientsClock) {
    // The clock reads 1000 + 2.5 × the number of requests received. The first call starts at 1000
    // and ends at 1002.5, and wholeSeconds prints that as 2s. The second call runs from 1002.5 to
    // 1005, again 2s.
    const auto client = clientFor(
        service.baseURL(), &authority, [] { return true; }, DistributionChannel::direct,
        [this] { return 1000.0 + 2.5 * static_cast<double>(service.requests().size()); });
    // The third scripted answer has its last flag set, which never answers. The request below
    // therefore ends on its timeout.
    service.script({{200, "{}", {}, false}, {404, "{}", {}, false}, {200, "{}", {}, true}});
    client.send<BackendClient::Empty>(client.makeRequest("v1/account", "GET", std::nullopt));
    EXPECT_EQ(backendLines().back(), "GET /api/v1/account finished: HTTP 200, 2 bytes, 2s");
    EXPECT_THROW(
        client.send<BackendClient::Empty>(client.makeRequest("v1/account", "GET", std::nullopt)),
        BackendError);
    EXPECT_EQ(backendLines().back(), "GET /api/v1/account refused: HTTP 404 after 2s");
    auto request = client.makeRequest("v1/account", "GET", std::nullopt);
    // Long enough for the stalled request to reach the service first on a slow, busy machine
    // (a sanitizer's build on two cores): the clock moves on only then.
    request.timeoutInterval = 1.0;
    // The stalled request starts at 1005, and the clock reaches 1007.5 once the service has
    // received it. The log line says 2s although the wait was 1s.
    EXPECT_THROW(client.send<BackendClient::Empty>(request), BackendError);
    ASSERT_EQ(service.requests().size(), 3u);
    EXPECT_EQ(backendLines().back(),
              "GET /api/v1/account got no answer after 2s; rf::URLError (NSURLErrorDomain -1001)");
}

// The Location header points to the same service. A followed redirect would therefore show up as a
// second recorded request.
TEST_F(BackendClientTest, RedirectsAreNeverFollowed) {
    service.script({{302, "{}", {{"Location", service.baseURL() + "/v1/elsewhere"}}, false}});
    const auto client = clientFor(service.baseURL(), &authority);
    try {
        client.send<BackendClient::Empty>(client.makeRequest("v1/account", "GET", std::nullopt));
        ADD_FAILURE();
    } catch (const BackendError& error) {
        EXPECT_EQ(error, BackendError::status(302));
    }
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].path, "/api/v1/account");
    EXPECT_THAT(backendLines().back(), MatchesRegex(".* refused: HTTP 302 after [0-9]+s"));
}

// Every case ends as invalidResponse. Its log line gives the status and the body size followed by
// a trailing space, so an empty body logs 0 bytes.
TEST_F(BackendClientTest, AnswersThisVersionCannotReadAreInvalid) {
    const auto client = clientFor(service.baseURL(), &authority);
    struct Case {
        const char* name;
        int status;
        std::string body;
    };
    const std::vector<Case> cases{
        {"empty body is not JSON", 200, ""},
        {"a 204 has no body", 204, ""},
        {"not JSON", 200, "<html>"},
        {"required key missing", 200, R"({"other":"x"})"},
        {"required key null", 200, R"({"answer":null})"},
        {"required key of another type", 200, R"({"answer":5})"},
        {"not an object", 200, R"(["answer"])"},
        {"nested too deep", 200, std::string(40, '[') + std::string(40, ']')},
    };
    for (const auto& c : cases) {
        service.answerJson(c.status, c.body);
        try {
            client.send<Probe>(client.makeRequest("v1/probe", "GET", std::nullopt));
            ADD_FAILURE() << c.name;
        } catch (const BackendError& error) {
            EXPECT_EQ(error, BackendError::invalidResponse()) << c.name;
        }
        EXPECT_EQ(backendLines().back(),
                  "GET /api/v1/probe answered HTTP " + std::to_string(c.status) + " with " +
                      std::to_string(c.body.size()) + " bytes this version cannot read ")
            << c.name;
    }
    // An empty object still decodes as Empty, which shows the failures above come from Probe's
    // required key.
    service.answerJson(200, "{}");
    EXPECT_NO_THROW(
        client.send<BackendClient::Empty>(client.makeRequest("v1/probe", "GET", std::nullopt)));
}

TEST_F(BackendClientTest, AFiveMebibyteAnswerIsRefusedUnread) {
    // The body is a little over 5 MiB. The size in the log line shows where reading stopped.
    service.answerJson(200, R"({"answer":")" + std::string(5 * 1024 * 1024, 'x') + R"("})");
    const auto client = clientFor(service.baseURL(), &authority);
    EXPECT_THROW(client.send<Probe>(client.makeRequest("v1/probe", "GET", std::nullopt)),
                 BackendError);
    const auto line = backendLines().back();
    ASSERT_THAT(line, HasSubstr("this version cannot read"));
    // Reading stopped at the cap: what was counted is at most the cap and one more chunk.
    const auto bytes = std::stoull(line.substr(line.find(" with ") + 6));
    // The allowance is the cap plus one 256 KiB chunk, read before the overflow is noticed.
    EXPECT_LE(bytes, HttpSession::maxAnswerBytes + 256 * 1024);
}

TEST_F(BackendClientTest, AnAnswerOfExactlyTheCapIsReadAndOneByteMoreIsRefused) {
    const auto client = clientFor(service.baseURL(), &authority);
    const std::string open = R"({"answer":")", close = R"("})";
    for (const std::size_t size : {HttpSession::maxAnswerBytes, HttpSession::maxAnswerBytes + 1}) {
        // The open text is 11 bytes and the close is 2, so the filler is size minus 13 and the
        // body is exactly `size` bytes.
        service.answerJson(200, open + std::string(size - open.size() - close.size(), 'x') + close);
        const bool fits = size <= HttpSession::maxAnswerBytes;
        try {
            client.send<Probe>(client.makeRequest("v1/probe", "GET", std::nullopt));
            EXPECT_TRUE(fits) << size;
        } catch (const BackendError& error) {
            EXPECT_FALSE(fits) << size;
            EXPECT_EQ(error, BackendError::invalidResponse()) << size;
        }
    }
}

// The connectivity check runs before anything is sent. Failing it gives transport("offline") with
// no request and no log line.
TEST_F(BackendClientTest, OfflineSendsNothingAndLogsNothing) {
    const auto client = clientFor(service.baseURL(), &authority, [] { return false; });
    try {
        client.send<BackendClient::Empty>(client.makeRequest("v1/account", "GET", std::nullopt));
        ADD_FAILURE();
    } catch (const BackendError& error) {
        EXPECT_EQ(error, BackendError::transport("offline"));
    }
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(backendLines().empty());
}

// The caller is cancelled before the call starts, so no request goes out and nothing is logged.
TEST_F(BackendClientTest, ACancelledCallerSendsNothing) {
    const auto client = clientFor(service.baseURL(), &authority);
    Cancellation cancellation;
    cancellation.cancel();
    EXPECT_THROW(client.send<BackendClient::Empty>(
                     client.makeRequest("v1/account", "GET", std::nullopt), {}, cancellation),
                 CancellationError);
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(backendLines().empty());
}

TEST_F(BackendClientTest, CancellingDuringTheTransferGivesACancellationError) {
    service.script({{200, "{}", {}, true}});
    const auto client = clientFor(service.baseURL(), &authority);
    Cancellation cancellation;
    // Cancels only after the service has recorded the request, so the cancellation lands during
    // the transfer.
    std::thread canceller([&] {
        while (service.requests().empty()) std::this_thread::yield();
        cancellation.cancel();
    });
    EXPECT_THROW(client.send<BackendClient::Empty>(
                     client.makeRequest("v1/account", "GET", std::nullopt), {}, cancellation),
                 CancellationError);
    canceller.join();
    EXPECT_THAT(backendLines().back(),
                MatchesRegex("GET /api/v1/account got no answer after [0-9]+s; "
                             "rf::URLError \\(NSURLErrorDomain -999\\)"));
}

// The service never answers. After 0.2 seconds the timeout becomes transport("unavailable"), and
// libcurl's code -1001 is logged.
TEST_F(BackendClientTest, ASilentServiceTimesOutAsUnavailable) {
    service.script({{200, "{}", {}, true}});
    const auto client = clientFor(service.baseURL(), &authority);
    auto request = client.makeRequest("v1/account", "GET", std::nullopt);
    request.timeoutInterval = 0.2;
    try {
        client.send<BackendClient::Empty>(request);
        ADD_FAILURE();
    } catch (const BackendError& error) {
        EXPECT_EQ(error, BackendError::transport("unavailable"));
    }
    EXPECT_EQ(backendLines().back(),
              "GET /api/v1/account got no answer after 0s; rf::URLError (NSURLErrorDomain -1001)");
}

// The impostor's certificate comes from another authority. The pattern accepts either -1200 or
// -1202, because the handshake failure can be reported as either.
TEST_F(BackendClientTest, AnUntrustedCertificateIsATransportFailure) {
    TestAuthority stranger;
    TestService impostor(TestService::Scheme::https, &stranger);
    const auto client = clientFor(impostor.baseURL(), &authority);
    try {
        client.send<BackendClient::Empty>(client.makeRequest("v1/account", "GET", "token"));
        ADD_FAILURE();
    } catch (const BackendError& error) {
        EXPECT_EQ(error, BackendError::transport("unavailable"));
    }
    EXPECT_TRUE(impostor.requests().empty());
    // Refused during the handshake: no request ever reached the impostor.
    EXPECT_THAT(backendLines().back(), MatchesRegex(".*NSURLErrorDomain -120[02]\\)"));
}

// Plain HTTP goes through to the loopback service. For a host off the loopback, the request is
// refused before any connection, with -1022.
TEST_F(BackendClientTest, PlainHttpOnlyToLoopback) {
    TestService plain(TestService::Scheme::http);
    const auto client = clientFor(plain.baseURL(), nullptr);
    EXPECT_NO_THROW(
        client.send<BackendClient::Empty>(client.makeRequest("v1/account", "GET", std::nullopt)));

    const auto remote = clientFor("http://192.0.2.1/api", nullptr);
    try {
        remote.send<BackendClient::Empty>(remote.makeRequest("v1/account", "GET", std::nullopt));
        ADD_FAILURE();
    } catch (const BackendError& error) {
        EXPECT_EQ(error, BackendError::transport("unavailable"));
    }
    EXPECT_EQ(backendLines().back(),
              "GET /api/v1/account was not made; rf::URLError (NSURLErrorDomain -1022)");
}

// An address without a host goes out nowhere either, an empty host being none: its line says
// the request was not made, and a listener where libcurl would find a host in the rest of the
// address (its port, or the path's first segment) sees nothing.
TEST_F(BackendClientTest, AnAddressWithoutAHostIsLoggedAsNotMade) {
    // An empty host in any of these five forms must reach no listener, even where the port or the
    // first path segment could be read as a host.
    RawHttpRecorder listener;
    const std::string port = std::to_string(listener.port());
    for (const std::string& base :
         {std::string("https:/api"), "https://:" + port + "/api", std::string("https:///api"),
          "https://user@:" + port + "/api", "https:///127.0.0.1:" + port + "/api"}) {
        const auto client = clientFor(base, nullptr);
        EXPECT_THROW(client.send<BackendClient::Empty>(
                         client.makeRequest("v1/account", "GET", std::nullopt)),
                     BackendError)
            << base;
        ASSERT_FALSE(backendLines().empty());
        EXPECT_EQ(backendLines().back(), "GET " + Url::parse(base)->path +
                                             "/v1/account was not made; rf::URLError "
                                             "(NSURLErrorDomain -1000)")
            << base;
    }
    EXPECT_TRUE(listener.requests().empty());
}

// A request's body file that is not there (gone after the upload's own checks) sends nothing,
// and its line says the request was not made, not that no answer came.
TEST_F(BackendClientTest, ARequestWhoseBodyFileIsGoneIsLoggedAsNotMade) {
    // The body file does not exist, so the send fails before connecting and logs -1100 rather than
    // a timeout.
    TemporaryDirectory directory;
    const auto client = clientFor(service.baseURL(), &authority);
    try {
        client.send<BackendClient::Empty>(
            client.makeRequest("v1/diagnostics/r1/archive", "PUT", "token"),
            directory.path() / "gone.zip");
        ADD_FAILURE();
    } catch (const BackendError& error) {
        EXPECT_EQ(error, BackendError::transport("unavailable"));
    }
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(backendLines().back(),
              "PUT /api/v1/diagnostics/r1/archive was not made; "
              "rf::URLError (NSURLErrorDomain -1100)");
}

// A request to any loopback host goes straight to it, never through the proxy the environment
// names, which would carry it and its bearer token off the machine (in plain text, for plain
// HTTP), however the address spells the loopback; a host off the loopback still goes through
// that proxy.
TEST_F(BackendClientTest, ARequestToAnyLoopbackHostNeverGoesThroughAProxy) {
    RawHttpRecorder proxy;
    RawHttpRecorder elsewhere("127.0.0.2");
    RawHttpRecorder local;
    // Names the proxy recorder as the environment's proxy, so a request that used it would be
    // recorded there.
    const ProxyEnvironment environment("http://127.0.0.1:" + std::to_string(proxy.port()));
    const std::string& token = secret("bearer-token-for-the-loopback-only-000000000");
    // Each loopback spelling adds one plain and one HTTPS address. localhost and the service's own
    // address add one more each.
    std::vector<std::string> bases{elsewhere.baseURL(),
                                   "http://localhost:" + std::to_string(local.port()) + "/api",
                                   service.baseURL()};
    for (const auto& spelling : testing_support::loopbackSpellings) {
        const std::string host = spelling.host;
        bases.push_back("http://" + host + ":" + std::to_string(local.port()) + "/api");
        bases.push_back("https://" + host + ":" + std::to_string(service.port()) + "/api");
    }
    for (const std::string& base : bases) {
        const auto client = clientFor(base, &authority);
        EXPECT_NO_THROW(
            client.send<BackendClient::Empty>(client.makeRequest("v1/account", "GET", token)))
            << base;
    }
    EXPECT_TRUE(proxy.requests().empty());
    ASSERT_EQ(elsewhere.requests().size(), 1u);
    EXPECT_THAT(RawHttpRecorder::headerLines(elsewhere.requests()[0]),
                ::testing::Contains("Authorization: Bearer " + token));
    const std::size_t spellings = std::size(testing_support::loopbackSpellings);
    // The listener receives the localhost request plus one per spelling, and the service receives
    // its own plus one per spelling.
    EXPECT_EQ(local.requests().size(), 1u + spellings);
    EXPECT_EQ(service.requests().size(), 1u + spellings);

    // The proxy is the environment's: a host off the loopback is asked of it.
    const auto remote = clientFor("https://service.example/api", nullptr);
    // The HTTPS host off the loopback is sent to the proxy as a CONNECT. The recorder opens no
    // tunnel, so the send throws.
    EXPECT_THROW(
        remote.send<BackendClient::Empty>(remote.makeRequest("v1/account", "GET", std::nullopt)),
        BackendError);
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(RawHttpRecorder::requestLine(proxy.requests()[0]),
              "CONNECT service.example:443 HTTP/1.1");
}

// libcurl's copies of strings, which fail once told to.
bool copiesFail = false;
// Copies of a header line ("Accept: ...") fail once told; every other copy is made, so that
// libcurl itself starts and only the request's header list cannot be finished.
char* copyUnlessTold(const char* text) {
    // Only strings containing ": " fail, which is how header lines look. libcurl's other copies
    // still succeed, so setup fails only at the header list.
    return copiesFail && std::strstr(text, ": ") != nullptr ? nullptr : strdup(text);
}

// A request libcurl could not set up (its header list never finished) never goes out, and its
// line says so, not that no answer came.
TEST_F(BackendClientTest, ARequestLibcurlCouldNotSetUpIsLoggedAsNotMade) {
    // The threadsafe style runs the death test in a freshly started child process. Setting up
    // libcurl there does not affect the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a process of its own, whose libcurl starts with the copy that can fail.
    EXPECT_EXIT(
        {
            curl_global_init_mem(CURL_GLOBAL_DEFAULT, std::malloc, std::free, std::realloc,
                                 copyUnlessTold, std::calloc);
            const auto client = clientFor(service.baseURL(), &authority);
            const auto request = client.makeRequest("v1/account", "GET", std::nullopt);
            copiesFail = true;
            try {
                client.send<BackendClient::Empty>(request);
                // The exit codes 1 to 4 each name one failed check: the call returned, the error
                // was wrong, a request was sent, or the log line was wrong.
                std::_Exit(1);
            } catch (const BackendError& error) {
                if (!(error == BackendError::transport("unavailable"))) std::_Exit(2);
            }
            if (!service.requests().empty()) std::_Exit(3);
            const std::string expected =
                "GET /api/v1/account was not made; rf::URLError (NSURLErrorDomain -1)";
            if (backendLines().empty() || backendLines().back() != expected) {
                std::fprintf(stderr, "%s\n",
                             backendLines().empty() ? "" : backendLines().back().c_str());
                std::_Exit(4);
            }
            // Without the exit handlers, which would end what the test still holds.
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// Nothing listens on port 1, so the connection is refused and -1004 is logged.
TEST_F(BackendClientTest, NoServiceListeningIsUnavailable) {
    const auto client = clientFor("https://127.0.0.1:1/api", &authority);
    EXPECT_THROW(
        client.send<BackendClient::Empty>(client.makeRequest("v1/account", "GET", std::nullopt)),
        BackendError);
    EXPECT_THAT(backendLines().back(), HasSubstr("NSURLErrorDomain -1004"));
}

// Seconds are cut toward zero, not rounded, so 12.7 prints as "12" and 0.9 as "0".
TEST(BackendClientSeconds, OnlyWholeSecondsArePrinted) {
    EXPECT_EQ(BackendClient::wholeSeconds(0.9), "0");
    EXPECT_EQ(BackendClient::wholeSeconds(12.7), "12");
    EXPECT_EQ(BackendClient::wholeSeconds(60), "60");
}

}  // namespace
}  // namespace rf::test
