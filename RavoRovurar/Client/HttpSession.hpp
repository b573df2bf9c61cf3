#pragma once

// One HTTP exchange over libcurl: a fresh handle per request, nothing cached or kept, no
// cookies, certificates always verified, redirects never followed (the redirect answer itself
// is the result), and the answer's body cut off at a fixed size so a huge answer cannot grow
// memory. Blocking: it runs on a worker thread, never on the main thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Logging/ErrorDescription.hpp"
#include "RavoRovurar/Core/BackendError.hpp"
#include "TankDiagnostics/Core/HttpHeaderFields.hpp"

namespace rf {

struct HttpRequest {
    enum class CachePolicy { useProtocolCachePolicy, reloadIgnoringLocalCacheData };

    std::string url;
    std::string method = "GET";
    std::optional<std::string> body;
    double timeoutInterval = 60;  // seconds
    CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy;

    // The one way into the request's header fields. Replaces a header of the same name (names
    // compare without case), else appends it. A name or value that may not go on the wire
    // (HttpHeaderFields) throws BackendError::invalidResponse after one log line that names the
    // header: such a value came from a server's answer or a stored item, and the request is not
    // to be made at all.
    void setHeader(std::string_view name, std::string value);
    std::optional<std::string> header(std::string_view name) const;
    const HttpHeaderFields& headers() const { return headers_; }

private:
    HttpHeaderFields headers_;
};

struct SessionConfiguration {
    bool waitsForConnectivity = true;
    double timeoutIntervalForRequest = 60;       // longest wait for more data
    double timeoutIntervalForResource = 604800;  // longest time for the whole exchange
    bool urlCache = true;
    bool httpCookieStorage = true;
    HttpRequest::CachePolicy requestCachePolicy = HttpRequest::CachePolicy::useProtocolCachePolicy;
    // A PEM file of the authorities to trust; empty means the system's own store.
    std::string trustedAuthorities;

    // No cache, no cookie store.
    static SessionConfiguration ephemeral();
};

// Why no answer came, named like the URL loading errors of the platform the service client was
// first written for, so the log-safe text carries a well-known domain and a code.
class URLError final : public std::exception, public DomainCodedError {
public:
    enum Code : std::int64_t {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        badServerResponse = -1011,
        secureConnectionRequired = -1022,
        fileDoesNotExist = -1100,
        secureConnectionFailed = -1200,
        serverCertificateUntrusted = -1202,
    };
    explicit URLError(Code code) : code_(code) {}
    // A request that never went out: its address, its body's file or libcurl's own setup (its
    // handles, its header list) stopped it before anything was sent.
    static URLError notMade(Code code) {
        URLError error(code);
        error.made_ = false;
        return error;
    }
    Code code() const { return code_; }
    // Whether the request went out, so that no answer came to it.
    bool made() const { return made_; }
    std::string errorDomain() const override { return "NSURLErrorDomain"; }
    std::int64_t errorCode() const override { return code_; }
    const char* what() const noexcept override { return "URLError"; }

private:
    Code code_;
    bool made_ = true;
};

struct HttpAnswer {
    std::int64_t status = 0;
    std::string body;             // at most maxAnswerBytes
    std::uint64_t bodyBytes = 0;  // received, counting what was cut off
    bool tooLarge = false;
};

namespace HttpSession {

// Answers larger than this are refused unread.
inline constexpr std::size_t maxAnswerBytes = 1024 * 1024;

// Throws URLError when no answer came (cancelled included), or when the request was never made
// (`URLError::made`).
HttpAnswer perform(const HttpRequest& request, const SessionConfiguration& configuration,
                   const std::optional<std::filesystem::path>& bodyFile,
                   const Cancellation& cancellation);

}  // namespace HttpSession
}  // namespace rf
