// The URL reader, path-segment encoding and the web sign-in rules, as tables of accepted and
// refused addresses.

#include <gtest/gtest.h>

#include "RavoRovurar/Client/AppleWebSignIn.hpp"
#include "RavoRovurar/Core/BackendError.hpp"
#include "RavoRovurar/Platform/CallbackHandoff.hpp"
#include "TestSupport.hpp"

namespace rf {
namespace {

// The address holds every part at once, user, password, port, an escaped space, a trailing slash,
// a query item without value and a fragment, and text() must give back the same string.
// decodedPath() is expected to unescape %20 and to drop the trailing slash.
TEST(Url, ParsesPartsAndRefusesWhatNoUrlHolds) {
    const auto url = Url::parse("https://user:pw@host.example:8443/a/b%20c/?q=1&r#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->user, "user");
    EXPECT_EQ(url->password, "pw");
    EXPECT_EQ(url->host, "host.example");
    EXPECT_EQ(url->port, "8443");
    EXPECT_EQ(url->path, "/a/b%20c/");
    EXPECT_EQ(url->decodedPath(), "/a/b c");
    EXPECT_EQ(url->query, "q=1&r");
    EXPECT_EQ(url->fragment, "frag");
    EXPECT_EQ(url->text(), "https://user:pw@host.example:8443/a/b%20c/?q=1&r#frag");
    for (const auto* bad :
         {"https://host/a b", "https://host/%zz", "https://host/\xC3\xA9", "https://ho\"st/",
          "https://host:80x/", "1https://host/", "https://host/a\\b"}) {
        // Each of these must give no URL: a raw space, an escape that is not hex, raw bytes above
        // ASCII, a quote in the host, a port with a letter, a scheme that starts with a digit, and
        // a backslash.
        EXPECT_FALSE(Url::parse(bad)) << bad;
    }
}

TEST(Url, PathSegmentsCannotChangeThePathsShape) {
    // Escaping /, ?, # and % along with the space keeps a segment from adding a path level,
    // starting a query or fragment, or faking an escape: "a/b" comes out as "a%2Fb".
    EXPECT_EQ(encodePathSegment("a/b?c#d%e f"), "a%2Fb%3Fc%23d%25e%20f");
    // A segment of only dots is escaped so it cannot act as a relative step. Dots inside a longer
    // segment stay as they are, as the last expectation shows.
    EXPECT_EQ(encodePathSegment(".."), "%2E%2E");
    EXPECT_EQ(encodePathSegment("."), "%2E");
    EXPECT_EQ(encodePathSegment("a.b-c_d~e:f@g!"), "a.b-c_d~e:f@g!");
}

// An empty host is no host: an authority may hold none.
TEST(Url, AHostIsNamedOnlyWhereItIsNotEmpty) {
    // hasHost() holds with user information and a port, and for a bracketed IPv6 literal.
    for (const auto* text :
         {"https://service.example/api", "https://user@h:8443/a", "http://[::1]/"}) {
        EXPECT_TRUE(Url::parse(text)->hasHost()) << text;
    }
    for (const auto* text : {"https:/api", "https://:8443/api", "https:///api",
                             "https://user@:8443/api", "https:///name:8443/api"}) {
        EXPECT_FALSE(Url::parse(text)->hasHost()) << text;
    }
}

// Both go through test::secret, so the suite-wide log check fails if either one ever shows up in a
// log line.
const std::string state = test::secret("state-rules-00000000000000000000000000000000");
const std::string nonce = test::secret("nonce-hash-rules-000000000000000000000000000");
// 43 characters drawn from letters, digits, '-' and '_'. The callback cases build their 42- and
// 44-character tickets from it.
const std::string ticket43 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_x";

TEST(AppleWebSignIn, AuthorizationAddresses) {
    // One state and one nonce, each equal to what the validator is given.
    const std::string q = "state=" + state + "&nonce=" + nonce;
    struct Case {
        const char* why;
        std::string url;
        bool passes;
    };
    // Only the first two cases pass. Scheme, host and path must match exactly, case included, with
    // no port, user or fragment (not even an empty one). The query must hold state and nonce
    // exactly once with the expected values, though other items may sit beside them.
    const std::vector<Case> cases{
        {"the plain form", "https://appleid.apple.com/auth/authorize?" + q, true},
        {"further items",
         "https://appleid.apple.com/auth/authorize?client_id=x&" + q +
             "&redirect_uri=https%3A%2F%2Fx",
         true},
        {"another scheme", "http://appleid.apple.com/auth/authorize?" + q, false},
        {"scheme case", "HTTPS://appleid.apple.com/auth/authorize?" + q, false},
        {"another host", "https://appleid.apple.com.evil/auth/authorize?" + q, false},
        {"host case", "https://AppleID.apple.com/auth/authorize?" + q, false},
        {"explicit port", "https://appleid.apple.com:443/auth/authorize?" + q, false},
        {"user information", "https://me@appleid.apple.com/auth/authorize?" + q, false},
        {"fragment", "https://appleid.apple.com/auth/authorize?" + q + "#x", false},
        {"empty fragment", "https://appleid.apple.com/auth/authorize?" + q + "#", false},
        {"longer path", "https://appleid.apple.com/auth/authorize/more?" + q, false},
        {"no query", "https://appleid.apple.com/auth/authorize", false},
        {"repeated state", "https://appleid.apple.com/auth/authorize?" + q + "&state=" + state,
         false},
        {"another state", "https://appleid.apple.com/auth/authorize?state=x&nonce=" + nonce, false},
        {"another nonce", "https://appleid.apple.com/auth/authorize?state=" + state + "&nonce=x",
         false},
        {"no nonce", "https://appleid.apple.com/auth/authorize?state=" + state, false},
        {"nonce without value",
         "https://appleid.apple.com/auth/authorize?state=" + state + "&nonce", false},
    };
    for (const auto& c : cases) {
        const auto url = Url::parse(c.url);
        // Every case parses, so each refusal comes from the validator and not from the URL reader.
        ASSERT_TRUE(url) << c.why;
        if (c.passes) {
            EXPECT_NO_THROW(AppleWebSignIn::validateAuthorizationURL(*url, state, nonce)) << c.why;
        } else {
            EXPECT_THROW(AppleWebSignIn::validateAuthorizationURL(*url, state, nonce), BackendError)
                << c.why;
        }
    }
}

TEST(AppleWebSignIn, CallbackAddresses) {
    const std::string base = "com.vellard.rumblefield.auth://callback?state=" + state;
    struct Case {
        const char* why;
        std::string url;
        // The outer optional being empty means ticket() must throw. An outer value with an empty
        // inner value means a cancel, and otherwise it holds the ticket.
        std::optional<std::optional<std::string>> result;  // none: refused
    };
    const std::optional<std::string> cancelled;
    // A cancel wins over a ticket. A bare "error" is passed over, but "error=" with no value is
    // refused. A ticket must be exactly 43 characters from the allowed set, and it may not be
    // repeated.
    const std::vector<Case> cases{
        {"a ticket", base + "&ticket=" + ticket43, ticket43},
        {"the user cancelled", base + "&error=cancelled", cancelled},
        {"cancel wins over a ticket", base + "&error=cancelled&ticket=" + ticket43, cancelled},
        {"error without value is passed over", base + "&error&ticket=" + ticket43, ticket43},
        {"empty error value", base + "&error=&ticket=" + ticket43, std::nullopt},
        {"another error", base + "&error=denied", std::nullopt},
        {"cancel with another state",
         "com.vellard.rumblefield.auth://callback?state=x&error=cancelled", std::nullopt},
        {"42 characters", base + "&ticket=" + ticket43.substr(1), std::nullopt},
        {"44 characters", base + "&ticket=" + ticket43 + "a", std::nullopt},
        {"plus", base + "&ticket=" + ticket43.substr(1) + "+", std::nullopt},
        {"slash", base + "&ticket=" + ticket43.substr(1) + "%2F", std::nullopt},
        {"equals", base + "&ticket=" + ticket43.substr(1) + "%3D", std::nullopt},
        {"non-ASCII letter", base + "&ticket=" + ticket43.substr(2) + "%C3%A9", std::nullopt},
        {"no ticket", base, std::nullopt},
        {"path /",
         "com.vellard.rumblefield.auth://callback/?state=" + state + "&ticket=" + ticket43,
         std::nullopt},
        {"another host",
         "com.vellard.rumblefield.auth://other?state=" + state + "&ticket=" + ticket43,
         std::nullopt},
        {"another scheme", "https://callback?state=" + state + "&ticket=" + ticket43, std::nullopt},
        {"a port",
         "com.vellard.rumblefield.auth://callback:1?state=" + state + "&ticket=" + ticket43,
         std::nullopt},
        {"a fragment", base + "&ticket=" + ticket43 + "#", std::nullopt},
        {"repeated ticket", base + "&ticket=" + ticket43 + "&ticket=" + ticket43, std::nullopt},
        {"no query", "com.vellard.rumblefield.auth://callback", std::nullopt},
        {"not a URL", "com.vellard.rumblefield.auth://callback?state=" + state + " x",
         std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.result) {
            // ticket() takes the raw string, so an address that does not parse ("not a URL") must
            // also end in BackendError.
            EXPECT_EQ(AppleWebSignIn::ticket(c.url, state), *c.result) << c.why;
        } else {
            EXPECT_THROW(AppleWebSignIn::ticket(c.url, state), BackendError) << c.why;
        }
    }
}

TEST(CallbackHandoff, FindsTheCallbackAmongArguments) {
    EXPECT_EQ(CallbackHandoff::callbackArgument(
                  {"rumblefield", "--perf", "com.vellard.rumblefield.auth://callback?x"}),
              "com.vellard.rumblefield.auth://callback?x");
    // Only the argument in the callback scheme is picked out; an https address is not taken for
    // one.
    EXPECT_EQ(CallbackHandoff::callbackArgument({"rumblefield", "https://x"}), std::nullopt);
}

}  // namespace
}  // namespace rf
