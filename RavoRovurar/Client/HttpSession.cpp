/*
 * Carries out one HTTP exchange through libcurl's multi interface, driven by a polling loop.
 * perform checks the address and opens any body file before libcurl is touched, so those failures
 * throw URLError::notMade. It then builds one easy handle, sets it up through setConnectionOptions
 * and setMethodAndBody, and hands it to runTransfer. The callbacks and the loop share one
 * Transfer: the callbacks fill the body and stamp lastActivity, and the loop reads that stamp to
 * end a silent exchange. answerOf turns the loop's outcome into an HttpAnswer or a thrown
 * URLError.
 */
#include "RavoRovurar/Client/HttpSession.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <variant>

#include <curl/curl.h>

#include "RavoRovurar/Core/BackendLogger.hpp"
#include "RavoRovurar/Core/Url.hpp"
#include "TankDiagnostics/Core/LibCurl.hpp"

namespace rf {
namespace {

using Clock = std::chrono::steady_clock;

// What the callbacks share with the transfer loop.
struct Transfer {
    // Holds at most HttpSession::maxAnswerBytes; a chunk that would cross that limit is dropped
    // whole, not trimmed.
    std::string body;
    // Counts every byte libcurl delivered, the refused chunk included, so it can exceed body's
    // size once tooLarge is set.
    std::uint64_t received = 0;
    bool tooLarge = false;
    std::FILE* file = nullptr;
    // The clock starts when perform builds the Transfer, so the connection phase counts toward the
    // idle limit before any byte arrives.
    Clock::time_point lastActivity = Clock::now();
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const auto bytes = size * count;
    transfer.lastActivity = Clock::now();
    transfer.received += bytes;
    // Example: with 1,048,000 bytes held and a 1,000-byte chunk, the sum 1,049,000 exceeds
    // 1,048,576, so the transfer stops; answerOf then returns an empty body instead of the
    // 1,048,000 bytes.
    if (transfer.body.size() + bytes > HttpSession::maxAnswerBytes) {
        // Stop reading: the answer is refused whatever follows, and memory stays flat.
        transfer.tooLarge = true;
        // libcurl then ends the transfer with CURLE_WRITE_ERROR, and answerOf uses tooLarge to
        // tell this case from other write failures.
        return CURL_WRITEFUNC_ERROR;
    }
    transfer.body.append(data, bytes);
    return bytes;
}

// Header bytes are not kept; they only show that the server is still sending, and returning the
// full count lets libcurl carry on.
std::size_t receiveHeader(char*, std::size_t size, std::size_t count, void* context) {
    static_cast<Transfer*>(context)->lastActivity = Clock::now();
    return size * count;
}

std::size_t readFile(char* buffer, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    transfer.lastActivity = Clock::now();
    // Returning zero tells libcurl the upload is over, so end of file and a read error are told
    // apart only by ferror.
    const auto read = std::fread(buffer, 1, size * count, transfer.file);
    if (read == 0 && std::ferror(transfer.file)) {
        // codeFor has no case for the resulting curl error, so the abort surfaces as
        // URLError::unknown.
        return CURL_READFUNC_ABORT;
    }
    return read;
}

URLError::Code codeFor(CURLcode result) {
    switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
        return URLError::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return URLError::cannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return URLError::cannotConnectToHost;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return URLError::networkConnectionLost;
    case CURLE_PEER_FAILED_VERIFICATION:
        return URLError::serverCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return URLError::secureConnectionFailed;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return URLError::unsupportedURL;
    case CURLE_URL_MALFORMAT:
        return URLError::badURL;
    case CURLE_WEIRD_SERVER_REPLY:
        return URLError::badServerResponse;
    default:
        return URLError::unknown;
    }
}

// The clamp to 1 ms through 1e7 s turns a zero or negative setting into 1 ms rather than libcurl's
// 0, which means no limit. For example, 60 gives 60000 and 604800 gives 604800000.
long milliseconds(double seconds) {
    return static_cast<long>(std::clamp(seconds, 0.001, 1e7) * 1000.0);
}

}  // namespace

