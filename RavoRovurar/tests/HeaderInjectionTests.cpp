// What a server's answer or a stored item hands back never reaches a request's header lines
// raw: each value goes through the real client to a listener on loopback that keeps the raw
// bytes of every request, so a header line that a value broke off and started would show.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RavoRovurar/Core/BackendToken.hpp"
#include "RawRequestChecks.hpp"
#include "TestSupport.hpp"

namespace rf::test {
namespace {

using testing_support::HostileToken;
using testing_support::hostileTokens;
using testing_support::injectedHeader;

const DeviceDescription uploadingDevice{"device-id-43", "ThinkPad X1", "Linux 6.1", "en_US"};

// One answer every endpoint can decode: a check-in, an account, a ticket and a receipt.
const std::string anyEndpointAnswer =
    R"({"accountConfigured":true,"diagnosticsEnabled":true,"session":"none",)"
    R"("accountID":"A1","email":"a@b.c","name":"Ann","id":"r1","reference":"RF-1",)"
    R"("uploadToken":"upload-token-any","receivedAt":"now"})";

// What a call threw as a BackendError, or nothing when it returned.
std::optional<BackendError> failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const BackendError& error) {
        return error;
    }
    return std::nullopt;
}

std::string headerRefusalLine(const std::string& header) {
    return "Request not sent: the header " + header + " holds a character no header may carry";
}

class HeaderInjection : public ::testing::Test {
protected:
    std::filesystem::path archive() {
        const auto file = directory.path() / "archive.zip";
        std::ofstream(file) << std::string(100, 'Z');
        return file;
    }

    std::vector<std::string> requestsSince(std::size_t count) const {
        auto all = recorder.requests();
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
        return all;
    }

    TemporaryDirectory directory;
    RawHttpRecorder recorder;
    BackendClient client = clientFor(recorder.baseURL(), nullptr);
};

// The service's ticket hands out the upload token; one outside the bearer shape (or longer
// than an upload token is taken to be) makes the answer unreadable, and no archive request is
// made with it.
TEST_F(HeaderInjection, ATicketsUploadTokenOutsideTheShapeIsAnUnreadableAnswer) {
    const auto check = [&](const HostileToken& row) {
        const auto& token = secret(row.value);
        RawHttpRecorder service;
        const auto uploader = clientFor(service.baseURL(), nullptr);
        const auto ticket =
            nlohmann::json{{"id", "r1"}, {"reference", "RF-1"}, {"uploadToken", token}}.dump();
        service.answer([&](const std::string& request) {
            if (RawHttpRecorder::isTo(request, "POST /api/v1/diagnostics")) {
                return RawHttpRecorder::Answer{200, ticket};
            }
            return RawHttpRecorder::Answer{200,
                                           R"({"id":"r1","reference":"RF-1","receivedAt":"now"})"};
        });
        LogCapture capture;
        std::optional<DiagnosticReceipt> receipt;
        const auto failure = failureOf([&] {
            receipt = uploader.uploadDiagnostics(archive(), "It froze", "", uploadingDevice,
                                                 std::nullopt);
        });
        const auto requests = service.requests();
        expectNoLineStartsFrom(requests, row);
        expectCleanLog(capture, row);
        if (row.wellFormed) {
            EXPECT_TRUE(receipt);
            ASSERT_EQ(requests.size(), 2u);
            expectBearerLine(requests[1], token);
            return;
        }
        EXPECT_EQ(failure, BackendError::invalidResponse());
        EXPECT_FALSE(receipt);
        ASSERT_EQ(requests.size(), 1u) << "only the announcement";
        EXPECT_THAT(RawHttpRecorder::requestLine(requests[0]),
                    ::testing::StartsWith("POST /api/v1/diagnostics "));
        EXPECT_EQ(capture.messages("backend"),
                  (std::vector<std::string>{"POST /api/v1/diagnostics started",
                                            "POST /api/v1/diagnostics answered HTTP 200 with " +
                                                std::to_string(ticket.size()) +
                                                " bytes this version cannot read "}));
    };
    for (const auto& row : hostileTokens()) {
        SCOPED_TRACE(row.why);
        check(row);
    }
}

