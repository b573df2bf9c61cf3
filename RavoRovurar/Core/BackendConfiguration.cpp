/*
 * Builds the service configuration and the calling app's identity. production parses the build's
 * address once and stops the process unless it is https with a host. forRun returns production
 * when no address is given; otherwise it accepts the given address only when it parses with a host
 * and libcurl's destination rule reaches a loopback host.
 */
#include "RavoRovurar/Core/BackendConfiguration.hpp"

#include <cstdio>
#include <cstdlib>
#include <variant>

#include "RavoRovurar/ServiceBuildSettings.hpp"
#include "TankDiagnostics/Core/LibCurl.hpp"

namespace rf {

const BackendConfiguration& BackendConfiguration::production() {
    // A static local is built exactly once even when several threads ask at the same time.
    static const BackendConfiguration configuration = [] {
        auto url = Url::parse(ServiceBuildSettings::baseURL);
        if (!url || url->scheme != "https" || !url->hasHost()) {
            std::fputs("The service base URL of this build is not an https URL\n", stderr);
            std::abort();
        }
        return BackendConfiguration{*url, "X-Rumblefield"};
    }();
    return configuration;
}

std::optional<BackendConfiguration> BackendConfiguration::forRun(
    const std::optional<std::string>& standIn) {
    if (!standIn) return production();
    const auto url = Url::parse(*standIn);
    if (!url || !url->hasHost()) return std::nullopt;
    const auto destination = LibCurl::Destination::of(*standIn);
    const auto* reached = std::get_if<LibCurl::Destination>(&destination);
    // A refused address and a reachable non-loopback address both return none, never production.
    if (reached == nullptr || !reached->loopback()) return std::nullopt;
    // The prefix comes from production, so even a local run builds and checks the build's own
    // address.
    return BackendConfiguration{*url, production().headerPrefix};
}

std::optional<DistributionChannel> DistributionChannels::fromRawValue(std::string_view raw) {
    // Matching is exact and case-sensitive, and any other text gives none.
    if (raw == "app-store") {
        return DistributionChannel::appStore;
    }
    if (raw == "direct") {
        return DistributionChannel::direct;
    }
    return std::nullopt;
}

std::string_view DistributionChannels::rawValue(DistributionChannel channel) {
    // Every channel except direct prints as app-store.
    return channel == DistributionChannel::direct ? "direct" : "app-store";
}

ClientIdentity ClientIdentity::current(const AppBundle& mainBundle) {
    // Missing bundle values become empty strings. The channel is direct only for the exact text
    // direct, so a missing or unknown value gives appStore, where fromRawValue would give none.
    return ClientIdentity{
        .bundleID = mainBundle.bundleIdentifier.value_or(""),
        .version = mainBundle.info(InfoKey::shortVersion).value_or(""),
        .build = mainBundle.info(InfoKey::version).value_or(""),
        .channel = mainBundle.info(DistributionChannels::infoDictionaryKey).value_or("") == "direct"
                       ? DistributionChannel::direct
                       : DistributionChannel::appStore,
    };
}

}  // namespace rf
