/*
 * Builds the app's HTTP requests to the service and performs them. Each endpoint makes its request
 * through jsonRequest or makeRequest, both ending in requestFor, which fixes the base URL, the
 * encoded path, the identity headers and an optional bearer token. exchangeRaw performs a request
 * after refusing when cancelled or offline and after narrowing the session settings. It maps URL
 * failures and non-2xx statuses to CancellationError or BackendError, logging method, path and
 * elapsed whole seconds. The diagnostics upload chains two calls: a JSON request that returns a
 * ticket, then a PUT of the archive authorized by that ticket's upload token, repeated once on
 * transient failures.
 */
#include "RavoRovurar/Client/BackendClient.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "RavoRovurar/Client/AppleWebSignIn.hpp"
#include "RavoRovurar/Core/BackendToken.hpp"
#include "RavoRovurar/Core/ServiceText.hpp"

namespace rf {
namespace {

// The path of a request's URL as it goes on the wire, for log lines.
std::string pathOf(const std::string& url) {
    // Only the path is logged, so query text stays out of log lines. A URL that does not parse
    // shows as "?".
    const auto parsed = Url::parse(url);
    return parsed ? parsed->path : "?";
}

// Splits at every "/" and keeps empty pieces: "a//b" gives "a", "", "b", and "a/" gives "a", "".
std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string> segments;
    while (true) {
        const auto slash = path.find('/');
        segments.emplace_back(path.substr(0, slash));
        if (slash == std::string_view::npos) {
            return segments;
        }
        path = path.substr(slash + 1);
    }
}

}  // namespace

BackendClient::BackendClient(BackendConfiguration configuration, ClientIdentity identity,
                             std::function<bool()> isOnline,
                             std::function<SessionConfiguration()> sessionConfiguration,
                             std::function<double()> clock)
    : configuration_(std::move(configuration)),
      identity_(std::move(identity)),
      isOnline_(std::move(isOnline)),
      sessionConfiguration_(std::move(sessionConfiguration)),
      clock_(std::move(clock)) {}

double BackendClient::steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A negative elapsed time prints as "0", and fractions are cut off, so 2.9 seconds prints as "2".
std::string BackendClient::wholeSeconds(double seconds) {
    return std::to_string(static_cast<long long>(std::trunc(std::max(seconds, 0.0))));
}

HttpRequest BackendClient::makeRequest(std::string_view path, std::string_view method,
                                       const std::optional<std::string>& token) const {
    // Segments are encoded one by one, so a character a path may not hold is escaped, but the
    // "/" of the given path still separates segments.
    auto request = requestFor(splitPath(path), method, token);
    // The comparison is exact, so only this literal path gets the 3-second timeout. Every other
    // text path keeps 12.
    const bool checkIn = path == "v1/devices/check-in";
    request.timeoutInterval = checkIn ? 3 : 12;
    return request;
}

HttpRequest BackendClient::makeRequest(const std::vector<std::string>& segments,
                                       std::string_view method,
                                       const std::optional<std::string>& token) const {
    // These segments carry identifiers the service handed out; an empty one would collapse the
    // path ("diagnostics//archive") and address another resource than the one it named.
    if (std::any_of(segments.begin(), segments.end(),
                    [](const std::string& segment) { return segment.empty(); })) {
        throw BackendError::invalidResponse();
    }
    return requestFor(segments, method, token);
}

