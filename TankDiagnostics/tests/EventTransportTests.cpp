// The crash reporter's sender against a local HTTPS service: a header field it would break is
// never sent, whatever the endpoint holds, and a report to a loopback host goes to it straight,
// whatever proxy the environment names.

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "Logging/Log.hpp"
#include "TankDiagnostics/CrashReporting/EventTransport.hpp"
#include "tests/support/HostileTokens.hpp"
#include "tests/support/LoopbackSpellings.hpp"
#include "tests/support/ProxyEnvironment.hpp"
#include "tests/support/RawHttpRecorder.hpp"
#include "tests/support/TestHttpsService.hpp"

namespace rf {
namespace {

using testing_support::hostileTokens;
using testing_support::injectedHeader;

// The endpoint parser keeps the key to 32 hexadecimal digits; the sender holds its own fields
// to the header rule all the same, so a key that reached it some other way cannot add a line.
TEST(CurlEventTransport, AKeyThatWouldBreakItsHeaderLineSendsNothing) {
    test::TestAuthority authority;
    test::TestService service(test::TestService::Scheme::https, &authority);
    CurlEventTransport transport(authority.caFile().string());
    const std::atomic<bool> cancel{false};
    const auto check = [&](const testing_support::HostileToken& row) {
        const auto before = service.requests().size();
        LogCapture capture;
        const CrashEndpoint endpoint{row.value, "127.0.0.1:" + std::to_string(service.port()),
                                     "42"};
        const auto outcome = transport.send(endpoint, R"({"kind":"message"})", cancel);
        const auto requests = service.requests();
        for (const auto& entry : capture.entries()) {
            EXPECT_EQ(entry.message.find(row.value), std::string::npos) << entry.message;
        }
        for (std::size_t i = before; i < requests.size(); ++i) {
            EXPECT_FALSE(requests[i].header(injectedHeader)) << "an injected header line";
        }
        if (row.wellFormed) {
            EXPECT_EQ(outcome, EventTransport::Outcome::delivered);
            ASSERT_EQ(requests.size(), before + 1);
            EXPECT_EQ(requests.back().header("X-Crash-Report-Key"), row.value);
            return;
        }
        EXPECT_EQ(outcome, EventTransport::Outcome::rejected) << "never worth another try";
        EXPECT_EQ(requests.size(), before);
        EXPECT_EQ(capture.messages("diagnostics"),
                  std::vector<std::string>{"Request not sent: the header X-Crash-Report-Key "
                                           "holds a character no header may carry"});
    };
    for (const auto& row : hostileTokens()) {
        // A value a header may carry goes out as the service's business; only the valid one
        // is tried here, since the service's parser has limits of its own.
        if (row.headerSafe && !row.wellFormed) continue;
        SCOPED_TRACE(row.why);
        check(row);
    }
}

// A report to any loopback host goes straight to it, never through the proxy the environment
// names, which would carry it and the endpoint's key off the machine, however the address
// spells the loopback; a host off the loopback still goes through that proxy.
TEST(CurlEventTransport, AReportToAnyLoopbackHostNeverGoesThroughAProxy) {
    test::TestAuthority authority;
    test::TestService service(test::TestService::Scheme::https, &authority);
    test::TestService elsewhere(test::TestService::Scheme::https, &authority, "127.0.0.2");
    test::RawHttpRecorder proxy;
    const test::ProxyEnvironment environment("http://127.0.0.1:" + std::to_string(proxy.port()));
    CurlEventTransport transport(authority.caFile().string());
    const std::atomic<bool> cancel{false};
    const std::string key(32, 'a');
    const std::string body = R"({"kind":"message"})";
    const std::string port = std::to_string(service.port());
    std::vector<std::string> hosts{"127.0.0.1:" + port, "localhost:" + port,
                                   "127.0.0.2:" + std::to_string(elsewhere.port())};
    for (const auto& spelling : testing_support::loopbackSpellings) {
        hosts.push_back(spelling.host + (":" + port));
    }
    for (const std::string& host : hosts) {
        EXPECT_EQ(transport.send({key, host, "42"}, body, cancel),
                  EventTransport::Outcome::delivered)
            << host;
    }
    EXPECT_EQ(service.requests().size(), 2u + std::size(testing_support::loopbackSpellings));
    EXPECT_EQ(elsewhere.requests().size(), 1u);
    EXPECT_TRUE(proxy.requests().empty());

    // The proxy is the environment's: a host off the loopback is asked of it.
    EXPECT_EQ(transport.send({key, "crash.example", "42"}, body, cancel),
              EventTransport::Outcome::failed);
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(test::RawHttpRecorder::requestLine(proxy.requests()[0]),
              "CONNECT crash.example:443 HTTP/1.1");
}

// An address libcurl reads no host in, which the endpoint's parser never makes, is no
// destination either: nothing is sent, and the report is never worth another try.
TEST(CurlEventTransport, AnAddressLibcurlReadsNoHostInSendsNothing) {
    CurlEventTransport transport("");
    const std::atomic<bool> cancel{false};
    LogCapture capture;
    EXPECT_EQ(transport.send({std::string(32, 'a'), "exa mple", "42"}, "{}", cancel),
              EventTransport::Outcome::rejected);
    EXPECT_EQ(capture.messages("diagnostics"),
              std::vector<std::string>{"Crash report not sent: its address is not one to send to"});
}

}  // namespace
}  // namespace rf
