#pragma once

// Shared by the service client's tests: a certificate authority made at run time, a local test
// service (HTTPS or plain HTTP on loopback) that records what it receives and answers from a
// script, and the register of secrets that no log line may contain.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "RavoRovurar/Client/BackendClient.hpp"
#include "RavoRovurar/Client/HttpSession.hpp"

namespace rf {
inline void PrintTo(const BackendError& error, std::ostream* out) {
    *out << error.safeDescription();
}
}  // namespace rf

namespace rf::test {

class TemporaryDirectory final {
public:
    TemporaryDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "rf-service-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Every secret a test hands to the code under test; the suite's log check looks for each.
inline std::set<std::string>& usedSecrets() {
    static std::set<std::string> secrets;
    return secrets;
}
inline const std::string& secret(const std::string& value) {
    return *usedSecrets().insert(value).first;
}

// A certificate authority and one server certificate for 127.0.0.1 and localhost, signed by it.
class TestAuthority final {
public:
    TestAuthority() {
        caKey_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        ca_ = makeCertificate(caKey_, nullptr, caKey_, "Rumblefield Test CA", true);
        serverKey_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        server_ = makeCertificate(serverKey_, ca_, caKey_, "127.0.0.1", false);
        caFile_ = directory_.path() / "ca.pem";
        std::FILE* out = std::fopen(caFile_.c_str(), "w");
        PEM_write_X509(out, ca_);
        std::fclose(out);
    }
    ~TestAuthority() {
        X509_free(server_);
        X509_free(ca_);
        EVP_PKEY_free(serverKey_);
        EVP_PKEY_free(caKey_);
    }
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    const std::filesystem::path& caFile() const { return caFile_; }
    X509* serverCertificate() const { return server_; }
    EVP_PKEY* serverKey() const { return serverKey_; }

private:
    static X509* makeCertificate(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                                 const char* commonName, bool authority) {
        static long serial = 1;
        X509* certificate = X509_new();
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
        X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, issuer ? issuer : certificate, certificate, nullptr, nullptr, 0);
        const auto add = [&](int nid, const char* value) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            X509_add_ext(certificate, extension, -1);
            X509_EXTENSION_free(extension);
        };
        if (authority) {
            add(NID_basic_constraints, "critical,CA:TRUE");
            add(NID_key_usage, "critical,keyCertSign,cRLSign");
        } else {
            add(NID_basic_constraints, "CA:FALSE");
            add(NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
            add(NID_ext_key_usage, "serverAuth");
        }
        X509_sign(certificate, issuerKey, EVP_sha256());
        return certificate;
    }

    TemporaryDirectory directory_;
    EVP_PKEY* caKey_ = nullptr;
    EVP_PKEY* serverKey_ = nullptr;
    X509* ca_ = nullptr;
    X509* server_ = nullptr;
    std::filesystem::path caFile_;
};

struct ReceivedRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> headers;  // names as sent
    std::string body;
    std::size_t bodyBytes = 0;

    std::optional<std::string> header(const std::string& name) const {
        for (const auto& [key, value] : headers) {
            if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
        }
        return std::nullopt;
    }
};

struct ScriptedAnswer {
    int status = 200;
    std::string body = "{}";
    std::map<std::string, std::string> headers;
    bool hang = false;  // never answer until the service stops
};

// A local service: each request is recorded and answered with the next scripted answer (or the
// last one again when the script runs out). Bodies of PUT requests are counted while they
// stream in, never kept whole.
class TestService final {
public:
    enum class Scheme { https, http };

    explicit TestService(Scheme scheme = Scheme::https, const TestAuthority* authority = nullptr) {
        if (scheme == Scheme::https) {
            server_ = std::make_unique<httplib::SSLServer>(authority->serverCertificate(),
                                                           authority->serverKey());
        } else {
            server_ = std::make_unique<httplib::Server>();
        }
        const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            record(request, request.body, request.body.size());
            answer(response);
        };
        server_->Get(".*", handler);
        server_->Post(".*", handler);
        server_->Delete(".*", handler);
        server_->Put(".*", [this](const httplib::Request& request, httplib::Response& response,
                                  const httplib::ContentReader& reader) {
            std::string head;
            std::size_t bytes = 0;
            reader([&](const char* data, std::size_t length) {
                if (head.size() < 64) head.append(data, std::min<std::size_t>(length, 64));
                bytes += length;
                return true;
            });
            record(request, head, bytes);
            answer(response);
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::yield();
        baseURL_ = std::string(scheme == Scheme::https ? "https" : "http") +
                   "://127.0.0.1:" + std::to_string(port_) + "/api";
    }
    ~TestService() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        released_.notify_all();
        server_->stop();
        thread_.join();
    }
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    const std::string& baseURL() const { return baseURL_; }

    void script(std::vector<ScriptedAnswer> answers) {
        std::lock_guard lock(mutex_);
        script_.assign(answers.begin(), answers.end());
    }
    void answerJson(int status, std::string body) {
        script({{status, std::move(body), {}, false}});
    }

    std::vector<ReceivedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void record(const httplib::Request& request, std::string body, std::size_t bytes) {
        ReceivedRequest received{request.method, request.target, {}, std::move(body), bytes};
        for (const auto& [name, value] : request.headers) {
            if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
                name != "LOCAL_PORT") {
                received.headers.emplace(name, value);
            }
        }
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(received));
    }

    void answer(httplib::Response& response) {
        std::unique_lock lock(mutex_);
        ScriptedAnswer next = script_.empty() ? ScriptedAnswer{} : script_.front();
        if (script_.size() > 1) script_.pop_front();
        if (next.hang) {
            released_.wait(lock, [this] { return stopping_; });
            return;
        }
        response.status = next.status;
        for (const auto& [name, value] : next.headers) response.set_header(name, value);
        response.set_content(next.body, "application/json");
    }

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::string baseURL_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool stopping_ = false;
    std::deque<ScriptedAnswer> script_;
    std::vector<ReceivedRequest> requests_;
};

inline ClientIdentity testIdentity(DistributionChannel channel = DistributionChannel::direct) {
    return ClientIdentity{"com.vellard.Rumblefield", "1.4", "52", channel};
}

// A client of the given service that trusts the test authority and is online unless told.
inline BackendClient clientFor(
    const std::string& baseURL, const TestAuthority* authority,
    std::function<bool()> isOnline = [] { return true; },
    DistributionChannel channel = DistributionChannel::direct) {
    std::string ca = authority ? authority->caFile().string() : std::string();
    return BackendClient(BackendConfiguration{*Url::parse(baseURL), "X-Rumblefield"},
                         testIdentity(channel), std::move(isOnline), [ca] {
                             auto configuration = SessionConfiguration::ephemeral();
                             configuration.trustedAuthorities = ca;
                             return configuration;
                         });
}

}  // namespace rf::test