HttpRequest BackendClient::requestFor(const std::vector<std::string>& segments,
                                      std::string_view method,
                                      const std::optional<std::string>& token) const {
    Url url = configuration_.baseURL;
    // The base URL's own query and fragment are dropped so they cannot trail the new path. The
    // trailing slash makes a base of "/api" plus "v1/account" become "/api/v1/account" and not
    // "/apiv1/account".
    url.query.reset();
    url.fragment.reset();
    if (url.path.empty() || url.path.back() != '/') {
        url.path += '/';
    }
    // Each segment is encoded on its own, and only the slashes inserted here separate them.
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) {
            url.path += '/';
        }
        url.path += encodePathSegment(segments[i]);
    }
    HttpRequest request;
    request.url = url.text();
    request.method = std::string(method);
    // Default timeout; the text-path makeRequest and the archive upload overwrite it.
    request.timeoutInterval = 12;
    const auto& prefix = configuration_.headerPrefix;
    request.setHeader("Accept", "application/json");
    request.setHeader(prefix + "-Bundle-ID", identity_.bundleID);
    request.setHeader(prefix + "-App-Version", identity_.version);
    request.setHeader(prefix + "-Build", identity_.build);
    request.setHeader(prefix + "-Distribution",
                      std::string(DistributionChannels::rawValue(identity_.channel)));
    // Without a token no Authorization header is sent at all. The sign-in and both web sign-in
    // calls always pass none.
    if (token) {
        request.setHeader("Authorization", "Bearer " + *token);
    }
    return request;
}

BackendClient::Exchange BackendClient::exchangeRaw(const HttpRequest& request,
                                                   const std::optional<std::filesystem::path>& file,
                                                   const Cancellation& cancellation) const {
    // An empty method is logged as GET. The status stays 0 until an answer arrives.
    Exchange exchange{request.method.empty() ? "GET" : request.method, pathOf(request.url), 0, {}};
    // Cancellation and connectivity are checked before any session is set up, so nothing is sent
    // in either case. Offline is reported as transport("offline"), not as a cancel.
    if (cancellation.isCancelled()) {
        throw CancellationError();
    }
    if (!isOnline_()) {
        throw BackendError::transport("offline");
    }
    auto session = sessionConfiguration_();
    // These override whatever the provided configuration holds. A lost link fails at once instead
    // of waiting. A streamed file gets 60 seconds for the whole transfer, and any other request
    // gets its own timeout. No cache or cookies take part, so every answer comes from the service.
    session.waitsForConnectivity = false;
    session.timeoutIntervalForRequest = request.timeoutInterval;
    session.timeoutIntervalForResource = file ? 60 : request.timeoutInterval;
    session.urlCache = false;
    session.httpCookieStorage = false;
    session.requestCachePolicy = HttpRequest::CachePolicy::reloadIgnoringLocalCacheData;

    exchange.startedAt = clock_();
    logger().debug(exchange.method + " " + exchange.path + " started");
    try {
        exchange.answer = HttpSession::perform(request, session, file, cancellation);
    } catch (const URLError& failure) {
        // made() separates a request that went out but got no answer, logged with its elapsed
        // seconds, from one that was never made.
        const std::string outcome =
            failure.made()
                ? " got no answer after " + wholeSeconds(clock_() - exchange.startedAt) + "s; "
                : " was not made; ";
        logger().error(exchange.method + " " + exchange.path + outcome +
                       safeLogDescription(failure));
        // Either the caller's Cancellation or a URL error with code cancelled becomes
        // CancellationError. Every other URL failure collapses to transport("unavailable"), and
        // its detail goes only to the log.
        if (cancellation.isCancelled() || failure.code() == URLError::cancelled) {
            throw CancellationError();
        }
        throw BackendError::transport("unavailable");
    }
    const auto status = exchange.answer.status;
    // Only 2xx answers return. For example, a 404 is logged and thrown as status(404), and its
    // body is not read here.
    if (status < 200 || status > 299) {
        logger().error(exchange.method + " " + exchange.path + " refused: HTTP " +
                       std::to_string(status) + " after " +
                       wholeSeconds(clock_() - exchange.startedAt) + "s");
        throw BackendError::status(status);
    }
    return exchange;
}

void BackendClient::logFinished(const Exchange& exchange) const {
    logger().info(exchange.method + " " + exchange.path + " finished: HTTP " +
                  std::to_string(exchange.answer.status) + ", " +
                  std::to_string(exchange.answer.bodyBytes) + " bytes, " +
                  wholeSeconds(clock_() - exchange.startedAt) + "s");
}

void BackendClient::logUnreadable(const Exchange& exchange) const {
    logger().error(exchange.method + " " + exchange.path + " answered HTTP " +
                       std::to_string(exchange.answer.status) + " with " +
                       std::to_string(exchange.answer.bodyBytes) +
                       " bytes this version cannot read",
                   nullptr);
}

