#pragma once

// What the service says about itself at check-in, and the copy of it kept in the user
// defaults for the next launch.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "RavoRovurar/Core/BackendConfiguration.hpp"
#include "RavoRovurar/Core/ServiceDefaults.hpp"

namespace rf {

struct ServiceStatus {
    std::optional<std::string> productionVersion;
    std::optional<bool> isPrerelease;
    bool accountConfigured = false;
    bool diagnosticsEnabled = false;

    static ServiceStatus fromJson(const nlohmann::json& object);  // throws JsonDecodingError
    nlohmann::json toJson() const;

    static std::optional<bool> isPrereleaseVersion(std::string_view appVersion,
                                                   const std::optional<std::string>& production);
    ServiceStatus adjusted(std::string_view appVersion) const;

    bool operator==(const ServiceStatus&) const = default;
};

// Three numbers of at most nine digits each, or none.
std::optional<std::array<std::uint32_t, 3>> parseVersion(std::string_view text);

struct ServiceSnapshot {
    static constexpr const char* defaultsKey = "Rumblefield.serviceSnapshot";

    ServiceStatus status;
    std::string bundleID;
    std::string appVersion;
    double checkedAt = 0;  // seconds since 2001-01-01 00:00:00 UTC
    std::optional<DistributionChannel> channel;

    static ServiceSnapshot fromJson(const nlohmann::json& object);  // throws JsonDecodingError
    nlohmann::json toJson() const;

    // The snapshot kept in the user defaults; data that does not decode counts as none and
    // stays where it is until the next write replaces it.
    static std::optional<ServiceSnapshot> read(const ServiceDefaults& defaults);
    void write(ServiceDefaults& defaults) const;

    // The stored status when it belongs to the same app and channel, adjusted to a new version.
    std::optional<ServiceStatus> statusFor(const ClientIdentity& identity) const;

    bool operator==(const ServiceSnapshot&) const = default;
};

}  // namespace rf
