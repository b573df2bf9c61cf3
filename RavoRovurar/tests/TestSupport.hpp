#pragma once

// Shared by the service client's tests: the shared local test service and temporary folder, a
// client for that service, and the register of secrets that no log line may contain.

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

// A client of the given service that trusts the test authority and is online unless told.
inline BackendClient clientFor(
    const std::string& baseURL, const TestAuthority* authority,
    std::function<bool()> isOnline = [] { return true; },
    DistributionChannel channel = DistributionChannel::direct) {
    std::string ca = authority ? authority->caFile().string() : std::string();
    return BackendClient(BackendConfiguration{*Url::parse(baseURL), "X-Rumblefield"},
                         testIdentity(channel), std::move(isOnline), [ca] {
                             auto configuration = SessionConfiguration::ephemeral();
                             configuration.trustedAuthorities = ca;
                             return configuration;
                         });
}

}  // namespace rf::test
