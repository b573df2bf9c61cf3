#pragma once

// Default player names: a list shipped as the resource PlayerNames.txt in the folder
// RumblefieldKit_TankSimulation.bundle beside the executable, and a random pick from it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rf {

struct PlayerNames final {
    PlayerNames() = delete;

    static constexpr std::string_view bundleName = "RumblefieldKit_TankSimulation.bundle";
    static constexpr std::string_view resourceName = "PlayerNames.txt";
    // The name given when the list is empty or missing.
    static constexpr std::string_view fallbackName = "James";

    // A source of uniformly distributed 64-bit values. The simulation has no random source of
    // its own: the caller passes the system's secure one (tests pass a fixed sequence).
    using Random64 = std::function<std::uint64_t()>;

    // The names in file order, duplicates kept; loaded once per process, on first use.
    static const std::vector<std::string>& all();
    // A name from all() drawn uniformly with random64; the fallback name when the list is
    // empty.
    static std::string random(const Random64& random64);

    // One name a line, trimmed, blank lines dropped; empty for text that is not UTF-8.
    static std::vector<std::string> parse(std::string_view bytes);
    // The list from the first candidate folder that holds the bundle; empty when none does
    // or the resource cannot be read.
    static std::vector<std::string> load(
        const std::vector<std::filesystem::path>& candidateFolders);
    // The folders searched by all(): the executable's own folder.
    static std::vector<std::filesystem::path> candidateFolders();
    // A uniform pick with a 64-bit random source, without modulo bias.
    static std::string pick(const std::vector<std::string>& names, const Random64& random64);
};

}  // namespace rf
