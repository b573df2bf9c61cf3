#pragma once

// The plain-text report of every diagnostics archive: the app's identity, the machine, and
// what the app fills in (settings, performance lines, the last match, notes).

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TankDiagnostics/Core/AppBundle.hpp"
#include "TankDiagnostics/Core/CrashReporterConfiguration.hpp"

namespace rf {

struct DiagnosticsReport {
    struct Item {
        std::string name;
        std::string value;
        bool operator==(const Item&) const = default;
    };

    std::chrono::system_clock::time_point generatedAt = std::chrono::system_clock::now();
    std::vector<Item> app;
    std::vector<Item> device;
    std::vector<Item> settings;
    std::vector<std::string> performance;  // oldest first
    std::vector<std::string> match;
    std::vector<std::string> notes;

    // App and device filled, the other lists empty.
    static DiagnosticsReport current(
        const AppBundle& bundle, CrashReporterConfiguration::Environment environment,
        std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

    std::string text() const;

    bool operator==(const DiagnosticsReport&) const = default;
};

namespace DeviceInfo {
inline constexpr const char* platformName = "Linux";
// The machine's product name from the firmware tables, else the CPU architecture.
std::string model();
// "Linux " and the kernel release.
std::string systemVersion();
// Looks up one environment variable; nothing when it is unset.
using Environment = std::function<const char*(const char*)>;
// The user's locale identifier, such as "en_GB": the first non-empty of LC_ALL, LC_MESSAGES
// and LANG without its codeset and modifier; "en_US_POSIX" for C, POSIX or none.
std::string localeIdentifier(const Environment& environment);
std::string localeIdentifier();
// "%.1f GB" of 2^30-byte units.
std::string memoryText(std::uint64_t bytes);
}  // namespace DeviceInfo

}  // namespace rf
