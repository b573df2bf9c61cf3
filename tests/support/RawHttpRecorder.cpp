/*
 * Runs a loopback HTTP listener on a background thread that reads each request's raw bytes, stores
 * them and answers through the test's handler. Static helpers split a stored request into its
 * request line, header lines and body. The constructor binds a port the system picks and starts
 * serve; the destructor wakes the thread through a pipe, joins it, then closes the descriptors.
 * Running's mutex guards the handler and the request list, which the test thread and serve share.
 */
#include "tests/support/RawHttpRecorder.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Logging/AsciiCharacters.hpp"

namespace rf::test {
namespace {

// A request that stalls mid-way must not hold the test forever: the listener gives up on it.
constexpr int recorderReadLimitMilliseconds = 10000;
// Once a stored request reaches this size the read stops, so a body announced or streamed without
// end cannot grow without bound.
constexpr std::size_t maxRecordedRequestBytes = 8 * 1024 * 1024;

// Lowers a copy of the head so the search ignores case. 17 is the length of "\r\ncontent-length:",
// so strtoull starts just after the colon and skips any spaces before the number. With no such
// header, or no digits after it, the body length is 0.
std::size_t recordedContentLength(std::string_view head) {
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(), Ascii::toLower);
    const auto at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return static_cast<std::size_t>(std::strtoull(lower.c_str() + at + 17, nullptr, 10));
}

// Reads one request: the head up to its blank line, then as many body bytes as it announces.
std::string readRecordedRequest(int connection) {
    std::string request;
    // Stays npos until the blank line is seen, then becomes the head's length plus 4 plus the
    // announced body length: a blank line found at index 40 with Content-Length: 10 gives 54.
    std::size_t wanted = std::string::npos;
    char buffer[16384];
    while (request.size() < wanted && request.size() < maxRecordedRequestBytes) {
        pollfd ready{connection, POLLIN, 0};
        if (::poll(&ready, 1, recorderReadLimitMilliseconds) <= 0) break;
        const auto got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
        if (wanted == std::string::npos) {
            const auto end = request.find("\r\n\r\n");
            if (end != std::string::npos) {
                wanted =
                    end + 4 + recordedContentLength(std::string_view(request).substr(0, end + 2));
            }
        }
    }
    return request;
}

void sendRecorderAnswer(int connection, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto wrote =
            ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0) return;
        sent += static_cast<std::size_t>(wrote);
    }
}

}  // namespace

struct RawHttpRecorder::Running {
    int listener = -1;
    int wake[2] = {-1, -1};
    std::thread thread;
    std::string baseURL;
    int port = 0;
    mutable std::mutex mutex;
    Handler handler;
    std::vector<std::string> requests;

    void serve() {
        for (;;) {
            // The second descriptor is the wake pipe's read end. An event on it is checked before
            // accepting, and it ends the loop.
            pollfd ready[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0) continue;
            if (ready[1].revents != 0) return;
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0) continue;
            const auto request = readRecordedRequest(connection);
            // The handler is copied under the lock and called outside it, so a slow handler does
            // not block answer() or requests() on the test thread.
            Handler answering;
            {
                std::lock_guard lock(mutex);
                requests.push_back(request);
                answering = handler;
            }
            const Answer answer = answering ? answering(request) : Answer{};
            // Every answer states its length and Connection: close, and the socket is closed after
            // it, so a connection carries one exchange.
            sendRecorderAnswer(connection, "HTTP/1.1 " + std::to_string(answer.status) +
                                               " Recorded\r\nContent-Type: application/json\r\n"
                                               "Content-Length: " +
                                               std::to_string(answer.body.size()) +
                                               "\r\nConnection: close\r\n\r\n" + answer.body);
            ::close(connection);
        }
    }
};

RawHttpRecorder::RawHttpRecorder(const char* loopbackAddress)
    : running_(std::make_unique<Running>()) {
    Running& r = *running_;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    if (::inet_pton(AF_INET, loopbackAddress, &address.sin_addr) != 1 ||
        (ntohl(address.sin_addr.s_addr) >> 24) != 127) {
        throw std::invalid_argument("the raw HTTP recorder listens on loopback only");
    }
    r.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // sin_port stays 0, so bind picks a free port, and getsockname reads that port back into
    // address.
    if (r.listener < 0 ||
        ::bind(r.listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(r.listener, 16) != 0 ||
        ::getsockname(r.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(r.wake, O_CLOEXEC) != 0) {
        throw std::runtime_error("the raw HTTP recorder cannot listen on loopback");
    }
    r.port = ntohs(address.sin_port);
    r.baseURL = "http://" + std::string(loopbackAddress) + ":" + std::to_string(r.port) + "/api";
    r.thread = std::thread([&r] { r.serve(); });
}

RawHttpRecorder::~RawHttpRecorder() {
    Running& r = *running_;
    const char stop = 1;
    [[maybe_unused]] const auto wrote = ::write(r.wake[1], &stop, 1);
    r.thread.join();
    ::close(r.listener);
    ::close(r.wake[0]);
    ::close(r.wake[1]);
}

const std::string& RawHttpRecorder::baseURL() const { return running_->baseURL; }

int RawHttpRecorder::port() const { return running_->port; }

void RawHttpRecorder::answer(Handler handler) {
    std::lock_guard lock(running_->mutex);
    running_->handler = std::move(handler);
}

std::vector<std::string> RawHttpRecorder::requests() const {
    std::lock_guard lock(running_->mutex);
    return running_->requests;
}

std::string RawHttpRecorder::requestLine(const std::string& request) {
    return request.substr(0, request.find("\r\n"));
}

std::vector<std::string> RawHttpRecorder::headerLines(const std::string& request) {
    const auto head = request.substr(0, request.find("\r\n\r\n"));
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Lines break at CR LF, at a lone CR or at a lone LF; the compare decides whether to skip two
    // bytes or one. So "a\r\nb" gives a and b, but "a\n\rb" gives a, an empty line and b.
    while (start <= head.size()) {
        const auto end = head.find_first_of("\r\n", start);
        lines.push_back(head.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + (head.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    // The loop always pushes at least one line, even for an empty head, so there is a first
    // element to erase.
    lines.erase(lines.begin());  // the request line
    return lines;
}

std::string RawHttpRecorder::body(const std::string& request) {
    const auto end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

// methodAndPath is compared together with a following space, so "GET /api/v1/a" does not match a
// request for "/api/v1/ab".
bool RawHttpRecorder::isTo(const std::string& request, std::string_view methodAndPath) {
    return request.compare(0, methodAndPath.size() + 1, std::string(methodAndPath) + " ") == 0;
}

}  // namespace rf::test
