/*
 * Keeps the signed-in account as JSON in one keyring item, reading the data-protection store
 * before the login store.
 */
#include "RavoRovurar/Identity/AccountStore.hpp"

#include "RavoRovurar/Core/BackendLogger.hpp"
#include "RavoRovurar/Core/StrictJson.hpp"

namespace rf {

KeychainAccountStore::KeychainAccountStore(std::string service, std::shared_ptr<SecretStore> store)
    : blob_(std::move(service), "session", "Rumblefield account", std::move(store)) {}

std::optional<StoredAccount> KeychainAccountStore::load() {
    // Only a failure to decode is caught below; a KeychainFailure from either read reaches the
    // caller.
    auto data = blob_.read(true);
    if (!data) {
        data = blob_.read(false);
    }
    if (!data) {
        return std::nullopt;
    }
    try {
        return StoredAccount::fromJson(StrictJson::parse(*data));
    } catch (const std::exception&) {
        BackendLogger::account().error("The stored account could not be decoded and is ignored");
        return std::nullopt;
    }
}

void KeychainAccountStore::save(const std::optional<StoredAccount>& account) {
    std::optional<std::string> data;
    if (account) {
        // The JSON is written compactly, and invalid UTF-8 is replaced rather than thrown. Passing
        // none makes write() remove the item from both stores.
        data = account->toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    blob_.write(data);
}

}  // namespace rf