void HttpRequest::setHeader(std::string_view name, std::string value) {
    // When set refuses the header, the log line names only the header, and the throw stops the
    // request before perform could run.
    if (!headers_.set(name, std::move(value))) {
        BackendLogger::backend().error(HttpHeaderFields::refusalLine(name));
        throw BackendError::invalidResponse();
    }
}

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    return headers_.value(name);
}

SessionConfiguration SessionConfiguration::ephemeral() {
    SessionConfiguration configuration;
    configuration.urlCache = false;
    configuration.httpCookieStorage = false;
    return configuration;
}

namespace {

// Where a request goes: to a host (an empty one is none, whatever libcurl would make of the
// rest of the address), then by the rule both of the game's clients follow. A request to
// anywhere else is not made.
LibCurl::Destination destinationOf(const std::string& address) {
    // The address is checked with Url first, so an address without a host is refused even if
    // libcurl would accept it.
    const auto url = Url::parse(address);
    if (!url || !url->hasHost()) {
        throw URLError::notMade(URLError::badURL);
    }
    auto destination = LibCurl::Destination::of(address);
    if (const auto* refusal = std::get_if<LibCurl::Destination::Refusal>(&destination)) {
        // An insecure refusal becomes secureConnectionRequired and every other refusal becomes
        // badURL; notMade marks that nothing was sent.
        throw URLError::notMade(*refusal == LibCurl::Destination::Refusal::insecure
                                    ? URLError::secureConnectionRequired
                                    : URLError::badURL);
    }
    return std::get<LibCurl::Destination>(std::move(destination));
}

// The body streamed from a file, when the request has one.
struct HttpBodyFile {
    // The deleter closes the file when perform's body goes out of scope, after the transfer ends
    // or throws.
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file{nullptr, &std::fclose};
    curl_off_t size = 0;
};

HttpBodyFile openHttpBodyFile(const std::optional<std::filesystem::path>& path) {
    HttpBodyFile body;
    // With no path the file stays null and size stays 0, which setMethodAndBody reads as no file
    // body.
    if (!path) return body;
    body.file.reset(std::fopen(path->c_str(), "rb"));
    std::error_code error;
    const auto size = std::filesystem::file_size(*path, error);
    // A file that cannot be opened and a size that cannot be read both refuse the request as
    // fileDoesNotExist, before any handle exists.
    if (!body.file || error) {
        throw URLError::notMade(URLError::fileDoesNotExist);
    }
    body.size = static_cast<curl_off_t>(size);
    return body;
}

// Where to, whom to trust, what to keep (nothing) and how long to wait.
void setConnectionOptions(CURL* handle, const LibCurl::Destination& destination,
                          const SessionConfiguration& configuration, curl_slist* headers,
                          Transfer& transfer) {
    destination.aim(handle);
    // Only https and http are allowed, and with redirects off a 3xx answer comes back as it is.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!configuration.trustedAuthorities.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, configuration.trustedAuthorities.c_str());
    }
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters because perform
    // runs on worker threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Together these two options keep any connection from being kept or reused between requests.
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    // libcurl keeps pointers to the header list and to transfer, not copies, so both must outlive
    // the exchange; perform owns both until it returns.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    // The per-request interval bounds connecting and, in runTransfer, each silence; the resource
    // interval bounds the whole exchange.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                     milliseconds(configuration.timeoutIntervalForRequest));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                     milliseconds(configuration.timeoutIntervalForResource));
}

void setMethodAndBody(CURL* handle, const HttpRequest& request, const HttpBodyFile& body,
                      Transfer& transfer) {
    // A file body takes precedence over request.body when both are present.
    if (body.file) {
        transfer.file = body.file.get();
        // Upload mode defaults to PUT, so CUSTOMREQUEST puts the request's own method name on the
        // wire.
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, readFile);
        curl_easy_setopt(handle, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, body.size);
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.body) {
        // POSTFIELDS does not copy the data, so request.body must stay alive until the transfer
        // ends; this holds because request is perform's parameter for the whole call.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
}

