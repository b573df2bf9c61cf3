#pragma once

// A local HTTPS service for the crash-report tests: a certificate authority made at test time
// with OpenSSL, a server certificate for 127.0.0.1 that it signs, and cpp-httplib serving on a
// free loopback port, writing down every request it gets.

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "TestSupport.hpp"

namespace rf::test {

class CertificateAuthority final {
public:
    // The authority signs its own certificate: its key is both subject and issuer key, and the
    // null issuer makes makeCertificate reuse the subject name as the issuer name.
    explicit CertificateAuthority(const std::string& name)
        : key_(EVP_EC_gen("P-256"), &EVP_PKEY_free) {
        certificate_ = makeCertificate(name, key_.get(), nullptr, key_.get(),
                                       {{NID_basic_constraints, "critical,CA:TRUE"},
                                        {NID_key_usage, "critical,keyCertSign,cRLSign"}});
    }

    // A server certificate and key for 127.0.0.1, as PEM files in `folder`.
    void issueServerCertificate(const std::filesystem::path& certificateFile,
                                const std::filesystem::path& keyFile) const {
        // Each call makes a new key. The IP subject alternative name is what a client matches when
        // it checks the host 127.0.0.1.
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"),
                                                                &EVP_PKEY_free);
        auto certificate = makeCertificate("127.0.0.1", key.get(), certificate_.get(), key_.get(),
                                           {{NID_basic_constraints, "critical,CA:FALSE"},
                                            {NID_subject_alt_name, "IP:127.0.0.1"},
                                            {NID_ext_key_usage, "serverAuth"}});
        // Each file is closed when writePem frees its BIO, so both files are complete once this
        // returns.
        writePem(certificateFile, [&](BIO* out) { PEM_write_bio_X509(out, certificate.get()); });
        writePem(keyFile, [&](BIO* out) {
            PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        });
    }

    void writeCertificate(const std::filesystem::path& file) const {
        writePem(file, [&](BIO* out) { PEM_write_bio_X509(out, certificate_.get()); });
    }

private:
    using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

    // Version value 2 means an X.509 v3 certificate. The certificate is valid from one hour before
    // now to 24 hours after.
    static Certificate makeCertificate(const std::string& commonName, EVP_PKEY* subjectKey,
                                       X509* issuer, EVP_PKEY* issuerKey,
                                       std::vector<std::pair<int, const char*>> extensions) {
        Certificate certificate(X509_new(), &X509_free);
        X509* x = certificate.get();
        X509_set_version(x, 2);
        // One counter shared by every call gives each certificate made in the process a distinct
        // serial.
        static long serial = 1;
        ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
        X509_gmtime_adj(X509_getm_notBefore(x), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
        X509_set_pubkey(x, subjectKey);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                   -1, 0);
        X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name);
        X509V3_CTX context;
        // With no issuer, the certificate itself serves as issuer in the extension context, as a
        // self-signed one must.
        X509V3_set_ctx(&context, issuer != nullptr ? issuer : x, x, nullptr, nullptr, 0);
        for (const auto& [nid, value] : extensions) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            // X509_add_ext keeps a copy, so the extension made above is freed here.
            X509_add_ext(x, extension, -1);
            X509_EXTENSION_free(extension);
        }
        // Signing comes last because the signature covers every field set above it.
        X509_sign(x, issuerKey, EVP_sha256());
        return certificate;
    }

    template <typename Write>
    static void writePem(const std::filesystem::path& file, Write write) {
        BIO* out = BIO_new_file(file.c_str(), "w");
        write(out);
        BIO_free(out);
    }

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
    Certificate certificate_{nullptr, &X509_free};
};

class HttpsService final {
public:
    struct Request {
        std::string path;
        std::string key;
        std::string body;
    };

    // Each service reissues server.pem and server.key into folder, replacing any files already
    // there.
    HttpsService(const CertificateAuthority& authority, const std::filesystem::path& folder) {
        authority.issueServerCertificate(folder / "server.pem", folder / "server.key");
        server_ = std::make_unique<httplib::SSLServer>((folder / "server.pem").c_str(),
                                                       (folder / "server.key").c_str());
        // Only POSTs to /api/<digits>/events are recorded; the handler runs on the server's
        // threads, hence the lock.
        server_->Post(R"(/api/(\d+)/events)", [this](const httplib::Request& request,
                                                     httplib::Response& response) {
            std::lock_guard lock(mutex_);
            requests_.push_back(
                {request.path, request.get_header_value("X-Crash-Report-Key"), request.body});
            response.status = 200;
            response.set_content("{}", "application/json");
        });
        // Bound and listening before the accept loop starts, so no request can be early.
        port_ = server_->bind_to_any_port("127.0.0.1");
        // listen_after_bind runs the accept loop on this thread until stop() is called.
        thread_ = std::thread([this] { server_->listen_after_bind(); });
    }
    // stop() must come first: it makes listen_after_bind return, without which join would wait
    // forever.
    ~HttpsService() {
        server_->stop();
        thread_.join();
    }

    int port() const { return port_; }
    // Returns a copy taken under the lock, so callers can read it while the server keeps
    // appending.
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = 0;
    std::thread thread_;
    // Mutable so that the const requests() can lock it.
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
};

}  // namespace rf::test