// Whatever token a caller hands the client, the request builder never makes a request whose
// header it would break: not one byte leaves, the call fails as an answer this version cannot
// accept, and the one log line names the header but not its value.
TEST_F(HeaderInjection, ATokenThatWouldBreakItsHeaderLineMakesNoRequest) {
    recorder.answer([](const std::string&) {
        return RawHttpRecorder::Answer{200, anyEndpointAnswer};
    });
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> calls{
        {"check-in", [&](const std::string& t) { client.checkIn(uploadingDevice, t); }},
        {"GET account", [&](const std::string& t) { client.account(t); }},
        {"DELETE account", [&](const std::string& t) { client.deleteAccount(t); }},
        {"DELETE session", [&](const std::string& t) { client.endSession(t); }},
        {"diagnostics announcement",
         [&](const std::string& t) {
             client.uploadDiagnostics(archive(), "", "", uploadingDevice, t);
         }},
    };
    const auto check = [&](const HostileToken& row, const std::string& token,
                           const std::function<void(const std::string&)>& call) {
        const auto before = recorder.requests().size();
        LogCapture capture;
        const auto failure = failureOf([&] { call(token); });
        const auto made = requestsSince(before);
        expectNoLineStartsFrom(made, row);
        expectCleanLog(capture, row);
        if (row.headerSafe) {
            ASSERT_FALSE(made.empty());
            expectBearerLine(made[0], token);
            return;
        }
        EXPECT_EQ(failure, BackendError::invalidResponse());
        EXPECT_TRUE(made.empty());
        EXPECT_EQ(capture.messages("backend"),
                  std::vector<std::string>{headerRefusalLine("Authorization")});
    };
    for (const auto& row : hostileTokens()) {
        const auto& token = secret(row.value);
        for (const auto& [name, call] : calls) {
            SCOPED_TRACE(std::string(row.why) + " / " + name);
            check(row, token, call);
        }
    }
}

// A field set on a request after the client made it goes through the same one way in: a value
// that would break its line is refused with the one log line and leaves the request as it was,
// and a value that may go replaces the field of that name, whatever the case it is given in.
TEST_F(HeaderInjection, AFieldSetOnAMadeRequestIsHeldToTheRuleAsItIsSet) {
    const auto& first = secret("first-token-of-the-request");
    const auto check = [&](const HostileToken& row) {
        const auto& token = secret(row.value);
        auto request = client.makeRequest("v1/account", "GET", first);
        const auto before = recorder.requests().size();
        LogCapture capture;
        const auto failure =
            failureOf([&] { request.setHeader("authorization", "Bearer " + token); });
        client.send<BackendClient::Empty>(request);
        const auto made = requestsSince(before);
        expectNoLineStartsFrom(made, row);
        expectCleanLog(capture, row);
        ASSERT_EQ(made.size(), 1u);
        if (row.headerSafe) {
            EXPECT_FALSE(failure);
            expectBearerLine(made[0], token);
            return;
        }
        EXPECT_EQ(failure, BackendError::invalidResponse());
        expectBearerLine(made[0], first);
        EXPECT_EQ(capture.messages("backend").at(0), headerRefusalLine("authorization"));
    };
    for (const auto& row : hostileTokens()) {
        SCOPED_TRACE(row.why);
        check(row);
    }
}

// The rule refuses only what would break the line: a tab inside a value and bytes beyond
// ASCII go out as they are.
TEST_F(HeaderInjection, AValueMayHoldATabAndBytesBeyondASCII) {
    for (const std::string value : {"a\tb", "Caf\u00E9 \u738B"}) {
        SCOPED_TRACE(value);
        auto request = client.makeRequest("v1/account", "GET", std::nullopt);
        request.setHeader("X-Note", value);
        client.send<BackendClient::Empty>(request);
        EXPECT_EQ(headerLinesNamed(recorder.requests().back(), "X-Note"),
                  std::vector<std::string>{"X-Note: " + value});
    }
}

// A body streamed from a file is framed by the file's own length: a length the request holds,
// under any case of its name, never goes out beside it or instead of it.
TEST_F(HeaderInjection, AFileBodysLengthIsTheFilesOwn) {
    auto request = client.makeRequest("v1/archive", "PUT", std::nullopt);
    request.setHeader("content-length", "1");
    client.send<BackendClient::Empty>(request, archive());
    const auto requests = recorder.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(headerLinesNamed(requests[0], "Content-Length"),
              std::vector<std::string>{"Content-Length: 100"});
    EXPECT_EQ(headerLinesNamed(requests[0], "content-length"), std::vector<std::string>{});
    EXPECT_EQ(RawHttpRecorder::body(requests[0]), std::string(100, 'Z'));
}

