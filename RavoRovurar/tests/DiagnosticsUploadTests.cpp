// The diagnostics upload: its limits before anything is sent, the announcement, the archive
// streamed from disk with the upload token, and the one retry.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Logging/Log.hpp"
#include "TestSupport.hpp"

namespace rf::test {
namespace {

// These fields are sent as deviceID, model and osVersion in the announcement body.
const DeviceDescription device{"device-id-43", "ThinkPad X1", "Linux 6.1", "en_US"};

class DiagnosticsUploadTest : public ::testing::Test {
protected:
    // Writes at most 64 'Z' bytes and then resizes the file to the exact size, so large archives
    // need no large writes; the size in the name keeps the files apart.
    std::filesystem::path archiveOf(std::uintmax_t bytes) {
        const auto file = directory.path() / ("archive-" + std::to_string(bytes) + ".zip");
        std::ofstream(file) << std::string(std::min<std::uintmax_t>(bytes, 64), 'Z');
        std::filesystem::resize_file(file, bytes);
        return file;
    }

    // The id holds '/', '?', '#' and '%', so the archive request must percent-encode it as
    // r%2F1%3F%23%25.
    ScriptedAnswer ticket() const {
        return {200,
                nlohmann::json(
                    {{"id", "r/1?#%"}, {"reference", "RF-1234"}, {"uploadToken", uploadToken}})
                    .dump(),
                {},
                false};
    }
    static ScriptedAnswer receipt() {
        return {200,
                R"({"id":"r1","reference":"RF-1234","receivedAt":"2026-12-14T09:00:00Z"})",
                {},
                false};
    }
    // An answer with the given status and an empty JSON object as body.
    static ScriptedAnswer status(int code) { return {code, "{}", {}, false}; }

    // Sends an empty email and the fixture's session token.
    DiagnosticReceipt upload(const std::filesystem::path& archive,
                             const std::string& description = "It froze") {
        return client.uploadDiagnostics(archive, description, "", device, sessionToken);
    }

    // Collects the backend log lines that announce a retry, so tests can count retries.
    std::vector<std::string> retryLines() const {
        std::vector<std::string> lines;
        for (const auto& line : capture.messages("backend")) {
            if (line.find("trying once more") != std::string::npos) lines.push_back(line);
        }
        return lines;
    }

    TemporaryDirectory directory;
    TestAuthority authority;
    TestService service{TestService::Scheme::https, &authority};
    BackendClient client = clientFor(service.baseURL(), &authority);
    LogCapture capture;
    std::string uploadToken = secret("upload-token-0000000000000000000000000000000");
    std::string sessionToken = secret("session-token-upload-0000000000000000000000");
};

// The announcement is a POST with the session token and the metadata including the byte count. The
// archive follows as a PUT with the upload token, length 4096, zip type and distribution header,
// and its body starts with the bytes archiveOf wrote.
TEST_F(DiagnosticsUploadTest, AnnouncesThenStreamsTheArchive) {
    service.script({ticket(), receipt()});
    const auto archive = archiveOf(4096);
    EXPECT_EQ(upload(archive), (DiagnosticReceipt{"r1", "RF-1234", "2026-12-14T09:00:00Z"}));
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/v1/diagnostics");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + sessionToken);
    EXPECT_EQ(nlohmann::json::parse(requests[0].body), nlohmann::json({{"deviceID", "device-id-43"},
                                                                       {"model", "ThinkPad X1"},
                                                                       {"osVersion", "Linux 6.1"},
                                                                       {"description", "It froze"},
                                                                       {"email", ""},
                                                                       {"bytes", 4096}}));
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].path, "/api/v1/diagnostics/r%2F1%3F%23%25/archive");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer " + uploadToken);
    EXPECT_EQ(requests[1].header("Content-Length"), "4096");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/zip");
    EXPECT_EQ(requests[1].header("X-Rumblefield-Distribution"), "direct");
    EXPECT_EQ(requests[1].bodyBytes, 4096u);
    EXPECT_EQ(requests[1].body.substr(0, 4), "ZZZZ");
    EXPECT_TRUE(retryLines().empty());
}

