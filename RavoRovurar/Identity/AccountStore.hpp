#pragma once

// Where the signed-in account is kept between runs: the keyring in the app, memory elsewhere.

#include <memory>
#include <mutex>
#include <optional>

#include "RavoRovurar/Core/BackendRecords.hpp"
#include "RavoRovurar/Identity/KeychainBlob.hpp"

namespace rf {

class AccountStore {
public:
    virtual ~AccountStore() = default;
    virtual std::optional<StoredAccount> load() = 0;
    // None removes the stored account.
    virtual void save(const std::optional<StoredAccount>& account) = 0;
};

class KeychainAccountStore final : public AccountStore {
public:
    static constexpr const char* serviceName = "com.vellard.Rumblefield.account";

    explicit KeychainAccountStore(std::string service,
                                  std::shared_ptr<SecretStore> store = SecretStore::system());

    // Throws KeychainFailure when the keyring fails; undecodable data counts as no account.
    std::optional<StoredAccount> load() override;
    void save(const std::optional<StoredAccount>& account) override;

    const KeychainBlob& blob() const { return blob_; }

private:
    KeychainBlob blob_;
};

class InMemoryAccountStore final : public AccountStore {
public:
    explicit InMemoryAccountStore(std::optional<StoredAccount> account = std::nullopt)
        : account_(std::move(account)) {}

    std::optional<StoredAccount> load() override {
        std::lock_guard lock(mutex_);
        return account_;
    }
    void save(const std::optional<StoredAccount>& account) override {
        std::lock_guard lock(mutex_);
        account_ = account;
    }

private:
    std::mutex mutex_;
    std::optional<StoredAccount> account_;
};

}  // namespace rf
