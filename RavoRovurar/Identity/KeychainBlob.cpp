/*
 * Implements keyring items over a SecretStore that answers numeric statuses. The statuses are
 * turned into log lines and into KeychainFailure exceptions whose loggable text carries only the
 * number. save() tries an update and then an add. read() and remove() treat "not found" and "no
 * keyring" as absence. write() stores in the data-protection store, removes the login copy, and
 * falls back to the login store when the first store cannot be used.
 */
#include "RavoRovurar/Identity/KeychainBlob.hpp"

#include "RavoRovurar/Core/BackendLogger.hpp"

namespace rf {
namespace {

std::string kind(bool dataProtection) { return dataProtection ? "data-protection" : "login"; }

const BackendLogger& logger() { return BackendLogger::account(); }

}  // namespace

std::optional<std::string> KeychainStatus::message(std::int32_t status) {
    switch (status) {
    case success:
        return "No error.";
    case itemNotFound:
        return "The specified item could not be found in the keyring.";
    case missingEntitlement:
        return "No keyring is available to this program.";
    case interactionNotAllowed:
        return "The keyring is locked.";
    case notAvailable:
        return "The keyring did not answer in time.";
    case internalComponent:
        return "The keyring reported an error.";
    default:
        return std::nullopt;
    }
}

KeychainFailure::KeychainFailure(std::int32_t status)
    : status_(status), safe_("Keychain OSStatus=" + std::to_string(status)) {}

std::string KeychainFailure::errorDescription() const {
    return "Keychain: " + KeychainStatus::message(status_).value_or("unknown error") + " (" +
           std::to_string(status_) + ")";
}

KeychainBlob::KeychainBlob(std::string service, std::string account, std::string label,
                           std::shared_ptr<SecretStore> store)
    : service_(std::move(service)),
      account_(std::move(account)),
      label_(std::move(label)),
      store_(std::move(store)) {}

void KeychainBlob::save(const std::string& data, bool dataProtection) const {
    const auto where = query(dataProtection);
    // An update followed by an add on itemNotFound covers both an existing item and a new one.
    auto status = store_->update(where, data, label_);
    if (status == KeychainStatus::itemNotFound) {
        status = store_->add(where, data, label_);
    }
    // This is thrown without an error log, so write() can fall back to the login store with only a
    // notice.
    if (status == KeychainStatus::missingEntitlement) {
        throw KeychainFailure(status);
    }
    if (status == KeychainStatus::success) {
        logger().debug("Saved " + label_ + " in the " + kind(dataProtection) + " keychain");
        return;
    }
    const KeychainFailure failure(status);
    logger().error("Writing " + label_ + " to the " + kind(dataProtection) + " keychain failed",
                   &failure);
    throw failure;
}

std::optional<std::string> KeychainBlob::read(bool dataProtection) const {
    std::optional<std::string> data;
    const auto status = store_->copy(query(dataProtection), data);
    // Having no keyring at all is treated like having no item, so callers see none rather than an
    // exception.
    if (status == KeychainStatus::missingEntitlement || status == KeychainStatus::itemNotFound) {
        logger().debug("No " + label_ + " in the " + kind(dataProtection) +
                       " keychain OSStatus=" + std::to_string(status));
        return std::nullopt;
    }
    if (status != KeychainStatus::success) {
        const KeychainFailure failure(status);
        logger().error(
            "Reading " + label_ + " from the " + kind(dataProtection) + " keychain failed",
            &failure);
        throw failure;
    }
    logger().debug("Read " + label_ + " from the " + kind(dataProtection) + " keychain");
    return data;
}

void KeychainBlob::remove(bool dataProtection) const {
    const auto status = store_->remove(query(dataProtection));
    // Removing something that is absent, or from an unusable store, is not a failure.
    if (status == KeychainStatus::missingEntitlement || status == KeychainStatus::itemNotFound) {
        return;
    }
    if (status == KeychainStatus::success) {
        logger().debug("Removed " + label_ + " from the " + kind(dataProtection) + " keychain");
        return;
    }
    const KeychainFailure failure(status);
    logger().error("Deleting " + label_ + " from the " + kind(dataProtection) + " keychain failed",
                   &failure);
    throw failure;
}

void KeychainBlob::write(const std::optional<std::string>& data) const {
    // If removing from the data-protection store throws, the login copy is left in place.
    if (!data) {
        remove(true);
        remove(false);
        return;
    }
    try {
        save(*data, true);
        // A failure removing the login copy is rethrown below even though the new data is already
        // saved.
        remove(false);
    } catch (const KeychainFailure& failure) {
        if (failure.status() != KeychainStatus::missingEntitlement) {
            throw;
        }
        logger().notice(
            "Data-protection keychain unavailable to this build; using the login keychain for " +
            label_);
        // Only save() can throw missingEntitlement here, since remove() swallows it. A failure
        // from this login save reaches the caller.
        save(*data, false);
    }
}

}  // namespace rf
