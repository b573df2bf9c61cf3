#include "RavoRovurar/Core/BackendRecords.hpp"

#include "RavoRovurar/Core/BackendToken.hpp"
#include "RavoRovurar/Core/ServiceText.hpp"
#include "RavoRovurar/Core/StrictJson.hpp"

namespace rf {

using StrictJson::requiredString;

// The keyring can hold an account an older build wrote, or anything running as the user: its
// name and address take the rule an account the service describes takes. The identifiers go
// back to the service exactly as they were stored, inside JSON bodies only. The token goes
// into a request's "Authorization" header, so it must have the shape of the tokens the app
// makes (or be empty: remembered without a session); any other makes the item undecodable.
// The token is checked as it was stored: cleaned as the texts are, one holding a control or a
// direction character could come out in the shape.
StoredAccount StoredAccount::fromJson(const nlohmann::json& value) {
    const auto& object = StrictJson::object(value);
    StoredAccount account{
        .accountID = requiredString(object, "accountID"),
        .token = requiredString(object, "token"),
        .appleUserID = requiredString(object, "appleUserID"),
        .email = ServiceText::email(requiredString(object, "email")),
        .name = ServiceText::name(requiredString(object, "name")),
    };
    if (!account.token.empty() &&
        !BackendToken::isBearerToken(account.token, BackendToken::maxSessionTokenLength)) {
        throw JsonDecodingError();
    }
    return account;
}

nlohmann::json StoredAccount::toJson() const {
    return {{"accountID", accountID},
            {"token", token},
            {"appleUserID", appleUserID},
            {"email", email},
            {"name", name}};
}

// Every account the service describes comes through here (sign-in, check-in, web sign-in):
// its name and address are cleaned once, before anything shows or stores them.
AccountSummary AccountSummary::fromJson(const nlohmann::json& value) {
    const auto& object = StrictJson::object(value);
    return AccountSummary{
        .accountID = requiredString(object, "accountID"),
        .email = ServiceText::email(requiredString(object, "email")),
        .name = ServiceText::name(requiredString(object, "name")),
    };
}

nlohmann::json AccountSummary::toJson() const {
    return {{"accountID", accountID}, {"email", email}, {"name", name}};
}

std::optional<CheckInResponse::Session> CheckInResponse::sessionFromText(std::string_view text) {
    if (text == "none") return Session::none;
    if (text == "valid") return Session::valid;
    if (text == "expired") return Session::expired;
    return std::nullopt;
}

std::string_view CheckInResponse::text(Session session) {
    switch (session) {
    case Session::none:
        return "none";
    case Session::valid:
        return "valid";
    case Session::expired:
        return "expired";
    }
    return "none";
}

CheckInResponse CheckInResponse::fromJson(const nlohmann::json& value) {
    const auto& object = StrictJson::object(value);
    CheckInResponse response;
    response.status = ServiceStatus::fromJson(object);
    const auto session = sessionFromText(requiredString(object, "session"));
    if (!session) {
        throw JsonDecodingError();
    }
    response.session = *session;
    if (StrictJson::has(object, "account")) {
        response.account = AccountSummary::fromJson(object.at("account"));
    }
    return response;
}

DiagnosticReceipt DiagnosticReceiptJson::fromJson(const nlohmann::json& value) {
    const auto& object = StrictJson::object(value);
    return DiagnosticReceipt{
        .id = requiredString(object, "id"),
        .reference = ServiceText::reference(requiredString(object, "reference")),
        .receivedAt = requiredString(object, "receivedAt"),
    };
}

nlohmann::json DiagnosticReceiptJson::toJson(const DiagnosticReceipt& receipt) {
    return {
        {"id", receipt.id}, {"reference", receipt.reference}, {"receivedAt", receipt.receivedAt}};
}

AppleWebSignInResult AppleWebSignInResult::fromJson(const nlohmann::json& value) {
    const auto& object = StrictJson::object(value);
    return AppleWebSignInResult{
        .account = AccountSummary::fromJson(StrictJson::requiredObject(object, "account")),
        .appleUserID = requiredString(object, "appleUserID"),
    };
}

}  // namespace rf
