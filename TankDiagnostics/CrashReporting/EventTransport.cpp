/*
 * Sends one event per call as a blocking libcurl HTTPS POST and maps the result to an Outcome. The
 * easy handle is freed on every return path. The response body is counted and thrown away; a
 * progress callback aborts the transfer once `cancel` is true. A problem with the request itself
 * (a header refused, or an address that may not be used) gives `rejected`, so the caller drops the
 * event. Transport errors and non-client HTTP statuses give `failed`, so the event stays for a
 * retry.
 */
#include "TankDiagnostics/CrashReporting/EventTransport.hpp"

#include <memory>
#include <utility>
#include <variant>

#include <curl/curl.h>

#include "Logging/Log.hpp"
#include "TankDiagnostics/Core/LibCurl.hpp"

namespace rf {
namespace {

constexpr long connectTimeoutSeconds = 10;
// CURLOPT_TIMEOUT covers the whole transfer, connection included, so one send blocks for at most
// about 30 s.
constexpr long totalTimeoutSeconds = 30;
// Whatever the service answers, only its status matters; a huge body is cut off.
constexpr std::size_t maxResponseBytes = 64 * 1024;

// `total` points at the counter for the whole response, not for this chunk. Returning less than
// size*count makes libcurl abort with a write error, so a 2xx answer whose body passes 64 KiB
// (65,536 bytes) still ends as `failed`.
std::size_t discardResponse(char*, std::size_t size, std::size_t count, void* total) {
    auto& received = *static_cast<std::size_t*>(total);
    received += size * count;
    return received > maxResponseBytes ? 0 : size * count;
}

// A nonzero return aborts the transfer; curl_easy_perform then fails and the event stays queued.
int checkCancel(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

}  // namespace

CurlEventTransport::CurlEventTransport(std::string caBundlePath)
    : caBundlePath_(std::move(caBundlePath)) {
    LibCurl::start();
}

EventTransport::Outcome CurlEventTransport::send(const CrashEndpoint& endpoint,
                                                 const std::string& body,
                                                 const std::atomic<bool>& cancel) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        return Outcome::failed;
    }
    // The key is a view into `endpoint`; each value is copied into a std::string when set.
    const std::pair<std::string_view, std::string_view> wanted[] = {
        {"Content-Type", "application/json"}, {"X-Crash-Report-Key", endpoint.publicKey}};
    HttpHeaderFields fields;
    for (const auto& [name, value] : wanted) {
        if (!fields.set(name, std::string(value))) {
            // Never made, so never worth another try: the event is given up like one the
            // service refused.
            Log::diagnostics().error("{}", HttpHeaderFields::refusalLine(name));
            return Outcome::rejected;
        }
    }
    const auto headerList = LibCurl::headerList(fields);
    // A header list that could not be built counts as transient, so the event is retried later.
    if (!headerList) return Outcome::failed;
    const auto destination = LibCurl::Destination::of(endpoint.eventsURL());
    if (!std::holds_alternative<LibCurl::Destination>(destination)) {
        // The endpoint is a credential: the line never shows it.
        Log::diagnostics().error("Crash report not sent: its address is not one to send to");
        return Outcome::rejected;
    }
    std::size_t received = 0;
    CURL* handle = curl.get();
    std::get<LibCurl::Destination>(destination).aim(handle);
    // Both the request and any redirect are limited to https; redirects are not followed anyway.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBundlePath_.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, caBundlePath_.c_str());
    }
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS, so `body` must outlive curl_easy_perform, which a
    // reference parameter does. The explicit size keeps an embedded NUL from cutting the body
    // short.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discardResponse);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
    // libcurl calls the xferinfo callback only with progress enabled; without this line, cancel
    // would never be seen.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, checkCancel);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&cancel));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, totalTimeoutSeconds);
    // Keeps libcurl from using signals for its timeouts, which it requires in a multithreaded
    // process.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    if (curl_easy_perform(handle) != CURLE_OK) {
        return Outcome::failed;
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // Only 2xx counts as delivered. Any 4xx except 429 is final. 429, 5xx, 1xx and 3xx (redirects
    // are not followed), and a missing status of 0 all give `failed`; for example, 301 leads to a
    // retry.
    if (status >= 200 && status < 300) {
        return Outcome::delivered;
    }
    if (status >= 400 && status < 500 && status != 429) {
        return Outcome::rejected;
    }
    return Outcome::failed;
}

}  // namespace rf
