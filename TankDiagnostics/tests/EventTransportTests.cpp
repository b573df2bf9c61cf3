// The crash reporter's sender against a local HTTPS service: a header field it would break is
// never sent, whatever the endpoint holds.

#include <gtest/gtest.h>

#include "Logging/Log.hpp"
#include "TankDiagnostics/CrashReporting/EventTransport.hpp"
#include "tests/support/HostileTokens.hpp"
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

}  // namespace
}  // namespace rf
