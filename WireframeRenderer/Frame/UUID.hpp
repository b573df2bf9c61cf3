#pragma once

// A 128-bit universally unique identifier, as a match carries it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rf {

struct UUID {
    std::array<std::uint8_t, 16> bytes{};

    // The standard text: 36 characters, upper-case hexadecimal digits in groups of
    // 8-4-4-4-12 joined by hyphens.
    std::string uuidString() const;
    // Reads that text (either case); nothing for anything else.
    static std::optional<UUID> fromString(std::string_view text);

    auto operator<=>(const UUID&) const = default;
};

}  // namespace rf