// ---- endpoints -------------------------------------------------------------------------------

nlohmann::json BackendClient::CheckInBody::toJson() const {
    return {{"deviceID", deviceID}, {"model", model}, {"osVersion", osVersion}, {"locale", locale}};
}

nlohmann::json BackendClient::SignInBody::toJson() const {
    // authorizationCode is added only when present; all other keys are always sent, even when
    // empty.
    nlohmann::json object = {{"identityToken", identityToken},
                             {"nonce", nonce},
                             {"sessionToken", sessionToken},
                             {"deviceID", deviceID},
                             {"name", name}};
    if (authorizationCode) {
        object["authorizationCode"] = *authorizationCode;
    }
    return object;
}

nlohmann::json BackendClient::AppleStartBody::toJson() const {
    return {{"state", state},
            {"nonceHash", nonceHash},
            {"verifierHash", verifierHash},
            {"deviceID", deviceID}};
}

BackendClient::AppleStartResponse BackendClient::AppleStartResponse::fromJson(
    const nlohmann::json& value) {
    // The start answer must be an object with a string authorizationURL that parses and has a
    // scheme. The stricter host, path and parameter checks follow in startAppleSignIn.
    const auto text = StrictJson::requiredString(StrictJson::object(value), "authorizationURL");
    auto url = Url::parse(text);
    if (!url || !url->scheme) {
        throw JsonDecodingError();
    }
    return AppleStartResponse{*url};
}

nlohmann::json BackendClient::AppleCompleteBody::toJson() const {
    return {{"state", state},
            {"ticket", ticket},
            {"verifier", verifier},
            {"sessionToken", sessionToken}};
}

nlohmann::json BackendClient::DiagnosticBody::toJson() const {
    return {{"deviceID", deviceID},       {"model", model}, {"osVersion", osVersion},
            {"description", description}, {"email", email}, {"bytes", bytes}};
}

BackendClient::DiagnosticTicket BackendClient::DiagnosticTicket::fromJson(
    const nlohmann::json& value) {
    const auto& object = StrictJson::object(value);
    DiagnosticTicket ticket{StrictJson::requiredString(object, "id"),
                            ServiceText::reference(StrictJson::requiredString(object, "reference")),
                            StrictJson::requiredString(object, "uploadToken")};
    // An empty id is refused at decoding, as a JsonDecodingError, before it could reach the
    // archive path, where the segment overload would refuse it anyway.
    if (ticket.id.empty()) {
        throw JsonDecodingError();  // no report to put the archive under
    }
    // The upload token goes into the archive request's "Authorization" header.
    if (!BackendToken::isBearerToken(ticket.uploadToken, BackendToken::maxUploadTokenLength)) {
        throw JsonDecodingError();
    }
    return ticket;
}

HttpRequest BackendClient::jsonRequest(std::string_view path,
                                       const std::optional<std::string>& token,
                                       const nlohmann::json& body) const {
    auto request = makeRequest(path, "POST", token);
    // Texts that are not valid UTF-8 are replaced rather than failing the whole request.
    request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    request.setHeader("Content-Type", "application/json");
    return request;
}

CheckInResponse BackendClient::checkIn(const DeviceDescription& device,
                                       const std::optional<std::string>& token,
                                       const Cancellation& cancellation) const {
    const CheckInBody body{device.id, device.model, device.osVersion, device.locale};
    return send<CheckInResponse>(jsonRequest("v1/devices/check-in", token, body.toJson()), {},
                                 cancellation);
}

AccountSummary BackendClient::signIn(const SignInBody& body,
                                     const Cancellation& cancellation) const {
    return send<AccountSummary>(jsonRequest("v1/account/sign-in", std::nullopt, body.toJson()), {},
                                cancellation);
}

