/*
 * Stores, reads and deletes binary secrets in the desktop keyring through libsecret, running each
 * call on a small worker pool and giving it up after a time limit. Each public operation wraps a
 * blocking libsecret call in bounded, which hands it to a worker, waits up to limit_, and on
 * timeout cancels it through its GCancellable and reports notAvailable. statusFor turns each
 * GError into a KeychainStatus. makeSecretServiceStore checks for a session bus first, and without
 * one returns a store that answers missingEntitlement without touching libsecret.
 */
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string_view>
#include <system_error>

#include <libsecret/secret.h>

#include "RavoRovurar/Core/BackendLogger.hpp"
#include "RavoRovurar/Identity/KeychainBlob.hpp"
#include "TankDiagnostics/Core/WorkerPool.hpp"

// Items of the user's keyring through the Secret Service. One schema; the attribute "keychain"
// keeps the two stores apart, so the login copy can be removed without touching the other.

namespace rf {
namespace {

const SecretSchema* schema() {
    // The attribute array ends with an entry whose name is nullptr, which is how libsecret finds
    // its length; the trailing zero and nullptr fields fill the reserved slots of SecretSchema.
    static const SecretSchema value = {"com.vellard.Rumblefield.Item",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"keychain", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}

const char* keychainName(const KeychainQuery& query) {
    // Used as the value of the "keychain" attribute on every store, lookup and clear, so the two
    // stores never match each other's items.
    return query.dataProtection ? "data-protection" : "login";
}

// Takes ownership of the error and frees it, so callers must not touch it afterwards. A null error
// means success; a cancellation maps to notAvailable, the same status bounded gives on timeout; a
// locked collection maps to interactionNotAllowed; any other D-Bus, I/O or spawn error means the
// service is not reachable; anything else is internalComponent.
std::int32_t statusFor(GError* error) {
    if (error == nullptr) {
        return KeychainStatus::success;
    }
    std::int32_t status = KeychainStatus::internalComponent;
    // Checked before the general G_IO_ERROR branch below, which would otherwise turn a
    // cancellation into missingEntitlement.
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) {
        status = KeychainStatus::notAvailable;
    } else if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        status = KeychainStatus::interactionNotAllowed;
    } else if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
               error->domain == G_SPAWN_ERROR) {
        // No session bus, or no keyring service on it.
        status = KeychainStatus::missingEntitlement;
    }
    g_error_free(error);
    return status;
}

struct Outcome {
    std::int32_t status = KeychainStatus::success;
    std::optional<std::string> data;
};

class SecretServiceStore final : public SecretStore {
public:
    // Two calls at once cover a caller that goes on while a call it gave up still ends; more
    // waiting than a few means the keyring has stopped answering.
    static constexpr std::size_t workerThreads = 2;
    static constexpr std::size_t maxWaitingCalls = 8;

    explicit SecretServiceStore(std::chrono::milliseconds limit) : limit_(limit) {}

    // Writes only over an item that exists: copy runs first, and any status other than success,
    // itemNotFound included, is returned without writing. An account with no stored item gets
    // itemNotFound and nothing is created.
    std::int32_t update(const KeychainQuery& query, const std::string& data,
                        const std::string& label) override {
        std::optional<std::string> existing;
        if (const auto status = copy(query, existing); status != KeychainStatus::success) {
            return status;
        }
        return add(query, data, label);
    }

    std::int32_t add(const KeychainQuery& query, const std::string& data,
                     const std::string& label) override {
        // The lambda captures query, data and label by value, so a call the caller gave up on
        // still reads valid strings when a worker runs it later.
        return bounded([query, data, label](GCancellable* cancel) {
                   GError* error = nullptr;
                   SecretValue* value = secret_value_new(
                       data.data(), static_cast<gssize>(data.size()), "application/octet-stream");
                   // Replaces an item with the same attributes, or makes a new one.
                   secret_password_store_binary_sync(
                       schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, cancel, &error,
                       "service", query.service.c_str(), "account", query.account.c_str(),
                       "keychain", keychainName(query), nullptr);
                   secret_value_unref(value);
                   return Outcome{statusFor(error), std::nullopt};
               })
            .status;
    }

    // On success data holds the item's bytes; on any failure, a timeout included, data is left as
    // an empty optional.
    std::int32_t copy(const KeychainQuery& query, std::optional<std::string>& data) override {
        auto outcome = bounded([query](GCancellable* cancel) {
            GError* error = nullptr;
            SecretValue* value = secret_password_lookup_binary_sync(
                schema(), cancel, &error, "service", query.service.c_str(), "account",
                query.account.c_str(), "keychain", keychainName(query), nullptr);
            Outcome outcome{statusFor(error), std::nullopt};
            if (value != nullptr) {
                gsize length = 0;
                const gchar* bytes = secret_value_get(value, &length);
                outcome.data = std::string(bytes, length);
                secret_value_unref(value);
            } else if (outcome.status == KeychainStatus::success) {
                outcome.status = KeychainStatus::itemNotFound;
            }
            return outcome;
        });
        data = std::move(outcome.data);
        return outcome.status;
    }

