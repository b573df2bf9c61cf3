#pragma once

// Shared by the service client's tests: the shared local test service and temporary folder, a
// client for that service, a keyring in memory, and the register of secrets that no log line
// may contain.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "RavoRovurar/Client/BackendClient.hpp"
#include "RavoRovurar/Client/HttpSession.hpp"
#include "RavoRovurar/Identity/KeychainBlob.hpp"
#include "tests/support/TemporaryDirectory.hpp"
#include "tests/support/TestHttpsService.hpp"

namespace rf {
inline void PrintTo(const BackendError& error, std::ostream* out) {
    *out << error.safeDescription();
}
}  // namespace rf

namespace rf::test {

// Every secret a test hands to the code under test; the suite's log check looks for each.
inline std::set<std::string>& usedSecrets() {
    static std::set<std::string> secrets;
    return secrets;
}
inline const std::string& secret(const std::string& value) {
    return *usedSecrets().insert(value).first;
}

inline ClientIdentity testIdentity(DistributionChannel channel = DistributionChannel::direct) {
    return ClientIdentity{"com.vellard.Rumblefield", "1.4", "52", channel};
}

// A client of the given service that trusts the test authority and is online unless told. Its
// log lines count seconds on `clock`, one that stands still unless told: what they print never
// depends on how fast the machine is.
inline BackendClient clientFor(
    const std::string& baseURL, const TestAuthority* authority,
    std::function<bool()> isOnline = [] { return true; },
    DistributionChannel channel = DistributionChannel::direct,
    std::function<double()> clock = [] { return 0.0; }) {
    std::string ca = authority ? authority->caFile().string() : std::string();
    return BackendClient(
        BackendConfiguration{*Url::parse(baseURL), "X-Rumblefield"}, testIdentity(channel),
        std::move(isOnline),
        [ca] {
            auto configuration = SessionConfiguration::ephemeral();
            configuration.trustedAuthorities = ca;
            return configuration;
        },
        std::move(clock));
}

// A keyring in memory whose stores can be made unusable or made to fail, recording each call.
class ScriptedSecretStore final : public SecretStore {
public:
    std::int32_t update(const KeychainQuery& query, const std::string& data,
                        const std::string&) override {
        calls.push_back("update " + where(query));
        if (const auto status = failure(query)) return *status;
        const auto found = items.find(key(query));
        if (found == items.end()) return KeychainStatus::itemNotFound;
        found->second = data;
        return KeychainStatus::success;
    }
    std::int32_t add(const KeychainQuery& query, const std::string& data,
                     const std::string&) override {
        calls.push_back("add " + where(query));
        if (const auto status = failure(query)) return *status;
        items[key(query)] = data;
        return KeychainStatus::success;
    }
    std::int32_t copy(const KeychainQuery& query, std::optional<std::string>& data) override {
        calls.push_back("copy " + where(query));
        if (const auto status = failure(query)) return *status;
        const auto found = items.find(key(query));
        if (found == items.end()) return KeychainStatus::itemNotFound;
        data = found->second;
        return KeychainStatus::success;
    }
    std::int32_t remove(const KeychainQuery& query) override {
        calls.push_back("remove " + where(query));
        if (const auto status = failure(query)) return *status;
        return items.erase(key(query)) == 1 ? KeychainStatus::success
                                            : KeychainStatus::itemNotFound;
    }

    static std::string where(const KeychainQuery& query) {
        return query.dataProtection ? "data-protection" : "login";
    }
    static std::string key(const KeychainQuery& query) {
        return query.service + "|" + query.account + "|" + where(query);
    }
    std::optional<std::int32_t> failure(const KeychainQuery& query) const {
        if (query.dataProtection && !dataProtectionUsable)
            return KeychainStatus::missingEntitlement;
        if (failWith) return *failWith;
        return std::nullopt;
    }

    std::map<std::string, std::string> items;
    std::vector<std::string> calls;
    bool dataProtectionUsable = true;
    std::optional<std::int32_t> failWith;
};

}  // namespace rf::test
