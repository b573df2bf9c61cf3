#pragma once

// The records the service client exchanges with the service or keeps on the device. Each
// decodes strictly from JSON (`fromJson` throws JsonDecodingError) and encodes exactly its
// own fields.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "RavoRovurar/Core/DiagnosticReceipt.hpp"
#include "RavoRovurar/Core/ServiceStatus.hpp"

namespace rf {

struct StoredAccount {
    std::string accountID;
    std::string token;  // empty: remembered, but without a session
    std::string appleUserID;
    std::string email;
    std::string name;

    bool hasToken() const { return !token.empty(); }

    static StoredAccount fromJson(const nlohmann::json& value);
    nlohmann::json toJson() const;
    bool operator==(const StoredAccount&) const = default;
};

struct AccountSummary {
    std::string accountID;
    std::string email;
    std::string name;

    static AccountSummary fromJson(const nlohmann::json& value);
    nlohmann::json toJson() const;
    bool operator==(const AccountSummary&) const = default;
};

struct CheckInResponse {
    enum class Session { none, valid, expired };

    ServiceStatus status;  // read from the answer's top level
    Session session = Session::none;
    std::optional<AccountSummary> account;

    static std::optional<Session> sessionFromText(std::string_view text);
    static std::string_view text(Session session);

    static CheckInResponse fromJson(const nlohmann::json& value);
    bool operator==(const CheckInResponse&) const = default;
};

// The JSON form of the receipt, which is declared without JSON.
struct DiagnosticReceiptJson {
    DiagnosticReceiptJson() = delete;
    static DiagnosticReceipt fromJson(const nlohmann::json& value);
    static nlohmann::json toJson(const DiagnosticReceipt& receipt);
};

struct AppleWebSignInResult {
    AccountSummary account;
    std::string appleUserID;

    static AppleWebSignInResult fromJson(const nlohmann::json& value);
    bool operator==(const AppleWebSignInResult&) const = default;
};

}  // namespace rf
