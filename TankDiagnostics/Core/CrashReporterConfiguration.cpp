/*
 * Builds the crash-reporting setup from the app bundle. The release name and dist come from its
 * version keys. The environment is either stated or left pending for run-time resolution. The
 * device tag is either given or derived by SHA-256 from a seed kept in the user defaults. The
 * resolver maps a distribution channel, and optionally a receipt, to an environment by exact
 * string matches.
 */
#include "TankDiagnostics/Core/CrashReporterConfiguration.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

#include <openssl/evp.h>

#include "TankDiagnostics/Core/RandomIdentifier.hpp"

namespace rf {

std::string_view CrashReporterConfiguration::rawValue(Environment environment) {
    switch (environment) {
    case Environment::development:
        return "development";
    case Environment::testflight:
        return "testflight";
    case Environment::production:
        return "production";
    case Environment::unknown:
        return "unknown";
    }
    // Reached only for a value outside the four enumerators.
    return "unknown";
}

std::optional<CrashReporterConfiguration::Environment>
CrashReporterConfiguration::environmentFromRawValue(std::string_view raw) {
    // A linear search over the four names, so a match is exact and case-sensitive, and the two
    // functions stay inverses.
    for (const auto candidate : {Environment::development, Environment::testflight,
                                 Environment::production, Environment::unknown}) {
        if (rawValue(candidate) == raw) {
            return candidate;
        }
    }
    return std::nullopt;
}

CrashReporterConfiguration::CrashReporterConfiguration(std::string dsnValue,
                                                       std::optional<Environment> environment,
                                                       const AppBundle& bundle,
                                                       std::optional<std::string> tag, bool debug,
                                                       UserDefaults& defaults)
    : dsn(std::move(dsnValue)), debugLogging(debug) {
    const auto version = bundle.info(InfoKey::version).value_or("0");
    releaseName = bundle.bundleIdentifier.value_or("app") + "@" +
                  bundle.info(InfoKey::shortVersion).value_or("0") + "+" + version;
    dist = version;
    environmentResolver =
        environment ? Resolver{*environment, false} : Resolver{Environment::unknown, true};
    // A tag from the caller is used as it stands; only without one is the defaults seed read, and
    // possibly written.
    deviceTag = tag ? *tag : DeviceTag::make(bundle, defaults);
}

CrashReporterConfiguration::Environment CrashReporterConfiguration::environment() const {
    return environmentResolver.initialEnvironment;
}

void CrashReporterConfiguration::setEnvironment(Environment value) {
    environmentResolver = Resolver{value, false};
}

CrashReporterEnvironmentResolver::Environment CrashReporterEnvironmentResolver::resolve(
    const AppBundle& bundle) {
    return environment(bundle.info(InfoKey::distributionChannel), std::nullopt, false);
}

CrashReporterEnvironmentResolver::Environment CrashReporterEnvironmentResolver::environment(
    const std::optional<std::string>& channel, const std::optional<std::string>& receiptName,
    bool receiptExists) {
    // An absent channel compares unequal to "direct". The channel is checked first, so it wins
    // over any receipt.
    if (channel == "direct") {
        return Environment::production;
    }
    if (!receiptExists) {
        return Environment::unknown;
    }
    if (receiptName == "sandboxReceipt") {
        return Environment::testflight;
    }
    if (receiptName == "receipt") {
        return Environment::production;
    }
    return Environment::unknown;
}

std::string DeviceTag::make(const AppBundle& bundle, UserDefaults& defaults) {
    // The seed is made and stored on first use, so later calls give the same tag while the
    // defaults keep it.
    auto seed = defaults.string(seedKey);
    if (!seed) {
        seed = RandomIdentifier::uuidString();
        defaults.set(seedKey, *seed);
    }
    const std::string input = *seed + ":" + bundle.bundleIdentifier.value_or("");
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
            1 ||
        length < 8) {
        std::abort();  // SHA-256 is always present in libcrypto; anything else is broken
    }
    std::string tag;
    // The first 8 digest bytes become 16 lower-case hex digits; pair holds two digits plus the
    // terminating NUL.
    for (std::size_t i = 0; i < 8; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        tag += pair;
    }
    return tag;
}

}  // namespace rf
