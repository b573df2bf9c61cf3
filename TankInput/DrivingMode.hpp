#pragma once

// The player's choice between the two ways of driving, stored in the settings by its raw
// string and listed by the settings panel with its title. Its JSON form is in
// DrivingModeJson.hpp.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace rf {

struct DrivingMode {
    // simple: move is a direction relative to the aim; tank: throttle and steering.
    enum Value { simple, tank };
    Value value = simple;

    constexpr DrivingMode() = default;
    constexpr DrivingMode(Value v) : value(v) {}

    static const std::array<DrivingMode, 2> allCases;

    std::string_view rawValue() const;  // also its identity
    std::string_view id() const { return rawValue(); }
    std::string_view title() const;
    // Only the exact raw values; "Tank" is none.
    static std::optional<DrivingMode> fromRawValue(std::string_view raw);

    bool operator==(const DrivingMode&) const = default;
};

inline constexpr std::array<DrivingMode, 2> DrivingMode::allCases{DrivingMode::simple,
                                                                  DrivingMode::tank};

}  // namespace rf

// Modes hash through their raw string, in step with their equality.
template <>
struct std::hash<rf::DrivingMode> {
    std::size_t operator()(rf::DrivingMode mode) const noexcept {
        return std::hash<std::string_view>{}(mode.rawValue());
    }
};