TEST_F(DiagnosticsUploadTest, LimitsAreCheckedBeforeAnythingIsSent) {
    const auto fits = archiveOf(22);
    // Four UTF-8 bytes that count as two UTF-16 units, so 3999 + 2 = 4001 units is over the limit.
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
    struct Case {
        const char* name;
        std::filesystem::path archive;
        std::string description;
        std::optional<int> refusal;
    };
    // Descriptions may have up to 4000 UTF-16 units, or the answer is 400. Archives must be from
    // 22 to maxArchiveBytes bytes inclusive; outside that, or missing, gives 413. Either refusal
    // sends no request.
    const std::vector<Case> cases{
        {"4000 units is sent", fits, std::string(4000, 'a'), std::nullopt},
        {"4001 units is refused", fits, std::string(4001, 'a'), 400},
        {"an emoji counts twice", fits, std::string(3999, 'a') + emoji, 400},
        {"smallest archive is sent", archiveOf(22), "", std::nullopt},
        {"largest archive is sent", archiveOf(BackendClient::maxArchiveBytes), "", std::nullopt},
        {"one byte too small", archiveOf(21), "", 413},
        {"one byte too large", archiveOf(BackendClient::maxArchiveBytes + 1), "", 413},
        {"missing archive", directory.path() / "missing.zip", "", 413},
    };
    for (const auto& c : cases) {
        service.script({ticket(), receipt()});
        // The service keeps every request across cases, so each case compares against its own
        // starting count.
        const auto before = service.requests().size();
        try {
            upload(c.archive, c.description);
            EXPECT_FALSE(c.refusal) << c.name;
            EXPECT_EQ(service.requests().size(), before + 2) << c.name;
        } catch (const BackendError& error) {
            ASSERT_TRUE(c.refusal) << c.name;
            EXPECT_EQ(error, BackendError::status(*c.refusal)) << c.name;
            EXPECT_EQ(service.requests().size(), before) << c.name;
        }
    }
}

// A 10-byte archive is refused with 413 even though the client is offline, so the limits are
// checked before connectivity.
TEST_F(DiagnosticsUploadTest, LimitsHoldEvenOffline) {
    const auto offline = clientFor(service.baseURL(), &authority, [] { return false; });
    try {
        offline.uploadDiagnostics(archiveOf(10), "", "", device, std::nullopt);
        ADD_FAILURE();
    } catch (const BackendError& error) {
        EXPECT_EQ(error, BackendError::status(413));
    }
}

// A 503 on the archive request brings one retry and one log line naming the reference.
TEST_F(DiagnosticsUploadTest, RetriesOnceAfterAGatewayStatus) {
    service.script({ticket(), status(503), receipt()});
    EXPECT_EQ(upload(archiveOf(100)).reference, "RF-1234");
    EXPECT_EQ(service.requests().size(), 3u);
    EXPECT_EQ(retryLines(), std::vector<std::string>{
                                "Diagnostic archive RF-1234 upload failed; trying once more"});
}

// After the single retry, the second 502 is thrown: three requests in all and one retry line.
TEST_F(DiagnosticsUploadTest, TheSecondFailureIsFinal) {
    service.script({ticket(), status(502), status(502)});
    try {
        upload(archiveOf(100));
        ADD_FAILURE();
    } catch (const BackendError& error) {
        EXPECT_EQ(error, BackendError::status(502));
    }
    EXPECT_EQ(service.requests().size(), 3u);
    EXPECT_EQ(retryLines().size(), 1u);
}

// A 500 and a 200 whose body lacks the receipt fields both fail after the two requests, with no
// retry.
TEST_F(DiagnosticsUploadTest, OtherFailuresAreNotRetried) {
    for (const auto& failure : {status(500), ScriptedAnswer{200, "{}", {}, false}}) {
        service.script({ticket(), failure});
        const auto before = service.requests().size();
        EXPECT_THROW(upload(archiveOf(100)), BackendError);
        EXPECT_EQ(service.requests().size(), before + 2);
    }
    EXPECT_TRUE(retryLines().empty());
}

// An empty id makes the ticket invalid, so no archive request follows; the log line gives method,
// path, status and body size.
TEST_F(DiagnosticsUploadTest, ATicketWithoutAnIdIsAnInvalidAnswer) {
    const auto answer =
        nlohmann::json({{"id", ""}, {"reference", "RF-1234"}, {"uploadToken", uploadToken}}).dump();
    service.script({{200, answer, {}, false}, receipt()});
    try {
        upload(archiveOf(100));
        ADD_FAILURE();
    } catch (const BackendError& error) {
        EXPECT_EQ(error, BackendError::invalidResponse());
    }
    EXPECT_EQ(service.requests().size(), 1u) << "no archive request for an empty id";
    EXPECT_EQ(capture.messages("backend").back(),
              "POST /api/v1/diagnostics answered HTTP 200 with " + std::to_string(answer.size()) +
                  " bytes this version cannot read ");
}

// Even a 503 on the announcement is thrown at once, with no retry.
TEST_F(DiagnosticsUploadTest, AFailedAnnouncementIsNeverRepeated) {
    service.script({status(503)});
    EXPECT_THROW(upload(archiveOf(100)), BackendError);
    EXPECT_EQ(service.requests().size(), 1u);
}

// The online check is true only on its first call: the announcement goes out, then both archive
// attempts fail offline before sending, leaving one request and one retry line.
TEST_F(DiagnosticsUploadTest, GoingOfflineAfterTheAnnouncementRetriesWithoutTheNetwork) {
    int calls = 0;
    const auto flaky = clientFor(service.baseURL(), &authority, [&calls] { return ++calls == 1; });
    service.script({ticket(), receipt()});
    try {
        flaky.uploadDiagnostics(archiveOf(100), "", "", device, std::nullopt);
        ADD_FAILURE();
    } catch (const BackendError& error) {
        EXPECT_EQ(error, BackendError::transport("offline"));
    }
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(retryLines().size(), 1u);
}

}  // namespace
}  // namespace rf::test