// How the transfer loop ended: stopped by us (cancelled, silent, broken), or by curl with
// its result.
struct TransferOutcome {
    std::optional<URLError::Code> stopped;
    CURLcode result = CURLE_OK;
};

// Cancellation and the wait for data are checked every few milliseconds, so a cancel or a
// silent server ends the exchange promptly.
TransferOutcome runTransfer(CURLM* multi, const Transfer& transfer, double idleSeconds,
                            const Cancellation& cancellation) {
    // Example: with 60 s and no callback since the last data, the loop ends with timedOut on the
    // first check past 60 s, even when the whole-exchange limit is days.
    const auto idleLimit = std::chrono::duration<double>(idleSeconds);
    TransferOutcome outcome;
    int running = 1;
    while (running > 0) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            outcome.stopped = URLError::unknown;
            return outcome;
        }
        // Completion is checked before cancellation, so a transfer that finished in this step
        // returns its result even if cancellation was requested.
        if (running == 0) {
            break;
        }
        if (cancellation.isCancelled()) {
            outcome.stopped = URLError::cancelled;
            return outcome;
        }
        if (Clock::now() - transfer.lastActivity > idleLimit) {
            outcome.stopped = URLError::timedOut;
            return outcome;
        }
        // Waits at most 10 ms for socket activity, so cancellation and silence are checked again
        // within that time.
        curl_multi_poll(multi, nullptr, 0, 10, nullptr);
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) {
            outcome.result = message->data.result;
        }
    }
    return outcome;
}

HttpAnswer answerOf(const TransferOutcome& outcome, long status, Transfer& transfer) {
    if (outcome.stopped) {
        throw URLError(*outcome.stopped);
    }
    // An oversized answer is a result, not an error: its body is empty, but its status and byte
    // count reach the caller.
    if (outcome.result == CURLE_WRITE_ERROR && transfer.tooLarge) {
        return HttpAnswer{status, {}, transfer.received, true};
    }
    if (outcome.result != CURLE_OK) {
        // A write error without tooLarge also ends here, as unknown.
        throw URLError(codeFor(outcome.result));
    }
    return HttpAnswer{status, std::move(transfer.body), transfer.received, false};
}

}  // namespace

HttpAnswer HttpSession::perform(const HttpRequest& request,
                                const SessionConfiguration& configuration,
                                const std::optional<std::filesystem::path>& bodyFile,
                                const Cancellation& cancellation) {
    LibCurl::start();
    // The address is checked before the file is opened, so a refused address never opens the body
    // file.
    const LibCurl::Destination destination = destinationOf(request.url);
    const HttpBodyFile body = openHttpBodyFile(bodyFile);

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                                &curl_multi_cleanup);
    if (!easy || !multi) {
        throw URLError::notMade(URLError::unknown);
    }
    Transfer transfer;
    // The length of a file body comes from the file itself.
    const auto headers = LibCurl::headerList(bodyFile ? request.headers().without("Content-Length")
                                                      : request.headers());
    // A null list means libcurl could not build the headers, so the request is reported as not
    // made.
    if (!headers) throw URLError::notMade(URLError::unknown);
    setConnectionOptions(easy.get(), destination, configuration, headers.get(), transfer);
    setMethodAndBody(easy.get(), request, body, transfer);

    curl_multi_add_handle(multi.get(), easy.get());
    const TransferOutcome outcome =
        runTransfer(multi.get(), transfer, configuration.timeoutIntervalForRequest, cancellation);
    long status = 0;
    // The status is read while the handle is still attached; it stays 0 when no status line
    // arrived.
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // The handle is removed on every path, before answerOf may throw.
    curl_multi_remove_handle(multi.get(), easy.get());
    return answerOf(outcome, status, transfer);
}

}  // namespace rf
