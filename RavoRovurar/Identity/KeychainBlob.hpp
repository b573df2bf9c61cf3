#pragma once

// One secret item of the user's keyring, addressed by service and account. The keyring holds
// two stores of items apart (the "data-protection" one, used first, and the "login" one, the
// fallback where the first cannot be used); a write stores in the first and then removes the
// copy in the other, never what it has just written. Statuses use the numeric codes the rest of
// the account side knows.

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "Logging/ErrorDescription.hpp"

namespace rf {

namespace KeychainStatus {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t itemNotFound = -25300;
// The store cannot be used by this process: no keyring service on the session bus.
inline constexpr std::int32_t missingEntitlement = -34018;
// The keyring is locked and may not ask the user now.
inline constexpr std::int32_t interactionNotAllowed = -25308;
// The keyring did not answer in time.
inline constexpr std::int32_t notAvailable = -25291;
inline constexpr std::int32_t internalComponent = -2070;
// A short text for the user, none for a code this build does not know.
std::optional<std::string> message(std::int32_t status);
}  // namespace KeychainStatus

class KeychainFailure final : public std::exception, public SafeLoggable {
public:
    explicit KeychainFailure(std::int32_t status);
    std::int32_t status() const { return status_; }
    std::string safeDescription() const override { return safe_; }
    const char* what() const noexcept override { return safe_.c_str(); }
    // "Keychain: <message> (<status>)", for the user only; never logged.
    std::string errorDescription() const;
    bool operator==(const KeychainFailure& other) const { return status_ == other.status_; }

private:
    std::int32_t status_;
    std::string safe_;
};

struct KeychainQuery {
    std::string service;
    std::string account;
    bool dataProtection = true;
    bool operator==(const KeychainQuery&) const = default;
};

// The keyring itself: each call answers a status code.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Replaces the data of an existing item; itemNotFound when there is none.
    virtual std::int32_t update(const KeychainQuery& query, const std::string& data,
                                const std::string& label) = 0;
    virtual std::int32_t add(const KeychainQuery& query, const std::string& data,
                             const std::string& label) = 0;
    virtual std::int32_t copy(const KeychainQuery& query, std::optional<std::string>& data) = 0;
    // itemNotFound when nothing matched.
    virtual std::int32_t remove(const KeychainQuery& query) = 0;

    // The user's keyring through the Secret Service (libsecret), shared by the process.
    static std::shared_ptr<SecretStore> system();
};

// The Secret Service through libsecret. Every call runs on a helper thread and is given up
// (and cancelled) after `limit`, so a hung keyring never holds its caller for long. Without a
// session bus the store answers missingEntitlement to every call, as with no keyring daemon,
// and says so in one log line when it is made.
std::shared_ptr<SecretStore> makeSecretServiceStore(std::chrono::milliseconds limit);

// Whether a session bus can be reached without starting one: the environment gives its
// address, or the user's runtime folder holds its socket. Asked for a bus with neither, the
// D-Bus library launches a private one on the X display, and a keyring daemon with it, and
// both outlive the game.
bool sessionBusReachable(const char* address, const char* runtimeDirectory);

// A session bus address that every D-Bus library refuses at once, without launching a bus:
// the process sets it when it has none to reach.
inline constexpr const char* noSessionBusAddress = "disabled:";

class KeychainBlob final {
public:
    KeychainBlob(std::string service, std::string account, std::string label,
                 std::shared_ptr<SecretStore> store = SecretStore::system());

    const std::string& service() const { return service_; }
    const std::string& account() const { return account_; }
    const std::string& label() const { return label_; }

    // Data stores it; none removes it from both stores.
    void write(const std::optional<std::string>& data) const;
    std::optional<std::string> read(bool dataProtection) const;
    void save(const std::string& data, bool dataProtection) const;
    void remove(bool dataProtection) const;

private:
    KeychainQuery query(bool dataProtection) const { return {service_, account_, dataProtection}; }

    std::string service_;
    std::string account_;
    std::string label_;
    std::shared_ptr<SecretStore> store_;
};

}  // namespace rf
