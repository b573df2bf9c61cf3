/*
 * Provides a test certificate authority and an HTTP or HTTPS test service on a loopback port,
 * built on cpp-httplib. TestAuthority makes an EC P-256 authority, a server certificate that the
 * authority signs, and a PEM copy of the authority's certificate for clients to trust. TestService
 * sends every GET, POST, PUT and DELETE to one handler, which records the request and answers from
 * a script; the script and the record are shared with the test thread under one mutex. A scripted
 * hang holds its request until the destructor sets stopping and wakes it.
 */
#include "tests/support/TestHttpsService.hpp"

#include <strings.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace rf::test {
namespace {

X509* makeTestCertificate(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                          const std::string& commonName, bool authority) {
    static long serial = 1;
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
    // The certificate is valid from an hour ago to a day ahead, so a small clock difference does
    // not make a fresh certificate look not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    // With no issuer, the certificate names itself as issuer here and in the extension context
    // below, and is signed with its own key, which makes it self-signed.
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer ? issuer : certificate, certificate, nullptr, nullptr, 0);
    // Each extension is built from an OpenSSL config string in the issuer-and-subject context and
    // appended at the end of the list. It is then freed here, as X509_add_ext keeps its own copy.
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
        // 127.0.0.1 mapped into IPv6 is an address of its own to a certificate.
        add(NID_subject_alt_name,
            "IP:127.0.0.1,IP:127.0.0.2,IP:::ffff:127.0.0.1,DNS:localhost,DNS:rf.localhost");
        add(NID_ext_key_usage, "serverAuth");
    }
    X509_sign(certificate, issuerKey, EVP_sha256());
    return certificate;
}

}  // namespace

TestAuthority::TestAuthority(std::string_view commonName) {
    caKey_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    ca_ = makeTestCertificate(caKey_, nullptr, caKey_, std::string(commonName), true);
    serverKey_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    server_ = makeTestCertificate(serverKey_, ca_, caKey_, "127.0.0.1", false);
    // Only the authority's certificate is written, as ca.pem in the object's own temporary folder.
    // The server certificate and key stay in memory for the service.
    caFile_ = directory_.path() / "ca.pem";
    std::FILE* out = std::fopen(caFile_.c_str(), "w");
    if (out == nullptr) throw std::runtime_error("cannot write " + caFile_.string());
    PEM_write_X509(out, ca_);
    std::fclose(out);
}

TestAuthority::~TestAuthority() {
    X509_free(server_);
    X509_free(ca_);
    EVP_PKEY_free(serverKey_);
    EVP_PKEY_free(caKey_);
}

// Header names match without regard to case. When a name appears more than once, the first match
// in the container's order is returned.
std::optional<std::string> ReceivedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return std::nullopt;
}

struct TestService::Running {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    std::string baseURL;
    mutable std::mutex mutex;
    std::condition_variable released;
    bool stopping = false;
    std::deque<ScriptedAnswer> script;
    std::vector<ReceivedRequest> requests;

    // cpp-httplib places the connection's addresses and ports among the headers; those four are
    // dropped, so only what the client sent is recorded.
    void record(const httplib::Request& request, std::string body, std::size_t bytes) {
        ReceivedRequest received{request.method, request.target, {}, std::move(body), bytes};
        for (const auto& [name, value] : request.headers) {
            if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
                name != "LOCAL_PORT") {
                received.headers.emplace(name, value);
            }
        }
        std::lock_guard lock(mutex);
        requests.push_back(std::move(received));
    }

    void answer(httplib::Response& response) {
        std::unique_lock lock(mutex);
        // The last scripted answer is never popped, so it repeats for every later request, and an
        // empty script gives each request a default ScriptedAnswer. For example, a script of [A,
        // B] answers A, then B, B, B.
        ScriptedAnswer next = script.empty() ? ScriptedAnswer{} : script.front();
        if (script.size() > 1) script.pop_front();
        if (next.hang) {
            // A hang waits until the destructor sets stopping, then returns and leaves the
            // response as it is.
            released.wait(lock, [this] { return stopping; });
            return;
        }
        response.status = next.status;
        for (const auto& [name, value] : next.headers) response.set_header(name, value);
        response.set_content(next.body, "application/json");
    }
};

TestService::TestService(Scheme scheme, const TestAuthority* authority, const char* loopbackAddress)
    : running_(std::make_unique<Running>()) {
    Running& r = *running_;
    if (scheme == Scheme::https) {
        if (authority == nullptr)
            throw std::invalid_argument("an https service needs an authority");
        r.server = std::make_unique<httplib::SSLServer>(authority->serverCertificate(),
                                                        authority->serverKey());
    } else {
        r.server = std::make_unique<httplib::Server>();
    }
    const auto handler = [&r](const httplib::Request& request, httplib::Response& response) {
        r.record(request, request.body, request.body.size());
        r.answer(response);
    };
    // Every path matches. PUT goes through a content reader instead, which keeps only the body's
    // opening bytes but counts all of them, so a large upload is not held in memory.
    r.server->Get(".*", handler);
    r.server->Post(".*", handler);
    r.server->Delete(".*", handler);
    r.server->Put(".*", [&r](const httplib::Request& request, httplib::Response& response,
                             const httplib::ContentReader& reader) {
        std::string head;
        std::size_t bytes = 0;
        reader([&](const char* data, std::size_t length) {
            if (head.size() < 64) head.append(data, std::min<std::size_t>(length, 64));
            bytes += length;
            return true;
        });
        r.record(request, head, bytes);
        r.answer(response);
    });
    // Bound before the accept loop starts, so that no request can come too early.
    r.port = r.server->bind_to_any_port(loopbackAddress);
    // listen_after_bind runs the accept loop on the new thread until stop(). The constructor waits
    // for is_running, so requests sent right after construction are served.
    r.thread = std::thread([&r] { r.server->listen_after_bind(); });
    while (!r.server->is_running()) std::this_thread::yield();
    r.baseURL = std::string(scheme == Scheme::https ? "https" : "http") + "://" + loopbackAddress +
                ":" + std::to_string(r.port) + "/api";
}

TestService::~TestService() {
    {
        // stopping is set under the mutex and the waiters are woken before stop(), so hanging
        // handlers return, and the server thread can finish and be joined.
        std::lock_guard lock(running_->mutex);
        running_->stopping = true;
    }
    running_->released.notify_all();
    running_->server->stop();
    running_->thread.join();
}

int TestService::port() const { return running_->port; }

const std::string& TestService::baseURL() const { return running_->baseURL; }

void TestService::script(std::vector<ScriptedAnswer> answers) {
    std::lock_guard lock(running_->mutex);
    running_->script.assign(answers.begin(), answers.end());
}

void TestService::answerJson(int status, std::string body) {
    // A one-entry script, which by answer's rule then serves every request that follows.
    script({{status, std::move(body), {}, false}});
}

std::vector<ReceivedRequest> TestService::requests() const {
    std::lock_guard lock(running_->mutex);
    return running_->requests;
}

}  // namespace rf::test
