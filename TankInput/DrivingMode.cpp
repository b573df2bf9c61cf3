/*
 * Maps each driving mode to the raw string it is stored by and the title it is shown with.
 * fromRawValue goes the other way by comparing the raw string against every mode in allCases.
 */
#include "TankInput/DrivingMode.hpp"

#include <string>

namespace rf {

std::string_view DrivingMode::rawValue() const {
    switch (value) {
    case simple:
        return "simple";
    case tank:
        return "tank";
    }
    // Reached only when value holds something outside the enumerators, and then it reads as the
    // default mode.
    return "simple";
}

std::string_view DrivingMode::title() const {
    switch (value) {
    case simple:
        return "Simple";
    case tank:
        return "Tank";
    }
    return "Simple";
}

std::optional<DrivingMode> DrivingMode::fromRawValue(std::string_view raw) {
    for (DrivingMode mode : allCases) {
        if (mode.rawValue() == raw) return mode;
    }
    return std::nullopt;
}

}  // namespace rf
