#pragma once

// What the app knows about itself: its identifier and its information dictionary (version,
// build, name, distribution channel). The app fills it from the values CMake configures;
// tests leave keys out to see the fall-backs.

#include <map>
#include <optional>
#include <string>

namespace rf {

struct AppBundle {
    std::optional<std::string> bundleIdentifier;
    // Absent when the bundle has no information dictionary, which counts as an empty one.
    std::optional<std::map<std::string, std::string>> infoDictionary;

    // The dictionary's value under `key`, when there is one.
    std::optional<std::string> info(const std::string& key) const {
        if (!infoDictionary) {
            return std::nullopt;
        }
        const auto found = infoDictionary->find(key);
        if (found == infoDictionary->end()) {
            return std::nullopt;
        }
        return found->second;
    }

    bool operator==(const AppBundle&) const = default;
};

namespace InfoKey {
inline constexpr const char* shortVersion = "CFBundleShortVersionString";
inline constexpr const char* version = "CFBundleVersion";
inline constexpr const char* name = "CFBundleName";
inline constexpr const char* distributionChannel = "RumblefieldDistributionChannel";
}  // namespace InfoKey

}  // namespace rf
