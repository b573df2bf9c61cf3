#pragma once

// Where the service is, and who is calling it.

#include <optional>
#include <string>
#include <string_view>

#include "RavoRovurar/Core/Url.hpp"
#include "TankDiagnostics/Core/AppBundle.hpp"

namespace rf {

struct BackendConfiguration {
    Url baseURL;
    std::string headerPrefix;

    // The build's service address (the RF_SERVICE_BASE_URL build setting) and "X-Rumblefield".
    // Made once; an address that is not an absolute https URL stops the process.
    static const BackendConfiguration& production();

    bool operator==(const BackendConfiguration&) const = default;
};

enum class DistributionChannel { appStore, direct };

namespace DistributionChannels {
inline constexpr const char* infoDictionaryKey = "RumblefieldDistributionChannel";
std::optional<DistributionChannel> fromRawValue(std::string_view raw);
std::string_view rawValue(DistributionChannel channel);
}  // namespace DistributionChannels

struct ClientIdentity {
    std::string bundleID;
    std::string version;
    std::string build;
    DistributionChannel channel = DistributionChannel::appStore;

    // The identity of the running app, read afresh from its bundle on every call.
    static ClientIdentity current(const AppBundle& mainBundle);

    bool operator==(const ClientIdentity&) const = default;
};

}  // namespace rf