// A header's name is a token (RFC 9110): one with a delimiter, a space, a control character or
// a byte beyond ASCII in it is refused like a value that breaks its line, and the log line does
// not repeat it.
TEST_F(HeaderInjection, AHeaderNameIsAToken) {
    using namespace std::string_literals;
    const struct {
        const char* why;
        std::string name;
        bool sent;
    } rows[] = {
        {"letters, digits and the token's marks", "X-Rumblefield_Trace.1~!#$%&'*+^`|", true},
        {"every letter and digit", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         true},
        {"empty", "", false},
        {"a space", "X Injected", false},
        {"a colon ends the name early", "X-Name:X-Injected", false},
        {"CR LF starts another line", "X-Name\r\nX-Injected", false},
        {"a letter beyond ASCII", "X-Caf\u00E9", false},
        // RFC 9110's delimiters, each alone.
        {"a double quote", "X\"Name", false},
        {"an opening parenthesis", "X(Name", false},
        {"a closing parenthesis", "X)Name", false},
        {"a comma", "X,Name", false},
        {"a slash", "X/Name", false},
        {"a colon", "X:Name", false},
        {"a semicolon", "X;Name", false},
        {"a less-than sign", "X<Name", false},
        {"an equals sign", "X=Name", false},
        {"a greater-than sign", "X>Name", false},
        {"a question mark", "X?Name", false},
        {"an at sign", "X@Name", false},
        {"an opening bracket", "X[Name", false},
        {"a backslash", "X\\Name", false},
        {"a closing bracket", "X]Name", false},
        {"an opening brace", "X{Name", false},
        {"a closing brace", "X}Name", false},
        // The other bytes no token holds, a class at a time.
        {"NUL", "X\0Name"s, false},
        {"a tab", "X\tName", false},
        {"SOH", "X\x01Name", false},
        {"a unit separator", "X\x1FName", false},
        {"DEL", "X\x7FName", false},
        {"the first byte beyond ASCII", "X\x80Name", false},
        {"the last byte", "X\xFFName", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        auto request = client.makeRequest("v1/account", "GET", std::nullopt);
        const auto before = recorder.requests().size();
        LogCapture capture;
        try {
            request.setHeader(row.name, "value");
            client.send<BackendClient::Empty>(request);
            EXPECT_TRUE(row.sent);
        } catch (const BackendError& error) {
            EXPECT_FALSE(row.sent);
            EXPECT_EQ(error, BackendError::invalidResponse());
            EXPECT_EQ(capture.messages("backend").back(),
                      "Request not sent: a header name holds a character no header name may "
                      "carry");
        }
        EXPECT_EQ(recorder.requests().size(), before + (row.sent ? 1 : 0));
    }
}

// The ticket's id becomes one percent-encoded segment of the archive request's line, whatever
// it holds: it can neither add a segment, a query or a fragment nor end the line.
TEST_F(HeaderInjection, ATicketIdStaysOneSegmentOfTheArchiveRequestLine) {
    const auto ticket = nlohmann::json{{"id", "r/1?#% a\r\nX-Injected: id"},
                                       {"reference", "RF-1"},
                                       {"uploadToken", secret("upload-token-for-an-odd-id")}}
                            .dump();
    recorder.answer([&](const std::string& request) {
        if (RawHttpRecorder::isTo(request, "POST /api/v1/diagnostics")) {
            return RawHttpRecorder::Answer{200, ticket};
        }
        return RawHttpRecorder::Answer{200, R"({"id":"r1","reference":"RF-1","receivedAt":"n"})"};
    });
    client.uploadDiagnostics(archive(), "", "", uploadingDevice, std::nullopt);
    const auto requests = recorder.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(RawHttpRecorder::requestLine(requests[1]),
              "PUT /api/v1/diagnostics/r%2F1%3F%23%25%20a%0D%0AX-Injected:%20id/archive HTTP/1.1");
    for (const auto& line : RawHttpRecorder::headerLines(requests[1])) {
        EXPECT_FALSE(line.starts_with(injectedHeader)) << line;
    }
}

// The token a record decodes with, or nothing when the record cannot be decoded.
template <typename Record>
std::optional<std::string> decodedToken(const nlohmann::json& json, std::string Record::*token) {
    try {
        return Record::fromJson(json).*token;
    } catch (const JsonDecodingError&) {
        return std::nullopt;
    }
}

// The bearer shape (RFC 6750's b64token) and its bounds: a stored session token is one the app
// made, at most 43 characters, or empty for an account remembered without a session; an upload
// token is the service's, at most 1024 characters, never empty.
TEST(BearerTokenShape, StoredSessionTokensAndUploadTokens) {
    const std::string made = BackendToken::random();
    const struct {
        const char* why;
        std::string token;
        bool stored;
        bool upload;
    } rows[] = {
        {"the token the app makes", made, true, true},
        {"every mark of the alphabet", "Az09-._~+/", true, true},
        {"padding at the end", "abc==", true, true},
        {"empty: remembered without a session", "", true, false},
        {"padding alone", "==", false, false},
        {"padding inside", "ab=c", false, false},
        {"a letter beyond ASCII", "caf\u00E9", false, false},
        {"a comma", "a,b", false, false},
        {"43 characters", std::string(43, 'a'), true, true},
        {"44 characters", std::string(44, 'a'), false, true},
        {"1024 characters", std::string(1024, 'a'), false, true},
        {"1025 characters", std::string(1025, 'a'), false, false},
    };
    EXPECT_EQ(made.size(), 43u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const nlohmann::json stored{{"accountID", "A"},
                                    {"token", row.token},
                                    {"appleUserID", "U"},
                                    {"email", "e"},
                                    {"name", "n"}};
        const nlohmann::json ticket{{"id", "r1"}, {"reference", "RF"}, {"uploadToken", row.token}};
        EXPECT_EQ(decodedToken<StoredAccount>(stored, &StoredAccount::token),
                  row.stored ? std::optional(row.token) : std::nullopt);
        EXPECT_EQ(decodedToken<BackendClient::DiagnosticTicket>(
                      ticket, &BackendClient::DiagnosticTicket::uploadToken),
                  row.upload ? std::optional(row.token) : std::nullopt);
    }
}

}  // namespace
}  // namespace rf::test
