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

    // The environment variable that points a run at a stand-in for the service on this machine
    // (a service of one's own, a test's).
    static constexpr const char* standInVariable = "RUMBLEFIELD_SERVICE_URL";
    // The service a run talks to, given the stand-in variable's value (none when it is not
    // set): production's; else the stand-in, when the value is an http or https address of a
    // loopback host as both HTTP clients read one (LibCurl::Destination::of); else none, no
    // service at all for the run: a stand-in's address mistyped or pointing off the machine
    // never sends the account, its token or an upload anywhere.
    static std::optional<BackendConfiguration> forRun(const std::optional<std::string>& standIn);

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
