#pragma once

// What crash reporting starts with: the endpoint, the release and distribution sent with every
// report, the anonymous device tag and the deployment environment (stated, or found out at run
// time from the distribution channel).

#include <optional>
#include <string>
#include <string_view>

#include "TankDiagnostics/Core/AppBundle.hpp"
#include "TankDiagnostics/Core/UserDefaults.hpp"

namespace rf {

struct CrashReporterConfiguration {
    enum class Environment { development, testflight, production, unknown };

    static std::string_view rawValue(Environment environment);
    // Nothing for any string but the four raw values.
    static std::optional<Environment> environmentFromRawValue(std::string_view raw);

    // `environment` absent: unknown until resolved at run time. `deviceTag` absent: made from
    // the seed in the given defaults.
    CrashReporterConfiguration(std::string dsn, std::optional<Environment> environment,
                               const AppBundle& bundle, std::optional<std::string> deviceTag,
                               bool debugLogging, UserDefaults& defaults);

    // The resolver's initial environment; setting it also ends any pending resolution.
    Environment environment() const;
    void setEnvironment(Environment environment);

    std::string dsn;
    struct Resolver {
        Environment initialEnvironment = Environment::unknown;
        bool needsResolution = true;
        bool operator==(const Resolver&) const = default;
    } environmentResolver;
    std::string releaseName;
    std::string dist;
    std::string deviceTag;
    bool debugLogging = false;

    bool operator==(const CrashReporterConfiguration&) const = default;
};

// Finds the environment of a build that did not state one.
struct CrashReporterEnvironmentResolver {
    using Environment = CrashReporterConfiguration::Environment;

    // From the bundle's distribution channel. This platform has no store receipt, so anything
    // but the "direct" channel resolves to unknown.
    static Environment resolve(const AppBundle& bundle);

    // The decision itself, exact and case-sensitive.
    static Environment environment(const std::optional<std::string>& channel,
                                   const std::optional<std::string>& receiptName,
                                   bool receiptExists);
};

// An anonymous, stable tag for the device: the first 8 bytes of SHA-256(seed ":" bundle id) in
// lower-case hexadecimal, the seed being a random UUID kept in the user defaults.
namespace DeviceTag {
inline constexpr const char* seedKey = "com.vellard.Rumblefield.deviceTagSeed";
std::string make(const AppBundle& bundle, UserDefaults& defaults);
}  // namespace DeviceTag

}  // namespace rf
