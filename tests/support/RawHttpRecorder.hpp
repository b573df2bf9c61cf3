#pragma once

// A plain HTTP listener on a free loopback port that keeps every request exactly as its bytes
// came off the socket, and answers each through the test's handler. What a client puts on the
// wire (a header line that a value broke off and started) shows only here: a server that parses
// requests folds such a line into its headers or turns the request down.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rf::test {

class RawHttpRecorder final {
public:
    struct Answer {
        int status = 200;
        std::string body = "{}";
    };
    // Given the raw request (head and body).
    using Handler = std::function<Answer(const std::string& request)>;

    // Listening on `loopbackAddress`, an IPv4 address of the loopback (127.0.0.0/8).
    explicit RawHttpRecorder(const char* loopbackAddress = "127.0.0.1");
    ~RawHttpRecorder();
    RawHttpRecorder(const RawHttpRecorder&) = delete;
    RawHttpRecorder& operator=(const RawHttpRecorder&) = delete;

    // "http://<address>:<port>/api"
    const std::string& baseURL() const;
    int port() const;
    // Without a handler every request is answered 200 with "{}".
    void answer(Handler handler);
    std::vector<std::string> requests() const;

    // The request line ("PUT /api/v1/... HTTP/1.1").
    static std::string requestLine(const std::string& request);
    // The lines of the head after the request line, broken at CR LF and at a lone CR or LF as
    // well, since a server may take either as the end of a line.
    static std::vector<std::string> headerLines(const std::string& request);
    static std::string body(const std::string& request);
    // Whether the request line starts with "METHOD path".
    static bool isTo(const std::string& request, std::string_view methodAndPath);

private:
    struct Running;
    std::unique_ptr<Running> running_;
};

}  // namespace rf::test
