#pragma once

// The service's HTTP layer: builds requests with the client's identification headers and sends
// them, mapping every outcome onto BackendError. Every call is blocking and independent; the
// client keeps no state, so calls may run on several worker threads at once. Callers on the
// main thread go through BackendCalls, which runs the call on a worker and posts the result.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "RavoRovurar/Client/HttpSession.hpp"
#include "RavoRovurar/Core/BackendConfiguration.hpp"
#include "RavoRovurar/Core/BackendError.hpp"
#include "RavoRovurar/Core/BackendLogger.hpp"
#include "RavoRovurar/Core/BackendRecords.hpp"
#include "RavoRovurar/Core/StrictJson.hpp"
#include "RavoRovurar/Identity/DeviceIdentity.hpp"

namespace rf {

class BackendClient final {
public:
    // An answer that carries nothing the app uses: any JSON text decodes to it.
    struct Empty {
        static Empty fromJson(const nlohmann::json&) { return {}; }
    };

    struct CheckInBody {
        std::string deviceID, model, osVersion, locale;
        nlohmann::json toJson() const;
    };
    struct SignInBody {
        std::string identityToken, nonce, sessionToken, deviceID, name;
        std::optional<std::string> authorizationCode;
        nlohmann::json toJson() const;
    };
    struct AppleStartBody {
        std::string state, nonceHash, verifierHash, deviceID;
        nlohmann::json toJson() const;
    };
    struct AppleStartResponse {
        Url authorizationURL;
        static AppleStartResponse fromJson(const nlohmann::json& value);
    };
    struct AppleCompleteBody {
        std::string state, ticket, verifier, sessionToken;
        nlohmann::json toJson() const;
    };
    struct DiagnosticBody {
        std::string deviceID, model, osVersion, description, email;
        std::int64_t bytes = 0;
        nlohmann::json toJson() const;
    };
    struct DiagnosticTicket {
        std::string id, reference, uploadToken;
        static DiagnosticTicket fromJson(const nlohmann::json& value);
    };

    static constexpr std::uint64_t maxArchiveBytes = 50ull * 1024 * 1024;
    static constexpr std::uint64_t minArchiveBytes = 22;  // an empty ZIP archive

    // `clock` gives the seconds the log lines count (a steady clock's unless told); like the
    // client, it is called from any thread.
    BackendClient(BackendConfiguration configuration, ClientIdentity identity,
                  std::function<bool()> isOnline,
                  std::function<SessionConfiguration()> sessionConfiguration,
                  std::function<double()> clock = steadySeconds);

    const BackendConfiguration& configuration() const { return configuration_; }
    const ClientIdentity& identity() const { return identity_; }

    static const BackendLogger& logger() { return BackendLogger::backend(); }

    // The request for `path` (relative, segments split at "/"), with the identification
    // headers and, with a token, the bearer token. A header that may not go on the wire (a
    // token holding a line break) throws BackendError::invalidResponse: no request is made.
    HttpRequest makeRequest(std::string_view path, std::string_view method,
                            const std::optional<std::string>& token) const;
    // The same for a path given as segments, each encoded as one segment whatever it holds.
    // The segments come from the service's answers: an empty one throws
    // BackendError::invalidResponse.
    HttpRequest makeRequest(const std::vector<std::string>& segments, std::string_view method,
                            const std::optional<std::string>& token) const;

    // Performs one request and decodes its answer as T (`Form::fromJson`, T's own unless its
    // JSON form lives apart). Throws BackendError or CancellationError.
    template <typename T, typename Form = T>
    T send(const HttpRequest& request, const std::optional<std::filesystem::path>& file = {},
           const Cancellation& cancellation = {}) const {
        auto exchange = exchangeRaw(request, file, cancellation);
        try {
            if (exchange.answer.tooLarge) {
                throw JsonDecodingError();
            }
            T value = Form::fromJson(StrictJson::parse(exchange.answer.body));
            logFinished(exchange);
            return value;
        } catch (const JsonDecodingError&) {
        } catch (const nlohmann::json::exception&) {
        }
        logUnreadable(exchange);
        throw BackendError::invalidResponse();
    }

    // Endpoints; each throws what `send` throws.
    CheckInResponse checkIn(const DeviceDescription& device,
                            const std::optional<std::string>& token,
                            const Cancellation& cancellation = {}) const;
    AccountSummary signIn(const SignInBody& body, const Cancellation& cancellation = {}) const;
    // The authorization address, once it has passed the web sign-in rules.
    Url startAppleSignIn(const AppleStartBody& body, const Cancellation& cancellation = {}) const;
    AppleWebSignInResult completeAppleSignIn(const AppleCompleteBody& body,
                                             const Cancellation& cancellation = {}) const;
    void endSession(const std::string& token, const Cancellation& cancellation = {}) const;
    void deleteAccount(const std::string& token, const Cancellation& cancellation = {}) const;
    AccountSummary account(const std::string& token, const Cancellation& cancellation = {}) const;

    DiagnosticReceipt uploadDiagnostics(const std::filesystem::path& archive,
                                        const std::string& description, const std::string& email,
                                        const DeviceDescription& device,
                                        const std::optional<std::string>& token,
                                        const Cancellation& cancellation = {}) const;

    // Whole seconds of a duration, as the log lines print them (12.7 prints 12).
    static std::string wholeSeconds(double seconds);
    // Seconds on the steady clock, the log lines' clock unless the client is given another.
    static double steadySeconds();

private:
    struct Exchange {
        std::string method;
        std::string path;
        double startedAt = 0;
        HttpAnswer answer;
    };

    HttpRequest requestFor(const std::vector<std::string>& segments, std::string_view method,
                           const std::optional<std::string>& token) const;
    Exchange exchangeRaw(const HttpRequest& request,
                         const std::optional<std::filesystem::path>& file,
                         const Cancellation& cancellation) const;
    void logFinished(const Exchange& exchange) const;
    void logUnreadable(const Exchange& exchange) const;
    HttpRequest jsonRequest(std::string_view path, const std::optional<std::string>& token,
                            const nlohmann::json& body) const;

    BackendConfiguration configuration_;
    ClientIdentity identity_;
    std::function<bool()> isOnline_;
    std::function<SessionConfiguration()> sessionConfiguration_;
    std::function<double()> clock_;
};

}  // namespace rf
