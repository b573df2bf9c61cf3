#include "TankInput/DrivingMode.hpp"

#include <string>

#include "TankSimulation/SimulationJson.hpp"

namespace rf {

std::string_view DrivingMode::rawValue() const {
    switch (value) {
    case simple:
        return "simple";
    case tank:
        return "tank";
    }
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

nlohmann::json toJson(const DrivingMode& mode) { return std::string(mode.rawValue()); }

DrivingMode drivingModeFromJson(const nlohmann::json& json) {
    const auto mode = DrivingMode::fromRawValue(JsonCoding::decodeString(json));
    if (!mode) {
        throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted,
                                "Cannot initialize DrivingMode from invalid String value.");
    }
    return *mode;
}

}  // namespace rf