    std::int32_t remove(const KeychainQuery& query) override {
        return bounded([query](GCancellable* cancel) {
                   GError* error = nullptr;
                   const gboolean removed = secret_password_clear_sync(
                       schema(), cancel, &error, "service", query.service.c_str(), "account",
                       query.account.c_str(), "keychain", keychainName(query), nullptr);
                   const auto status = statusFor(error);
                   // clear returns FALSE without an error when no item matched; that becomes
                   // itemNotFound.
                   return Outcome{status == KeychainStatus::success && !removed
                                      ? KeychainStatus::itemNotFound
                                      : status,
                                  std::nullopt};
               })
            .status;
    }

private:
    // The call runs on the store's workers; past the limit it is cancelled and the caller goes
    // on. A call that was given up before a worker took it is not made at all.
    template <typename Call>
    Outcome bounded(Call call) {
        // The promise is shared with the task, so set_value still has a live target after the
        // caller has returned on timeout.
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto result = promise->get_future();
        GCancellable* cancel = g_cancellable_new();
        // Two references: the task drops one when it ends and this function drops the other before
        // returning; whichever goes last frees the cancellable.
        g_object_ref(cancel);
        const bool taken = workers_.submit([promise, call, cancel] {
            promise->set_value(g_cancellable_is_cancelled(cancel)
                                   ? Outcome{KeychainStatus::notAvailable, std::nullopt}
                                   : call(cancel));
            g_object_unref(cancel);
        });
        // A full queue rejects the task, so its reference is dropped here and the caller gets
        // notAvailable without waiting.
        if (!taken) {
            g_object_unref(cancel);
        }
        Outcome outcome{KeychainStatus::notAvailable, std::nullopt};
        if (taken && result.wait_for(limit_) == std::future_status::ready) {
            outcome = result.get();
        } else {
            // Reached on timeout or rejection; a running call sees the cancellation and ends, and
            // a still queued one is skipped by the check in the task.
            g_cancellable_cancel(cancel);
        }
        g_object_unref(cancel);
        return outcome;
    }

    std::chrono::milliseconds limit_;
    // Last, so joined first: a call given up is cancelled and ends soon after.
    WorkerPool workers_{workerThreads, maxWaitingCalls};
};

// No session bus: nothing is asked of the keyring library, which would launch one.
class NoSessionBusStore final : public SecretStore {
public:
    std::int32_t update(const KeychainQuery&, const std::string&, const std::string&) override {
        return KeychainStatus::missingEntitlement;
    }
    std::int32_t add(const KeychainQuery&, const std::string&, const std::string&) override {
        return KeychainStatus::missingEntitlement;
    }
    std::int32_t copy(const KeychainQuery&, std::optional<std::string>& data) override {
        data.reset();
        return KeychainStatus::missingEntitlement;
    }
    std::int32_t remove(const KeychainQuery&) override {
        return KeychainStatus::missingEntitlement;
    }
};

}  // namespace

bool sessionBusReachable(const char* address, const char* runtimeDirectory) {
    if (address != nullptr && address[0] != '\0') {
        return std::string_view(address) != noSessionBusAddress;
    }
    // Without a bus address, a file named "bus" in the runtime directory counts as a session bus;
    // XDG_RUNTIME_DIR=/run/user/1000 leads to checking /run/user/1000/bus. Passing error keeps
    // exists from throwing, and an error counts as no bus.
    if (runtimeDirectory == nullptr || runtimeDirectory[0] == '\0') return false;
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(runtimeDirectory) / "bus", error);
}

std::shared_ptr<SecretStore> makeSecretServiceStore(std::chrono::milliseconds limit) {
    if (!sessionBusReachable(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                             std::getenv("XDG_RUNTIME_DIR"))) {
        BackendLogger::account().notice("No D-Bus session bus: the keyring is unavailable");
        return std::make_shared<NoSessionBusStore>();
    }
    return std::make_shared<SecretServiceStore>(limit);
}

std::shared_ptr<SecretStore> SecretStore::system() {
    // Built once, on first use, with a five-second limit; the environment is read only then, and
    // every later call returns the same store.
    static const auto store = makeSecretServiceStore(std::chrono::seconds(5));
    return store;
}

}  // namespace rf
