/*
 * Checks the log-safe error descriptions reached through Log, using exceptions whose what() text
 * must never appear in a log. The cases set the precedence that describe follows: a SafeLoggable
 * text first and unchanged. Next comes the type name with the domain and code, where the domain is
 * kept only when it is a known one and otherwise only the code is shown. Last comes the type name
 * alone. Type names are expected in full, with the anonymous namespace spelled out.
 */
#include "Logging/Log.hpp"

#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

namespace rf::testing {
namespace {

// A program error carrying free text that must never be logged.
struct LeakyError final : std::runtime_error, SafeLoggable {
    // The message is the secret: every case below checks that this text never shows up in a
    // description.
    LeakyError() : std::runtime_error("password=hunter2") {}
    // describe must return this text verbatim, even though what() says something else.
    std::string safeDescription() const override { return "LeakyError.badInput"; }
};

// Safe text wins even over a declared domain and code.
struct SafeCodedError final : std::exception, SafeLoggable, DomainCodedError {
    // Declares both interfaces; the expected result is this text, so SafeLoggable is consulted
    // before DomainCodedError.
    std::string safeDescription() const override { return "SafeCodedError.failed(503)"; }
    std::string errorDomain() const override { return "NSURLErrorDomain"; }
    std::int64_t errorCode() const override { return -1009; }
};

// Domain and code vary per case, while what() stays fixed so its absence can be checked.
struct CodedError final : std::exception, DomainCodedError {
    CodedError(std::string domain, std::int64_t code) : domain(std::move(domain)), code(code) {}
    std::string errorDomain() const override { return domain; }
    std::int64_t errorCode() const override { return code; }
    const char* what() const noexcept override { return "secret message"; }
    std::string domain;
    std::int64_t code;
};

// Implements neither interface, so only its type name is expected.
struct PlainError final : std::exception {
    const char* what() const noexcept override { return "user@example.com"; }
};

// Holding an exception_ptr sends every case through describe's pointer overload, which lets a
// thrown int be tried too.
struct DescribeCase {
    const char* name;
    std::exception_ptr error;
    std::string expected;
};

TEST(ErrorDescription, DescribeFollowsTheDomainAndCodeRules) {
    const DescribeCase cases[] = {
        {"safe loggable text unchanged", std::make_exception_ptr(LeakyError()),
         "LeakyError.badInput"},
        {"safe loggable wins over domain", std::make_exception_ptr(SafeCodedError()),
         "SafeCodedError.failed(503)"},
        {"well-known domain", std::make_exception_ptr(CodedError("NSPOSIXErrorDomain", 2)),
         "rf::testing::(anonymous namespace)::CodedError (NSPOSIXErrorDomain 2)"},
        {"negative code keeps its sign",
         std::make_exception_ptr(CodedError("NSURLErrorDomain", -1009)),
         "rf::testing::(anonymous namespace)::CodedError (NSURLErrorDomain -1009)"},
        {"other domain gives code only",
         std::make_exception_ptr(CodedError("com.example.secret", 7)),
         "rf::testing::(anonymous namespace)::CodedError (code 7)"},
        {"plain type name alone", std::make_exception_ptr(PlainError()),
         "rf::testing::(anonymous namespace)::PlainError"},
        {"system error is a posix domain",
         std::make_exception_ptr(std::system_error(
             std::make_error_code(std::errc::no_such_file_or_directory), "/home/someone/private")),
         "std::system_error (NSPOSIXErrorDomain 2)"},
        {"standard error by type", std::make_exception_ptr(std::runtime_error("free text")),
         "std::runtime_error"},
        {"non-standard exception", std::make_exception_ptr(42), "non-standard exception"},
    };
    // Beyond the exact text, each description is searched for both secret messages, so a future
    // format change cannot let them slip in.
    for (const auto& c : cases) {
        const auto text = Log::describe(c.error);
        EXPECT_EQ(text, c.expected) << c.name;
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << c.name;
        EXPECT_EQ(text.find("secret message"), std::string::npos) << c.name;
    }
}

// Thrown and caught as std::exception, so the reference overload is the one tried.
TEST(ErrorDescription, SafeLogDescriptionEqualsDescribeAndNeverLeaksPayload) {
    try {
        throw LeakyError();
    } catch (const std::exception& e) {
        EXPECT_EQ(safeLogDescription(e), Log::describe(e));
        EXPECT_EQ(safeLogDescription(e), "LeakyError.badInput");
        // describe leaves the exception itself untouched: what() still returns the secret.
        EXPECT_STREQ(e.what(), "password=hunter2");
    }
}

TEST(ErrorDescription, KnownDomainsAndDomainAndCode) {
    for (const auto* d : {"NSCocoaErrorDomain", "NSURLErrorDomain", "NSPOSIXErrorDomain",
                          "NSOSStatusErrorDomain", "NSMachErrorDomain"}) {
        EXPECT_EQ(Log::knownDomain(d), std::optional<std::string>(d));
    }
    // Domain matching is exact and case-sensitive, and an empty domain is unknown.
    EXPECT_EQ(Log::knownDomain("nscocoaerrordomain"), std::nullopt);
    EXPECT_EQ(Log::knownDomain(""), std::nullopt);

    EXPECT_EQ(Log::domainAndCode(CodedError("NSCocoaErrorDomain", 4)),
              (DomainAndCode{"NSCocoaErrorDomain", 4}));
    // An unknown domain is dropped but its code is still returned.
    EXPECT_EQ(Log::domainAndCode(CodedError("elsewhere", -3)), (DomainAndCode{std::nullopt, -3}));
    // An error without DomainCodedError has no domain and code at all.
    EXPECT_EQ(Log::domainAndCode(PlainError()), std::nullopt);
}

}  // namespace
}  // namespace rf::testing
