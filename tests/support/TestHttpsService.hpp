#pragma once

// A local service for the tests of code that talks HTTPS: a certificate authority made at run
// time, and a service on a free loopback port (HTTPS with a certificate that authority signs,
// or plain HTTP) that records what it receives and answers from a script.

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/types.h>

#include "tests/support/TemporaryDirectory.hpp"

namespace rf::test {

// A certificate authority and one server certificate for 127.0.0.1 (also mapped into IPv6),
// 127.0.0.2, localhost and rf.localhost, signed by it.
class TestAuthority final {
public:
    explicit TestAuthority(std::string_view commonName = "Rumblefield Test CA");
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    // The authority's own certificate as a PEM file, for the client to trust.
    const std::filesystem::path& caFile() const { return caFile_; }
    X509* serverCertificate() const { return server_; }
    EVP_PKEY* serverKey() const { return serverKey_; }

private:
    TemporaryDirectory directory_{"rf-authority"};
    EVP_PKEY* caKey_ = nullptr;
    EVP_PKEY* serverKey_ = nullptr;
    X509* ca_ = nullptr;
    X509* server_ = nullptr;
    std::filesystem::path caFile_;
};

struct ReceivedRequest {
    std::string method;
    std::string path;                                 // the request target, query included
    std::multimap<std::string, std::string> headers;  // names as sent
    std::string body;
    std::size_t bodyBytes = 0;

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(const std::string& name) const;
};

struct ScriptedAnswer {
    int status = 200;
    std::string body = "{}";
    std::map<std::string, std::string> headers;
    bool hang = false;  // never answer until the service stops
};

// Each request is recorded and answered with the next scripted answer (or the last one again
// when the script runs out; 200 with "{}" when there is none). Bodies of PUT requests are
// counted while they stream in, never kept whole. The service listens from construction on.
class TestService final {
public:
    enum class Scheme { https, http };

    // An https service needs the authority that signs its certificate, which names 127.0.0.1,
    // 127.0.0.2 and localhost (see TestAuthority). It listens on `loopbackAddress`, an IPv4
    // address of the loopback.
    explicit TestService(Scheme scheme = Scheme::https, const TestAuthority* authority = nullptr,
                         const char* loopbackAddress = "127.0.0.1");
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    int port() const;
    // "<scheme>://<address>:<port>/api"
    const std::string& baseURL() const;

    void script(std::vector<ScriptedAnswer> answers);
    void answerJson(int status, std::string body);

    std::vector<ReceivedRequest> requests() const;

private:
    struct Running;
    std::unique_ptr<Running> running_;
};

}  // namespace rf::test