Url BackendClient::startAppleSignIn(const AppleStartBody& body,
                                    const Cancellation& cancellation) const {
    const auto answer = send<AppleStartResponse>(
        jsonRequest("v1/auth/apple/start", std::nullopt, body.toJson()), {}, cancellation);
    // The address must carry exactly the state and the nonceHash this body sent, so the URL's
    // nonce parameter is compared against the hash, not against a raw nonce.
    AppleWebSignIn::validateAuthorizationURL(answer.authorizationURL, body.state, body.nonceHash);
    return answer.authorizationURL;
}

AppleWebSignInResult BackendClient::completeAppleSignIn(const AppleCompleteBody& body,
                                                        const Cancellation& cancellation) const {
    return send<AppleWebSignInResult>(
        jsonRequest("v1/auth/apple/complete", std::nullopt, body.toJson()), {}, cancellation);
}

// Unlike checkIn and the diagnostics calls, the three calls below always require a session token.
void BackendClient::endSession(const std::string& token, const Cancellation& cancellation) const {
    send<Empty>(makeRequest("v1/account/session", "DELETE", token), {}, cancellation);
}

void BackendClient::deleteAccount(const std::string& token,
                                  const Cancellation& cancellation) const {
    send<Empty>(makeRequest("v1/account", "DELETE", token), {}, cancellation);
}

AccountSummary BackendClient::account(const std::string& token,
                                      const Cancellation& cancellation) const {
    return send<AccountSummary>(makeRequest("v1/account", "GET", token), {}, cancellation);
}

// ---- diagnostics upload ----------------------------------------------------------------------

DiagnosticReceipt BackendClient::uploadDiagnostics(const std::filesystem::path& archive,
                                                   const std::string& description,
                                                   const std::string& email,
                                                   const DeviceDescription& device,
                                                   const std::optional<std::string>& token,
                                                   const Cancellation& cancellation) const {
    // A description longer than the limit in UTF-16 units is refused as status(400) before any
    // request is sent.
    if (DiagnosticDescription::utf16Length(description) > DiagnosticDescription::limit) {
        throw BackendError::status(400);
    }
    std::error_code error;
    // A size that cannot be read counts as 0 and is then judged by the same bounds. Any size
    // outside them is refused as status(413) with nothing sent.
    auto size = std::filesystem::file_size(archive, error);
    if (error) {
        size = 0;
    }
    if (size < minArchiveBytes || size > maxArchiveBytes) {
        throw BackendError::status(413);
    }
    const DiagnosticBody body{device.id,   device.model, device.osVersion,
                              description, email,        static_cast<std::int64_t>(size)};
    const auto ticket = send<DiagnosticTicket>(jsonRequest("v1/diagnostics", token, body.toJson()),
                                               {}, cancellation);

    // The service-given id goes in as one segment through the segment overload. The bearer here is
    // the ticket's upload token, not the session token.
    auto upload = makeRequest(std::vector<std::string>{"v1", "diagnostics", ticket.id, "archive"},
                              "PUT", ticket.uploadToken);
    upload.timeoutInterval = 8;
    // Content-Length is the size measured above, the same number declared as "bytes" in the ticket
    // request.
    upload.setHeader("Content-Length", std::to_string(size));
    upload.setHeader("Content-Type", "application/zip");
    try {
        return send<DiagnosticReceipt, DiagnosticReceiptJson>(upload, archive, cancellation);
    } catch (const BackendError& failure) {
        // Only transport failures and 502, 503 or 504 are repeated. Any other status, such as 413
        // from the service, is rethrown at once.
        const bool worthRetry = failure.kind() == BackendError::Case::transport ||
                                (failure.kind() == BackendError::Case::status &&
                                 (failure.statusCode() == 502 || failure.statusCode() == 503 ||
                                  failure.statusCode() == 504));
        if (!worthRetry) {
            throw;
        }
    }
    // The log names the ticket's reference, not its id or token. The repeat reuses the same ticket
    // and request without a new POST, and its failure propagates to the caller.
    logger().error("Diagnostic archive " + ticket.reference + " upload failed; trying once more");
    return send<DiagnosticReceipt, DiagnosticReceiptJson>(upload, archive, cancellation);
}

}  // namespace rf
